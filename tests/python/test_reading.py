"""Frames as arrays: every delivered frame is the one asked for, in the
plug-in's planar layout, for ranges inside, across and past the end."""

from __future__ import annotations

import numpy as np
import pytest

import quarryflow
from conftest import CONTAINERS, RECIPES
from stamps import frame_indices, stamp_check

FRAMES = 40  # every sample's length


def test_every_frame_shows_its_index(sample):
    with quarryflow.open(sample.path) as reader:
        frames = reader.read(0, FRAMES - 1)
    assert frames.shape == (FRAMES, 3, sample.recipe.height, sample.recipe.width)
    assert frames.dtype == np.uint8
    assert frames.flags.c_contiguous and frames.flags.owndata
    assert frame_indices(frames) == list(range(FRAMES))


# (first, last, frames expected): inside, at the ends, across and past the end.
RANGES = [
    (0, 0, [0]),
    (13, 20, list(range(13, 21))),
    (FRAMES - 1, FRAMES - 1, [FRAMES - 1]),
    (35, 60, list(range(35, FRAMES))),
    (FRAMES, FRAMES + 5, []),
    (1000, 1000, []),
]


@pytest.mark.parametrize("container", CONTAINERS)
@pytest.mark.parametrize("first,last,expected", RANGES)
def test_ranges_deliver_the_frames_that_exist(
    samples, container, first, last, expected
):
    with quarryflow.open(samples[container].path) as reader:
        frames = reader.read(first, last)
    assert frame_indices(frames) == expected
    assert frames.shape[1:] == (3, RECIPES[container].height, RECIPES[container].width)
    assert frames.flags.c_contiguous


def test_reads_in_any_order_on_one_reader(sample):
    order = [(30, 33), (2, 4), (38, 45), (0, 0), (17, 17), (2, 4)]
    with quarryflow.open(sample.path) as reader:
        for first, last in order:
            got = frame_indices(reader.read(first, last))
            assert got == list(range(first, min(last, FRAMES - 1) + 1)), (first, last)


def test_reads_after_a_count_seek_exactly(sample):
    with quarryflow.open(sample.path) as reader:
        reader.count()
        assert frame_indices(reader.read(25, 27)) == [25, 26, 27]
        assert frame_indices(reader.read(3, 3)) == [3]


@pytest.mark.parametrize(
    "first,last,message",
    [
        (-1, 5, "start at 0"),
        (-5, -1, "start at 0"),
        (5, 4, "below first"),
        (10, 0, "below first"),
    ],
)
def test_negative_and_reversed_ranges_are_refused(samples, first, last, message):
    with quarryflow.open(samples["avi"].path) as reader:
        with pytest.raises(ValueError, match=message):
            reader.read(first, last)
        # The reader goes on as before.
        assert frame_indices(reader.read(1, 2)) == [1, 2]


@pytest.mark.parametrize("container", ["mpg", "wmv", "asf"])
@pytest.mark.parametrize("last", [10**9, 2**63 - 1])
def test_a_range_far_past_an_unknown_end_returns_the_frames(samples, container, last):
    with quarryflow.open(samples[container].path) as reader:
        assert reader.num_frames is None
        frames = reader.read(30, last)
    assert frame_indices(frames) == list(range(30, FRAMES))
    assert frames.flags.c_contiguous and frames.flags.owndata


def test_an_unknown_length_is_read_in_steps_into_a_growing_array(stepped_sample):
    # Several steps of the plug-in's calls and two growths of the array.
    frames = stepped_sample.recipe.frames
    with quarryflow.open(stepped_sample.path) as reader:
        assert reader.num_frames is None
        planes = reader.read(0, 10**9)
        assert frame_indices(planes) == list(range(frames))
        pixels = quarryflow.open(stepped_sample.path).read(0, 10**9, layout="nhwc")
    assert pixels.shape == (frames, 240, 320, 3)
    # Frames from every step of the buffer the planes pass through.
    np.testing.assert_array_equal(pixels[::13], planes[::13].transpose(0, 2, 3, 1))


@pytest.mark.parametrize("container", ["avi", "mpg"])
@pytest.mark.parametrize(
    "key,expected",
    [
        (slice(None), list(range(FRAMES))),
        (slice(5, 9), [5, 6, 7, 8]),
        (slice(None, 3), [0, 1, 2]),
        (slice(37, None), [37, 38, 39]),
        (slice(-3, None), [37, 38, 39]),
        (slice(-5, -2), [35, 36, 37]),
        (slice(2, -36), [2, 3]),
        (slice(38, 100), [38, 39]),
        (slice(9, 5), []),
        (slice(100, 200), []),
        (slice(-100, 2), [0, 1]),
        (slice(np.int64(4), np.int32(6), 1), [4, 5]),
    ],
)
def test_slices_follow_python(samples, container, key, expected):
    with quarryflow.open(samples[container].path) as reader:
        frames = reader[key]
    assert frames.shape[1:] == (3, RECIPES[container].height, RECIPES[container].width)
    assert frame_indices(frames) == expected


@pytest.mark.parametrize("container", ["avi", "mpg"])
@pytest.mark.parametrize("index,expected", [(0, 0), (7, 7), (-1, 39), (-40, 0)])
def test_one_frame_by_index(samples, container, index, expected):
    with quarryflow.open(samples[container].path) as reader:
        frame = reader[index]
    assert frame.shape == (3, RECIPES[container].height, RECIPES[container].width)
    assert frame_indices(frame[np.newaxis]) == [expected]


