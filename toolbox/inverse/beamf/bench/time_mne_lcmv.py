#!/usr/bin/python3
# Times mne's LCMV beamformer on the shapes of bench_beamformer: 306 point magnetometers,
# 8,196 free-orientation sources (a random gain put into an mne forward solution), a data
# covariance of 500 random samples, no regularisation and no noise covariance:
# make_lcmv + apply_lcmv, vector (pick_ori=None, unit gain) and scalar (max-power,
# unit-noise-gain, the orientation rule of our SAM and scalar beamformers).
# Usage: OPENBLAS_NUM_THREADS=n /usr/bin/python3 time_mne_lcmv.py
import os
import sys
import time

import numpy as np
import mne

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data"))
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
data = rng.normal(size=(n_ch, n_t))
cov = mne.Covariance(data @ data.T / n_t, info.ch_names, bads=[], projs=[], nfree=n_t)
evoked = mne.EvokedArray(data, info, tmin=0.0, nave=1)

for name, kwargs in [("vector", dict(pick_ori=None, weight_norm=None)),
                     ("scalar max-power", dict(pick_ori="max-power", weight_norm="unit-noise-gain"))]:
    times, make_times = [], []
    for _ in range(3):
        start = time.perf_counter()
        filters = mne.beamformer.make_lcmv(info, fwd, cov, reg=0.0, noise_cov=None, rank=None, **kwargs)
        made = time.perf_counter()
        stc = mne.beamformer.apply_lcmv(evoked, filters)
        times.append(time.perf_counter() - start)
        make_times.append(made - start)
    print("mne", mne.__version__, "threads", os.environ.get("OPENBLAS_NUM_THREADS", "default"),
          "%s make_lcmv + apply_lcmv: %.1f ms (best of 3; make_lcmv alone %.1f ms)" %
          (name, 1000 * min(times), 1000 * min(make_times)))
