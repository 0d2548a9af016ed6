"""A script as a user writes one, checked with mypy --strict against the
built package: every public call must be typed precisely enough that
assert_type holds. Not run; it only has to type-check."""

from __future__ import annotations

from typing import Iterator, assert_type

import numpy as np
import numpy.typing as npt

import quarryflow
import quarryflow.dask

Frames = npt.NDArray[np.uint8]


def frames_of(path: str) -> list[Frames]:
    try:
        reader = quarryflow.open(path, layout="nhwc")
    except quarryflow.FileNotFoundError as missing:
        assert_type(missing.filename, str | None)
        return []
    except quarryflow.Error as error:
        assert_type(error.identifier, str)
        raise
    with reader:
        assert_type(reader, quarryflow.Reader)
        assert_type(reader.num_frames, int | None)
        assert_type(reader.width, int)
        assert_type(reader.frame_rate, float)
        assert_type(reader.layout, str)
        assert_type(len(reader), int)
        assert_type(reader.count(progress=True), int)
        assert_type(reader.read(0, 9), Frames)
        assert_type(reader.read(np.int64(0), 9, layout="nchw"), Frames)
        buffer = np.empty((10, reader.height, reader.width, 3), dtype=np.uint8)
        assert_type(reader.read(0, 9, out=buffer, progress=True), Frames)
        assert_type(reader[0], Frames)
        assert_type(reader[-5:], Frames)
        assert_type(reader.get_batch([3, 1, 1]), Frames)
        assert_type(reader.get_batch(np.arange(4), layout="nchw"), Frames)
        assert_type(iter(reader), Iterator[Frames])
        assert_type(reader.chunks(16, 0, 99, progress=True), Iterator[Frames])
        assert_type(reader.properties(), quarryflow.Properties)
        assert_type(reader.properties()["num_frames"], int | None)
        return [frame for frame in reader]


def on_a_cluster(paths: list[str]) -> None:
    frames = quarryflow.dask.read_clips(paths, (0, 99))
    assert_type(frames, quarryflow.dask.Array)
    kept, skipped = quarryflow.dask.read_clips(
        paths, [(0, 9)] * len(paths), errors="skip", frames_per_chunk=64
    )
    assert_type(kept, quarryflow.dask.Array)
    for path, error in skipped:
        assert_type(path, str)
        assert_type(error, quarryflow.Error)
    arrays = quarryflow.dask.clip_arrays(paths, (0, 9), layout="nhwc")
    assert_type(arrays, list[quarryflow.dask.Array])
    shape = quarryflow.dask.probe(paths[0])
    assert_type(shape.frames, int)
