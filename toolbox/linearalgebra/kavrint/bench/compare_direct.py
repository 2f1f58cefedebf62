#!/usr/bin/python3
"""Compares the solutions that bench_kavrint_poisson (NAME_sol.mtx) and
bench_hypre_poisson (NAME_hypre.mtx, when present) wrote for the exported systems
NAME.mtx / NAME_rhs.mtx with scipy's direct solve.

    compare_direct.py FOLDER NAME...
"""
import os
import sys

import numpy as np
import scipy.io
import scipy.sparse.linalg


def main():
    folder = sys.argv[1]
    for name in sys.argv[2:]:
        base = os.path.join(folder, name)
        a = scipy.sparse.csc_matrix(scipy.io.mmread(base + ".mtx"))
        f = np.ravel(scipy.io.mmread(base + "_rhs.mtx"))
        # A symmetric fill-reducing ordering keeps the factor of the 3-D systems small.
        x = scipy.sparse.linalg.spsolve(a, f, permc_spec="MMD_AT_PLUS_A")
        line = f"{name}: unknowns {a.shape[0]}"
        for label, suffix in (("ours", "_sol.mtx"), ("hypre", "_hypre.mtx")):
            if os.path.exists(base + suffix):
                y = np.ravel(scipy.io.mmread(base + suffix))
                line += f"  {label} |x - x_direct| / |x_direct| = {np.linalg.norm(y - x) / np.linalg.norm(x):.2e}"
        print(line)


if __name__ == "__main__":
    main()
