"""Finding and loading the reader plug-in."""

from __future__ import annotations

import os
import threading
from pathlib import Path

from . import _quarryflow

Plugin = _quarryflow.Plugin

#: The environment variable that names the plug-in to load by default.
PLUGIN_VARIABLE = "QUARRYFLOW_PLUGIN"
LIBRARY_NAME = "libquarryflow.so"

_lock = threading.Lock()
_loaded: dict[str, Plugin] = {}


def plugin_candidates() -> list[str]:
    """Where the plug-in is looked for when ``QUARRYFLOW_PLUGIN`` is unset:
    beside the package, in the build tree's ``bin`` folder next to it
    (``build/python/quarryflow`` -> ``build/bin``), and where it was built."""
    package = Path(__file__).resolve().parent
    return [
        str(package / LIBRARY_NAME),
        str(package.parent.parent / "bin" / LIBRARY_NAME),
        _quarryflow.BUILT_PLUGIN_PATH,
    ]


def default_plugin_path() -> str:
    """``QUARRYFLOW_PLUGIN`` if set, else the first candidate that exists."""
    chosen = os.environ.get(PLUGIN_VARIABLE)
    if chosen:
        return chosen
    candidates = plugin_candidates()
    for candidate in candidates:
        if os.path.isfile(candidate):
            return candidate
    raise OSError(
        f"cannot find the plug-in {LIBRARY_NAME}; looked at "
        f"{', '.join(candidates)}. Set {PLUGIN_VARIABLE} to its path."
    )


def load_plugin(path: str | os.PathLike[str] | None = None) -> Plugin:
    """The plug-in at ``path`` (by default :func:`default_plugin_path`),
    loaded once per process and path and then shared."""
    chosen = os.fspath(path) if path is not None else default_plugin_path()
    with _lock:
        plugin = _loaded.get(chosen)
        if plugin is None:
            plugin = Plugin(os.fsencode(chosen))
            _loaded[chosen] = plugin
        return plugin
