#!/usr/bin/python3
"""Influence-matrix files with the older header, written with scipy.io.FortranFile
(sequential unformatted records with 4-byte length markers).

The older header has no geometry length and no EEG count: its first record is the number
of evaluation rows (not negative), then follow the influence-node count, the degrees of
freedom, the checksum, the influence node numbers, the EEG node numbers, the geometry
values and the matrix (first index fastest).

  influence_old_header.mat  5 rows, 3 influence nodes (100, 101, 102), 2 degrees of
                            freedom, EEG nodes 10..14, geometry (1.5, 2.5, 3.5), matrix
                            entries 0.25 * i (mean 3.625) and a stored checksum of 3.5
  influence_old_empty.mat   0 rows (the smallest count of the older header), 2 influence
                            nodes (100, 101), 1 degree of freedom, no EEG nodes, the same
                            geometry, no matrix entries and a stored checksum of 0
Run: /usr/bin/python3 make_influence_old_header.py
"""
import os

import numpy as np
from scipy.io import FortranFile


def write(path, rows, nodes, dof, eeg, checksum):
    with FortranFile(path, "w") as f:
        f.write_record(np.array([rows], np.int32))
        f.write_record(np.array([len(nodes)], np.int32))
        f.write_record(np.array([dof], np.int32))
        f.write_record(np.array([checksum], np.float64))
        f.write_record(np.array(nodes, np.int32))
        f.write_record(np.array(eeg, np.int32))
        f.write_record(np.array([1.5, 2.5, 3.5]))
        f.write_record(0.25 * np.arange(rows * len(nodes) * dof, dtype=np.float64))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "influence_old_header.mat"), 5, [100, 101, 102], 2, list(range(10, 15)), 3.5)
    write(os.path.join(here, "influence_old_empty.mat"), 0, [100, 101], 1, [], 0.0)


if __name__ == "__main__":
    main()
