"""Builds the wheel: CMake configures a build of its own (no tests), builds
the extension module with the plug-in and the host kit it loads, and
installs them into the package folder, where the module's RPATH and the
loader find them. The pure-Python files come from python/quarryflow.

QF_JOBS sets CMake's parallel jobs (default: every core); QF_CMAKE_ARGS
adds arguments to its configuration.
"""

import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(quarryflow VERSION ([0-9.]+)", text).group(1)


def pybind11_arguments() -> list[str]:
    """The pybind11 of the interpreter running the build, when it has one
    (an isolated build installs it there); else CMake finds Debian's."""
    try:
        import pybind11
    except ImportError:
        return []
    return [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        package = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        jobs = os.environ.get("QF_JOBS") or str(os.cpu_count() or 1)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQF_TESTS=OFF",
            f"-DQF_PYTHON={sys.executable}",
            # Everything in the package folder: the module, the plug-in
            # and the libraries, found beside each other.
            "-DCMAKE_INSTALL_LIBDIR=quarryflow",
            "-DQF_INSTALL_PYTHONDIR=.",
            *pybind11_arguments(),
            *shlex.split(os.environ.get("QF_CMAKE_ARGS", "")),
        ]
        subprocess.run(configure, check=True)
        subprocess.run(
            ["cmake", "--build", str(build), "-j", jobs,
             "--target", "quarryflow_python", "quarryflow"],
            check=True,
        )
        for component in ("runtime", "python"):
            subprocess.run(
                ["cmake", "--install", str(build), "--component", component,
                 "--prefix", str(package.parent)],
                check=True,
            )


setup(
    version=project_version(),
    packages=["quarryflow"],
    package_dir={"quarryflow": "python/quarryflow"},
    package_data={"quarryflow": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("quarryflow._quarryflow", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the CMake build folders, never inside one.
    options={"build": {"build_base": "build-wheel"}},
    zip_safe=False,
)
