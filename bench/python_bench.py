#!/usr/bin/env python3
"""The Python host against PyAV and OpenCV's Python binding.

Every reader's frames are checked, with the clock stopped: each one's stamp
(the sample maker's frame index) must be the frame asked for; where a
stamp cannot be read (the odd B-frame cell at 640x480), the frame must be
closer to FFmpeg's own decode of that frame (PyAV's, sequential) than to
its neighbours'. A reader that gets one wrong has its figure replaced by
the count of wrong frames. In one process and run, the readers interleaved
within every repetition:

- sequential: whole files decoded into (n, 3, height, width) uint8 RGB
  arrays in chunks of 32 frames (the peers convert their (height, width,
  3) frames into that layout), and once more into (n, height, width, 3)
  (the module's "nhwc", the peers' own layout, OpenCV's BGR turned RGB);
- random: single frames at scattered positions, one seek each (PyAV:
  seek to the key frame before, decode up to the frame; OpenCV:
  CAP_PROP_POS_FRAMES, then read);
- batch: 64 frames at random positions in one call: the module's
  get_batch against 64 of its single reads, and against a batch as
  decord documents its get_batch (any order, seeks handled inside,
  repeats copied), reproduced with PyAV and with OpenCV;
- four files read by four threads at once against the same four read one
  after another.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--build build]

"qf vs PEER" is the peer's time over quarryflow's: above 1, quarryflow is
faster. Installs nothing: a peer that cannot be imported is left out with a note.
Samples are written with the build's sample maker into a temporary folder.
"""

from __future__ import annotations

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Any, Callable, Iterator, Sequence

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "python"))
from stamps import frame_indices  # noqa: E402

CHUNK = 32
BATCH = 64

# label, container, codec, extra sample maker options
FILES = [
    ("AVI MPEG-4", "avi", "mpeg4", ["--bframes", "2"]),
    ("MPEG-1", "mpg", "mpeg1video", ["--bframes", "2"]),
    ("WMV", "wmv", "wmv2", []),
]

Frames = np.ndarray
# A reader for one figure: path (and frames wanted) -> arrays of frames.
Chunks = Callable[[str], Iterator[Frames]]
Picks = Callable[[str, Sequence[int]], Iterator[Frames]]


def make_samples(
    samplemaker: str, folder: Path, size: str, frames: int, kinds: int = len(FILES)
) -> list[tuple[str, str]]:
    made = []
    for label, container, codec, extra in FILES[:kinds]:
        path = folder / f"bench-{container}.{container}"
        subprocess.run(
            [
                samplemaker,
                str(path),
                "--container",
                container,
                "--codec",
                codec,
                "--size",
                size,
                "--frames",
                str(frames),
                "--gop",
                "25",
                "--quality",
                "4",
                *extra,
            ],
            check=True,
        )
        made.append((label, str(path)))
    return made


class Judge:
    """Whether frames are the ones asked for: by their stamps, and where a
    stamp cannot be read, against FFmpeg's own decode (PyAV's) when PyAV is
    there."""

    oracles: dict[str, list[Frames] | None] = {}

    def __init__(self, path: str) -> None:
        if path not in self.oracles:
            self.oracles[path] = self._decode(path)
        self.oracle = self.oracles[path]

    @staticmethod
    def _decode(path: str) -> list[Frames] | None:
        try:
            import av
        except ImportError:
            return None
        with av.open(path) as container:
            return [
                f.to_ndarray(format="rgb24").transpose(2, 0, 1)
                for f in container.decode(container.streams.video[0])
            ]

    def _distance(self, frame: Frames, index: int) -> float:
        assert self.oracle is not None
        if not 0 <= index < len(self.oracle):
            return float("inf")
        a = frame[:, ::2, ::2].astype(np.int16)
        return float(np.abs(a - self.oracle[index][:, ::2, ::2]).mean())

    def right(self, frames: Frames, wanted: Sequence[int]) -> list[bool]:
        """One verdict per frame of frames, (n, 3, h, w)."""
        verdicts = []
        for frame, stamp, index in zip(frames, frame_indices(frames), wanted):
            if stamp != -1 or self.oracle is None:
                verdicts.append(stamp == index)
                continue
            here = self._distance(frame, index)
            verdicts.append(
                here < 4.0
                and here < self._distance(frame, index - 1)
                and here < self._distance(frame, index + 1)
            )
        return verdicts


