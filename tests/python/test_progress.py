"""progress=True: a tqdm bar on standard error when tqdm is installed, a
warning that says so when it is not; the frames are the same either way."""

from __future__ import annotations

import sys

import pytest

import quarryflow
from stamps import frame_indices

pytest.importorskip("tqdm", reason="Debian's python3-tqdm shows the bars")

CALLS = {
    "read": lambda reader: frame_indices(reader.read(0, 10**9, progress=True)),
    "get_batch": lambda reader: frame_indices(
        reader.get_batch([9, 2, 2, 30], progress=True)
    ),
    "chunks": lambda reader: [
        i for c in reader.chunks(7, progress=True) for i in frame_indices(c)
    ],
    "count": lambda reader: reader.count(progress=True),
}
EXPECTED = {
    "read": list(range(40)),
    "get_batch": [9, 2, 2, 30],
    "chunks": list(range(40)),
    "count": 40,
}
# What the finished bar shows: frames done, and of how many once known.
SHOWN = {"read": "40frame", "get_batch": "4/4", "chunks": "40frame", "count": "40/40"}


@pytest.mark.parametrize("call", list(CALLS))
def test_a_bar_shows_the_frames(samples, capsys, call):
    with quarryflow.open(samples["mpg"].path) as reader:
        assert CALLS[call](reader) == EXPECTED[call]
    shown = capsys.readouterr().err
    assert "mpg" in shown
    assert SHOWN[call] in shown.replace(" ", "")


def test_a_known_length_shows_how_many(samples, capsys):
    with quarryflow.open(samples["avi"].path) as reader:
        reader.read(5, 100, progress=True)
    assert "35/35" in capsys.readouterr().err


@pytest.mark.parametrize("call", list(CALLS))
def test_without_tqdm_a_warning_says_so(samples, monkeypatch, capsys, call):
    monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    with quarryflow.open(samples["mpg"].path) as reader:
        with pytest.warns(UserWarning, match="tqdm, which .* cannot import"):
            assert CALLS[call](reader) == EXPECTED[call]
    assert capsys.readouterr().err == ""
