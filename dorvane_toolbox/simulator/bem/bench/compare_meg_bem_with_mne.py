#!/usr/bin/python3
"""Our MEG BEM coefficient matrix and dorvane -i BEMsystemmatrix against mne, in one run.

    taskset -c 0-3 /usr/bin/python3 compare_meg_bem_with_mne.py \\
        BUILD/.../bench_meg_bem_coefficients BUILD/application/uif/dorvane [--grade 4] [--threads 4]

Surfaces: mne's icosphere of the grade (2,562 vertices for grade 4) scaled to radii 0.09,
0.0828 and 0.0783 m, conductivities 0.33, 0.0042 and 0.33 S/m from outside in. Sensors: 306
channels of a Neuromag-like helmet (102 places 0.12 m from the centre, each with a
magnetometer and two planar gradiometers), with mne's own coil definitions and integration
points ("normal" accuracy); our coefficient matrix takes exactly those points, normals and
weights. Both sides use linear collocation with the isolated-skull approach.

1. Coefficient matrix: ours (coefficients and product with the EEG system matrix) against
   mne's make_forward_solution with meg=True on the same BEM solution (coil coefficients and
   their product with the solution, plus the fields of a few dipoles). The gains of dipoles
   at 0.3, 0.6 and 0.8 of the inner radius, tangential and oblique, are compared with the
   Sarvas field integrated over the same points (exact for concentric spheres): RDM and MAG.
2. dorvane -i BEMsystemmatrix on an Ezu head model of the same surfaces (reading, computing
   and writing the Ezu matrix pair) against mne's make_bem_solution and write_bem_solution.

Both run with the same BLAS thread count (OMP_NUM_THREADS is set to it too, which our row
fills follow).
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
parser.add_argument("dorvane")
parser.add_argument("--grade", type=int, default=4)
parser.add_argument("--threads", type=int, default=4)
args = parser.parse_args()
args.bench, args.dorvane = os.path.abspath(args.bench), os.path.abspath(args.dorvane)
for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = str(args.threads)

import numpy as np  # noqa: E402
import mne  # noqa: E402
from mne.bem import _surfaces_to_bem  # noqa: E402
from mne.forward._make_forward import _create_meg_coils  # noqa: E402
from mne.io.constants import FIFF  # noqa: E402
from mne.surface import _get_ico_surface  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dorvane_bem_case import write_head_model  # noqa: E402

HEAD = 0.09
RADII = [1.0, 0.92, 0.87]
SIGMAS = [0.33, 0.0042, 0.33]
HELMET = 0.12


def helmet_info():
    places = 102
    golden = np.pi * (3.0 - np.sqrt(5.0))
    names, types, frames = [], [], []
    for k in range(places):
        z = 1.0 - 1.0 * (k + 0.5) / places
        r = np.sqrt(1.0 - z * z)
        ez = np.array([r * np.cos(golden * k), r * np.sin(golden * k), z])
        ex = np.cross([0.0, 0.0, 1.0], ez)
        ex = ex / np.linalg.norm(ex) if np.linalg.norm(ex) > 1e-9 else np.array([1.0, 0.0, 0.0])
        ey = np.cross(ez, ex)
        for kind, name in (("mag", "MEG%03d1"), ("grad", "MEG%03d2"), ("grad", "MEG%03d3")):
            names.append(name % k)
            types.append(kind)
            frames.append((HELMET * ez, ex, ey, ez))
    info = mne.create_info(names, 1000.0, types)
    for i, (ch, (p, ex, ey, ez)) in enumerate(zip(info["chs"], frames)):
        if i % 3 == 0:
            ch["coil_type"] = FIFF.FIFFV_COIL_VV_MAG_T3
        else:
            ch["coil_type"] = FIFF.FIFFV_COIL_VV_PLANAR_T1
            if i % 3 == 2:  # the second gradiometer of a place measures along ey
                ex, ey = ey, -ex
        ch["loc"][:3] = p
        ch["loc"][3:12] = np.concatenate([ex, ey, ez])
        ch["coord_frame"] = FIFF.FIFFV_COORD_DEVICE
    with info._unlock():
        info["dev_head_t"] = mne.transforms.Transform("meg", "head")
    return info


def dipoles():
    axis = np.array([0.48, -0.36, 0.8])
    out = []
    for e in (0.3, 0.6, 0.8):
        position = e * RADII[2] * HEAD * axis
        out.append((position, np.array([0.8, 0.6, 0.0])))
        out.append((position, np.array([0.3, -0.7, 0.5]) / np.linalg.norm([0.3, -0.7, 0.5])))
    return out


def sarvas(r, r0, q):
    a = r - r0
    an, rn = np.linalg.norm(a), np.linalg.norm(r)
    F = an * (rn * an + rn * rn - r0 @ r)
    gradF = (an * an / rn + a @ r / an + 2 * an + 2 * rn) * r - (an + 2 * rn + a @ r / an) * r0
    u = np.cross(q, r0)
    return 1e-7 / F ** 2 * (F * u - (u @ r) * gradF)


def exact_gain(coils, r0, q):
    return np.array([sum(w * (sarvas(p, r0, q) @ n) for p, n, w in zip(c["rmag"], c["cosmag"], c["w"]))
                     for c in coils])


def rdm_mag(a, b):
    return np.linalg.norm(a / np.linalg.norm(a) - b / np.linalg.norm(b)), np.linalg.norm(a) / np.linalg.norm(b)


def run_bench(rr, tris, coils, cases):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "meg_bem_bench.txt")
        with open(path, "w") as f:
            f.write("%d\n" % len(rr))
            f.writelines("%.17g %.17g %.17g\n" % tuple(v) for v in rr)
            f.write("%d\n" % len(tris))
            f.writelines("%d %d %d\n" % tuple(t) for t in tris)
            f.write(" ".join("%.17g" % (r * HEAD) for r in RADII) + "\n")
            f.write(" ".join("%.17g" % s for s in SIGMAS) + "\n")
            f.write("%d\n" % len(coils))
            for c in coils:
                f.write("%d\n" % len(c["w"]))
                for p, n, w in zip(c["rmag"], c["cosmag"], c["w"]):
                    f.write("%.17g %.17g %.17g %.17g %.17g %.17g %.17g\n" % (tuple(p) + tuple(n) + (w,)))
            f.write("%d\n" % len(cases))
            for p, q in cases:
                f.write(" ".join("%.17g" % v for v in list(p) + list(q)) + "\n")
        env = dict(os.environ, MEG_BEM_BENCH_DATA=path, BEM_THREADS=str(args.threads))
        run = subprocess.run([args.bench, "--benchmark_format=json"], env=env, check=True, capture_output=True,
                             text=True)
    bench = json.loads(run.stdout)["benchmarks"][0]
    gains = [np.array([float(v) for v in line.split()]) for line in run.stderr.splitlines() if line.strip()]
    return bench, gains


def mne_model(rr, tris):
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    surfs = [dict(rr=rr * r * HEAD * 1000.0, tris=tris.copy()) for r in RADII]
    return _surfaces_to_bem(surfs, ids, SIGMAS, rescale=True)


def run_mne_meg(solution, info, cases):
    src = mne.setup_volume_source_space(pos=dict(rr=np.array([p for p, _ in cases]),
                                                 nn=np.tile([0.0, 0.0, 1.0], (len(cases), 1))))
    trans = mne.transforms.Transform("head", "mri")
    start = time.perf_counter()
    fwd = mne.make_forward_solution(info, trans=trans, src=src, bem=solution, meg=True, eeg=False, mindist=0.0,
                                    n_jobs=args.threads)
    elapsed = time.perf_counter() - start
    G = fwd["sol"]["data"]
    return elapsed, [G[:, 3 * j:3 * j + 3] @ q for j, (_, q) in enumerate(cases)]


def write_ezu_head(folder, rr, tris):
    write_head_model(folder, [rr * r * HEAD for r in RADII], tris, digits=6)
    with open(os.path.join(folder, "bem.par"), "w") as f:
        f.write("[SphereSimulator]\nnumspheres= 3\nradii=\n0.09 0.0828 0.0783\nconductivities=\n0.33 0.0042 0.33\n")


def main():
    mne.set_log_level("ERROR")
    print("mne %s, numpy %s, BLAS: OpenBLAS, %d BLAS threads, mne n_jobs %d, %d cores allowed" %
          (mne.__version__, np.__version__, args.threads, args.threads, len(os.sched_getaffinity(0))))
    ico = _get_ico_surface(args.grade)
    rr, tris = ico["rr"], ico["tris"]
    info = helmet_info()
    coils = _create_meg_coils(info["chs"], "normal")
    cases = dipoles()
    print("\n%d vertices per surface (N = %d), %d channels, %d integration points" %
          (len(rr), 3 * len(rr), len(coils), sum(len(c["w"]) for c in coils)))

    ours, our_gains = run_bench(rr, tris, coils, cases)
    model = mne_model(rr, tris)
    start = time.perf_counter()
    solution = mne.make_bem_solution(model)
    mne_solution = time.perf_counter() - start
    mne_meg, mne_gains = run_mne_meg(solution, info, cases)
    print("EEG system matrix: ours %.2f s, mne make_bem_solution %.2f s" % (ours["eeg_matrix_s"], mne_solution))
    print("MEG coefficient matrix: ours %.2f s, mne make_forward_solution(meg) %.2f s, ratio %.3f" %
          (ours["real_time"], mne_meg, ours["real_time"] / mne_meg))
    print("%-22s %8s %8s %8s %8s" % ("dipole", "RDM ours", "RDM mne", "MAG ours", "MAG mne"))
    for (p, q), g1, g2 in zip(cases, our_gains, mne_gains):
        exact = exact_gain(coils, p, q)
        (r1, m1), (r2, m2) = rdm_mag(g1, exact), rdm_mag(g2, exact)
        label = "%.1f %s" % (np.linalg.norm(p) / (RADII[2] * HEAD), "tangential" if q[2] == 0 else "oblique")
        print("%-22s %8.4f %8.4f %8.4f %8.4f" % (label, r1, r2, m1, m2))
    sys.stdout.flush()

    with tempfile.TemporaryDirectory() as folder:
        write_ezu_head(folder, rr, tris)
        start = time.perf_counter()
        subprocess.run([args.dorvane, "-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"], cwd=folder,
                       check=True, capture_output=True)
        ours_end = time.perf_counter() - start
        written = os.path.getsize(os.path.join(folder, "head.mab"))
        start = time.perf_counter()
        solution = mne.make_bem_solution(mne_model(rr, tris))
        mne.write_bem_solution(os.path.join(folder, "head-bem-sol.fif"), solution, overwrite=True)
        mne_end = time.perf_counter() - start
    print("dorvane -i BEMsystemmatrix end to end: ours %.2f s (%.0f MB written), mne make_bem_solution + "
          "write_bem_solution %.2f s, ratio %.3f" % (ours_end, written / 1e6, mne_end, ours_end / mne_end))


if __name__ == "__main__":
    main()
