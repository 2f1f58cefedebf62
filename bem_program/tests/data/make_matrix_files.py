#!/usr/bin/python3
"""Writes the matrix-file fixtures with numpy, independently of the program's writers:
binary (native little-endian and foreign big-endian) and text, each with and without
a text tail. Values: m[i][j] = 1.5*i - 0.25*j + 0.125*(i*j % 3) - 1e-3*j, float32,
i = 1..3, j = 1..5 (1-based). Run: /usr/bin/python3 make_matrix_files.py (in this folder)."""
import numpy as np

ROWS, COLS = 3, 5
TAIL = b"sample frequency\n250 Hz\n"


def values():
    m = np.empty((ROWS, COLS), dtype=np.float32)
    for i in range(1, ROWS + 1):
        for j in range(1, COLS + 1):
            m[i - 1, j - 1] = np.float32(1.5 * i - 0.25 * j + 0.125 * (i * j % 3) - 1e-3 * j)
    return m


def write_binary(name, order, tail):
    m = values()
    with open(name, "wb") as f:
        f.write(np.array([ROWS, COLS], dtype=order + "i4").tobytes())
        f.write(m.astype(order + "f4").tobytes())
        f.write(tail)


def write_text(name, tail):
    m = values()
    with open(name, "wb") as f:
        f.write(b"%d %d\n" % (ROWS, COLS))
        np.savetxt(f, m, fmt="%.9g")
        f.write(tail)


if __name__ == "__main__":
    write_binary("matrix_native.bin", "<", b"")
    write_binary("matrix_native_tail.bin", "<", TAIL)
    write_binary("matrix_foreign.bin", ">", b"")
    write_binary("matrix_foreign_tail.bin", ">", TAIL)
    write_text("matrix.txt", b"")
    write_text("matrix_tail.txt", TAIL)