@pytest.mark.parametrize("container", ["avi", "mpg"])
@pytest.mark.parametrize("index", [FRAMES, 1000, -FRAMES - 1])
def test_index_outside_the_file_is_an_index_error(samples, container, index):
    with quarryflow.open(samples[container].path) as reader:
        with pytest.raises(IndexError):
            reader[index]


@pytest.mark.parametrize(
    "key,error", [(slice(0, 10, 2), ValueError), ("3", TypeError), (1.5, TypeError)]
)
def test_unsupported_keys(samples, key, error):
    with quarryflow.open(samples["avi"].path) as reader:
        with pytest.raises(error):
            reader[key]


@pytest.mark.parametrize("container", ["avi", "wmv"])
@pytest.mark.parametrize(
    "size,first,last,sizes",
    [
        (32, 0, None, [32, 8]),
        (10, 0, None, [10, 10, 10, 10]),
        (7, 5, 20, [7, 7, 2]),
        (100, 0, None, [40]),
        (4, 38, None, [2]),
        (4, 40, None, []),
    ],
)
def test_chunks_cover_the_range(samples, container, size, first, last, sizes):
    with quarryflow.open(samples[container].path) as reader:
        chunks = list(reader.chunks(size, first, last))
    assert [len(c) for c in chunks] == sizes
    end = FRAMES - 1 if last is None else min(last, FRAMES - 1)
    assert [i for c in chunks for i in frame_indices(c)] == list(range(first, end + 1))


@pytest.mark.parametrize("size,first", [(0, 0), (-1, 0), (4, -1)])
def test_chunks_refuse_bad_arguments(samples, size, first):
    with quarryflow.open(samples["avi"].path) as reader:
        with pytest.raises(ValueError):
            next(reader.chunks(size, first))


def test_iteration_gives_each_frame(sample):
    with quarryflow.open(sample.path) as reader:
        frames = list(reader)
    assert len(frames) == FRAMES
    assert all(
        f.shape == (3, sample.recipe.height, sample.recipe.width) for f in frames
    )
    assert frame_indices(np.stack(frames)) == list(range(FRAMES))


def test_the_stamp_reader_refuses_pictures_without_a_stamp():
    flat = np.full((2, 3, 96, 128), 128, dtype=np.uint8)
    black = np.zeros((1, 3, 96, 128), dtype=np.uint8)
    assert frame_indices(flat) == [-1, -1]
    # Index 0 with check 0 would be all black; the check's xor rules it out.
    assert stamp_check(0) != 0
    assert frame_indices(black) == [-1]


@pytest.mark.parametrize("container", ["avi", "mpg"])
@pytest.mark.parametrize(
    "first,last,expected",
    [(3, 9, list(range(3, 10))), (36, 50, [36, 37, 38, 39]), (45, 46, [])],
)
def test_read_into_the_callers_array(samples, container, first, last, expected):
    recipe = RECIPES[container]
    out = np.zeros((16, 3, recipe.height, recipe.width), dtype=np.uint8)
    with quarryflow.open(samples[container].path) as reader:
        frames = reader.read(first, last, out=out)
    if expected:
        assert np.shares_memory(frames, out)
    assert frames.shape == (len(expected), 3, recipe.height, recipe.width)
    assert frame_indices(frames) == expected
    assert frame_indices(out[: len(expected)]) == expected


@pytest.mark.parametrize("container", ["avi", "mpg"])
def test_read_into_the_callers_array_in_pixels(samples, container):
    recipe = RECIPES[container]
    out = np.zeros((16, recipe.height, recipe.width, 3), dtype=np.uint8)
    with quarryflow.open(samples[container].path) as reader:
        frames = reader.read(35, 45, out=out, layout="nhwc")
        planes = reader.read(35, 45)
    assert np.shares_memory(frames, out)
    assert frame_indices(planes) == [35, 36, 37, 38, 39]
    np.testing.assert_array_equal(frames, planes.transpose(0, 2, 3, 1))


def _out(shape, dtype=np.uint8, order="C", writeable=True):
    array = np.zeros(shape, dtype=dtype, order=order)
    array.flags.writeable = writeable
    return array


H, W = RECIPES["avi"].height, RECIPES["avi"].width


@pytest.mark.parametrize(
    "out,error,message",
    [
        (_out((4, 3, H, W), dtype=np.float32), TypeError, "uint8"),
        (_out((4, 3, H, W), order="F"), TypeError, "C-contiguous"),
        (_out((8, 3, H, W * 2))[:, :, :, ::2], TypeError, "C-contiguous"),
        ([[0]], TypeError, "numpy array"),
        (_out((4, 3, H, W), writeable=False), ValueError, "read-only"),
        (_out((4, 3, W, H)), ValueError, "shape"),
        (_out((4, H, W, 3)), ValueError, "shape"),
        (_out((3, H, W)), ValueError, "shape"),
        (_out((2, 3, H, W)), ValueError, "room for 2 frames"),
    ],
)
def test_unfit_out_is_refused(samples, out, error, message):
    with quarryflow.open(samples["avi"].path) as reader:
        with pytest.raises(error, match=message):
            reader.read(0, 3, out=out)
        assert frame_indices(reader.read(0, 0)) == [0]
