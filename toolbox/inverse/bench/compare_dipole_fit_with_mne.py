#!/usr/bin/python3
"""Single-dipole fits of ours and of mne's fit_dipole on the same simulated data, in one run.

    /usr/bin/python3 compare_dipole_fit_with_mne.py BUILD/toolbox/inverse/bench/dipole_fit_compare

Data: 100 random dipoles (positions uniform in the upper half of a ball of radius 65 mm,
random orientations), each scaled to a fixed RMS over the channels, plus Gaussian noise of
RMS / SNR for SNR 5, 10 and 20 (one time sample per fit). EEG: 64 electrodes on the outer
shell of three spheres (radii 90, 85, 80 mm; 0.33, 0.0042, 0.33 S/m). MEG: 306 radial point
magnetometers on a helmet of radius 120 mm around the sphere centre. Our program simulates
the data with its exact series (EEG) and Sarvas field (MEG) and fits a rotating dipole with
the Marquardt optimizer from the standard initial guess; mne fits the same data with
fit_dipole (grid guess and simplex) on mne.make_sphere_model, whose EEG field is its
fitted-dipole approximation of the series, with a diagonal noise covariance of the true
noise variance. Every BLAS/OpenMP thread count is 1. mne fits all 100 samples of one SNR in
one call; its time per fit is that call's time over 100.
"""
import os
import subprocess
import sys
import tempfile
import time

for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[var] = "1"

import numpy as np  # noqa: E402
import mne  # noqa: E402

# The channel records of electrodes and point magnetometers, as the lead-field comparison builds them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "dorvane_toolbox",
                                "simulator", "bem", "bench"))
from compare_with_mne import mne_info  # noqa: E402

RADII = (0.09, 0.085, 0.08)
SIGMAS = (0.33, 0.0042, 0.33)
SNRS = (5, 10, 20)
RMS = {"EEG": 1e-6, "MEG": 1e-13}
DIPOLES = 100


def cap(count, radius):
    """Points spread evenly over the sphere of `radius` above the height -0.3 radius."""
    i = np.arange(count) + 0.5
    z = 1.0 - 1.3 * i / count
    r = np.sqrt(1.0 - z * z)
    angle = np.pi * (3.0 - np.sqrt(5.0)) * np.arange(count)
    return radius * np.column_stack([r * np.cos(angle), r * np.sin(angle), z])


def random_dipoles(rng):
    points = rng.uniform(-1, 1, size=(20 * DIPOLES, 3))
    points = points[(np.linalg.norm(points, axis=1) <= 1) & (points[:, 2] >= 0)][:DIPOLES] * 0.065
    moments = rng.normal(size=(DIPOLES, 3))
    return points, moments / np.linalg.norm(moments, axis=1)[:, None]


def run_ours(program, modality, sensors, positions, moments, noise, folder):
    source, target = os.path.join(folder, modality + ".in"), os.path.join(folder, modality + ".out")
    with open(source, "w") as f:
        f.write(modality + ("" if modality == "MEG" else " " + " ".join(map(repr, RADII + SIGMAS))) + "\n")
        for block in (sensors, np.hstack([positions, moments])):
            f.write("%d\n" % len(block))
            np.savetxt(f, block, fmt="%.17g")
        f.write("%d %s\n%r\n" % (len(SNRS), " ".join(repr(1.0 / s) for s in SNRS), RMS[modality]))
        np.savetxt(f, noise.reshape(-1, noise.shape[-1]), fmt="%.17g")
    subprocess.run([program, source, target], check=True)
    out = np.loadtxt(target).reshape(len(SNRS), DIPOLES, -1)
    return out[:, :, 2:5], out[:, :, 5], out[:, :, 6:]


def run_mne(modality, info, data, sigma):
    if modality == "EEG":
        sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.0), head_radius=RADII[0],
                                       relative_radii=[r / RADII[0] for r in reversed(RADII)],
                                       sigmas=list(reversed(SIGMAS)))
    else:
        sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.0), head_radius=None)
    evoked = mne.EvokedArray(data.T, info, tmin=0.0)
    if modality == "EEG":
        evoked.set_eeg_reference(projection=True)
    cov = mne.make_ad_hoc_cov(info, std=dict(eeg=sigma, mag=sigma, grad=sigma))
    start = time.perf_counter()
    dipole, _ = mne.fit_dipole(evoked, cov, sphere, trans=None, n_jobs=1)
    return dipole.pos, (time.perf_counter() - start) / len(data)


def main():
    program = sys.argv[1]
    mne.set_log_level("ERROR")
    rng = np.random.default_rng(2026)
    positions, moments = random_dipoles(rng)
    setups = {"EEG": cap(64, RADII[0])}
    normals = cap(306, 1.0)
    setups["MEG"] = np.hstack([0.12 * normals, normals])

    print("mne %s, numpy %s; single thread; %d dipoles per SNR" % (mne.__version__, np.__version__, DIPOLES))
    print("%-4s %4s | %12s %12s %10s | %12s %12s %10s | %8s" % (
        "", "SNR", "ours med mm", "ours 90% mm", "ours ms", "mne med mm", "mne 90% mm", "mne ms", "time ratio"))
    with tempfile.TemporaryDirectory() as folder:
        for modality, sensors in setups.items():
            noise = rng.normal(size=(len(SNRS), DIPOLES, len(sensors)))
            fitted, seconds, data = run_ours(program, modality, sensors, positions, moments, noise, folder)
            info = mne_info(sensors, np.empty((0, 6))) if modality == "EEG" else mne_info(np.empty((0, 3)), sensors)
            for s, snr in enumerate(SNRS):
                theirs, mne_seconds = run_mne(modality, info, data[s], RMS[modality] / snr)
                ours_error = 1000 * np.linalg.norm(fitted[s] - positions, axis=1)
                mne_error = 1000 * np.linalg.norm(theirs - positions, axis=1)
                print("%-4s %4d | %12.2f %12.2f %10.2f | %12.2f %12.2f %10.2f | %8.3f" % (
                    modality, snr, np.median(ours_error), np.percentile(ours_error, 90), 1000 * np.mean(seconds[s]),
                    np.median(mne_error), np.percentile(mne_error, 90), 1000 * mne_seconds,
                    np.mean(seconds[s]) / mne_seconds))


if __name__ == "__main__":
    main()
