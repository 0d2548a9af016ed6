"""Finding and loading the reader plug-in."""

from __future__ import annotations

import os
import threading

from . import _quarryflow

Plugin = _quarryflow.Plugin

#: The environment variable that names the plug-in to load by default.
PLUGIN_VARIABLE = "QUARRYFLOW_PLUGIN"
LIBRARY_NAME: str = _quarryflow.PLUGIN_FILE_NAME

_lock = threading.Lock()
_loaded: dict[str, Plugin] = {}


def plugin_candidates() -> list[str]:
    """Where the plug-in is looked for when ``QUARRYFLOW_PLUGIN`` is unset:
    beside the host kit libraries this module loaded (inside the package
    when installed from the wheel, the library folder of an installed tree,
    the build tree's ``bin``), then beside the running program."""
    return _quarryflow.plugin_candidates()


def default_plugin_path() -> str:
    """``QUARRYFLOW_PLUGIN`` if set, else the first candidate that exists;
    ``OSError`` when none does."""
    return _quarryflow.find_plugin()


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
