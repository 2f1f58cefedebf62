#!/usr/bin/python3
"""Times sylg_ (bench_sylvester) and scipy.linalg.solve_sylvester on the same matrices.

Usage: /usr/bin/python3 compare_sylvester_scipy.py BUILD_DIR
Writes the matrices to a temporary folder, runs the benchmark program on them, times scipy
(best of the same number of repetitions) and prints both times and their ratio.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.linalg as sl

ORDERS = [(50, 10), (200, 100), (800, 500)]


def main():
    program = os.path.join(sys.argv[1], "toolbox/inverse/bench/bench_sylvester")
    rng = np.random.default_rng(7)
    with tempfile.TemporaryDirectory() as folder:
        data = {}
        for m, n in ORDERS:
            A, B, Q = rng.standard_normal((m, m)), rng.standard_normal((n, n)), rng.standard_normal((m, n))
            for name, M in (("A", A), ("B", B), ("Q", Q)):
                M.reshape(-1, order="F").astype(np.float64).tofile(os.path.join(folder, "%s_%d_%d.bin" % (name, m, n)))
            data[(m, n)] = (A, B, Q)
        env = dict(os.environ, SYLVESTER_BENCH_DATA=folder)
        out = subprocess.run([program, "--benchmark_format=json"], env=env, check=True, capture_output=True, text=True)
        ours = {}
        for b in json.loads(out.stdout)["benchmarks"]:
            m, n = (int(x) for x in b["name"].split("/")[1:3])
            ours[(m, n)] = b["real_time"] / 1000.0  # milliseconds to seconds
        for (m, n), (A, B, Q) in data.items():
            X = sl.solve_sylvester(A, B, Q)
            residual = np.linalg.norm(A @ X + X @ B - Q) / np.linalg.norm(Q)
            best = float("inf")
            for _ in range(3 if m < 800 else 1):
                t = time.perf_counter()
                sl.solve_sylvester(A, B, Q)
                best = min(best, time.perf_counter() - t)
            print("m=%4d n=%4d  sylg_ %9.4f s  scipy %9.4f s  ratio %6.2f  (scipy residual %.1e)"
                  % (m, n, ours[(m, n)], best, ours[(m, n)] / best, residual))


if __name__ == "__main__":
    main()
