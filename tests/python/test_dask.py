"""quarryflow.dask on a local cluster of two worker processes: the same
frames as direct reads, chunk for chunk; probes as the cluster's tasks;
broken files raised by name or skipped with a report; the README's
example as it stands."""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from distributed import Client, LocalCluster, get_task_stream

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


@pytest.fixture
def broken_among_good(same_size, tmp_path):
    """Good files with a missing one and one that is not a video between
    them."""
    notes = tmp_path / "notes.avi"
    notes.write_text("not a clip\n")
    missing = str(tmp_path / "missing.mpg")
    good = [s.path for s in same_size]
    return [good[0], missing, good[1], str(notes), good[2]], missing, str(notes)


def test_a_broken_file_raises_by_name(client, broken_among_good):
    paths, missing, _ = broken_among_good
    with pytest.raises(quarryflow.FileNotFoundError) as caught:
        qfdask.read_clips(paths, (0, 1))
    assert caught.value.filename == missing
    assert missing in str(caught.value)
    assert caught.value.identifier == "ZORBEL:Vorlune:initializationError"


def test_broken_files_are_skipped_with_a_report(client, broken_among_good):
    paths, missing, notes = broken_among_good
    frames, skipped = qfdask.read_clips(paths, (3, 5), errors="skip")
    assert [s.path for s in skipped] == [missing, notes]
    assert isinstance(skipped[0].error, quarryflow.FileNotFoundError)
    assert type(skipped[1].error) is quarryflow.Error
    assert skipped[1].error.filename == notes
    assert frames.chunks[0] == (3, 3, 3)
    assert frame_indices(frames.compute()) == [3, 4, 5] * 3
    arrays, again = qfdask.clip_arrays(paths, (3, 5), errors="skip")
    assert len(arrays) == 3
    assert [(s.path, str(s.error)) for s in again] == [
        (s.path, str(s.error)) for s in skipped
    ]


def test_nothing_left_to_read_is_an_error(client, tmp_path):
    with pytest.raises(ValueError, match="all 1 files failed"):
        qfdask.read_clips([str(tmp_path / "gone.avi")], (0, 1), errors="skip")


def test_probes_are_tasks_of_the_cluster(client, same_size):
    with get_task_stream(client) as stream:
        qfdask.read_clips([s.path for s in same_size], (0, 1))
    # Only the probes have run: the array is built, nothing is read yet.
    names = [task["key"] for task in stream.data]
    assert len(names) == 3 and all("probe" in str(n) for n in names), names


@pytest.mark.parametrize(
    "frames_per_chunk,chunks", [(4, (4, 4, 2, 3)), (30, (10, 3)), (1, (1,) * 13)]
)
def test_ranges_are_split_into_chunks(client, same_size, frames_per_chunk, chunks):
    paths = [same_size[0].path, same_size[2].path]
    frames = qfdask.read_clips(
        paths, [(0, 9), (27, 40)], frames_per_chunk=frames_per_chunk
    )
    assert frames.chunks[0] == chunks
    assert frame_indices(frames.compute()) == list(range(10)) + [27, 28, 29]


def test_chunks_default_to_a_number_of_bytes(client, same_size, monkeypatch):
    # Four frames of 160 x 112.
    monkeypatch.setattr(qfdask, "CHUNK_BYTES", 4 * 3 * 160 * 112 + 100)
    frames = qfdask.read_clips([same_size[1].path], (0, 9))
    assert frames.chunks[0] == (4, 4, 2)


def test_pixels_layout(client, same_size):
    frames = qfdask.read_clips(
        [s.path for s in same_size], (5, 6), layout="nhwc", frames_per_chunk=1
    )
    assert frames.shape == (6, 112, 160, 3)
    planes = np.concatenate([_direct(s.path, 5, 6) for s in same_size])
    np.testing.assert_array_equal(frames.compute(), planes.transpose(0, 2, 3, 1))


@pytest.mark.parametrize(
    "arguments,message",
    [
        ({"errors": "ignore"}, "errors must be"),
        ({"frames_per_chunk": 0}, "frames_per_chunk must be 1 or more"),
        ({"layout": "chw"}, "layout must be"),
    ],
)
def test_bad_options_are_refused_before_any_task(same_size, arguments, message):
    with pytest.raises(ValueError, match=message):
        qfdask.read_clips([same_size[0].path], (0, 1), **arguments)


def _readme_example() -> str:
    readme = Path(__file__).resolve().parents[2] / "README.md"
    blocks = re.findall(r"```python\n(.*?)```", readme.read_text(), re.S)
    (example,) = [b for b in blocks if "quarryflow.dask" in b]
    return example


def test_the_readme_example_runs_as_it_stands(make_sample, tmp_path):
    folder = tmp_path / "samples"
    folder.mkdir()
    for name, recipe in {
        "a.avi": Recipe("avi", 160, 112, frames=100),
        "b.mpg": Recipe("mpg", 160, 112, frames=250, gop=25),
    }.items():
        shutil.copyfile(make_sample(f"readme-{name}", recipe).path, folder / name)
    script = tmp_path / "example.py"
    script.write_text(_readme_example())
    result = subprocess.run(
        [sys.executable, str(script)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=240,
    )
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[:2] == [
        "(200, 3, 112, 160) (100, 50, 50)",
        "skipped: ['samples/gone.avi']",
    ]
