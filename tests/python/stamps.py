"""The sample maker's frame stamps, read back from delivered frames.

The top half of every frame is an 8 x 4 grid of black or white cells, row
by row, most significant bit first: a 24-bit frame index and an 8-bit check
of it. A cell is read from the mean of R, G and B over its middle half.
"""

from __future__ import annotations

import numpy as np

COLUMNS = 8
ROWS = 4
INDEX_BITS = 24
CHECK_BITS = 8
BLACK_BELOW = 85
WHITE_ABOVE = 170


def stamp_check(index: int) -> int:
    """CRC-8 (x^8 + x^2 + x + 1) of the index's three bytes, xor 0x55."""
    crc = 0
    for shift in (16, 8, 0):
        crc ^= (index >> shift) & 0xFF
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc ^ 0x55


def _inner_cell(width: int, height: int, bit: int) -> tuple[int, int, int, int]:
    column, row = bit % COLUMNS, bit // COLUMNS
    stamp_height = height // 2
    x0, x1 = column * width // COLUMNS, (column + 1) * width // COLUMNS
    y0, y1 = row * stamp_height // ROWS, (row + 1) * stamp_height // ROWS
    w, h = x1 - x0, y1 - y0
    ix0, iy0, ix1, iy1 = x0 + w // 4, y0 + h // 4, x1 - w // 4, y1 - h // 4
    return ix0, iy0, max(ix1, ix0 + 1), max(iy1, iy0 + 1)


def frame_indices(frames: np.ndarray) -> list[int]:
    """The stamped index of each frame of an (n, 3, height, width) array,
    -1 for a frame whose stamp cannot be read."""
    count, channels, height, width = frames.shape
    assert channels == 3
    if count == 0:
        return []
    words = np.zeros(count, dtype=np.int64)
    unreadable = np.zeros(count, dtype=bool)
    for bit in range(INDEX_BITS + CHECK_BITS):
        x0, y0, x1, y1 = _inner_cell(width, height, bit)
        cells = frames[:, :, y0:y1, x0:x1]
        means = cells.sum(axis=(1, 2, 3), dtype=np.int64) // cells[0].size
        unreadable |= (means > BLACK_BELOW) & (means < WHITE_ABOVE)
        words = (words << 1) | (means >= WHITE_ABOVE)
    indices = []
    for word, bad in zip(words.tolist(), unreadable.tolist()):
        index, check = word >> CHECK_BITS, word & 0xFF
        indices.append(-1 if bad or stamp_check(index) != check else index)
    return indices
