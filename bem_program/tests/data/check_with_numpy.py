#!/usr/bin/python3
"""Reads back with numpy the matrix files that the program's writers made in DIR
(names and contents fixed by the matrix-file test) and exits non-zero on a mismatch.
Usage: /usr/bin/python3 check_with_numpy.py DIR"""
import os
import sys

import numpy as np

from make_matrix_files import ROWS, COLS, TAIL, values


def check_binary(path, tail):
    raw = open(path, "rb").read()
    r, c = np.frombuffer(raw[:8], dtype="<i4")
    m = np.frombuffer(raw[8:8 + 4 * r * c], dtype="<f4").reshape(r, c)
    assert (r, c) == (ROWS, COLS), path
    assert np.array_equal(m, values()), path
    assert raw[8 + 4 * r * c:] == tail, path


def check_text(path, tail):
    raw = open(path, "rb").read()
    assert raw.startswith(b"   3   5\n"), path
    body = raw[:len(raw) - len(tail)] if tail else raw
    assert raw[len(body):] == tail, path
    numbers = np.array(body.split()[2:], dtype=np.float64)
    assert numbers.size == ROWS * COLS, path
    # " %g" keeps six significant digits.
    assert np.allclose(numbers.reshape(ROWS, COLS), values(), rtol=1e-5, atol=0), path


if __name__ == "__main__":
    d = sys.argv[1]
    check_binary(os.path.join(d, "written.bin"), b"")
    check_binary(os.path.join(d, "written_tail.bin"), TAIL)
    check_text(os.path.join(d, "written.txt"), b"")
    check_text(os.path.join(d, "written_tail.txt"), TAIL)
    print("numpy read back all four files")
