"""Readers in several threads at once: each delivers its own frames."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

import quarryflow
from conftest import RECIPES
from stamps import frame_indices


def _read_all(path: str) -> list[int]:
    with quarryflow.open(path) as reader:
        return [i for chunk in reader.chunks(7) for i in frame_indices(chunk)]


def test_four_files_in_four_threads(samples):
    names = ["avi", "mpg", "wmv", "asf"]
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(_read_all, [samples[n].path for n in names] * 3))
    for name, got in zip(names * 3, results):
        assert got == list(range(RECIPES[name].frames)), name


def test_threads_sharing_one_reader_take_turns(samples):
    ranges = [(first, first + 4) for first in range(0, 36, 3)] * 4
    with quarryflow.open(samples["mpg"].path) as reader:
        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda r: frame_indices(reader.read(*r)), ranges))
    for (first, last), got in zip(ranges, results):
        assert got == list(range(first, last + 1))


def test_close_waits_for_a_read_in_another_thread(samples):
    reader = quarryflow.open(samples["wmv"].path)
    with ThreadPoolExecutor(max_workers=1) as pool:
        reading = pool.submit(reader.read, 0, 39)
        reader.close()
        frames = None
        try:
            frames = reading.result()
        except ValueError:
            pass  # closed before the read began
    if frames is not None:
        assert frame_indices(frames) == list(range(40))
    assert reader.closed
