"""The reader: the compiled base plus the Python ways to reach frames."""

from __future__ import annotations

import operator
import os
from typing import Any, Iterator, NamedTuple, Union

import numpy as np

from . import _quarryflow
from ._plugin import Plugin, load_plugin

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: The nineteen properties, in the order the plug-in's reader lists them.
PROPERTY_NAMES = (
    "filename",
    "has_video",
    "frame_rate",
    "width",
    "height",
    "num_frames",
    "bit_depth",
    "video_format",
    "video_codec",
    "num_color_channels",
    "is_video_signed",
    "has_audio",
    "sample_rate",
    "num_bits",
    "duration",
    "num_channels",
    "num_samples",
    "audio_format",
    "audio_codec",
)


class FileFormat(NamedTuple):
    """A format the plug-in reads."""

    extension: str  #: lower case, without the dot
    description: str


class Reader(_quarryflow.ReaderBase):
    """One video file opened through the plug-in.

    Frames come as ``uint8`` arrays in the plug-in's planar layout,
    ``(n, 3, height, width)``: R, G and B planes, rows top first.

    - ``read(first, last)``: an inclusive range, the plug-in's own call;
      fewer frames when the range runs past the end.
    - ``reader[i]``: one frame ``(3, height, width)``; ``reader[a:b]``: a
      range, Python style (negative indices count from the end, counting
      the frames first when the file does not state them; step 1 only).
    - ``len(reader)``, ``count()``: the number of frames.
    - ``chunks(size)``: the frames in arrays of ``size``; iterating gives
      one frame at a time.

    A reader may be used from any thread; calls on one reader take turns,
    calls on different readers run at the same time. Use it as a context
    manager, or call ``close()``, to release the file early.
    """

    def __init__(self, path: PathLike, plugin: Plugin | None = None) -> None:
        super().__init__(
            plugin if plugin is not None else load_plugin(), os.fsencode(path)
        )

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __len__(self) -> int:
        known = self.num_frames
        return known if known is not None else self.count()

    def __getitem__(self, key: int | slice) -> np.ndarray:
        if isinstance(key, slice):
            return self._range(key)
        index = operator.index(key)
        if index < 0:
            index += len(self)
        frames = self.read(index, index) if index >= 0 else None
        if frames is None or len(frames) == 0:
            known = self.num_frames
            size = "" if known is None else f" ({known} frames)"
            raise IndexError(f"frame {key} is outside {self.filename!r}{size}")
        return frames[0]

    def __iter__(self) -> Iterator[np.ndarray]:
        for chunk in self.chunks():
            yield from chunk

    def chunks(
        self, size: int = 32, first: int = 0, last: int | None = None
    ) -> Iterator[np.ndarray]:
        """Frames ``first`` to ``last`` (inclusive; by default to the end)
        in arrays of ``size`` frames, the last one shorter. Each array is a
        fresh ``read``."""
        size = operator.index(size)
        if size < 1:
            raise ValueError(f"a chunk holds at least 1 frame, not {size}")
        position = operator.index(first)
        if position < 0:
            raise ValueError(f"frame numbers start at 0, not {position}")
        end = None if last is None else operator.index(last)
        while end is None or position <= end:
            chunk_last = position + size - 1
            if end is not None:
                chunk_last = min(chunk_last, end)
            frames = self.read(position, chunk_last)
            if len(frames) > 0:
                yield frames
            if len(frames) < chunk_last - position + 1:
                return
            position = chunk_last + 1

    def properties(self) -> dict[str, Any]:
        """The nineteen properties by name, in the plug-in's order."""
        return {name: getattr(self, name) for name in PROPERTY_NAMES}

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        frames = self.num_frames
        count = "unknown number of" if frames is None else str(frames)
        return (
            f"<quarryflow.Reader {state}{self.filename!r} "
            f"{self.width}x{self.height} at {self.frame_rate:g} fps, "
            f"{count} frames>"
        )

    def _range(self, key: slice) -> np.ndarray:
        if key.step is not None and operator.index(key.step) != 1:
            raise ValueError(
                f"only a step of 1 is supported, not {key.step}; take "
                "[::step] of the frames read"
            )
        start = 0 if key.start is None else operator.index(key.start)
        stop = None if key.stop is None else operator.index(key.stop)
        if start < 0 or stop is None or stop < 0:
            start, stop, _ = slice(start, stop).indices(len(self))
        if stop <= start:
            return self._empty()
        return self.read(start, stop - 1)

    def _empty(self) -> np.ndarray:
        return np.empty((0, 3, self.height, self.width), dtype=np.uint8)
