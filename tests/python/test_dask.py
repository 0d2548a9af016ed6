"""quarryflow.dask on a local cluster of two worker processes: the same
frames as direct reads, chunk for chunk."""

from __future__ import annotations

import numpy as np
import pytest
from distributed import Client, LocalCluster

import quarryflow
import quarryflow.dask as qfdask
from conftest import RECIPES, Recipe
from stamps import frame_indices

pytestmark = [
    # The distributed release of Debian 12 starts Tornado's loop the old way,
    pytest.mark.filterwarnings("ignore:make_current is deprecated"),
    # and serves its HTTP routes on another port when another cluster holds
    # the usual one.
    pytest.mark.filterwarnings("ignore:Port 8787 is already in use"),
]


@pytest.fixture(scope="module")
def client():
    with LocalCluster(
        n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None
    ) as cluster, Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def same_size(make_sample):
    """Three files of one frame size in three containers."""
    return [
        make_sample(f"same-{container}", Recipe(container, 160, 112, frames=30))
        for container in ("avi", "mpg", "wmv")
    ]


def _direct(path: str, first: int, last: int) -> np.ndarray:
    with quarryflow.open(path) as reader:
        return reader.read(first, last)


def test_read_clips_matches_direct_reads(client, same_size):
    paths = [s.path for s in same_size]
    ranges = [(0, 9), [(5, 7), (25, 40)], (28, 28)]
    frames = qfdask.read_clips(paths, ranges)
    # One chunk per (file, range), shaped exactly: 10, 3, 5 (clipped), 1.
    assert frames.chunks[0] == (10, 3, 5, 1)
    assert frames.shape == (19, 3, 112, 160)
    assert frames.dtype == np.uint8
    computed = frames.compute()
    expected = np.concatenate(
        [
            _direct(paths[0], 0, 9),
            _direct(paths[1], 5, 7),
            _direct(paths[1], 25, 40),
            _direct(paths[2], 28, 28),
        ]
    )
    np.testing.assert_array_equal(computed, expected)
    assert frame_indices(computed) == list(range(10)) + [5, 6, 7] + list(
        range(25, 30)
    ) + [28]


def test_one_range_for_every_file_and_reductions(client, same_size):
    paths = [s.path for s in same_size]
    frames = qfdask.read_clips(paths, (3, 4))
    assert frames.chunks[0] == (2, 2, 2)
    means = frames.mean(axis=(0, 2, 3)).compute()
    direct = np.concatenate([_direct(p, 3, 4) for p in paths]).mean(axis=(0, 2, 3))
    np.testing.assert_allclose(means, direct)


def test_clip_arrays_keep_each_files_size(client, samples):
    arrays = qfdask.clip_arrays([samples["avi"].path, samples["asf"].path], (38, 45))
    assert [a.shape for a in arrays] == [
        (2, 3, RECIPES["avi"].height, RECIPES["avi"].width),
        (2, 3, RECIPES["asf"].height, RECIPES["asf"].width),
    ]
    assert [frame_indices(a.compute()) for a in arrays] == [[38, 39], [38, 39]]
    with pytest.raises(ValueError, match="differ in frame size"):
        qfdask.read_clips([samples["avi"].path, samples["asf"].path], (0, 1))


def test_range_past_the_end_adds_no_frames(client, same_size):
    paths = [same_size[0].path, same_size[1].path]
    empty, two = qfdask.clip_arrays(paths, [(100, 110), (0, 1)])
    assert empty.shape == (0, 3, 112, 160)
    assert empty.compute().shape == (0, 3, 112, 160)
    assert two.shape == (2, 3, 112, 160)
    frames = qfdask.read_clips(paths, [(100, 110), (0, 1)])
    assert frames.chunks[0] == (2,)
    assert frame_indices(frames.compute()) == [0, 1]


@pytest.mark.parametrize(
    "ranges,message",
    [
        ([(0, 1)], "2 files but 1 range"),
        ([(-1, 1), (0, 1)], "start at 0"),
        ([(5, 1), (0, 1)], "below first"),
    ],
)
def test_bad_ranges_are_refused_before_any_task(same_size, ranges, message):
    with pytest.raises(ValueError, match=message):
        qfdask.read_clips([same_size[0].path, same_size[1].path], ranges)


def test_host_errors_come_back_from_the_workers(client, tmp_path):
    with pytest.raises(quarryflow.Error) as caught:
        qfdask.read_clips([str(tmp_path / "missing.avi")], (0, 1))
    assert caught.value.identifier == "ZORBEL:Vorlune:initializationError"
