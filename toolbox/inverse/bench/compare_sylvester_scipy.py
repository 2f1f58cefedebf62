#!/usr/bin/python3
"""Times sylg_ (bench_sylvester) and scipy on the same matrices, one BLAS thread each.

Usage: /usr/bin/python3 compare_sylvester_scipy.py BUILD_DIR [REPETITIONS]
Writes random matrices to a temporary folder, runs the benchmark program on them and times
scipy: solve_sylvester on the standard equation A X + X B = Q, the generalized equation
A X Bᵀ + C X Dᵀ = E through the standard form C⁻¹A X + X (B⁻¹D)ᵀ = C⁻¹ E B⁻ᵀ, and the
spatio-temporal estimate's equation of 300 channels and 2,000 samples, (I + L Lᵀ) X + X μΔᵀΔ = Q
(ours with the condition estimate the analyzer asks for). Times are CPU times, the best of
REPETITIONS runs (default 3); the backward error of a solution is
‖A X Bᵀ + C X Dᵀ − E‖ / ((‖A‖‖B‖ + ‖C‖‖D‖)‖X‖ + ‖E‖) in the Frobenius norm.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

os.environ["OPENBLAS_NUM_THREADS"] = "1"  # before numpy loads OpenBLAS
try:
    import numpy as np
    import scipy.linalg as sl
except ImportError as missing:
    sys.exit("%s: install python3-numpy and python3-scipy (apt) and run with /usr/bin/python3" % missing)

ORDERS = [(200, 100), (800, 500)]
TEMPORAL = (300, 2000)


def backward_error(A, B, C, D, E, X):
    r = A @ X @ B.T + C @ X @ D.T - E
    n = np.linalg.norm
    return n(r) / ((n(A) * n(B) + n(C) * n(D)) * n(X) + n(E))


def general_by_standard_form(A, B, C, D, E):
    Ah = np.linalg.solve(C, A)
    Bh = np.linalg.solve(B, D).T
    Eh = np.linalg.solve(B, np.linalg.solve(C, E).T).T
    return sl.solve_sylvester(Ah, Bh, Eh)


def best_cpu_time(f, repetitions):
    best = float("inf")
    for _ in range(repetitions):
        t = time.process_time()
        result = f()
        best = min(best, time.process_time() - t)
    return best, result


def main():
    program = os.path.join(sys.argv[1], "toolbox/inverse/bench/bench_sylvester")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rng = np.random.default_rng(7)
    with tempfile.TemporaryDirectory() as folder:
        data = {}
        for m, n in ORDERS:
            mats = {"A": (m, m), "B": (n, n), "C": (m, m), "D": (n, n), "E": (m, n), "Q": (m, n)}
            data[(m, n)] = {k: rng.standard_normal(shape) for k, shape in mats.items()}
            for name, M in data[(m, n)].items():
                M.reshape(-1, order="F").tofile(os.path.join(folder, "%s_%d_%d.bin" % (name, m, n)))
        m, n = TEMPORAL
        temporal = {"L": rng.standard_normal((m, 3 * m)), "Q": rng.standard_normal((m, n))}
        for name, M in temporal.items():
            M.reshape(-1, order="F").tofile(os.path.join(folder, "%s_%d_%d.bin" % (name, m, n)))
        env = dict(os.environ, SYLVESTER_BENCH_DATA=folder)
        out = subprocess.run([program, "--benchmark_format=json", "--benchmark_filter=([/:](200|800)/)|Temporal",
                              "--benchmark_repetitions=%d" % repetitions], env=env, check=True,
                             capture_output=True, text=True)
        ours = {}
        for b in json.loads(out.stdout)["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            key = b["run_name"]
            entry = ours.setdefault(key, {"cpu": float("inf"), "rcond": b.get("rcond")})
            entry["cpu"] = min(entry["cpu"], b["cpu_time"] / 1000.0)  # milliseconds to seconds

        def read_x(kind, m, n, estimate):
            path = os.path.join(folder, "X_%s_%d_%d_%d.bin" % (kind, m, n, estimate))
            return np.fromfile(path).reshape((m, n), order="F")

        print("OpenBLAS, 1 thread; CPU seconds, best of %d; load %s" % (repetitions, os.getloadavg()))
        for m, n in ORDERS:
            d = data[(m, n)]
            A, B, C, D, E, Q = (d[k] for k in "ABCDEQ")
            I_m, I_n = np.eye(m), np.eye(n)
            t_scipy, X = best_cpu_time(lambda: sl.solve_sylvester(A, B, Q), repetitions)
            ours_std = ours["BM_SylgStandardEquation/%d/%d" % (m, n)]["cpu"]
            print("(%4d, %4d) standard     sylg_ %8.3f s  scipy %8.3f s  ratio %5.2f  backward error %.1e / %.1e"
                  % (m, n, ours_std, t_scipy, ours_std / t_scipy,
                     backward_error(A, I_n, I_m, B.T, Q, read_x("standard", m, n, 0)),
                     backward_error(A, I_n, I_m, B.T, Q, X)))
            t_scipy, X = best_cpu_time(lambda: general_by_standard_form(A, B, C, D, E), repetitions)
            plain = ours["BM_SylgGeneralEquation/m:%d/n:%d/estimate:0" % (m, n)]["cpu"]
            withEstimate = ours["BM_SylgGeneralEquation/m:%d/n:%d/estimate:1" % (m, n)]
            print("(%4d, %4d) generalized  sylg_ %8.3f s  scipy %8.3f s  ratio %5.2f  backward error %.1e / %.1e"
                  % (m, n, plain, t_scipy, plain / t_scipy, backward_error(A, B, C, D, E, read_x("general", m, n, 0)),
                     backward_error(A, B, C, D, E, X)))
            print("(%4d, %4d) with the condition estimate %8.3f s: estimate %.3f of one solve, rcond %.4e"
                  % (m, n, withEstimate["cpu"], (withEstimate["cpu"] - plain) / plain, withEstimate["rcond"]))
        temporal_comparison(temporal, ours, read_x, repetitions)


def temporal_comparison(temporal, ours, read_x, repetitions):
    m, n = TEMPORAL
    L, Q = temporal["L"], temporal["Q"]
    A = np.eye(m) + L @ L.T
    D = 2.0 * np.eye(n) - np.eye(n, k=1) - np.eye(n, k=-1)
    D[0, 0] = D[-1, -1] = 1.0
    I_m, I_n = np.eye(m), np.eye(n)
    t_scipy, X = best_cpu_time(lambda: sl.solve_sylvester(A, D.T, Q), repetitions)
    mine = ours["BM_SylgTemporalEquation/%d/%d" % (m, n)]
    print("(%4d, %4d) temporal     sylg_ %8.3f s  scipy %8.3f s  ratio %5.2f  backward error %.1e / %.1e  "
          "(ours with the condition estimate, rcond %.4e)"
          % (m, n, mine["cpu"], t_scipy, mine["cpu"] / t_scipy,
             backward_error(A, I_n, I_m, D, Q, read_x("temporal", m, n, 1)), backward_error(A, I_n, I_m, D, Q, X),
             mine["rcond"]))


if __name__ == "__main__":
    main()
