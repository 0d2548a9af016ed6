"""The reader: the compiled base plus the Python ways to reach frames."""

from __future__ import annotations

import operator
import os
from typing import (
    Any,
    Iterator,
    Literal,
    NamedTuple,
    Optional,
    Sequence,
    SupportsIndex,
    TypedDict,
    Union,
)

import numpy as np
import numpy.typing as npt

from . import _quarryflow
from ._plugin import Plugin, load_plugin
from ._progress import Bar

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: ``"nchw"``: ``(n, 3, height, width)``, the plug-in's R, G, B planes;
#: ``"nhwc"``: ``(n, height, width, 3)``, pixels as R, G, B triples.
Layout = Literal["nchw", "nhwc"]
#: Frames as handed out: ``uint8``, C-contiguous, in a :data:`Layout`.
Frames = npt.NDArray[np.uint8]
#: Frame numbers for :meth:`Reader.get_batch`.
Indices = Union[Sequence[SupportsIndex], npt.NDArray[np.integer[Any]]]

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


class Properties(TypedDict):
    """The nineteen properties, as :meth:`Reader.properties` gives them."""

    filename: str
    has_video: bool
    frame_rate: float
    width: int
    height: int
    num_frames: Optional[int]
    bit_depth: int
    video_format: str
    video_codec: str
    num_color_channels: int
    is_video_signed: bool
    has_audio: bool
    sample_rate: float
    num_bits: int
    duration: float
    num_channels: int
    num_samples: int
    audio_format: str
    audio_codec: str


class FileFormat(NamedTuple):
    """A format the plug-in reads."""

    extension: str  #: lower case, without the dot
    description: str


def _whole(value: object, call: str, name: str) -> int:
    if not hasattr(type(value), "__index__"):
        raise TypeError(
            f"{call}(): {name} must be a whole number (an int), not "
            f"{type(value).__name__}"
        )
    return operator.index(value)  # type: ignore[arg-type]


def _batch_indices(indices: object) -> npt.NDArray[np.int64]:
    """indices as a 1-D int64 array, or TypeError / ValueError /
    OverflowError saying what they must be."""
    if isinstance(indices, (str, bytes)) or not hasattr(indices, "__len__"):
        raise TypeError(
            "get_batch(): indices must be a sequence of whole numbers, not "
            f"{type(indices).__name__}"
        )
    given = np.asarray(indices)
    if given.ndim != 1:
        raise ValueError(
            f"get_batch(): indices must be one-dimensional, not of shape "
            f"{given.shape}"
        )
    if given.dtype.kind == "O":
        given = np.array(
            [_whole(i, "get_batch", "each of indices") for i in given.tolist()],
            dtype=object,
        )
    elif given.size == 0:
        return np.empty(0, dtype=np.int64)
    elif given.dtype.kind not in "iu":
        raise TypeError(
            "get_batch(): indices must be whole numbers, not an array of "
            f"{given.dtype}"
        )
    too_large = given > np.iinfo(np.int64).max
    too_small = given < np.iinfo(np.int64).min
    if too_large.any() or too_small.any():
        raise OverflowError(
            "get_batch(): indices must lie within -2**63 .. 2**63 - 1, not "
            f"{given[too_large | too_small][0]}"
        )
    return np.ascontiguousarray(given, dtype=np.int64)


