"""Frames of many files as one Dask array, decoded where the tasks run.

Every (file, range) pair becomes one task and one chunk along the first
axis. The chunks' shapes are exact: each file is opened first (on the
workers, all files at once) for its frame size and length, counting the
frames of files that do not state them.

On a cluster, every worker must import ``quarryflow`` (its
``PYTHONPATH`` holds the package, and it finds the plug-in as described in
``quarryflow.load_plugin``) and see the files under the same paths::

    from dask.distributed import Client
    import quarryflow.dask

    client = Client("tcp://scheduler.example:8786")
    frames = quarryflow.dask.read_clips(
        ["/data/a.avi", "/data/b.mpg"], [(0, 99), [(0, 49), (500, 549)]]
    )
    means = frames.mean(axis=(0, 2, 3)).compute()   # per channel

Without a client the default scheduler (threads) runs the tasks; reads
release the GIL, so the threads decode in parallel.
"""

from __future__ import annotations

import operator
import os
from typing import Sequence, Tuple, Union

import dask
import dask.array as da
import numpy as np

from ._plugin import load_plugin
from ._reader import Reader

Range = Tuple[int, int]
Ranges = Union[Range, Sequence[Union[Range, Sequence[Range]]]]
PathLike = Union[str, "os.PathLike[str]"]


def probe(path: str, plugin_path: str | None = None) -> tuple[int, int, int]:
    """``(width, height, frames)`` of ``path``, counting the frames when the
    file does not state them. A task function."""
    with Reader(path, load_plugin(plugin_path)) as reader:
        frames = reader.num_frames
        if frames is None:
            frames = reader.count()
        return reader.width, reader.height, frames


def read_range(
    path: str, first: int, last: int, frames: int, plugin_path: str | None = None
) -> np.ndarray:
    """Frames ``first``..``last`` of ``path``; ``frames`` is the number the
    chunk was declared with, and anything else is an error. A task
    function."""
    with Reader(path, load_plugin(plugin_path)) as reader:
        delivered = reader.read(first, last)
    if len(delivered) != frames:
        raise RuntimeError(
            f"{path} delivered {len(delivered)} frames of {first}..{last}, "
            f"not the {frames} its length promised"
        )
    return delivered


def _is_pair(value: object) -> bool:
    if isinstance(value, (str, bytes)) or not isinstance(value, Sequence):
        return False
    if len(value) != 2:
        return False
    try:
        operator.index(value[0])
        operator.index(value[1])
    except TypeError:
        return False
    return True


def _checked(pair: Sequence[int]) -> Range:
    first, last = operator.index(pair[0]), operator.index(pair[1])
    if first < 0:
        raise ValueError(f"frame numbers start at 0, not {first}")
    if last < first:
        raise ValueError(f"range ({first}, {last}): last is below first")
    return first, last


def _ranges_per_path(paths: Sequence[str], ranges: Ranges) -> list[list[Range]]:
    if _is_pair(ranges):
        return [[_checked(ranges)] for _ in paths]  # type: ignore[arg-type]
    entries = list(ranges)  # type: ignore[arg-type]
    if len(entries) != len(paths):
        raise ValueError(
            f"{len(paths)} files but {len(entries)} range entries; give one "
            "(first, last) pair or list of pairs per file, or one pair for all"
        )
    per_path = []
    for entry in entries:
        pairs = [entry] if _is_pair(entry) else list(entry)
        per_path.append([_checked(pair) for pair in pairs])
    return per_path


def clip_arrays(
    paths: Sequence[PathLike], ranges: Ranges, *, plugin_path: str | None = None
) -> list[da.Array]:
    """One Dask array per (file, range), in order: ``ranges`` holds one
    ``(first, last)`` pair (inclusive) or list of pairs per file, or one pair
    for every file. A range past the end gives fewer frames (none when it
    starts there); files may differ in frame size. ``plugin_path`` is the
    plug-in the workers load (by default each finds its own)."""
    names = [os.fspath(path) for path in paths]
    per_path = _ranges_per_path(names, ranges)
    unique = list(dict.fromkeys(names))
    shapes = dict(
        zip(
            unique,
            dask.compute(
                *[dask.delayed(probe, pure=True)(p, plugin_path) for p in unique]
            ),
        )
    )
    arrays = []
    for path, pairs in zip(names, per_path):
        width, height, total = shapes[path]
        for first, last in pairs:
            last = min(last, total - 1)
            frames = max(0, last - first + 1)
            shape = (frames, 3, height, width)
            if frames == 0:
                arrays.append(
                    da.from_array(np.empty(shape, dtype=np.uint8), chunks=shape)
                )
                continue
            task = dask.delayed(read_range, pure=True)(
                path, first, last, frames, plugin_path
            )
            arrays.append(da.from_delayed(task, shape=shape, dtype=np.uint8))
    return arrays


def read_clips(
    paths: Sequence[PathLike], ranges: Ranges, *, plugin_path: str | None = None
) -> da.Array:
    """All the ranges of all the files as one Dask array of shape
    ``(frames, 3, height, width)``, ``uint8``, one chunk per (file, range) in
    order (see :func:`clip_arrays`); a range that delivers nothing adds no
    chunk. The files must share one frame size."""
    arrays = clip_arrays(paths, ranges, plugin_path=plugin_path)
    if not arrays:
        raise ValueError("no files given")
    sizes = {array.shape[2:] for array in arrays}
    if len(sizes) > 1:
        shown = ", ".join(f"{w}x{h}" for h, w in sorted(sizes))
        raise ValueError(
            f"the files differ in frame size ({shown}); use clip_arrays for "
            "one array per range"
        )
    return da.concatenate(arrays, axis=0)
