"""Video frames through the quarryflow reader plug-in.

    import quarryflow
    with quarryflow.open("clip.avi") as reader:
        print(reader.width, reader.height, reader.num_frames)
        frames = reader.read(100, 147)   # uint8, (48, 3, height, width)
        first = reader[0]                # (3, height, width)
        some = reader.get_batch([5, 90, 5], layout="nhwc")  # (3, h, w, 3)

The plug-in (libquarryflow.so) is loaded with dlopen the first time it is
needed: from ``QUARRYFLOW_PLUGIN`` if set, else from beside the host kit
libraries (inside this package when installed from the wheel, the library
folder of an installed tree, the build tree's ``bin``). Host errors raise
:class:`Error` naming the file; a missing file raises
:class:`FileNotFoundError`, which is also Python's. Reads release the GIL; Ctrl-C during one raises
``KeyboardInterrupt`` and leaves the reader usable. ``quarryflow.dask``
reads many files on a Dask cluster; ``python -m quarryflow`` is the command
line.
"""

from __future__ import annotations

import sys

from ._errors import Error, FileNotFoundError
from . import _quarryflow

try:
    import numpy  # noqa: F401
except ImportError as missing:
    raise ImportError(
        f"quarryflow needs NumPy, which {sys.executable} cannot import; run "
        f"the interpreter the module was built for "
        f"({_quarryflow.BUILT_FOR_PYTHON}) or install NumPy for this one"
    ) from missing
from ._plugin import (
    PLUGIN_VARIABLE,
    Plugin,
    default_plugin_path,
    load_plugin,
    plugin_candidates,
)
from ._reader import (
    PROPERTY_NAMES,
    FileFormat,
    Frames,
    Indices,
    Layout,
    PathLike,
    Properties,
    Reader,
)

__version__: str = _quarryflow.VERSION

__all__ = [
    "Error",
    "FileFormat",
    "FileNotFoundError",
    "Frames",
    "Indices",
    "Layout",
    "PLUGIN_VARIABLE",
    "PROPERTY_NAMES",
    "Plugin",
    "PathLike",
    "Properties",
    "Reader",
    "default_plugin_path",
    "formats",
    "load_plugin",
    "open",
    "plugin_candidates",
]


def open(
    path: PathLike, plugin: Plugin | None = None, *, layout: Layout = "nchw"
) -> Reader:
    """Opens the video file at ``path`` (through ``plugin``, by default the
    one :func:`load_plugin` finds), handing out frames in ``layout`` unless a
    call says otherwise. Raises :class:`FileNotFoundError` when there is no
    such file and :class:`Error` when the plug-in cannot open it."""
    return Reader(path, plugin, layout=layout)


def formats(plugin: Plugin | None = None) -> list[FileFormat]:
    """The formats the plug-in reads (its controller's file formats)."""
    chosen = plugin if plugin is not None else load_plugin()
    return [FileFormat(*entry) for entry in chosen.formats()]
