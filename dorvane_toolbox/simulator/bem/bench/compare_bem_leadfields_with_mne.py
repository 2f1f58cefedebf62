#!/usr/bin/python3
"""EEG and MEG BEM lead fields over a volume grid: dorvane -i leadfieldmatrix_inbrainvolume
against mne's make_forward_solution on the same surfaces, sensors and grid, timed in one run.

    [taskset -c 0] /usr/bin/python3 compare_bem_leadfields_with_mne.py BUILD/application/uif/dorvane \\
        [--model sphere|fsaverage] [--threads 1] [--repeats 3] [--keep FOLDER] [--no-mne] [--no-meg]

Models, three surfaces of 2,562 vertices each, conductivities 0.33, 0.004125, 0.33 S/m from
outside in:
- sphere (default): the unit icosphere of 642 vertices of the tests' fixtures, subdivided
  once, at radii 0.100, 0.092 and 0.087 m; needs numpy only;
- fsaverage: mne's fsaverage inner skull (mne/data/fsaverage, 10,242 vertices) taken to
  2,562 by mne's own icosahedral decimation, and two copies of it scaled by 1.06 and 1.12
  about its centroid as the outer skull and the scalp; needs python3-mne.
Sensors: 64 EEG electrodes at the outer-surface vertices nearest to 64 directions spread over
the upper part of the head (average reference), and 102 point magnetometers 20 mm outside the
outer surface's farthest vertex with radial normals. Grid: the nodes of a 10 mm lattice inside
the inner surface and at least 5 mm from it (fsaverage: mne's setup_volume_source_space,
1,820 nodes; sphere: 2,317 nodes).

The system matrices are built once and not timed: dorvane -i BEMsystemmatrix and
-i BEMmagsystemmatrix, mne's make_bem_solution (minutes: with --keep FOLDER the files and
mne's solution stay there and are used again). Timed, --repeats times alternately: dorvane's
EEG lead field, mne's, dorvane's MEG lead field, mne's; dorvane as a user runs it (a process
that reads the meshes, the sensors, the grid and the stored system matrix and writes the lead
field), mne's make_forward_solution on the solution held in memory. Both run on --threads
threads: OMP_NUM_THREADS for dorvane's worker threads, which call BLAS on one thread each
(OPENBLAS_NUM_THREADS is left unset for dorvane); mne under threadpoolctl's limit and
OPENBLAS_NUM_THREADS. Pin the run with taskset to as many processors. Without python3-mne
only dorvane's times are printed. The lead fields of both are compared as a check (RDM and
magnitude ratio per column, largest over the grid).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("dorvane")
parser.add_argument("--model", choices=("sphere", "fsaverage"), default="sphere")
parser.add_argument("--threads", type=int, default=1)
parser.add_argument("--repeats", type=int, default=3)
parser.add_argument("--keep", default="", help="build the files in this folder and keep them for the next run")
parser.add_argument("--no-mne", action="store_true", help="dorvane only")
parser.add_argument("--no-meg", action="store_true", help="EEG only")
args = parser.parse_args()
args.dorvane = os.path.abspath(args.dorvane)
os.environ["OMP_NUM_THREADS"] = str(args.threads)
os.environ["OPENBLAS_NUM_THREADS"] = str(args.threads)  # numpy reads it when it loads OpenBLAS

import numpy as np  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from dorvane_bem_case import read_lead_field, write_case_files  # noqa: E402

SIGMAS = [0.33, 0.004125, 0.33]  # S/m, outermost first
RADII = [0.100, 0.092, 0.087]  # m, the sphere model
ELECTRODES, MAGNETOMETERS, SPACING, MINDIST = 64, 102, 0.010, 0.005  # -, -, m, m

try:
    import mne  # noqa: E402
    from threadpoolctl import threadpool_info, threadpool_limits  # noqa: E402
    mne.set_log_level("ERROR")
except ImportError as missing:
    mne = None
    if args.model == "fsaverage" or not args.no_mne:
        print("mne is not compared: %s (apt-get install -y python3-mne python3-threadpoolctl)" % missing)
    if args.model == "fsaverage":
        raise SystemExit("the fsaverage model needs python3-mne")
    args.no_mne = True


# --- the model -----------------------------------------------------------------------------

def fibonacci(count, z_top, z_bottom):
    golden = np.pi * (3.0 - np.sqrt(5.0))
    k = np.arange(count)
    z = z_top - (z_top - z_bottom) * (k + 0.5) / count
    r = np.sqrt(1.0 - z * z)
    return np.stack([r * np.cos(golden * k), r * np.sin(golden * k), z], axis=1)


def subdivided_icosphere():
    """The fixture's 642-vertex unit icosphere with every triangle cut into four."""
    with open(os.path.join(HERE, "..", "tests", "data", "icosphere_642.txt")) as f:
        numbers = f.read().split()
    n = int(numbers[0])
    rr = np.array(numbers[1:1 + 3 * n], float).reshape(n, 3)
    m = int(numbers[1 + 3 * n])
    tris = np.array(numbers[2 + 3 * n:2 + 3 * n + 3 * m], int).reshape(m, 3)
    vertices, middle = list(rr), {}

    def mid(a, b):
        key = (min(a, b), max(a, b))
        if key not in middle:
            p = rr[a] + rr[b]
            middle[key] = len(vertices)
            vertices.append(p / np.linalg.norm(p))
        return middle[key]
    out = []
    for a, b, c in tris:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        out += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return np.array(vertices), np.array(out)


