"""cmake --install into a temporary prefix, the tree then moved, and used
from another folder: the program, a host built against the installed
package (with find_package and with pkg-config), and the Python module."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path

import pytest

from conftest import SAMPLE_ARGUMENTS, raw_frame_indices, run


def cache_value(build: Path, name: str) -> str:
    text = (build / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.MULTILINE).group(1)


@pytest.fixture(scope="module")
def prefix(build_dir: Path, tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The installed tree, moved after installing: nothing may name the
    place it was installed to."""
    work = tmp_path_factory.mktemp("install")
    run(["cmake", "--install", build_dir, "--prefix", work / "installed"], work)
    (work / "installed").rename(work / "moved")
    return work / "moved"


@pytest.fixture(scope="module")
def libdir(build_dir: Path, prefix: Path) -> Path:
    return prefix / cache_value(build_dir, "CMAKE_INSTALL_LIBDIR")


@pytest.fixture(scope="module")
def sample(prefix: Path, elsewhere: Path) -> Path:
    path = elsewhere / "clip.avi"
    if not path.exists():
        run([prefix / "bin" / "samplemaker", path, *SAMPLE_ARGUMENTS], elsewhere)
    return path


def elf_files(prefix: Path) -> list[Path]:
    return [
        path
        for path in sorted(prefix.rglob("*"))
        if path.is_file() and path.read_bytes()[:4] == b"\x7fELF"
    ]


def test_every_binary_finds_its_libraries_relative_to_itself(prefix: Path):
    binaries = elf_files(prefix)
    assert len(binaries) >= 10  # two programs, seven libraries, the module
    for path in binaries:
        dynamic = subprocess.run(
            ["readelf", "-d", path], capture_output=True, text=True, check=True
        ).stdout
        paths = re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic)
        for entry in ":".join(paths).split(":"):
            if entry:
                assert entry.startswith("$ORIGIN"), f"{path}: {entry}"


def test_the_program_reads_with_the_installed_plugin(
    prefix: Path, libdir: Path, sample: Path, elsewhere: Path
):
    program = prefix / "bin" / "quarryflow"
    version = run([program, "--version"], elsewhere).splitlines()
    assert version[1] == str(libdir / "libquarryflow.so")
    assert re.search(r"numFrames: +40\n", run([program, "info", sample.name], elsewhere))
    raw = elsewhere / "program.raw"
    run([program, "read", sample.name, "5", "12", "--raw", raw], elsewhere)
    assert raw_frame_indices(raw) == list(range(5, 13))


def build_with_find_package(source: Path, prefix: Path, work: Path) -> Path:
    build = work / "find-package"
    run(["cmake", "-S", source, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}"], work)
    run(["cmake", "--build", build], work)
    return build / "host"


def build_with_pkg_config(source: Path, prefix: Path, work: Path) -> Path:
    flags = run(
        ["pkg-config", "--cflags", "--libs", "quarryflow"],
        work,
        PKG_CONFIG_PATH=str(next(prefix.rglob("pkgconfig"))),
    ).split()
    libdir = next(flag[2:] for flag in flags if flag.startswith("-L"))
    host = work / "pkg-config-host"
    run(
        ["c++", "-std=c++17", source / "host.cpp", "-o", host, *flags,
         f"-Wl,-rpath,{libdir}"],
        work,
    )
    return host


@pytest.mark.parametrize("build", [build_with_find_package, build_with_pkg_config])
def test_a_host_built_against_the_package_reads_frames(
    build, prefix: Path, libdir: Path, sample: Path, elsewhere: Path,
    tmp_path: Path
):
    host = build(Path(__file__).resolve().parent / "host", prefix, tmp_path)
    raw = elsewhere / f"{build.__name__}.raw"
    out = run([host, sample.name, "3", "9", raw], elsewhere)
    assert f"plugin {libdir / 'libquarryflow.so'}\n" in out
    assert "frames 7 of 176x144\n" in out
    assert raw_frame_indices(raw) == list(range(3, 10))


def test_the_python_module_reads_from_the_installed_tree(
    build_dir: Path, prefix: Path, libdir: Path, sample: Path,
    elsewhere: Path, python: str
):
    packages = prefix / cache_value(build_dir, "QF_INSTALL_PYTHONDIR")
    out = run(
        [python, "-c",
         "import quarryflow, sys\n"
         "print(quarryflow.default_plugin_path())\n"
         "quarryflow.open(sys.argv[1]).read(0, 4).tofile(sys.argv[2])",
         sample.name, "module.raw"],
        elsewhere,
        PYTHONPATH=str(packages),
    )
    assert out == f"{libdir / 'libquarryflow.so'}\n"
    assert raw_frame_indices(elsewhere / "module.raw") == list(range(5))


def test_the_contracts_our_own_interfaces_and_the_loader_are_installed(
    prefix: Path, source_dir: Path
):
    include = prefix / "include" / "quarryflow"
    contracts = (source_dir / "contracts").glob("*/include/*/*.h")
    wanted = [
        *(header.relative_to(header.parents[1]) for header in contracts),
        Path("loader/find_plugin.h"),
        Path("loader/plugin_module.h"),
    ]
    missing = [str(name) for name in wanted if not (include / name).is_file()]
    assert missing == []
