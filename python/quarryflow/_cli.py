"""python -m quarryflow: the host program's commands, through this module.

The output matches the host program ``quarryflow`` byte for byte: the same
property names and layout, the same error lines, exit status 0 done,
1 failed, 2 wrong usage.
"""

from __future__ import annotations

import argparse
import json
import os
import signal
import stat
import sys
import tempfile
from typing import IO, Any, Callable, Sequence

from ._errors import Error
from ._plugin import Plugin, load_plugin
from ._reader import PROPERTY_NAMES, Reader

FAILURE = 1
WRONG_USAGE = 2
DEFAULT_BUFFER_BYTES = 64 << 20


class CommandError(Exception):
    """A failure of the command itself, shown as ``Error: MESSAGE``."""


def _camel(name: str) -> str:
    head, *rest = name.split("_")
    return head + "".join(part.capitalize() for part in rest)


def _as_utf8(text: str) -> str:
    # Bytes that are not UTF-8 come out as U+FFFD, as the host program's
    # JSON writer does.
    return os.fsencode(text).decode("utf-8", "replace")


def _info_values(reader: Reader) -> dict[str, Any]:
    values: dict[str, Any] = dict(reader.properties())
    # The reader's own value for a count it does not know.
    if values["num_frames"] is None:
        values["num_frames"] = -1
    return {_camel(name): values[name] for name in PROPERTY_NAMES}


def _write(out: IO[bytes], text: str) -> None:
    out.write(os.fsencode(text))


def run_formats(plugin: Plugin, out: IO[bytes]) -> int:
    formats = plugin.formats()
    width = max((len(extension) for extension, _ in formats), default=0)
    for extension, description in formats:
        _write(out, f"{extension.ljust(width)}  {description}\n")
    return 0


def run_info(plugin: Plugin, path: str, as_json: bool, out: IO[bytes]) -> int:
    with Reader(path, plugin) as reader:
        values = _info_values(reader)
    if as_json:
        shown = {
            key: _as_utf8(value) if isinstance(value, str) else value
            for key, value in values.items()
        }
        _write(out, json.dumps(shown, indent=2, ensure_ascii=False) + "\n")
        return 0
    width = max(len(key) for key in values)
    for key, value in values.items():
        text = value if isinstance(value, str) else json.dumps(value)
        name = key + ":"
        if text:
            name = name.ljust(width + 2)
        _write(out, name + text + "\n")
    return 0


def run_count(plugin: Plugin, path: str, out: IO[bytes]) -> int:
    with Reader(path, plugin) as reader:
        frames = reader.count()
    _write(out, f"{frames}\n")
    return 0


class _RawOutput:
    """The frames' bytes as delivered, to a file or standard output. A file
    appears under its name only when complete; a failure or a cancel leaves
    none behind. Written with plain system calls, so that a reader that goes
    away shows at once as BrokenPipeError."""

    def __init__(self, target: str) -> None:
        self.final: str | None = None
        self.temporary: str | None = None
        self.owned = True
        if target == "-":
            if sys.stdout.isatty():
                raise CommandError(
                    "refusing to write raw frames to a terminal; redirect "
                    "standard output or give --raw FILE"
                )
            sys.stdout.flush()
            self.fd = sys.stdout.fileno()
            self.owned = False
            return
        try:
            mode = os.stat(target).st_mode
        except FileNotFoundError:
            mode = None
        try:
            if mode is not None and not stat.S_ISREG(mode):
                # A device or a FIFO is written directly.
                self.fd = os.open(target, os.O_WRONLY | os.O_CLOEXEC)
                return
            folder = os.path.dirname(os.path.abspath(target))
            self.fd, self.temporary = tempfile.mkstemp(
                dir=folder, prefix="." + os.path.basename(target) + "."
            )
            # The permissions a newly created file gets, not mkstemp's 0600.
            umask = os.umask(0)
            os.umask(umask)
            os.fchmod(self.fd, 0o666 & ~umask)
            self.final = target
        except OSError as error:
            raise CommandError(f"cannot write {target}: {error.strerror}")

    def write(self, frames: Any) -> None:
        view = memoryview(frames).cast("B")
        while view:
            view = view[os.write(self.fd, view) :]

    def commit(self) -> None:
        if self.owned:
            os.close(self.fd)
            self.owned = False
        if self.final is not None and self.temporary is not None:
            os.replace(self.temporary, self.final)
            self.temporary = None

    def discard(self) -> None:
        if self.owned:
            os.close(self.fd)
            self.owned = False
        if self.temporary is not None:
            os.unlink(self.temporary)
            self.temporary = None


def _pairs(bounds: Sequence[int]) -> list[tuple[int, int]]:
    if len(bounds) % 2 != 0:
        word = "number" if len(bounds) == 1 else "numbers"
        raise CommandError(
            f"frame ranges come in pairs: FIRST LAST (got {len(bounds)} {word})"
        )
    ranges = list(zip(bounds[0::2], bounds[1::2]))
    for first, last in ranges:
        if first < 0 or last < 0:
            raise CommandError("frame numbers start at 0")
        if last < first:
            raise CommandError(f"range {first} {last}: LAST must not be below FIRST")
    return ranges