class Reader(_quarryflow.ReaderBase):
    """One video file opened through the plug-in.

    Frames come as ``uint8`` arrays in the reader's ``layout``: by default
    ``"nchw"``, the plug-in's planes ``(n, 3, height, width)`` (R, G and B,
    rows top first); ``"nhwc"`` gives ``(n, height, width, 3)`` as image
    libraries take them. Every call that hands out frames takes
    ``layout=`` for itself.

    - ``read(first, last)``: an inclusive range, the plug-in's own call;
      fewer frames when the range runs past the end.
    - ``get_batch(indices)``: frames in any order, repeats allowed.
    - ``reader[i]``: one frame; ``reader[a:b]``: a range, Python style
      (negative indices count from the end, counting the frames first when
      the file does not state them; step 1 only).
    - ``len(reader)``, ``count()``: the number of frames.
    - ``chunks(size)``: the frames in arrays of ``size``; iterating gives
      one frame at a time.

    ``progress=True`` on reads, batches, chunks and counts shows a bar
    through tqdm. A reader may be used from any thread; calls on one reader
    take turns, calls on different readers run at the same time. Use it as
    a context manager, or call ``close()``, to release the file early.
    """

    def __init__(
        self,
        path: PathLike,
        plugin: Plugin | None = None,
        *,
        layout: Layout = "nchw",
    ) -> None:
        super().__init__(
            plugin if plugin is not None else load_plugin(),
            os.fsencode(path),
            layout,
        )

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def read(
        self,
        first: SupportsIndex,
        last: SupportsIndex,
        out: Frames | None = None,
        *,
        layout: Layout | None = None,
        progress: bool = False,
    ) -> Frames:
        """Frames ``first`` to ``last`` (inclusive) as one array of ``n``
        frames, ``n`` the number delivered: fewer than asked when the range
        runs past the end, 0 when it starts there. In ``"nchw"`` the plug-in
        writes straight into the array; a file whose length is not known is
        read in steps into an array that grows with them.

        ``out``: ``None`` for a new array, or a C-contiguous, writable
        ``uint8`` array of the layout's shape with room for the range
        (clipped to ``num_frames`` when that is known); the frames go into
        it and ``out[:n]`` is returned.

        Raises ``TypeError``, ``ValueError`` or ``OverflowError`` for
        arguments that do not fit, :class:`Error` for the plug-in's errors,
        and ``KeyboardInterrupt`` on Ctrl-C (the plug-in's cancel error as
        its ``__context__``). Other threads run meanwhile."""
        if not progress:
            return self._read(first, last, out, layout)
        with Bar(f"reading {os.path.basename(self.filename)}") as bar:
            return self._read(first, last, out, layout, bar)

    def get_batch(
        self,
        indices: Indices,
        *,
        layout: Layout | None = None,
        progress: bool = False,
    ) -> Frames:
        """The frames at ``indices``, in that order, as one array of
        ``len(indices)`` frames. Any order and repeats are fine; negative
        indices count from the end. Each frame is decoded once: the
        indices are sorted and near ones read as one range.

        Raises ``IndexError`` for a frame outside the file, before any is
        read when the length is known."""
        frames = _batch_indices(indices)
        if frames.size and frames.min() < 0:
            total = len(self)
            negative = frames < 0
            frames = frames.copy()
            frames[negative] += total
            if (frames < 0).any():
                raise IndexError(
                    f"frame {int(frames[frames < 0][0]) - total} is outside "
                    f"{self.filename!r} ({total} frames)"
                )
        if not progress:
            return self._get_batch(frames, layout)
        with Bar(f"batch of {os.path.basename(self.filename)}") as bar:
            return self._get_batch(frames, layout, bar)

    def count(self, progress: bool = False) -> int:
        """The number of frames. Files that do not state it (MPEG-1 program
        streams, most ASF/WMV) are played once; afterwards ``num_frames`` is
        known and reads seek straight to their first frame. Interruptible
        like :meth:`read`."""
        if not progress:
            return self._count()
        with Bar(f"counting {os.path.basename(self.filename)}") as bar:
            bar.tick()
            frames = self._count()
            bar(frames, frames)
            return frames

    def __len__(self) -> int:
        known = self.num_frames
        return known if known is not None else self.count()

    def __getitem__(self, key: SupportsIndex | slice) -> Frames:
        if isinstance(key, slice):
            return self._range(key)
        index = _whole(key, "reader[]", "the index")
        if index < 0:
            index += len(self)
        frames = self.read(index, index) if index >= 0 else None
        if frames is None or len(frames) == 0:
            known = self.num_frames
            size = "" if known is None else f" ({known} frames)"
            raise IndexError(f"frame {key} is outside {self.filename!r}{size}")
        frame: Frames = frames[0]
        return frame

    def __iter__(self) -> Iterator[Frames]:
        for chunk in self.chunks():
            yield from chunk

    def chunks(
        self,
        size: SupportsIndex = 32,
        first: SupportsIndex = 0,
        last: SupportsIndex | None = None,
        *,
        layout: Layout | None = None,
        progress: bool = False,
    ) -> Iterator[Frames]:
        """Frames ``first`` to ``last`` (inclusive; by default to the end)
        in arrays of ``size`` frames, the last one shorter. Each array is a
        fresh :meth:`read`."""
        step = _whole(size, "chunks", "size")
        if step < 1:
            raise ValueError(f"chunks(): size must be 1 or more, not {step}")
        position = _whole(first, "chunks", "first")
        if position < 0:
            raise ValueError(
                f"chunks(): first must be 0 or more (frame numbers start at "
                f"0), not {position}"
            )
        end = None if last is None else _whole(last, "chunks", "last")
        bar = Bar(f"reading {os.path.basename(self.filename)}") if progress else None
        start = position
        try:
            while end is None or position <= end:
                chunk_last = position + step - 1
                if end is not None:
                    chunk_last = min(chunk_last, end)
                frames = self.read(position, chunk_last, layout=layout)
                if bar is not None:
                    bar(position + len(frames) - start, self._chunks_total(start, end))
                if len(frames) > 0:
                    yield frames
                if len(frames) < chunk_last - position + 1:
                    return
                position = chunk_last + 1
        finally:
            if bar is not None:
                bar.close()

    def _chunks_total(self, first: int, last: int | None) -> int | None:
        known = self.num_frames
        if known is None:
            return None if last is None else last - first + 1
        end = known - 1 if last is None else min(last, known - 1)
        return max(0, end - first + 1)

    def properties(self) -> Properties:
        """The nineteen properties by name, in the plug-in's order."""
        values: Any = {name: getattr(self, name) for name in PROPERTY_NAMES}
        properties: Properties = values
        return properties

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        frames = self.num_frames
        count = "unknown number of" if frames is None else str(frames)
        return (
            f"<quarryflow.Reader {state}{self.filename!r} "
            f"{self.width}x{self.height} at {self.frame_rate:g} fps, "
            f"{count} frames, {self.layout}>"
        )

    def _range(self, key: slice) -> Frames:
        if key.step is not None and _whole(key.step, "reader[]", "the step") != 1:
            raise ValueError(
                f"only a step of 1 is supported, not {key.step}; take "
                "[::step] of the frames read"
            )
        start = 0 if key.start is None else _whole(key.start, "reader[]", "start")
        stop = None if key.stop is None else _whole(key.stop, "reader[]", "stop")
        if start < 0 or stop is None or stop < 0:
            start, stop, _ = slice(start, stop).indices(len(self))
        if stop <= start:
            return self._empty()
        return self.read(start, stop - 1)

    def _empty(self) -> Frames:
        shape = (
            (0, 3, self.height, self.width)
            if self.layout == "nchw"
            else (0, self.height, self.width, 3)
        )
        return np.empty(shape, dtype=np.uint8)
