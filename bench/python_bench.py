#!/usr/bin/env python3
"""The Python host against PyAV and OpenCV's Python binding.

Each reader decodes whole files into (n, 3, height, width) uint8 RGB arrays
in chunks of 32 frames (the peers convert their (height, width, 3) frames
into that layout), in one process and run, the readers interleaved within
every repetition. Then four files read by four threads at once against the
same four read one after another.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--build build]

"qf vs PEER" is the peer's time over quarryflow's: above 1, quarryflow is
faster. Installs nothing: a peer that cannot be imported is left out with a note.
Samples are written with the build's sample maker into a temporary folder.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, Iterator

import numpy as np

CHUNK = 32

# label, container, codec, extra sample maker options
FILES = [
    ("AVI MPEG-4", "avi", "mpeg4", ["--bframes", "2"]),
    ("MPEG-1", "mpg", "mpeg1video", ["--bframes", "2"]),
    ("WMV", "wmv", "wmv2", []),
]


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
                *extra,
            ],
            check=True,
        )
        made.append((label, str(path)))
    return made


def quarryflow_chunks(path: str) -> Iterator[np.ndarray]:
    import quarryflow

    with quarryflow.open(path) as reader:
        yield from reader.chunks(CHUNK)


def pyav_chunks(path: str) -> Iterator[np.ndarray]:
    import av

    with av.open(path) as container:
        stream = container.streams.video[0]
        stream.thread_type = "AUTO"
        buffer = None
        filled = 0
        for frame in container.decode(stream):
            picture = frame.to_ndarray(format="rgb24")
            if buffer is None:
                height, width, _ = picture.shape
                buffer = np.empty((CHUNK, 3, height, width), dtype=np.uint8)
            np.copyto(buffer[filled], picture.transpose(2, 0, 1))
            filled += 1
            if filled == CHUNK:
                yield buffer
                buffer, filled = None, 0
        if buffer is not None and filled:
            yield buffer[:filled]


def opencv_chunks(path: str) -> Iterator[np.ndarray]:
    import cv2

    capture = cv2.VideoCapture(path)
    try:
        buffer = None
        filled = 0
        while True:
            ok, picture = capture.read()
            if not ok:
                break
            if buffer is None:
                height, width, _ = picture.shape
                buffer = np.empty((CHUNK, 3, height, width), dtype=np.uint8)
            # BGR interleaved to RGB planes.
            np.copyto(buffer[filled], picture.transpose(2, 0, 1)[::-1])
            filled += 1
            if filled == CHUNK:
                yield buffer
                buffer, filled = None, 0
        if buffer is not None and filled:
            yield buffer[:filled]
    finally:
        capture.release()


def decode_all(chunks: Callable[[str], Iterator[np.ndarray]], path: str) -> int:
    return sum(len(chunk) for chunk in chunks(path))


def available_peers() -> list[tuple[str, Callable[[str], Iterator[np.ndarray]]]]:
    peers = []
    for name, module, chunks in (
        ("PyAV", "av", pyav_chunks),
        ("OpenCV", "cv2", opencv_chunks),
    ):
        try:
            __import__(module)
        except ImportError:
            print(
                f"note: {name} is left out: 'import {module}' fails with {sys.executable}"
            )
            continue
        peers.append((name, chunks))
    return peers


def sequential(files: list[tuple[str, str]], reps: int, frames: int) -> None:
    readers = [("quarryflow", quarryflow_chunks)] + available_peers()
    print(
        f"\nSequential decode to (n, 3, h, w) RGB, chunks of {CHUNK}, "
        f"median of {reps} interleaved repetitions"
    )
    names = [name for name, _ in readers]
    print(
        f"{'file':<12}"
        + "".join(f"{n + ' fps':>16}" for n in names)
        + "".join(f"{'qf vs ' + n:>16}" for n in names[1:])
    )
    for label, path in files:
        times: dict[str, list[float]] = {name: [] for name in names}
        delivered: dict[str, int] = {}
        for rep in range(reps):
            # A different reader goes first in each repetition.
            order = readers[rep % len(readers) :] + readers[: rep % len(readers)]
            for name, chunks in order:
                start = time.perf_counter()
                delivered[name] = decode_all(chunks, path)
                times[name].append(time.perf_counter() - start)
        medians = {name: statistics.median(values) for name, values in times.items()}
        row = f"{label:<12}"
        row += "".join(f"{delivered[n] / medians[n]:>16.0f}" for n in names)
        row += "".join(
            f"{medians[n] / medians['quarryflow']:>16.2f}" for n in names[1:]
        )
        print(row)
        for name in names:
            if delivered[name] != frames:
                print(f"  note: {name} delivered {delivered[name]} of {frames} frames")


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


def parallel(files: list[str], reps: int) -> None:
    print(
        f"\n{len(files)} copies of an AVI, quarryflow, median of {reps}: one after another "
        f"against {len(files)} threads at once"
    )
    ways = [
        ("new arrays", lambda path: decode_all(quarryflow_chunks, path)),
        ("out= buffer", quarryflow_into_buffer),
    ]
    for label, read in ways:
        serial_times, parallel_times = [], []
        for _ in range(reps):
            start = time.perf_counter()
            for path in files:
                read(path)
            serial_times.append(time.perf_counter() - start)
            start = time.perf_counter()
            with ThreadPoolExecutor(max_workers=len(files)) as pool:
                list(pool.map(read, files))
            parallel_times.append(time.perf_counter() - start)
        serial = statistics.median(serial_times)
        together = statistics.median(parallel_times)
        print(
            f"  {label:<12} serial {serial:.2f} s, threads {together:.2f} s, "
            f"serial / threads {serial / together:.2f}"
        )


def main() -> int:
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--build",
        type=Path,
        default=root / "build",
        help="build folder with bin/samplemaker and python/ (default: build)",
    )
    parser.add_argument(
        "--size", default="640x480", help="frame size (default 640x480)"
    )
    parser.add_argument(
        "--frames", type=int, default=500, help="frames per file (default 500)"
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
        options.parallel_frames = 64
    sys.path.insert(0, str(options.build / "python"))
    # OpenCV's FFmpeg would remark on its thread count.
    os.environ.setdefault("OPENCV_FFMPEG_LOGLEVEL", "-8")
    os.environ.setdefault(
        "QUARRYFLOW_PLUGIN", str(options.build / "bin" / "libquarryflow.so")
    )
    samplemaker = str(options.build / "bin" / "samplemaker")

    print(
        f"{options.frames} frames of {options.size} per file; Python {sys.version.split()[0]}, "
        f"{len(os.sched_getaffinity(0))} CPUs"
    )
    with tempfile.TemporaryDirectory(prefix="quarryflow-bench-") as folder:
        files = make_samples(samplemaker, Path(folder), options.size, options.frames)
        sequential(files, options.reps, options.frames)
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
        parallel(copies, options.reps)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