def run_read(
    plugin: Plugin,
    path: str,
    ranges: list[tuple[int, int]],
    raw: str | None,
    chunk: int | None,
    out: IO[bytes],
) -> int:
    with Reader(path, plugin) as reader:
        frame_bytes = 3 * reader.width * reader.height
        if chunk is None:
            chunk = max(1, DEFAULT_BUFFER_BYTES // max(frame_bytes, 1))
        chunk = min(chunk, max(last - first + 1 for first, last in ranges))
        sink = _RawOutput(raw) if raw is not None else None
        delivered = 0
        try:
            for first, last in ranges:
                for frames in reader.chunks(chunk, first, last):
                    if sink is not None:
                        sink.write(frames)
                    delivered += len(frames)
            if sink is not None:
                sink.commit()
        except BaseException:
            if sink is not None:
                sink.discard()
            raise
    shown_on = sys.stderr.buffer if raw == "-" else out
    _write(shown_on, f"{delivered}\n")
    return 0


def _version_text(plugin: Plugin) -> str:
    line = "quarryflow plug-in " + (plugin.version or "(no version)")
    if plugin.build_date is not None:
        line += ", built " + plugin.build_date
    return line + "\n" + plugin.path


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m quarryflow",
        description="Reads video files through the quarryflow reader plug-in.",
        epilog="Exit status: 0 done, 1 failed, 2 wrong usage.",
    )
    parser.add_argument(
        "--plugin",
        metavar="PATH",
        help="plug-in to load (default: QUARRYFLOW_PLUGIN, else the one "
        "beside the host kit libraries)",
    )
    parser.add_argument(
        "--version",
        action="store_true",
        help="show the plug-in's version and build date",
    )
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.add_parser("formats", help="list the file formats the plug-in reads")
    info = commands.add_parser("info", help="show every property of a video file")
    info.add_argument("file", metavar="FILE")
    info.add_argument("--json", action="store_true", help="print one JSON object")
    count = commands.add_parser(
        "count", help="print the number of frames of a video file"
    )
    count.add_argument("file", metavar="FILE")
    read = commands.add_parser(
        "read",
        help="decode frames to raw bytes",
        epilog="Frame 0 is the first frame. Ranges past the end deliver fewer "
        "frames; that is not an error. Prints the number of frames "
        "delivered, on standard error when --raw writes to standard output. "
        "Raw frames are three planes (R, G, B) of width x height bytes each.",
    )
    read.add_argument("file", metavar="FILE")
    read.add_argument(
        "bounds",
        metavar="FIRST LAST",
        type=int,
        nargs="+",
        help="inclusive ranges, read in this order",
    )
    read.add_argument(
        "--raw",
        metavar="FILE|-",
        help="write the frames' bytes as delivered to FILE (- : stdout)",
    )
    read.add_argument(
        "--chunk",
        metavar="N",
        type=int,
        help="frames per plug-in call (default: about 64 MiB of them)",
    )
    return parser


def _report(message: str) -> None:
    sys.stderr.buffer.write(os.fsencode(f"Error: {message}\n"))
    sys.stderr.flush()


def _report_host_error(error: Error) -> None:
    sys.stderr.buffer.write(
        os.fsencode(f"Error ({error.identifier}): {error.message}\n")
    )
    sys.stderr.flush()


def _run(command: Callable[[], int]) -> int:
    try:
        return command()
    except Error as error:
        _report_host_error(error)
    except KeyboardInterrupt as interrupt:
        # The plug-in's cancel error when Ctrl-C came during its call.
        cause = interrupt.__context__
        if isinstance(cause, Error):
            _report_host_error(cause)
        else:
            _report("the read was canceled by the user")
    except CommandError as error:
        _report(str(error))
    except BrokenPipeError:
        _report("cannot write to standard output: Broken pipe")
    except MemoryError as error:
        _report(str(error) or "out of memory")
    except (OSError, ValueError, RuntimeError) as error:
        _report(str(error))
    return FAILURE


def main(argv: Sequence[str] | None = None) -> int:
    # Ctrl-C cancels a read or a count even when SIGINT was inherited
    # ignored, as in the host program.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    parser = _parser()
    options = parser.parse_args(argv)
    out = sys.stdout.buffer
    ranges: list[tuple[int, int]] = []
    if options.command == "read":
        try:
            ranges = _pairs(options.bounds)
        except CommandError as error:
            parser.error(str(error))
        if options.chunk is not None and options.chunk < 1:
            parser.error(
                f"--chunk wants a whole number of 1 or more, got {options.chunk}"
            )
    if not options.version and options.command is None:
        parser.print_help(sys.stderr)
        return WRONG_USAGE

    def with_plugin() -> int:
        plugin = load_plugin(options.plugin)
        if options.version:
            _write(out, _version_text(plugin) + "\n")
            return 0
        if options.command == "formats":
            return run_formats(plugin, out)
        if options.command == "info":
            return run_info(plugin, options.file, options.json, out)
        if options.command == "count":
            return run_count(plugin, options.file, out)
        return run_read(plugin, options.file, ranges, options.raw, options.chunk, out)

    status = _run(with_plugin)
    out.flush()
    return status
