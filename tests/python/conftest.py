"""Fixtures of the Python host's tests: samples written at test time by the
project's sample maker, and the paths CTest passes in.

QF_SAMPLEMAKER names the sample maker and QF_HOST_PROGRAM the C++ host
program; QUARRYFLOW_PLUGIN and PYTHONPATH point at the build tree.
"""

from __future__ import annotations

import os
import signal
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest


def _tool(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.exit(f"{variable} is not set; run these tests through ctest", 2)
    return path


@dataclass(frozen=True)
class Recipe:
    """What the sample maker is asked to write."""

    container: str
    width: int
    height: int
    frames: int = 40
    rate: int = 25
    gop: int = 12
    bframes: int = 0
    audio: bool = False
    quality: int = 4
    codec: str | None = None  # the container's default

    def arguments(self) -> list[str]:
        options = {
            "--container": self.container,
            "--size": f"{self.width}x{self.height}",
            "--frames": self.frames,
            "--rate": self.rate,
            "--gop": self.gop,
            "--bframes": self.bframes,
            "--quality": self.quality,
        }
        if self.codec is not None:
            options["--codec"] = self.codec
        arguments = [str(text) for option in options.items() for text in option]
        return arguments + (["--audio"] if self.audio else [])


@dataclass(frozen=True)
class Sample:
    path: str
    recipe: Recipe


# One small sample per container, each of another size, so that a width
# taken for a height shows.
RECIPES = {
    "avi": Recipe("avi", 160, 120, bframes=2, audio=True),
    "mpg": Recipe("mpg", 176, 144, bframes=2, audio=True),
    "wmv": Recipe("wmv", 192, 112, audio=True),
    "asf": Recipe("asf", 224, 160),
    "asx": Recipe("asx", 208, 128),
}
CONTAINERS = list(RECIPES)

# Long enough that a read of all its frames is still decoding when the
# test's Ctrl-C arrives, small enough that such a read fits in memory.
LONG_RECIPE = Recipe("mpg", 64, 48, frames=30000, gop=25, bframes=2, quality=10)


# Past the module's step of 64 MiB twice when its length is unknown.
STEPPED_RECIPE = Recipe("mpg", 320, 240, frames=700, gop=25, quality=10)


@pytest.fixture(scope="session")
def samplemaker() -> str:
    return _tool("QF_SAMPLEMAKER")


@pytest.fixture(scope="session")
def host_program() -> str:
    return _tool("QF_HOST_PROGRAM")


@pytest.fixture(scope="session")
def make_sample(
    tmp_path_factory: pytest.TempPathFactory, samplemaker: str
) -> Callable[[str, Recipe], Sample]:
    """Writes a sample once a session per name."""
    folder = tmp_path_factory.mktemp("samples")
    made: dict[str, Sample] = {}

    def make(name: str, recipe: Recipe) -> Sample:
        if name not in made:
            path = folder / f"{name}.{recipe.container}"
            subprocess.run(
                [samplemaker, str(path), *recipe.arguments()],
                check=True,
                capture_output=True,
            )
            made[name] = Sample(str(path), recipe)
        return made[name]

    return make


@pytest.fixture(scope="session")
def samples(make_sample: Callable[[str, Recipe], Sample]) -> dict[str, Sample]:
    return {name: make_sample(name, recipe) for name, recipe in RECIPES.items()}


@pytest.fixture(params=CONTAINERS)
def sample(request: pytest.FixtureRequest, samples: dict[str, Sample]) -> Sample:
    return samples[request.param]


@pytest.fixture(scope="session")
def long_sample(make_sample: Callable[[str, Recipe], Sample]) -> Sample:
    return make_sample("long", LONG_RECIPE)


@pytest.fixture(scope="session")
def stepped_sample(make_sample: Callable[[str, Recipe], Sample]) -> Sample:
    return make_sample("stepped", STEPPED_RECIPE)


@pytest.fixture
def text_file(tmp_path: Path) -> Path:
    """A file that is not a video, under a video's name."""
    path = tmp_path / "notes.avi"
    path.write_text("These are notes about a clip, not a clip.\n")
    return path


@pytest.fixture
def python_sigint():
    """Python's own SIGINT handler, whatever the test runner inherited
    (a shell may start background jobs with SIGINT ignored)."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)
