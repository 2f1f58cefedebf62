#!/usr/bin/python3
"""Times our sphere lead fields against mne's on the same data, in one run.

    /usr/bin/python3 compare_with_mne.py BUILD/dorvane_toolbox/simulator/bem/bench/bench_sphere_leadfield

Data: 10,000 dipoles inside the innermost sphere, 128 electrodes on the outer sphere, 306
point magnetometers on a helmet; four shells (radii 90, 86, 80, 78 mm; 0.33, 0.0042, 1.79,
0.33 S/m, outermost first). mne computes with make_forward_solution on a discrete source
space and mne.make_sphere_model (EEG: its fitted-dipole approximation of the series; MEG: the
exact Sarvas field). Both run single-threaded (every BLAS/OpenMP thread count set to 1).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
import mne  # noqa: E402
from mne.io.constants import FIFF  # noqa: E402


def geometry(rng):
    centre = np.array([0.0, 0.0, 0.04])
    radii = [0.09, 0.086, 0.08, 0.078]
    sigmas = [0.33, 0.0042, 1.79, 0.33]

    def cap(count):
        d = rng.normal(size=(count, 3))
        d[:, 2] = np.abs(d[:, 2])
        return d / np.linalg.norm(d, axis=1)[:, None]

    electrodes = centre + 0.09 * cap(128)
    normals = cap(306)
    coils = np.hstack([centre + 0.12 * normals, normals])
    points = rng.uniform(-1, 1, size=(30000, 3))
    points = points[np.linalg.norm(points, axis=1) < 0.95][:10000]
    dipoles = centre + 0.07 * points
    return centre, radii, sigmas, electrodes, coils, dipoles


def write_data(path, centre, radii, sigmas, electrodes, coils, dipoles):
    with open(path, "w") as f:
        for block in ([[v] for v in centre], [[v] for v in radii], [[v] for v in sigmas], electrodes, coils, dipoles):
            f.write("%d\n" % len(block))
            for row in block:
                f.write(" ".join("%.17g" % v for v in row) + "\n")


def mne_info(electrodes, coils):
    names = ["EEG%03d" % i for i in range(len(electrodes))] + ["MEG%03d" % i for i in range(len(coils))]
    info = mne.create_info(names, 1000.0, ["eeg"] * len(electrodes) + ["mag"] * len(coils))
    for ch, p in zip(info["chs"][: len(electrodes)], electrodes):
        ch["loc"][:3] = p
    for ch, c in zip(info["chs"][len(electrodes):], coils):
        ez = c[3:]
        ex = np.cross(ez, [1.0, 0.0, 0.0] if abs(ez[0]) < 0.9 else [0.0, 1.0, 0.0])
        ex /= np.linalg.norm(ex)
        ch["loc"] = np.concatenate([c[:3], ex, np.cross(ez, ex), ez])
        ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER
    return info


def time_mne(info, src, sphere, meg, eeg):
    start = time.perf_counter()
    fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, meg=meg, eeg=eeg, mindist=0.0, n_jobs=1)
    elapsed = time.perf_counter() - start
    assert fwd["nsource"] == 10000
    return elapsed


def main():
    bench = sys.argv[1]
    mne.set_log_level("ERROR")
    centre, radii, sigmas, electrodes, coils, dipoles = geometry(np.random.default_rng(2026))
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "sphere_bench.txt")
        write_data(data, centre, radii, sigmas, electrodes, coils, dipoles)
        run = subprocess.run([bench, "--benchmark_format=json"], env=dict(os.environ, SPHERE_BENCH_DATA=data),
                             check=True, capture_output=True, text=True)
    ours = {b["name"].split("/")[0]: b["real_time"] / 1000.0 for b in json.loads(run.stdout)["benchmarks"]}

    info = mne_info(electrodes, coils)
    src = mne.setup_volume_source_space(pos=dict(rr=dipoles, nn=np.tile([0.0, 0.0, 1.0], (len(dipoles), 1))))
    relative = [r / radii[0] for r in reversed(radii)]
    sphere = mne.make_sphere_model(r0=tuple(centre), head_radius=radii[0], relative_radii=relative,
                                   sigmas=list(reversed(sigmas)), info=info)
    theirs = {"EEGSphereLeadField": time_mne(info, src, sphere, False, True),
              "MEGSphereLeadField": time_mne(info, src, sphere, True, False)}

    print("mne %s, numpy %s; single thread" % (mne.__version__, np.__version__))
    print("%-20s %10s %10s %8s" % ("lead field", "ours [s]", "mne [s]", "ratio"))
    for name in ("EEGSphereLeadField", "MEGSphereLeadField"):
        print("%-20s %10.3f %10.3f %8.2f" % (name, ours[name], theirs[name], ours[name] / theirs[name]))


if __name__ == "__main__":
    main()
