"""Wall time of a full forward run of the BEM program (BEM matrix, LU factors, transfer
matrix of one dipole) beside mne's make_bem_solution on the same three concentric
icosphere surfaces, in one run.

    /usr/bin/python3 compare_mne.py TESDAK [VERTICES] [REPEATS]

VERTICES per surface (default 2562). Both use every processor: Tesdak its own worker
threads, mne OpenBLAS (OPENBLAS_NUM_THREADS unless set); the BLAS in use is printed.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
import icosphere  # noqa: E402

RADII = [0.087, 0.092, 0.100]  # metres, innermost first (mne's order is outermost first)
SIGMAS = [0.33, 0.0041, 0.33]


def time_tesdak(tesdak, folder):
    answers = "scalp.tri\n%g\nskull.tri\n%g\n!brain.tri\n%g\n\n\ndipole.dip\n\ntrans.mat\n" % (
        SIGMAS[2], SIGMAS[1], SIGMAS[0])
    start = time.perf_counter()
    done = subprocess.run([tesdak], input=answers.encode(), cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(done.stderr.decode())
    return elapsed


def time_mne(v, t):
    import mne
    from mne.bem import _surfaces_to_bem
    from mne.io.constants import FIFF
    # mne wants triangles counterclockwise seen from outside.
    outward = t[:, [0, 2, 1]]
    surfs = [dict(rr=r * v, tris=outward.copy()) for r in reversed(RADII)]
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    model = _surfaces_to_bem(surfs, ids, list(reversed(SIGMAS)), rescale=False)
    start = time.perf_counter()
    mne.make_bem_solution(model, verbose=False)
    return time.perf_counter() - start


def main():
    tesdak = os.path.abspath(sys.argv[1])
    vertices = int(sys.argv[2]) if len(sys.argv) > 2 else 2562
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    v, t = icosphere.icosphere(vertices)
    try:
        from threadpoolctl import threadpool_info
        print("BLAS of mne:", [(i.get("internal_api"), i.get("version"), i.get("num_threads"))
                              for i in threadpool_info()])
    except ImportError:
        np.show_config()
    with tempfile.TemporaryDirectory() as folder:
        for name, radius in zip(["brain.tri", "skull.tri", "scalp.tri"], RADII):
            icosphere.write_surface(os.path.join(folder, name), radius * v, t)
        with open(os.path.join(folder, "dipole.dip"), "w") as f:
            f.write("1\n1 0 0 0.03\n")
        for _ in range(repeats):
            ours = time_tesdak(tesdak, folder)
            theirs = time_mne(v, t)
            print("3 x %d vertices: Tesdak %.2f s, mne make_bem_solution %.2f s, ratio %.2f" %
                  (vertices, ours, theirs, ours / theirs))


if __name__ == "__main__":
    main()