def model():
    """Surfaces (vertex arrays in m, outermost first), their shared triangles, grid nodes (m)."""
    if args.model == "sphere":
        rr, tris = subdivided_icosphere()
        surfaces = [rr * r for r in RADII]
        axis = np.arange(-RADII[2], RADII[2] + 1e-9, SPACING)
        grid = np.array([(x, y, z) for x in axis for y in axis for z in axis])
        grid = grid[np.linalg.norm(grid, axis=1) < RADII[2] - MINDIST]
        return surfaces, tris, grid
    folder = os.path.join(os.path.dirname(mne.__file__), "data", "fsaverage")
    inner = mne.read_bem_surfaces(os.path.join(folder, "fsaverage-inner_skull-bem.fif"))[0]
    inner = mne.bem._ico_downsample(inner, 4)
    rr, tris = inner["rr"], inner["tris"]
    centre = rr.mean(axis=0)
    surfaces = [centre + s * (rr - centre) for s in (1.12, 1.06, 1.0)]
    src = mne.setup_volume_source_space(pos=SPACING * 1000.0, surface=dict(rr=rr * 1000.0, tris=tris),
                                        mindist=MINDIST * 1000.0)
    return surfaces, tris, src[0]["rr"][src[0]["vertno"]]


def sensors(outer):
    centre = outer.mean(axis=0)
    towards = (outer - centre) / np.linalg.norm(outer - centre, axis=1)[:, None]
    nearest = [int(np.argmax(towards @ d)) for d in fibonacci(ELECTRODES, 1.0, -0.3)]
    if len(set(nearest)) != ELECTRODES:
        raise SystemExit("two electrodes share a vertex")
    directions = fibonacci(MAGNETOMETERS, 1.0, -0.2)
    radius = np.linalg.norm(outer - centre, axis=1).max() + 0.020
    return outer[nearest], centre + radius * directions, directions


# --- dorvane -------------------------------------------------------------------------------

def run_dorvane(folder, arguments):
    """Wall seconds of one dorvane run; its OpenBLAS runs on one thread (see above)."""
    environment = dict(os.environ)
    environment.pop("OPENBLAS_NUM_THREADS", None)
    start = time.perf_counter()
    with open(os.path.join(folder, "console.txt"), "a") as log:
        status = subprocess.call([args.dorvane] + arguments, cwd=folder, stdout=log, stderr=log, env=environment)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("dorvane %s failed (status %d); see %s" % (" ".join(arguments), status,
                                                                    os.path.join(folder, "console.txt")))
    return wall


