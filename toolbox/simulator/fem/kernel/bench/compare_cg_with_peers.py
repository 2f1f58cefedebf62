#!/usr/bin/python3
"""Runs bench_fem_cg (assembly, the kernel's CG methods 1 and 2, Eigen's IC-CG) and, on the
same exported matrices, scipy's cg with a Jacobi preconditioner to the same relative
residual (1e-8), and prints one table. Usage: compare_cg_with_peers.py BENCH_FEM_CG."""
import json
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.io
import scipy.sparse
import scipy.sparse.linalg as spla


def main():
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([sys.argv[1], "--benchmark_format=json"], check=True, capture_output=True, text=True,
                             env={"QZ_FEM_CG_EXPORT": folder, "OPENBLAS_NUM_THREADS": "1", "PATH": "/usr/bin"})
        rows = json.loads(run.stdout)["benchmarks"]
        print(f"{'benchmark':34s} {'nodes':>8s} {'steps':>6s} {'ms':>10s}")
        for r in rows:
            print(f"{r['name']:34s} {int(r['nodes']):8d} {int(r.get('steps', 0)):6d} {r['real_time']:10.1f}")
        for cells in (20, 42, 85):
            lower = scipy.io.mmread(f"{folder}/cube{cells}.mtx").tocsr()
            b = np.loadtxt(f"{folder}/cube{cells}.rhs")
            start = time.perf_counter()
            d = lower.diagonal()
            M = scipy.sparse.diags(1.0 / d)
            steps = [0]
            x, info = spla.cg(lower, -b, tol=1e-8, atol=0.0, M=M, maxiter=10 * len(b),
                              callback=lambda _: steps.__setitem__(0, steps[0] + 1))
            seconds = time.perf_counter() - start
            print(f"{'scipy cg Jacobi/' + str(cells):34s} {len(b):8d} {steps[0]:6d} {1000 * seconds:10.1f}")


if __name__ == "__main__":
    main()
