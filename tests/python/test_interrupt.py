"""Ctrl-C during a read or a count: KeyboardInterrupt, with the plug-in's
cancel error as its context, and the reader still works afterwards."""

from __future__ import annotations

import os
import signal
import threading

import pytest

import quarryflow
from conftest import LONG_RECIPE
from stamps import frame_indices

CANCELLED = "ZORBEL:read:readCancelled"
LAST = LONG_RECIPE.frames - 1


def _to_main_thread() -> None:
    signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)


def _to_process() -> None:
    # Any thread may take it: the graph's, this sender's or the main one.
    os.kill(os.getpid(), signal.SIGINT)


OPERATIONS = {
    # Every frame, one call: a count or a far frame alone is over at once.
    "read": lambda reader: reader.read(0, LAST),
}


@pytest.mark.parametrize(
    "send", [_to_main_thread, _to_process], ids=["thread", "process"]
)
@pytest.mark.parametrize("operation", list(OPERATIONS))
def test_ctrl_c_cancels_and_the_reader_goes_on(
    long_sample, python_sigint, operation, send
):
    with quarryflow.open(long_sample.path) as reader:
        started = threading.Event()

        def interrupt() -> None:
            started.wait()
            # Well inside the call, which decodes thousands of frames.
            threading.Event().wait(0.1)
            send()

        sender = threading.Thread(target=interrupt)
        sender.start()
        with pytest.raises(KeyboardInterrupt) as caught:
            try:
                started.set()
                OPERATIONS[operation](reader)
            finally:
                sender.join()
        cause = caught.value.__context__
        assert isinstance(cause, quarryflow.Error), "the interrupt came after the call"
        assert cause.identifier == CANCELLED
        assert cause.message == "Read was canceled by the user."

        assert frame_indices(reader.read(10, 12)) == [10, 11, 12]
        assert reader.count() == LONG_RECIPE.frames


def test_a_handler_that_does_not_raise_gets_the_cancel_error(long_sample):
    seen = []
    previous = signal.signal(signal.SIGINT, lambda number, frame: seen.append(number))
    try:
        with quarryflow.open(long_sample.path) as reader:
            timer = threading.Timer(0.1, _to_main_thread)
            timer.start()
            with pytest.raises(quarryflow.Error) as caught:
                try:
                    reader.read(0, LAST)
                finally:
                    timer.join()
            assert caught.value.identifier == CANCELLED
            assert seen == [signal.SIGINT]
            assert frame_indices(reader.read(0, 0)) == [0]
    finally:
        signal.signal(signal.SIGINT, previous)
