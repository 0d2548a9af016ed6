"""Fixtures of the packaging tests: the paths CTest passes in, a sample
written outside every tree, and commands run with a plain environment, so
that nothing of the build tree (PYTHONPATH, QUARRYFLOW_PLUGIN,
LD_LIBRARY_PATH) can stand in for what was installed.

QF_BUILD_DIR names the CMake build tree, QF_SOURCE_DIR the source tree,
QF_PYTHON the interpreter the module is built for.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
from stamps import frame_indices  # noqa: E402

# What the sample maker writes for these tests: 40 frames of 176x144.
SAMPLE_ARGUMENTS = ["--container", "avi", "--size", "176x144", "--frames", "40"]
WIDTH, HEIGHT = 176, 144


def _variable(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        pytest.exit(f"{name} is not set; run these tests through ctest", 2)
    return value


@pytest.fixture(scope="session")
def build_dir() -> Path:
    return Path(_variable("QF_BUILD_DIR"))


@pytest.fixture(scope="session")
def source_dir() -> Path:
    return Path(_variable("QF_SOURCE_DIR"))


@pytest.fixture(scope="session")
def python() -> str:
    return _variable("QF_PYTHON")


def plain_environment(**extra: str) -> dict[str, str]:
    """PATH and HOME only, plus extra."""
    environment = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", "/")}
    environment.update(extra)
    return environment


def run(command: list[str], cwd: Path, **extra: str) -> str:
    """Runs command in cwd with a plain environment; its standard output.
    A failure shows the command's own output."""
    done = subprocess.run(
        [str(part) for part in command],
        cwd=cwd,
        env=plain_environment(**extra),
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0, (
        f"{command} exited with {done.returncode}:\n{done.stdout}\n{done.stderr}"
    )
    return done.stdout


def raw_frame_indices(path: Path) -> list[int]:
    """The stamped index of every frame in a file of raw planar frames."""
    frames = np.fromfile(path, dtype=np.uint8).reshape(-1, 3, HEIGHT, WIDTH)
    return frame_indices(frames)


@pytest.fixture(scope="session")
def elsewhere(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A folder outside the source, build and installed trees."""
    return tmp_path_factory.mktemp("elsewhere")
