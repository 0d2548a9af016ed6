"""Progress bars for long reads and counts, through tqdm when it is
installed."""

from __future__ import annotations

import importlib
import sys
import threading
import warnings
from types import TracebackType
from typing import Any, Callable, Optional

#: progress(done, total): frames so far, and of how many (None: unknown).
Report = Callable[[int, Optional[int]], None]

_TICK_SECONDS = 0.5


def _tqdm() -> Any:
    try:
        return importlib.import_module("tqdm").tqdm
    except ImportError:
        warnings.warn(
            "progress=True shows a bar through tqdm, which "
            f"{sys.executable} cannot import; install it (Debian: "
            "python3-tqdm, pip: tqdm). Going on without a bar.",
            stacklevel=4,
        )
        return None


class Bar:
    """A bar of frames on standard error, made at the first report; or,
    without tqdm, nothing after a warning that says so."""

    def __init__(self, description: str) -> None:
        self.description = description
        self.factory = _tqdm()
        self.bar: Any = None
        self.ticker: threading.Thread | None = None
        self.stop = threading.Event()

    def __call__(self, done: int, total: int | None) -> None:
        if self.factory is None:
            return
        if self.bar is None:
            self.bar = self.factory(total=total, desc=self.description, unit="frame")
        elif total is not None and self.bar.total != total:
            self.bar.total = total
        self.bar.update(done - self.bar.n)

    def tick(self) -> None:
        """Redraws the bar twice a second from another thread, for a call
        that reports nothing until it ends (a count)."""
        self(0, None)
        if self.bar is None:
            return

        def redraw() -> None:
            while not self.stop.wait(_TICK_SECONDS):
                self.bar.refresh()

        self.ticker = threading.Thread(target=redraw, daemon=True)
        self.ticker.start()

    def close(self) -> None:
        self.stop.set()
        if self.ticker is not None:
            self.ticker.join()
        if self.bar is not None:
            self.bar.close()

    def __enter__(self) -> Bar:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        error: BaseException | None,
        traceback: TracebackType | None,
    ) -> None:
        self.close()
