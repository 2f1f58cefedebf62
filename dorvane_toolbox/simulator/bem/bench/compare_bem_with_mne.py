#!/usr/bin/python3
"""Our EEG BEM system matrix against mne's make_bem_solution on the same surfaces, in one run.

    /usr/bin/python3 compare_bem_with_mne.py BUILD/.../bench_bem_system_matrix [--grades 3,4]
        [--threads 4] [--memory-grade 5]

Surfaces: mne's icospheres of the given grades (642, 2,562, 10,242 vertices) scaled to
radii 1.0, 0.92 and 0.87 (90 mm outer radius for mne), conductivities 1, 0.0125 and 1 from
outside in. Dipoles at 0.425, 0.68, 0.765 and 0.8075 of the outer radius, radial and
tangential; electrodes at the outer vertices. Both results are compared, average-referenced,
with the multi-shell series of tests/data/make_sphere_references.py (RDM and MAG per dipole).
mne uses linear collocation with the isolated-skull approach (make_bem_solution, default
solver). Both run with the same BLAS thread count; our row fill uses as many threads.
--memory-grade runs only ours on a finer grade, for the time and peak memory.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("bench")
parser.add_argument("--grades", default="3,4")
parser.add_argument("--threads", type=int, default=4)
parser.add_argument("--memory-grade", type=int, default=0)
args = parser.parse_args()
for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = str(args.threads)

import numpy as np  # noqa: E402
import mne  # noqa: E402
from mne.bem import _surfaces_to_bem  # noqa: E402
from mne.io.constants import FIFF  # noqa: E402
from mne.surface import _get_ico_surface  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
from make_bem_references import RADII, SIGMAS, dipoles, series_potentials  # noqa: E402

HEAD = 0.09  # metres, mne's outer radius


def rdm_mag(a, b):
    return np.linalg.norm(a / np.linalg.norm(a) - b / np.linalg.norm(b)), np.linalg.norm(a) / np.linalg.norm(b)


def run_ours(rr, tris, cases):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bem_bench.txt")
        with open(path, "w") as f:
            f.write("%d\n" % len(rr))
            f.writelines("%.17g %.17g %.17g\n" % tuple(v) for v in rr)
            f.write("%d\n" % len(tris))
            f.writelines("%d %d %d\n" % tuple(t) for t in tris)
            f.write("%d\n" % len(cases))
            for position, moment, reference in cases:
                f.write(" ".join("%.17g" % v for v in list(position) + list(moment) + list(reference)) + "\n")
        env = dict(os.environ, BEM_BENCH_DATA=path, BEM_THREADS=str(args.threads))
        run = subprocess.run([args.bench, "--benchmark_format=json"], env=env, check=True, capture_output=True,
                             text=True)
    bench = json.loads(run.stdout)["benchmarks"][0]
    rows = [line.split() for line in run.stderr.splitlines()[1:] if line.strip()]
    return bench, [(float(r[-2]), float(r[-1])) for r in rows]


def run_mne(rr, tris, cases):
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    surfs = [dict(rr=rr * r * HEAD * 1000.0, tris=tris.copy()) for r in RADII]
    model = _surfaces_to_bem(surfs, ids, SIGMAS, rescale=True)
    start = time.perf_counter()
    solution = mne.make_bem_solution(model)
    elapsed = time.perf_counter() - start

    names = ["EEG%04d" % i for i in range(len(rr))]
    info = mne.create_info(names, 1000.0, "eeg")
    for ch, p in zip(info["chs"], rr * HEAD):
        ch["loc"][:3] = p
    positions = np.array([c[0] for c in cases]) * HEAD
    src = mne.setup_volume_source_space(pos=dict(rr=positions, nn=np.tile([0.0, 0.0, 1.0], (len(cases), 1))))
    trans = mne.transforms.Transform("head", "mri")
    fwd = mne.make_forward_solution(info, trans=trans, src=src, bem=solution, meg=False, eeg=True, mindist=0.0)
    G = fwd["sol"]["data"]
    errors = []
    for j, (_, moment, reference) in enumerate(cases):
        v = G[:, 3 * j:3 * j + 3] @ moment
        v = v - v.mean()
        errors.append(rdm_mag(v, np.asarray(reference) / HEAD ** 2))
    return elapsed, errors


def main():
    mne.set_log_level("ERROR")
    print("mne %s, numpy %s, BLAS: OpenBLAS, %d threads (BLAS and our row fill)" %
          (mne.__version__, np.__version__, args.threads))
    labels = ["%.4f %s" % (np.linalg.norm(p), "radial" if k % 2 == 0 else "tangential")
              for k, (p, q) in enumerate(dipoles())]
    for grade in [int(g) for g in args.grades.split(",") if g]:
        ico = _get_ico_surface(grade)
        rr, tris = ico["rr"], ico["tris"]
        cases = [(p, q, series_potentials(p, q, rr)) for p, q in dipoles()]
        ours, our_errors = run_ours(rr, tris, cases)
        theirs, their_errors = run_mne(rr, tris, cases)
        print("\n%d vertices per surface (N = %d)" % (len(rr), 3 * len(rr)))
        print("system matrix: ours %.2f s (peak RSS %.0f MiB), mne make_bem_solution %.2f s, ratio %.3f" %
              (ours["real_time"], ours["peak_rss_MiB"], theirs, ours["real_time"] / theirs))
        print("%-18s %8s %8s %8s %8s" % ("dipole", "RDM ours", "RDM mne", "MAG ours", "MAG mne"))
        for label, (r1, m1), (r2, m2) in zip(labels, our_errors, their_errors):
            print("%-18s %8.4f %8.4f %8.4f %8.4f" % (label, r1, r2, m1, m2))
        print("%-18s %8.4f %8.4f %8.4f %8.4f" % ("largest (|MAG-1|)", max(e[0] for e in our_errors),
                                               max(e[0] for e in their_errors),
                                               max(abs(e[1] - 1) for e in our_errors),
                                               max(abs(e[1] - 1) for e in their_errors)))
        sys.stdout.flush()
    if args.memory_grade:
        ico = _get_ico_surface(args.memory_grade)
        ours, _ = run_ours(ico["rr"], ico["tris"], [])
        print("\n%d vertices per surface, ours only: %.1f s, peak RSS %.0f MiB" %
              (len(ico["rr"]), ours["real_time"], ours["peak_rss_MiB"]))


if __name__ == "__main__":
    main()
