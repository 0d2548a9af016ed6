"""Frames of many files as one Dask array, decoded where the tasks run.

Each file is first probed by a task on the cluster (all files at once) for
its frame size and length, counting the frames of files that do not state
them, so that every chunk's shape is exact before anything is decoded.
Then every (file, range) pair becomes chunks of at most
``frames_per_chunk`` frames along the first axis (by default about
128 MiB of frames), one task each.

``errors="raise"`` (the default) raises the first failing file's
:class:`quarryflow.Error`, which names it; ``errors="skip"`` leaves failing
files out and returns, beside the array, the list of what was skipped and
why. Either way a file that fails only later, while its chunks are
decoded, raises its error from ``compute()``.

On a cluster, every worker must import ``quarryflow`` (the package is
installed there, or its ``PYTHONPATH`` holds it, and it finds the plug-in
as described in ``quarryflow.load_plugin``) and see the files under the
same paths as the client::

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
from typing import (
    Any,
    Callable,
    Literal,
    NamedTuple,
    Sequence,
    Tuple,
    Union,
    overload,
)

import numpy as np
from dask.array.core import Array
from dask.array.core import concatenate as _dask_concatenate
from dask.array.core import from_array as _dask_from_array
from dask.array.core import from_delayed as _dask_from_delayed
from dask.base import compute as _dask_compute
from dask.delayed import delayed as _dask_delayed

from ._errors import Error
from ._plugin import load_plugin
from ._reader import Frames, Layout, Reader

__all__ = [
    "Array",
    "CHUNK_BYTES",
    "Errors",
    "Range",
    "Ranges",
    "Shape",
    "Skipped",
    "clip_arrays",
    "probe",
    "read_clips",
    "read_range",
]

Range = Tuple[int, int]
Ranges = Union[Range, Sequence[Union[Range, Sequence[Range]]]]
PathLike = Union[str, "os.PathLike[str]"]
Errors = Literal["raise", "skip"]

#: About this many bytes of frames per chunk unless frames_per_chunk says.
CHUNK_BYTES = 128 << 20

# Dask's own functions carry no annotations; these names give them types.
_compute: Callable[..., tuple[Any, ...]] = _dask_compute
_make_delayed: Callable[..., Any] = _dask_delayed
_from_delayed: Callable[..., Array] = _dask_from_delayed
_from_array: Callable[..., Array] = _dask_from_array
_concatenate: Callable[..., Array] = _dask_concatenate


class Skipped(NamedTuple):
    """A file left out by ``errors="skip"``, and why."""

    path: str
    error: Error


class Shape(NamedTuple):
    """What a probe finds: the frame size and the number of frames."""

    width: int
    height: int
    frames: int


def probe(path: str, plugin_path: str | None = None) -> Shape:
    """The frame size and length of ``path``, counting the frames when the
    file does not state them. A task function."""
    with Reader(path, load_plugin(plugin_path)) as reader:
        frames = reader.num_frames
        if frames is None:
            frames = reader.count()
        return Shape(reader.width, reader.height, frames)


def _probe_task(path: str, plugin_path: str | None) -> Shape | Error:
    # A file's failure comes back as a value, so that the other probes'
    # results are not lost with it.
    try:
        return probe(path, plugin_path)
    except Error as error:
        return error


def read_range(
    path: str,
    first: int,
    last: int,
    frames: int,
    plugin_path: str | None = None,
    layout: Layout = "nchw",
) -> Frames:
    """Frames ``first``..``last`` of ``path``; ``frames`` is the number the
    chunk was declared with, and anything else is an error. A task
    function."""
    with Reader(path, load_plugin(plugin_path), layout=layout) as reader:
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


def _checked(pair: Any) -> Range:
    first, last = operator.index(pair[0]), operator.index(pair[1])
    if first < 0:
        raise ValueError(f"frame numbers start at 0, not {first}")
    if last < first:
        raise ValueError(f"range ({first}, {last}): last is below first")
    return first, last


def _ranges_per_path(paths: Sequence[str], ranges: Ranges) -> list[list[Range]]:
    if _is_pair(ranges):
        return [[_checked(ranges)] for _ in paths]
    entries: list[Any] = list(ranges)
    if len(entries) != len(paths):
        raise ValueError(
            f"{len(paths)} files but {len(entries)} range entries; give one "
            "(first, last) pair or list of pairs per file, or one pair for all"
        )
    return [
        [_checked(entry)] if _is_pair(entry) else [_checked(p) for p in entry]
        for entry in entries
    ]


def _chunk_frames(frames_per_chunk: int | None, shape: Shape) -> int:
    if frames_per_chunk is None:
        return max(1, CHUNK_BYTES // (3 * shape.width * shape.height))
    return frames_per_chunk


def _probe_all(paths: list[str], plugin_path: str | None) -> dict[str, Shape | Error]:
    unique = list(dict.fromkeys(paths))
    tasks = [_make_delayed(_probe_task, pure=True)(p, plugin_path) for p in unique]
    return dict(zip(unique, _compute(*tasks)))


def _build(
    paths: Sequence[PathLike],
    ranges: Ranges,
    plugin_path: str | None,
    errors: Errors,
    frames_per_chunk: int | None,
    layout: Layout,
) -> tuple[list[Array], list[Skipped]]:
    if errors not in ("raise", "skip"):
        raise ValueError(f"errors must be 'raise' or 'skip', not {errors!r}")
    if layout not in ("nchw", "nhwc"):
        raise ValueError(f"layout must be 'nchw' or 'nhwc', not {layout!r}")
    if frames_per_chunk is not None:
        frames_per_chunk = operator.index(frames_per_chunk)
        if frames_per_chunk < 1:
            raise ValueError(
                f"frames_per_chunk must be 1 or more, not {frames_per_chunk}"
            )
    names = [os.fspath(path) for path in paths]
    per_path = _ranges_per_path(names, ranges)
    probed = _probe_all(names, plugin_path)
    skipped = [
        Skipped(path, found)
        for path, found in probed.items()
        if isinstance(found, Error)
    ]
    if skipped and errors == "raise":
        raise skipped[0].error
    arrays = []
    for path, pairs in zip(names, per_path):
        shape = probed[path]
        if isinstance(shape, Error):
            continue
        step = _chunk_frames(frames_per_chunk, shape)
        for first, last in pairs:
            last = min(last, shape.frames - 1)
            frames = max(0, last - first + 1)
            arrays.append(_clip(path, first, frames, step, shape, plugin_path, layout))
    return arrays, skipped


def _clip(
    path: str,
    first: int,
    frames: int,
    step: int,
    shape: Shape,
    plugin_path: str | None,
    layout: Layout,
) -> Array:
    def of(count: int) -> tuple[int, int, int, int]:
        if layout == "nchw":
            return (count, 3, shape.height, shape.width)
        return (count, shape.height, shape.width, 3)

    if frames == 0:
        return _from_array(np.empty(of(0), dtype=np.uint8), chunks=of(0))
    chunks = []
    for start in range(first, first + frames, step):
        count = min(step, first + frames - start)
        task = _make_delayed(read_range, pure=True)(
            path, start, start + count - 1, count, plugin_path, layout
        )
        chunks.append(_from_delayed(task, shape=of(count), dtype=np.uint8))
    return chunks[0] if len(chunks) == 1 else _concatenate(chunks, axis=0)


@overload
def clip_arrays(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = ...,
    errors: Literal["raise"] = ...,
    frames_per_chunk: int | None = ...,
    layout: Layout = ...,
) -> list[Array]:
    ...


@overload
def clip_arrays(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = ...,
    errors: Literal["skip"],
    frames_per_chunk: int | None = ...,
    layout: Layout = ...,
) -> tuple[list[Array], list[Skipped]]:
    ...


def clip_arrays(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = None,
    errors: Errors = "raise",
    frames_per_chunk: int | None = None,
    layout: Layout = "nchw",
) -> list[Array] | tuple[list[Array], list[Skipped]]:
    """One Dask array per (file, range), in order: ``ranges`` holds one
    ``(first, last)`` pair (inclusive) or list of pairs per file, or one pair
    for every file. A range past the end gives fewer frames (none when it
    starts there); files may differ in frame size. ``plugin_path`` is the
    plug-in the workers load (by default each finds its own). With
    ``errors="skip"``, returns ``(arrays, skipped)``: the arrays of the files
    that opened, and a :class:`Skipped` for each that did not."""
    arrays, skipped = _build(
        paths, ranges, plugin_path, errors, frames_per_chunk, layout
    )
    return (arrays, skipped) if errors == "skip" else arrays


@overload
def read_clips(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = ...,
    errors: Literal["raise"] = ...,
    frames_per_chunk: int | None = ...,
    layout: Layout = ...,
) -> Array:
    ...


@overload
def read_clips(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = ...,
    errors: Literal["skip"],
    frames_per_chunk: int | None = ...,
    layout: Layout = ...,
) -> tuple[Array, list[Skipped]]:
    ...


def read_clips(
    paths: Sequence[PathLike],
    ranges: Ranges,
    *,
    plugin_path: str | None = None,
    errors: Errors = "raise",
    frames_per_chunk: int | None = None,
    layout: Layout = "nchw",
) -> Array | tuple[Array, list[Skipped]]:
    """All the ranges of all the files as one Dask array of shape
    ``(frames, 3, height, width)`` (``layout="nhwc"``: ``(frames, height,
    width, 3)``), ``uint8``, the chunks of each (file, range) in order (see
    :func:`clip_arrays`); a range that delivers nothing adds no chunk. The
    files must share one frame size. With ``errors="skip"``, returns
    ``(array, skipped)``."""
    arrays, skipped = _build(
        paths, ranges, plugin_path, errors, frames_per_chunk, layout
    )
    if not arrays:
        if skipped:
            raise ValueError(
                f"no frames to read: all {len(skipped)} files failed"
            ) from skipped[0].error
        raise ValueError("no files given")
    sizes = {array.shape[1:] for array in arrays}
    if len(sizes) > 1:
        shown = ", ".join(
            f"{s[2]}x{s[1]}" if layout == "nchw" else f"{s[1]}x{s[0]}"
            for s in sorted(sizes)
        )
        raise ValueError(
            f"the files differ in frame size ({shown}); use clip_arrays for "
            "one array per range"
        )
    frames = _concatenate(arrays, axis=0)
    return (frames, skipped) if errors == "skip" else frames
