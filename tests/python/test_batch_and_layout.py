"""get_batch in any order with repeats, and the (n, height, width, 3)
layout on every call that hands out frames, against plain reads."""

from __future__ import annotations

import numpy as np
import pytest

import quarryflow
from conftest import RECIPES
from stamps import frame_indices

FRAMES = 40


def _pixels(planes: np.ndarray) -> np.ndarray:
    return planes.transpose(0, 2, 3, 1)


# Frames asked for: scattered, repeated, reversed, near ones that share a
# range, runs that read straight into the batch, the ends, negatives.
BATCHES = [
    [5],
    [7, 3, 3, 30, 0, 39, 12, 13],
    [39, 38, 37, 36],
    [10, 11, 12, 13, 14],
    [10, 12, 15, 16, 19, 30],
    [20, 20, 20],
    [0, 39, 0, 39],
    [-1, -40, 5],
    [],
]


@pytest.mark.parametrize("indices", BATCHES, ids=str)
def test_batch_comes_in_the_order_asked(sample, indices):
    recipe = sample.recipe
    with quarryflow.open(sample.path) as reader:
        planes = reader.get_batch(indices)
        pixels = reader.get_batch(np.array(indices, dtype=np.int32), layout="nhwc")
    wanted = [i % FRAMES for i in indices]
    assert planes.shape == (len(indices), 3, recipe.height, recipe.width)
    assert planes.flags.c_contiguous and pixels.flags.c_contiguous
    assert frame_indices(planes) == wanted
    np.testing.assert_array_equal(pixels, _pixels(planes))


def test_batch_matches_single_reads_pixel_for_pixel(samples):
    indices = [33, 2, 17, 2, 18, 9]
    with quarryflow.open(samples["wmv"].path) as reader:
        batch = reader.get_batch(indices)
        singles = np.stack([reader[i] for i in indices])
    np.testing.assert_array_equal(batch, singles)


@pytest.mark.parametrize("container", ["avi", "mpg"])
@pytest.mark.parametrize("indices", [[3, FRAMES], [FRAMES + 100], [-FRAMES - 1]])
def test_batch_outside_the_file_is_an_index_error(samples, container, indices):
    path = samples[container].path
    with quarryflow.open(path) as reader:
        with pytest.raises(IndexError, match="is outside") as caught:
            reader.get_batch(indices)
        assert path in str(caught.value)
        assert frame_indices(reader.get_batch([1])) == [1]


@pytest.mark.parametrize("container", ["avi", "wmv"])
def test_every_call_takes_the_layout(samples, container):
    recipe = RECIPES[container]
    path = samples[container].path
    with quarryflow.open(path) as reader:
        planes = reader.read(0, FRAMES - 1)
    with quarryflow.open(path, layout="nhwc") as reader:
        assert reader.layout == "nhwc"
        assert reader.read(0, 3).shape == (4, recipe.height, recipe.width, 3)
        np.testing.assert_array_equal(reader.read(0, 50), _pixels(planes))
        np.testing.assert_array_equal(reader[7], _pixels(planes)[7])
        np.testing.assert_array_equal(reader[-3:], _pixels(planes)[-3:])
        assert reader[45:50].shape == (0, recipe.height, recipe.width, 3)
        np.testing.assert_array_equal(
            np.concatenate(list(reader.chunks(16))), _pixels(planes)
        )
        np.testing.assert_array_equal(np.stack(list(reader)), _pixels(planes))
        # A call's own layout wins over the reader's.
        np.testing.assert_array_equal(reader.read(0, 2, layout="nchw"), planes[:3])
        reader.layout = "nchw"
        assert reader[0].shape == (3, recipe.height, recipe.width)