def lead_field_arguments(kind):
    sensor_file, sensor = ("electrodes.elc", "EEG") if kind == "eeg" else ("meg.grad", "MEG")
    return ["-i", "leadfieldmatrix_inbrainvolume", "-g", "volume.grid", "-h", "head.txt", "-s", sensor_file,
            "-p", "bem.par", "-l", kind, "-sens", sensor, "-fwd", "BEM"]


def prepare_dorvane(folder, surfaces, tris, electrodes, coils, normals, grid):
    if os.path.exists(os.path.join(folder, "grid.txt")) and \
            open(os.path.join(folder, "grid.txt")).read() == "%s %d\n" % (args.model, len(grid)):
        return
    write_case_files(folder, surfaces, tris, electrodes, coils, normals, grid, RADII, SIGMAS)
    wall = run_dorvane(folder, ["-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"])
    print("set-up (not compared): dorvane -i BEMsystemmatrix %.1f s" % wall)
    if not args.no_meg:
        wall = run_dorvane(folder, ["-i", "BEMmagsystemmatrix", "-h", "head.txt", "-s", "meg.grad", "-o", "mag.bin",
                                    "-p", "bem.par"])
        print("set-up (not compared): dorvane -i BEMmagsystemmatrix %.1f s" % wall)
    with open(os.path.join(folder, "grid.txt"), "w") as f:
        f.write("%s %d\n" % (args.model, len(grid)))


# --- mne -----------------------------------------------------------------------------------

def mne_solution(folder, surfaces, tris):
    from mne.bem import _surfaces_to_bem
    from mne.io.constants import FIFF
    name = os.path.join(folder, "mne-%s-bem-sol.fif" % args.model)
    if os.path.exists(name):
        return mne.read_bem_solution(name)
    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    bem = _surfaces_to_bem([dict(rr=rr * 1000.0, tris=tris.copy()) for rr in surfaces], ids, SIGMAS, rescale=True)
    start = time.perf_counter()
    solution = mne.make_bem_solution(bem)
    print("set-up (not compared): mne make_bem_solution %.1f s" % (time.perf_counter() - start))
    mne.write_bem_solution(name, solution, overwrite=True)
    return solution


