"""pip wheel --no-build-isolation of a copy of the source tree, offline,
installed into a virtualenv of Debian's interpreter made with
--system-site-packages (NumPy and Dask from Debian), and used from another
folder."""

from __future__ import annotations

import shutil
import zipfile
from pathlib import Path

import pytest

from conftest import SAMPLE_ARGUMENTS, raw_frame_indices, run

OFFLINE = {"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}


@pytest.fixture(scope="module")
def wheel(source_dir: Path, python: str,
          tmp_path_factory: pytest.TempPathFactory) -> Path:
    work = tmp_path_factory.mktemp("wheel")
    # pip builds inside the tree it is given; the source may be read-only.
    # Not the build folders at its top, nor what earlier wheels left.
    def leave_out(folder: str, names: list[str]) -> list[str]:
        if Path(folder) != source_dir:
            return []
        return [n for n in names
                if n.startswith("build") or n in (".git", "dist")
                or n.endswith(".egg-info")]

    source = work / "source"
    shutil.copytree(source_dir, source, symlinks=True, ignore=leave_out)
    run([python, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
         "-w", work / "dist", source], work, QF_JOBS="2", **OFFLINE)
    (found,) = (work / "dist").glob("quarryflow-*.whl")
    return found


@pytest.fixture(scope="module")
def venv(wheel: Path, python: str) -> Path:
    folder = wheel.parent.parent / "venv"
    run([python, "-m", "venv", "--system-site-packages", folder], folder.parent)
    run([folder / "bin" / "pip", "install", wheel], folder.parent, **OFFLINE)
    return folder


def test_the_wheel_holds_the_module_the_plugin_and_the_host_kit(wheel: Path):
    names = set(zipfile.ZipFile(wheel).namelist())
    libraries = ["quarryflow", "zedx", "korvutil", "korvobjsys", "korvimframe",
                 "korvbridge", "lumbrixcore"]
    for name in [f"quarryflow/lib{library}.so" for library in libraries] + [
        "quarryflow/__init__.py", "quarryflow/dask.py", "quarryflow/py.typed"
    ]:
        assert name in names
    assert any(n.startswith("quarryflow/_quarryflow.") and n.endswith(".so")
               for n in names)


def test_the_installed_module_reads_from_another_folder(
    venv: Path, build_dir: Path, elsewhere: Path
):
    sample = elsewhere / "wheel-clip.avi"
    run([build_dir / "bin" / "samplemaker", sample, *SAMPLE_ARGUMENTS], elsewhere)
    out = run(
        [venv / "bin" / "python", "-c",
         "import sys, quarryflow, quarryflow.dask\n"
         "print(quarryflow.__file__)\n"
         "print(quarryflow.default_plugin_path())\n"
         "quarryflow.open(sys.argv[1]).read(2, 6).tofile('wheel.raw')\n"
         "frames = quarryflow.dask.read_clips([sys.argv[1]], [(30, 39)])\n"
         "frames.compute().tofile('dask.raw')",
         sample.name],
        elsewhere,
    )
    module, plugin = out.splitlines()
    package = Path(module).parent
    assert package.is_relative_to(venv)
    assert Path(plugin) == package / "libquarryflow.so"
    assert raw_frame_indices(elsewhere / "wheel.raw") == list(range(2, 7))
    assert raw_frame_indices(elsewhere / "dask.raw") == list(range(30, 40))
