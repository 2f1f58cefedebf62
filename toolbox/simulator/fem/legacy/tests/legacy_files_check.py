#!/usr/bin/python3
"""Reads the sample files of legacy_write_samples with scipy.io.FortranFile and numpy
and checks every record against the values the program wrote."""
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import FortranFile


def main(program):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        with FortranFile(folder + "/influence.mat", "r") as f:
            assert f.read_ints(np.int32).tolist() == [-3]
            assert f.read_ints(np.int32).tolist() == [5]
            assert f.read_ints(np.int32).tolist() == [5]
            assert f.read_ints(np.int32).tolist() == [4]
            assert f.read_ints(np.int32).tolist() == [2]
            checksum = f.read_reals(np.float64)
            assert f.read_ints(np.int32).tolist() == [11, 12, 13, 14]
            assert f.read_ints(np.int32).tolist() == [7, 8, 9]
            assert f.read_reals(np.float64).tolist() == [0.5, 1.5, 2.5]
            m = f.read_reals(np.float64).reshape((2, 4, 5))  # first index fastest
            i, j, d = np.meshgrid(np.arange(5), np.arange(4), np.arange(2), indexing="ij")
            expected = (i + 10.0 * j + 100.0 * d).transpose(2, 1, 0)
            assert np.array_equal(m, expected)
            assert abs(checksum[0] - expected.mean()) < 1e-12
        with FortranFile(folder + "/eigen.bin", "r") as f:
            assert f.read_ints(np.int32).tolist() == [0]
            assert f.read_ints(np.int32).tolist() == [2]
            assert f.read_ints(np.int32).tolist() == [3]
            assert f.read_reals(np.float64).tolist() == [1.25, 2.5, 0.001, 0.002]
            assert f.read_reals(np.float64).tolist() == [1, 2, 3, 4, 5, 6]
        data = np.fromfile(folder + "/result.erg", dtype=np.uint8)
        assert data.size == 4000 * 4  # column 2 not written yet
        head = data[:32].view(np.int32).tolist()
        assert head == [501, 3, 4, 0, 0, 1, 6, 4], head
        assert data[4000:4012].view(np.int32).tolist() == [10, 3, 2]
        column = np.concatenate([data[8000:12000].view(np.float64), data[12000:16000].view(np.float64)[:1]])
        assert np.array_equal(column, 0.5 * np.arange(501))
        solution = np.fromfile(folder + "/solution.amg", dtype=np.dtype([("i", "<i4"), ("x", "<f8")]))
        assert solution.size == 4 and solution["i"][0] == 3
        assert solution["i"][1:].tolist() == [1, 2, 3] and solution["x"][1:].tolist() == [0.5, 1.5, 2.5]
        system = np.fromfile(folder + "/system.amg", dtype=np.dtype([("r", "<i4"), ("c", "<i4"), ("v", "<f8")]))
        assert system.size == 10 and system["r"][0] == 3 and system["r"][1] == 5
        assert system["r"][2:7].tolist() == [1, 1, 2, 2, 3]
        assert system["c"][2:7].tolist() == [1, 2, 2, 1, 3]
        assert system["v"][2:7].tolist() == [4, -1, 5, -1, 6]
        # right-hand side records: i and the value in the bytes of the second integer and beyond
        rhs = np.fromfile(folder + "/system.amg", dtype=np.uint8).reshape(10, 16)[7:]
        assert rhs[:, :4].copy().view(np.int32).ravel().tolist() == [1, 2, 3]
        assert rhs[:, 4:12].copy().view(np.float64).ravel().tolist() == [-1, 2, -3]
    print("legacy files read back with numpy and scipy")


if __name__ == "__main__":
    main(sys.argv[1])