def mne_infos(electrodes, coils, normals):
    from mne.io.constants import FIFF
    eeg = mne.create_info(["E%d" % (k + 1) for k in range(len(electrodes))], 1000.0, "eeg")
    for ch, p in zip(eeg["chs"], electrodes):
        ch["loc"][:3] = p
    meg = mne.create_info(["M%03d" % k for k in range(len(coils))], 1000.0, "mag")
    for ch, p, n in zip(meg["chs"], coils, normals):
        a = np.array([0.0, 0.0, 1.0]) if abs(n[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
        ex = np.cross(n, a)
        ex /= np.linalg.norm(ex)
        ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER
        ch["loc"][:3] = p
        ch["loc"][3:12] = np.concatenate([ex, np.cross(n, ex), n])
        ch["coord_frame"] = FIFF.FIFFV_COORD_DEVICE
    with meg._unlock():
        meg["dev_head_t"] = mne.transforms.Transform("meg", "head")
    return eeg, meg


def run_mne(info, src, solution, meg):
    """Wall seconds and the lead field in dorvane's column order (direction-major)."""
    trans = mne.transforms.Transform("head", "mri")
    with threadpool_limits(limits=args.threads):
        start = time.perf_counter()
        forward = mne.make_forward_solution(info, trans=trans, src=src, bem=solution, meg=meg, eeg=not meg,
                                            mindist=0.0)
        wall = time.perf_counter() - start
    G = forward["sol"]["data"]
    return wall, np.concatenate([G[:, d::3] for d in range(3)], axis=1)


def compare(ours, theirs):
    """Median and largest RDM and |MAG - 1| over the columns (EEG: both average-referenced)."""
    a, b = np.asarray(ours, float), np.asarray(theirs, float)
    na, nb = np.linalg.norm(a, axis=0), np.linalg.norm(b, axis=0)
    keep = (na > 0) & (nb > 0)
    rdm = np.linalg.norm(a[:, keep] / na[keep] - b[:, keep] / nb[keep], axis=0)
    mag = np.abs(na[keep] / nb[keep] - 1.0)
    return np.median(rdm), rdm.max(), np.median(mag), mag.max()


# --- the run -------------------------------------------------------------------------------

def main():
    surfaces, tris, grid = model()
    electrodes, coils, normals = sensors(surfaces[0])
    blas = "OpenBLAS (dorvane's, linked in)"
    if mne is not None:
        blas += "; numpy: " + ", ".join("%s %s (%s)" % (i["internal_api"], i["version"], i["filepath"])
                                        for i in threadpool_info() if i["user_api"] == "blas")
    print("model %s: 3 x %d vertices, %d electrodes, %d magnetometers, %d grid nodes" %
          (args.model, len(surfaces[0]), ELECTRODES, MAGNETOMETERS, len(grid)))
    print("dorvane %s\n%d thread(s) each, %d processor(s) allowed; BLAS %s; load %s" %
          (args.dorvane, args.threads, len(os.sched_getaffinity(0)), blas, os.getloadavg()))
    keep = tempfile.TemporaryDirectory() if not args.keep else None
    folder = os.path.abspath(args.keep) if args.keep else keep.name
    os.makedirs(folder, exist_ok=True)
    prepare_dorvane(folder, surfaces, tris, electrodes, coils, normals, grid)
    kinds = ["eeg"] + ([] if args.no_meg else ["meg"])
    if not args.no_mne:
        solution = mne_solution(folder, surfaces, tris)
        src = mne.setup_volume_source_space(pos=dict(rr=grid, nn=np.tile([0.0, 0.0, 1.0], (len(grid), 1))))
        infos = dict(zip(("eeg", "meg"), mne_infos(electrodes, coils, normals)))
    times = {(who, kind): [] for who in ("dorvane", "mne") for kind in kinds}
    fields = {}
    for repeat in range(args.repeats):
        line = []
        for kind in kinds:
            times["dorvane", kind].append(run_dorvane(folder, lead_field_arguments(kind)))
            line.append("dorvane %s %.2f s" % (kind.upper(), times["dorvane", kind][-1]))
            if not args.no_mne:
                wall, fields[kind] = run_mne(infos[kind], src, solution, kind == "meg")
                times["mne", kind].append(wall)
                line.append("mne %s %.2f s" % (kind.upper(), wall))
        print("repeat %d: %s; load %.1f" % (repeat + 1, ", ".join(line), os.getloadavg()[0]))
        sys.stdout.flush()
    print("\nmedian of %d | dorvane leadfieldmatrix_inbrainvolume | mne make_forward_solution | ratio" % args.repeats)
    for kind in kinds:
        ours = statistics.median(times["dorvane", kind])
        if args.no_mne:
            print("%s BEM | %.2f s | - | -" % (kind.upper(), ours))
            continue
        theirs = statistics.median(times["mne", kind])
        print("%s BEM | %.2f s | %.2f s | %.3f" % (kind.upper(), ours, theirs, ours / theirs))
    if not args.no_mne:
        for kind in kinds:
            theirs = fields[kind] - fields[kind].mean(axis=0) if kind == "eeg" else fields[kind]
            print("%s lead fields, dorvane against mne: RDM median %.4f, largest %.4f; |MAG - 1| median %.4f, "
                  "largest %.4f" % ((kind.upper(),) + compare(read_lead_field(folder, kind), theirs)))


if __name__ == "__main__":
    main()
