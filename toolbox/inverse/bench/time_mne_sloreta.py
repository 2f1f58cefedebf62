#!/usr/bin/python3
# Times mne's sLORETA on the shapes of bench_sloreta: 306 point magnetometers, 8,196
# free-orientation sources (a random gain put into an mne forward solution), 500 samples,
# identity noise covariance, no depth weighting: make_inverse_operator + apply_inverse.
# Usage: OPENBLAS_NUM_THREADS=n /usr/bin/python3 time_mne_sloreta.py
import os
import sys
import time

import numpy as np
import mne

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
from sphere_magnetometers import sphere_magnetometers  # noqa: E402

mne.set_log_level("ERROR")
rng = np.random.default_rng(1)
n_ch, n_src, n_t = 306, 8196, 500
info = sphere_magnetometers(n_ch)
rr = rng.uniform(-0.05, 0.05, size=(n_src, 3)) + [0, 0, 0.03]
src = mne.setup_volume_source_space(pos=dict(rr=rr, nn=np.tile([0.0, 0.0, 1.0], (n_src, 1))))
fwd = mne.make_forward_solution(info, trans=None, src=src, bem=mne.make_sphere_model(r0=(0, 0, 0), head_radius=None),
                                meg=True, eeg=False)
fwd["sol"]["data"] = rng.normal(size=(n_ch, 3 * n_src))
noise_cov = mne.Covariance(np.eye(n_ch), info.ch_names, bads=[], projs=[], nfree=1)
evoked = mne.EvokedArray(rng.normal(size=(n_ch, n_t)), info, tmin=0.0, nave=1)

times = []
for _ in range(3):
    start = time.perf_counter()
    inv = mne.minimum_norm.make_inverse_operator(info, fwd, noise_cov, loose=1.0, depth=None, fixed=False)
    stc = mne.minimum_norm.apply_inverse(evoked, inv, lambda2=1.0 / 9.0, method="sLORETA")
    times.append(time.perf_counter() - start)
print("mne", mne.__version__, "threads", os.environ.get("OPENBLAS_NUM_THREADS", "default"),
      "sLORETA make_inverse_operator + apply_inverse: %.1f ms (best of 3), runs %s" %
      (1000 * min(times), ", ".join("%.1f" % (1000 * t) for t in times)))