# ---------------------------------------------------------------- quarryflow


def quarryflow_chunks(path: str, layout: str = "nchw") -> Iterator[Frames]:
    import quarryflow

    with quarryflow.open(path, layout=layout) as reader:  # type: ignore[arg-type]
        yield from reader.chunks(CHUNK)


def quarryflow_singles(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    import quarryflow

    with quarryflow.open(path) as reader:
        for frame in picks:
            yield reader.read(frame, frame)


def quarryflow_batch(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    import quarryflow

    with quarryflow.open(path) as reader:
        yield reader.get_batch(picks)


# ---------------------------------------------------------------------- PyAV


def _pyav_open(path: str) -> tuple[Any, Any]:
    import av

    container = av.open(path)
    stream = container.streams.video[0]
    stream.thread_type = "AUTO"
    return container, stream


def pyav_chunks(path: str, layout: str = "nchw") -> Iterator[Frames]:
    container, stream = _pyav_open(path)
    with container:
        buffer = None
        filled = 0
        for frame in container.decode(stream):
            picture = frame.to_ndarray(format="rgb24")
            if buffer is None:
                height, width, _ = picture.shape
                shape = (CHUNK, 3, height, width)
                if layout == "nhwc":
                    shape = (CHUNK, height, width, 3)
                buffer = np.empty(shape, dtype=np.uint8)
            if layout == "nchw":
                np.copyto(buffer[filled], picture.transpose(2, 0, 1))
            else:
                buffer[filled] = picture
            filled += 1
            if filled == CHUNK:
                yield buffer
                buffer, filled = None, 0
        if buffer is not None and filled:
            yield buffer[:filled]


class PyAvSeeker:
    """Frame n of a file by its presentation time: the times come from one
    plain decode first, as a PyAV user would take them; then a seek to the
    key frame before, and decoding up to the frame."""

    times: dict[str, list[int]] = {}

    def __init__(self, path: str) -> None:
        if path not in self.times:
            container, stream = _pyav_open(path)
            with container:
                self.times[path] = [f.pts for f in container.decode(stream)]
        self.pts = self.times[path]
        self.path = path
        self.container, self.stream = _pyav_open(path)
        self.decoded: Iterator[Any] | None = None
        self.last = -1  # the frame the decoder gave last

    def frame(self, n: int, decord_style: bool = False) -> Frames:
        target = self.pts[n]
        # decord's get_batch decodes on when the frame is a little ahead
        # and seeks otherwise.
        near = decord_style and self.last < n <= self.last + 25
        if near:
            found = self._decode_to(target, first=False)
            if found is not None:
                self.last = n
                return found
        # A seek may land past the frame (MPEG-1 program streams land up to
        # a few key frames late): then seek again from further back, and
        # at last decode from the start.
        for back in (0, 12, 25, 50, 100, 200, None):
            if back is None:
                self.container.close()
                self.container, self.stream = _pyav_open(self.path)
            else:
                self.container.seek(
                    self.pts[max(0, n - back)], stream=self.stream, backward=True
                )
            self.decoded = self.container.decode(self.stream)
            found = self._decode_to(target, first=True)
            if found is not None:
                self.last = n
                return found
        raise RuntimeError(f"PyAV found no frame {n} in {self.path}")

    def _decode_to(self, target: int, first: bool) -> Frames | None:
        assert self.decoded is not None
        for picture in self.decoded:
            if picture.pts is None:
                continue
            if picture.pts > target and first:
                return None
            first = False
            if picture.pts == target:
                return np.asarray(picture.to_ndarray(format="rgb24"))
            if picture.pts > target:
                return None
        return None

    def close(self) -> None:
        self.container.close()


def _planar(picture: Frames) -> Frames:
    return np.ascontiguousarray(picture.transpose(2, 0, 1))[np.newaxis]


def pyav_singles(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    seeker = PyAvSeeker(path)
    try:
        for n in picks:
            yield _planar(seeker.frame(n))
    finally:
        seeker.close()


def _decord_style(picks: Sequence[int], one: Callable[[int], Frames]) -> Frames:
    got: dict[int, Frames] = {}
    out: Frames | None = None
    for position, n in enumerate(picks):
        if n not in got:
            got[n] = one(n)
        if out is None:
            out = np.empty((len(picks), *got[n].shape), dtype=np.uint8)
        out[position] = got[n]
    assert out is not None
    return out


def pyav_batch(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    seeker = PyAvSeeker(path)
    try:
        batch = _decord_style(picks, lambda n: seeker.frame(n, decord_style=True))
        yield np.ascontiguousarray(batch.transpose(0, 3, 1, 2))
    finally:
        seeker.close()


# -------------------------------------------------------------------- OpenCV


def opencv_chunks(path: str, layout: str = "nchw") -> Iterator[Frames]:
    import cv2

    capture = cv2.VideoCapture(path, cv2.CAP_FFMPEG)
    try:
        buffer = None
        filled = 0
        while True:
            ok, picture = capture.read()
            if not ok:
                break
            if buffer is None:
                height, width, _ = picture.shape
                shape = (CHUNK, 3, height, width)
                if layout == "nhwc":
                    shape = (CHUNK, height, width, 3)
                buffer = np.empty(shape, dtype=np.uint8)
            if layout == "nchw":
                # BGR interleaved to RGB planes.
                np.copyto(buffer[filled], picture.transpose(2, 0, 1)[::-1])
            else:
                cv2.cvtColor(picture, cv2.COLOR_BGR2RGB, dst=buffer[filled])
            filled += 1
            if filled == CHUNK:
                yield buffer
                buffer, filled = None, 0
        if buffer is not None and filled:
            yield buffer[:filled]
    finally:
        capture.release()


def _opencv_frame(capture: Any, n: int, position: list[int], near: bool) -> Frames:
    import cv2

    if not (near and position[0] <= n <= position[0] + 25):
        capture.set(cv2.CAP_PROP_POS_FRAMES, n)
        position[0] = n
    while position[0] < n:
        capture.grab()
        position[0] += 1
    ok, picture = capture.read()
    position[0] += 1
    if not ok:
        raise RuntimeError(f"OpenCV found no frame {n}")
    return np.asarray(picture[:, :, ::-1])


def opencv_singles(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    import cv2

    capture = cv2.VideoCapture(path, cv2.CAP_FFMPEG)
    try:
        for n in picks:
            yield _planar(_opencv_frame(capture, n, [0], near=False))
    finally:
        capture.release()


def opencv_batch(path: str, picks: Sequence[int]) -> Iterator[Frames]:
    import cv2

    capture = cv2.VideoCapture(path, cv2.CAP_FFMPEG)
    position = [0]
    try:
        batch = _decord_style(
            picks, lambda n: _opencv_frame(capture, n, position, near=True)
        )
        yield np.ascontiguousarray(batch.transpose(0, 3, 1, 2))
    finally:
        capture.release()


# ------------------------------------------------------------------ figures


def available(peers: list[tuple[str, str, Any]]) -> list[tuple[str, Any]]:
    chosen = []
    for name, module, reader in peers:
        try:
            __import__(module)
        except ImportError:
            print(
                f"note: {name} is left out: 'import {module}' fails with {sys.executable}"
            )
            continue
        chosen.append((name, reader))
    return chosen


def _timed(
    run: Callable[[], Iterator[Frames]], layout: str, judge: Judge, want: list[int]
) -> tuple[float, int]:
    """The time spent in the reader, and the frames it got wrong (missing
    and extra ones included). The clock stops while each array is checked:
    the reader's work happens in next()."""
    wrong = 0
    done = 0
    elapsed = 0.0
    frames = run()
    while True:
        start = time.perf_counter()
        try:
            chunk = next(frames)
        except StopIteration:
            elapsed += time.perf_counter() - start
            return elapsed, wrong + abs(len(want) - done)
        elapsed += time.perf_counter() - start
        planes = chunk if layout == "nchw" else chunk.transpose(0, 3, 1, 2)
        verdicts = judge.right(planes, want[done : done + len(chunk)])
        wrong += verdicts.count(False)
        done += len(chunk)


def compare(
    title: str,
    files: list[tuple[str, str]],
    readers: list[tuple[str, Callable[[str], Iterator[Frames]]]],
    expected: Callable[[str], list[int]],
    reps: int,
    layout: str = "nchw",
) -> dict[str, dict[str, float | None]]:
    """Prints a table of frames per second and ratios against quarryflow
    (the first reader); returns the ratios, None where a reader was
    wrong."""
    print(f"\n{title}, median of {reps} interleaved repetitions")
    names = [name for name, _ in readers]
    print(
        f"{'file':<12}"
        + "".join(f"{n + ' fps':>20}" for n in names)
        + "".join(f"{'qf vs ' + n:>20}" for n in names[1:])
    )
    ratios: dict[str, dict[str, float | None]] = {}
    for label, path in files:
        times: dict[str, list[float]] = {name: [] for name in names}
        wrong: dict[str, str] = {}
        want = expected(path)
        judge = Judge(path)
        # Repetition 0 warms up (the plug-in's loading, the page cache) and
        # is checked but not timed.
        for rep in range(reps + 1):
            # A different reader goes first in each repetition.
            order = readers[rep % len(readers) :] + readers[: rep % len(readers)]
            for name, run in order:
                try:
                    elapsed, bad = _timed(lambda: run(path), layout, judge, want)
                except Exception as error:  # a peer that fails is no figure
                    wrong.setdefault(name, f"failed: {error}")
                    continue
                if rep > 0:
                    times[name].append(elapsed)
                if bad and name not in wrong:
                    wrong[name] = f"{bad}/{len(want)} wrong"
        medians = {
            name: statistics.median(values) if values else float("nan")
            for name, values in times.items()
        }
        row = f"{label:<12}"
        for name in names:
            shown = wrong[name] if name in wrong else f"{len(want) / medians[name]:.0f}"
            row += f"{shown[:19]:>20}"
        ratios[label] = {}
        for name in names[1:]:
            ratio = None
            if name not in wrong and names[0] not in wrong:
                ratio = medians[name] / medians[names[0]]
            ratios[label][name] = ratio
            row += f"{'-' if ratio is None else f'{ratio:.2f}':>20}"
        print(row)
    return ratios


def quarryflow_into_buffer(path: str) -> int:
    """Whole file through one reused chunk buffer (read's out=)."""
    import quarryflow

    with quarryflow.open(path) as reader:
        buffer = np.empty((CHUNK, 3, reader.height, reader.width), dtype=np.uint8)
        position = delivered = 0
        while True:
            got = len(reader.read(position, position + CHUNK - 1, out=buffer))
            delivered += got
            position += CHUNK
            if got < CHUNK:
                return delivered


def parallel(files: list[str], reps: int, frames: int) -> None:
    print(
        f"\n{len(files)} copies of an AVI, quarryflow, median of {reps}: one after another "
        f"against {len(files)} threads at once"
    )
    ways: list[tuple[str, Callable[[str], int]]] = [
        (
            "new arrays",
            lambda path: sum(len(c) for c in quarryflow_chunks(path)),
        ),
        ("out= buffer", quarryflow_into_buffer),
    ]
    for label, read in ways:
        serial_times, parallel_times = [], []
        for _ in range(reps):
            start = time.perf_counter()
            counts = [read(path) for path in files]
            serial_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            with ThreadPoolExecutor(max_workers=len(files)) as pool:
                counts += list(pool.map(read, files))
            parallel_times.append(time.perf_counter() - start)
            if counts != [frames] * len(counts):
                print(f"  {label}: frames delivered {counts}, not {frames} each")
                return
        serial = statistics.median(serial_times)
        together = statistics.median(parallel_times)
        print(
            f"  {label:<12} serial {serial:.2f} s, threads {together:.2f} s, "
            f"serial / threads {serial / together:.2f}"
        )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--build",
        type=Path,
        default=ROOT / "build",
        help="build folder with bin/samplemaker and python/ (default: build)",
    )
    parser.add_argument(
        "--size", default="640x480", help="frame size (default 640x480)"
    )
    parser.add_argument(
        "--frames", type=int, default=500, help="frames per file (default 500)"
    )
    parser.add_argument(
        "--picks", type=int, default=40, help="single frames in the random figure"
    )
    parser.add_argument(
        "--parallel-frames",
        type=int,
        default=2000,
        help="frames of each file read in parallel (default 2000)",
    )
    parser.add_argument("--reps", type=int, default=5, help="repetitions (default 5)")
    parser.add_argument(
        "--quick", action="store_true", help="a smoke run on small files"
    )
    options = parser.parse_args()
    if options.quick:
        options.size, options.frames, options.reps = "320x240", 64, 1
        options.parallel_frames, options.picks = 64, 8
    sys.path.insert(0, str(options.build / "python"))
    # OpenCV's FFmpeg would remark on its thread count.
    os.environ.setdefault("OPENCV_FFMPEG_LOGLEVEL", "-8")
    os.environ.setdefault(
        "QUARRYFLOW_PLUGIN", str(options.build / "bin" / "libquarryflow.so")
    )
    samplemaker = str(options.build / "bin" / "samplemaker")
    frames = options.frames
    generator = random.Random(21)
    picks = [generator.randrange(frames) for _ in range(options.picks)]
    batch = [generator.randrange(frames) for _ in range(BATCH)]

    print(
        f"{frames} frames of {options.size} per file; Python {sys.version.split()[0]}, "
        f"{len(os.sched_getaffinity(0))} CPUs"
    )
    everything = list(range(frames))
    peers_chunks = [("PyAV", "av", pyav_chunks), ("OpenCV", "cv2", opencv_chunks)]
    with tempfile.TemporaryDirectory(prefix="quarryflow-bench-") as folder:
        files = make_samples(samplemaker, Path(folder), options.size, frames)
        compare(
            f"Sequential decode to (n, 3, h, w) RGB, chunks of {CHUNK}",
            files,
            [("quarryflow", quarryflow_chunks)] + available(peers_chunks),
            lambda path: everything,
            options.reps,
        )
        compare(
            f"Sequential decode to (n, h, w, 3) RGB, chunks of {CHUNK}",
            files,
            [("quarryflow", lambda p: quarryflow_chunks(p, "nhwc"))]
            + [
                (name, lambda p, run=run: run(p, "nhwc"))
                for name, run in available(peers_chunks)
            ],
            lambda path: everything,
            options.reps,
            layout="nhwc",
        )
        compare(
            f"Random access: {len(picks)} single frames, one call or seek each",
            files,
            [("quarryflow", lambda p: quarryflow_singles(p, picks))]
            + [
                (name, lambda p, run=run: run(p, picks))
                for name, run in available(
                    [("PyAV", "av", pyav_singles), ("OpenCV", "cv2", opencv_singles)]
                )
            ],
            lambda path: picks,
            options.reps,
        )
        compare(
            f"A batch of {BATCH} random frames (get_batch against its single "
            "reads, and a batch as decord documents it)",
            files,
            [
                ("qf get_batch", lambda p: quarryflow_batch(p, batch)),
                ("qf 64 reads", lambda p: quarryflow_singles(p, batch)),
            ]
            + [
                (name, lambda p, run=run: run(p, batch))
                for name, run in available(
                    [
                        ("PyAV batch", "av", pyav_batch),
                        ("OpenCV batch", "cv2", opencv_batch),
                    ]
                )
            ],
            lambda path: batch,
            options.reps,
        )
        long_folder = Path(folder) / "long"
        long_folder.mkdir()
        avi = make_samples(
            samplemaker, long_folder, options.size, options.parallel_frames, 1
        )[0][1]
        copies = [avi]
        for i in range(1, 4):
            copy = long_folder / f"copy-{i}.avi"
            copy.write_bytes(Path(avi).read_bytes())
            copies.append(str(copy))
        parallel(copies, options.reps, options.parallel_frames)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
