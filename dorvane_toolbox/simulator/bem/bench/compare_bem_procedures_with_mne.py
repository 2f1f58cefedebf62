#!/usr/bin/python3
"""EEG and MEG BEM lead fields of the dorvane procedures against mne on the same model, in one run.

    [taskset -c 0] /usr/bin/python3 compare_bem_procedures_with_mne.py BUILD/application/uif/dorvane \\
        [--grades 3,4] [--threads 1] [--no-mne] [--no-meg] [--keep FOLDER] [--build-only REPEATS]

Model: three concentric icospheres of mne (642 vertices per surface for grade 3, 2,562 for 4)
with radii 0.100, 0.092 and 0.087 m and conductivities 0.33, 0.004125 and 0.33 S/m from
outside in. Sources: 330 positions, 30 directions at each of the eccentricities 0.425,
0.4675, ..., 0.8075 and 0.8415 of the outer radius. EEG: electrodes at the outer vertices,
average reference, against the multi-shell series (radial and one tangential moment per
position). MEG: 128 point magnetometers 0.110 m from the centre with normals tilted 40 degrees
from the radial direction, against the Sarvas field (exact for concentric spheres; tangential
moments); the radial moment's field, zero on spheres, is reported relative to the tangential
one ("leak").

Ours runs as a user would: dorvane -i BEMsystemmatrix, -i BEMmagsystemmatrix and
-i leadfieldmatrix_inbrainvolume -fwd BEM on Ezu files. mne runs make_bem_solution (linear
collocation, isolated-skull approach) and make_forward_solution with the same electrodes and
coils. The BEM system-matrix builds are timed side by side (wall and CPU seconds, peak
memory of the process); --build-only times only the two builds, alternately. --no-meg leaves
out the MEG procedures (their double-precision copy of the EEG matrix is the largest block on
fine meshes). --threads sets OMP_NUM_THREADS and OPENBLAS_NUM_THREADS for both; pin the run
with taskset to as many cores.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("dorvane")
parser.add_argument("--grades", default="3,4")
parser.add_argument("--threads", type=int, default=1)
parser.add_argument("--no-mne", action="store_true", help="ours only (times, memory and accuracy)")
parser.add_argument("--no-meg", action="store_true", help="EEG only")
parser.add_argument("--keep", default="", help="write the dorvane files into this folder and keep them")
parser.add_argument("--build-only", type=int, default=0, metavar="REPEATS",
                    help="only time the system-matrix builds, ours and mne's alternately, REPEATS times")
args = parser.parse_args()
args.dorvane = os.path.abspath(args.dorvane)
for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = str(args.threads)

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dorvane_bem_case import read_lead_field, write_case_files  # noqa: E402
from sphere_bem_model import (ECCENTRICITIES, RADII, SIGMAS, SUMMARY_LIMIT, magnetometers, rdm_mag, sarvas,  # noqa: E402
                              series_eeg, sources, unit_tangent)


# --- dorvane -------------------------------------------------------------------------------

def run_dorvane(folder, arguments):
    """Runs dorvane; wall seconds, CPU seconds (user + system) and peak resident MiB."""
    start = time.perf_counter()
    with open(os.path.join(folder, "console.txt"), "a") as log:
        process = subprocess.Popen([args.dorvane] + arguments, cwd=folder, stdout=log, stderr=log)
        _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("dorvane %s failed (status %d); see %s" % (" ".join(arguments), status,
                                                                    os.path.join(folder, "console.txt")))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def run_ours(folder, rr, tris, electrodes, coil_points, coil_normals, positions):
    write_case_files(folder, [rr * radius for radius in RADII], tris, electrodes, coil_points, coil_normals,
                     positions, RADII, SIGMAS)
    build = run_dorvane(folder, ["-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"])
    run_dorvane(folder, ["-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "head.txt", "-s",
                         "electrodes.elc", "-p", "bem.par", "-l", "eeg", "-sens", "EEG", "-fwd", "BEM"])
    if args.no_meg:
        return build, None, read_lead_field(folder, "eeg"), None
    magnetic = run_dorvane(folder, ["-i", "BEMmagsystemmatrix", "-h", "head.txt", "-s", "meg.grad", "-o", "mag.bin",
                                    "-p", "bem.par"])
    run_dorvane(folder, ["-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "head.txt", "-s",
                         "meg.grad", "-p", "bem.par", "-l", "meg", "-sens", "MEG", "-fwd", "BEM"])
    return build, magnetic, read_lead_field(folder, "eeg"), read_lead_field(folder, "meg")


# --- mne -----------------------------------------------------------------------------------

def run_mne(rr, tris, electrodes, coil_points, coil_normals, positions):
    import mne
    from mne.bem import _surfaces_to_bem
    from mne.io.constants import FIFF
    mne.set_log_level("ERROR")
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    surfs = [dict(rr=rr * r * 1000.0, tris=tris.copy()) for r in RADII]
    model = _surfaces_to_bem(surfs, ids, SIGMAS, rescale=True)
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    solution = mne.make_bem_solution(model)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime

    src = mne.setup_volume_source_space(pos=dict(rr=positions, nn=np.tile([0.0, 0.0, 1.0], (len(positions), 1))))
    trans = mne.transforms.Transform("head", "mri")
    eeg_info = mne.create_info(["E%d" % k for k in range(len(electrodes))], 1000.0, "eeg")
    for ch, p in zip(eeg_info["chs"], electrodes):
        ch["loc"][:3] = p
    eeg = mne.make_forward_solution(eeg_info, trans=trans, src=src, bem=solution, meg=False, eeg=True, mindist=0.0)
    meg_info = mne.create_info(["M%03d" % k for k in range(len(coil_points))], 1000.0, "mag")
    for ch, p, n in zip(meg_info["chs"], coil_points, coil_normals):
        ex = unit_tangent(n, 0.0)
        ey = np.cross(n, ex)
        ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER
        ch["loc"][:3] = p
        ch["loc"][3:12] = np.concatenate([ex, ey, n])
        ch["coord_frame"] = FIFF.FIFFV_COORD_DEVICE
    with meg_info._unlock():
        meg_info["dev_head_t"] = mne.transforms.Transform("meg", "head")
    meg = mne.make_forward_solution(meg_info, trans=trans, src=src, bem=solution, meg=True, eeg=False, mindist=0.0)

    def ours_layout(G):  # mne: source-major (x, y, z per source) -> direction-major as dorvane
        n = G.shape[1] // 3
        return np.concatenate([G[:, d::3] for d in range(3)], axis=1)[:, :3 * n]
    return (wall, cpu, after.ru_maxrss / 1024.0), ours_layout(eeg["sol"]["data"]), ours_layout(meg["sol"]["data"])


# --- tables --------------------------------------------------------------------------------

def column(G, n, j, q):
    return G[:, j] * q[0] + G[:, n + j] * q[1] + G[:, 2 * n + j] * q[2]


def errors(G, positions, radial, tangential, electrodes, coil_points, coil_normals, meg):
    n = len(positions)
    out = []
    for j in range(n):
        if meg:
            exact = sarvas(coil_points, coil_normals, positions[j], tangential[j])
            bt = column(G, n, j, tangential[j])
            br = column(G, n, j, radial[j])
            out.append(rdm_mag(bt, exact) + (np.linalg.norm(br) / np.linalg.norm(bt),))
        else:
            cases = []
            for q in (radial[j], tangential[j]):
                v = column(G, n, j, q)
                cases.append(rdm_mag(v - v.mean(), series_eeg(positions[j], q, electrodes)))
            out.append((max(c[0] for c in cases), max(cases, key=lambda c: abs(c[1] - 1.0))[1], 0.0))
    return np.array(out)


def print_table(title, ecc, ours, theirs, meg):
    print("\n" + title)
    head = "%-7s %9s %9s %9s %9s" % ("ecc", "RDM ours", "RDM mne", "|MAG-1| o", "|MAG-1| m")
    print(head + ("  %9s %9s" % ("leak ours", "leak mne") if meg else ""))
    rows = [(e, ecc == e) for e in ECCENTRICITIES] + [("<=0.8075", ecc <= SUMMARY_LIMIT)]
    for label, mask in rows:
        vals = []
        for t in (ours, theirs):
            if t is None:
                vals.append((np.nan, np.nan, np.nan))
            else:
                vals.append((t[mask, 0].max(), np.abs(t[mask, 1] - 1.0).max(), t[mask, 2].max()))
        text = "%-7s" % (("%.4f" % label) if not isinstance(label, str) else label)
        line = "%s %9.4f %9.4f %9.4f %9.4f" % (text, vals[0][0], vals[1][0], vals[0][1], vals[1][1])
        if meg:
            line += "  %9.4f %9.4f" % (vals[0][2], vals[1][2])
        print(line)


def time_builds(rr, tris, coil_points, coil_normals, positions):
    import mne
    from mne.bem import _surfaces_to_bem
    from mne.io.constants import FIFF
    mne.set_log_level("ERROR")
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    with tempfile.TemporaryDirectory() as folder:
        write_case_files(folder, [rr * radius for radius in RADII], tris, rr * RADII[0], coil_points, coil_normals,
                         positions, RADII, SIGMAS)
        for repeat in range(args.build_only):
            ours = run_dorvane(folder, ["-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"])
            model = _surfaces_to_bem([dict(rr=rr * r * 1000.0, tris=tris.copy()) for r in RADII], ids, SIGMAS,
                                     rescale=True)
            before, start = resource.getrusage(resource.RUSAGE_SELF), time.perf_counter()
            mne.make_bem_solution(model)
            wall, after = time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF)
            cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
            print("repeat %d: ours %.1f s wall, %.1f s CPU; mne %.1f s wall, %.1f s CPU; ratio wall %.3f, CPU %.3f; "
                  "load %.1f" % (repeat + 1, ours[0], ours[1], wall, cpu, ours[0] / wall, ours[1] / cpu,
                                 os.getloadavg()[0]))
            sys.stdout.flush()


def main():
    from mne.surface import _get_ico_surface
    positions, radial, tangential, ecc = sources()
    coil_points, coil_normals = magnetometers()
    print("dorvane %s; %d thread(s) (OMP_NUM_THREADS, OPENBLAS_NUM_THREADS), %d core(s) allowed; load %s" %
          (args.dorvane, args.threads, len(os.sched_getaffinity(0)), os.getloadavg()))
    for grade in [int(g) for g in args.grades.split(",") if g]:
        ico = _get_ico_surface(grade)
        rr, tris = ico["rr"], ico["tris"]
        if args.build_only:
            print("\n%d vertices per surface (N = %d)" % (len(rr), 3 * len(rr)))
            time_builds(rr, tris, coil_points, coil_normals, positions)
            continue
        electrodes = rr * RADII[0]
        if args.keep:
            folder = os.path.join(os.path.abspath(args.keep), "grade%d" % grade)
            os.makedirs(folder, exist_ok=True)
            build, magnetic, eeg, meg = run_ours(folder, rr, tris, electrodes, coil_points, coil_normals, positions)
        else:
            with tempfile.TemporaryDirectory() as folder:
                build, magnetic, eeg, meg = run_ours(folder, rr, tris, electrodes, coil_points, coil_normals,
                                                     positions)
        mne_build, mne_eeg, mne_meg = (None, None, None) if args.no_mne else run_mne(
            rr, tris, electrodes, coil_points, coil_normals, positions)
        print("\n%d vertices per surface (N = %d)" % (len(rr), 3 * len(rr)))
        print("BEM system matrix, dorvane -i BEMsystemmatrix: %.1f s wall, %.1f s CPU, peak %.0f MiB" % build)
        if magnetic:
            print("MEG matrix, dorvane -i BEMmagsystemmatrix: %.1f s wall, %.1f s CPU, peak %.0f MiB" % magnetic)
        if mne_build:
            print("mne make_bem_solution: %.1f s wall, %.1f s CPU, peak of the Python process %.0f MiB" % mne_build)
            print("ratio (wall) ours / mne: %.3f" % (build[0] / mne_build[0]))
        geometry = (positions, radial, tangential, electrodes, coil_points, coil_normals)
        print_table("EEG (electrodes at the outer vertices, radial and tangential moments), largest per eccentricity",
                    ecc, errors(eeg, *geometry, False), None if args.no_mne else errors(mne_eeg, *geometry, False),
                    False)
        if meg is not None:
            print_table("MEG (128 point magnetometers, tangential moments; leak = |B radial| / |B tangential|)",
                        ecc, errors(meg, *geometry, True), None if args.no_mne else errors(mne_meg, *geometry, True),
                        True)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
