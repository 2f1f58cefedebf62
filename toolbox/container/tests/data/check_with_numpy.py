#!/usr/bin/python3
"""Independent reader of the files the C++ code writes: checks with numpy that a file
holds rows x cols values (i, j) -> 1000 i + j + 0.25.
usage: check_with_numpy.py wqm|f8|f4 path rows cols   (exit status 0 when equal)"""
import sys
import numpy as np

kind, path, rows, cols = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
expected = 1000.0 * np.arange(rows)[:, None] + np.arange(cols)[None, :] + 0.25
raw = np.fromfile(path, dtype=np.uint8)
if kind == "wqm":
    code = bytes(raw[:4])
    order = {b"l": "<", b"m": ">"}[code[1:2]]
    assert code[0:1] == b"d" and code[2] == 4 and code[3] == 8, code
    r, c = np.frombuffer(raw[4:12].tobytes(), dtype=order + "i4")
    assert (r, c) == (rows, cols), (r, c)
    values = np.frombuffer(raw[12:].tobytes(), dtype=order + "f8")
else:
    values = np.frombuffer(raw.tobytes(), dtype="<" + kind)
assert values.size == rows * cols, (values.size, rows * cols)
if not np.array_equal(values.reshape(rows, cols), expected):
    print("values differ in", path)
    sys.exit(1)
print("equal:", path)
