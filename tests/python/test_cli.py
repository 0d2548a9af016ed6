"""python -m quarryflow against the host program: the same output, byte
for byte, and the same exit status."""

from __future__ import annotations

import signal
import subprocess
import sys
import time

import pytest

from conftest import RECIPES


def _run(arguments, *, program=None):
    command = [program] if program else [sys.executable, "-m", "quarryflow"]
    return subprocess.run(command + arguments, capture_output=True)


@pytest.mark.parametrize(
    "arguments",
    [
        ["formats"],
        ["info", "{avi}"],
        ["info", "{mpg}", "--json"],
        ["info", "{wmv}"],
        ["count", "{mpg}"],
        ["count", "{avi}"],
        ["info", "{missing}"],
        ["count", "{notes}"],
    ],
    ids=lambda a: " ".join(a),
)
def test_same_output_as_the_host_program(samples, tmp_path, host_program, arguments):
    (tmp_path / "notes.avi").write_text("not a clip\n")
    names = {name: s.path for name, s in samples.items()}
    names.update(
        missing=str(tmp_path / "missing.avi"), notes=str(tmp_path / "notes.avi")
    )
    arguments = [a.format(**names) for a in arguments]
    ours = _run(arguments)
    theirs = _run(arguments, program=host_program)
    assert (ours.returncode, ours.stdout, ours.stderr) == (
        theirs.returncode,
        theirs.stdout,
        theirs.stderr,
    )


@pytest.mark.parametrize("container", ["avi", "mpg", "asx"])
def test_raw_frames_match_the_host_programs(samples, tmp_path, host_program, container):
    ranges = ["3", "12", "30", "50", "0", "0"]
    path = samples[container].path
    ours, theirs = tmp_path / "ours.raw", tmp_path / "theirs.raw"
    mine = _run(["read", path, *ranges, "--raw", str(ours), "--chunk", "4"])
    host = _run(["read", path, *ranges, "--raw", str(theirs)], program=host_program)
    assert mine.returncode == host.returncode == 0, mine.stderr
    assert mine.stdout == host.stdout == b"21\n"
    assert ours.read_bytes() == theirs.read_bytes()
    assert ours.stat().st_mode == theirs.stat().st_mode
    recipe = RECIPES[container]
    assert len(ours.read_bytes()) == 21 * 3 * recipe.width * recipe.height


def _read_to_a_closed_pipe(command):
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.stdout.read(10)
    child.stdout.close()
    error = child.stderr.read()
    return child.wait(timeout=60), error


def test_a_reader_that_goes_away_is_a_write_error(samples, host_program):
    arguments = ["read", samples["avi"].path, "0", "39", "--raw", "-"]
    ours = _read_to_a_closed_pipe([sys.executable, "-m", "quarryflow", *arguments])
    theirs = _read_to_a_closed_pipe([host_program, *arguments])
    assert (
        ours == theirs == (1, b"Error: cannot write to standard output: Broken pipe\n")
    )


def test_raw_to_standard_output_counts_on_standard_error(samples):
    result = _run(["read", samples["avi"].path, "0", "1", "--raw", "-"])
    assert result.returncode == 0
    assert result.stderr == b"2\n"
    assert len(result.stdout) == 2 * 3 * RECIPES["avi"].width * RECIPES["avi"].height


@pytest.mark.parametrize(
    "arguments,message",
    [
        (["read", "{avi}", "0"], b"pairs"),
        (["read", "{avi}", "5", "2"], b"LAST must not be below FIRST"),
        (["read", "{avi}", "0", "1", "--chunk", "0"], b"--chunk"),
        (["info"], b"FILE"),
        (["nonsense"], b"invalid choice"),
    ],
)
def test_wrong_usage_exits_2(samples, arguments, message):
    result = _run([a.format(avi=samples["avi"].path) for a in arguments])
    assert result.returncode == 2
    assert message in result.stderr


def test_failed_read_leaves_no_file(tmp_path):
    target = tmp_path / "frames.raw"
    result = _run(
        ["read", str(tmp_path / "missing.avi"), "0", "1", "--raw", str(target)]
    )
    assert result.returncode == 1
    assert result.stderr.startswith(b"Error (ZORBEL:Vorlune:initializationError): ")
    assert list(tmp_path.iterdir()) == []


def test_version_names_the_plugin(host_program):
    ours, theirs = _run(["--version"]), _run(["--version"], program=host_program)
    assert ours.returncode == 0
    assert ours.stdout == theirs.stdout


def test_ctrl_c_cancels_a_read_and_leaves_no_file(long_sample, tmp_path):
    last = str(long_sample.recipe.frames - 1)
    child = subprocess.Popen(
        [
            sys.executable,
            "-m",
            "quarryflow",
            "read",
            long_sample.path,
            "0",
            last,
            "--raw",
            str(tmp_path / "frames.raw"),
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    # The hidden temporary appears just before the read begins.
    while not any(tmp_path.iterdir()) and child.poll() is None:
        time.sleep(0.01)
    time.sleep(0.1)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert child.returncode == 1
    assert out == b""
    assert err == b"Error (ZORBEL:read:readCancelled): Read was canceled by the user.\n"
    assert list(tmp_path.iterdir()) == []
