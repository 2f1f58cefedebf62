#!/usr/bin/python3
# Writes sloreta_reference.txt: mne's lead field of 32 point magnetometers around a
# spherical conductor and 60 sources of fixed orientation, data from it, the Tikhonov SNR,
# and mne's apply_inverse estimates for method='MNE' and method='sLORETA' with an identity
# noise covariance, no depth weighting and the regularisation matched to the Tikhonov λ of
# the data (lambda2 = λ s², s² = channels / |G|²_F, as in make_mne_reference.py).
#
# mne's sLORETA value is x / sqrt(R_ii / lambda2) with its source covariance s² I, so its
# square is λ x² / R_ii: the square divided by λ is the plain standardised value x² / R_ii.
#
# Run with /usr/bin/python3 in this folder.
import numpy as np
import mne
from sphere_magnetometers import sphere_magnetometers

mne.set_log_level("ERROR")
rng = np.random.default_rng(20261218)

n_ch = 32
info = sphere_magnetometers(n_ch)

n_src = 60
rr = rng.uniform(-0.05, 0.05, size=(n_src, 3)) + [0, 0, 0.03]
nn = rng.normal(size=(n_src, 3))
nn /= np.linalg.norm(nn, axis=1)[:, None]
src = mne.setup_volume_source_space(pos=dict(rr=rr, nn=nn))
sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.0), head_radius=None)
free_fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, meg=True, eeg=False)
fwd = mne.convert_forward_solution(free_fwd, force_fixed=True, use_cps=False)
# mne keeps the fixed-orientation lead field in single precision and computes its inverse
# from those values: they are the lead field of the reference.
G = fwd["sol"]["data"].astype(np.float64)

moments = rng.normal(scale=2e-8, size=(n_src, 5))
clean = G @ moments
D = clean + 0.1 * np.abs(clean).max() * rng.normal(size=clean.shape)
snr = 3.0

A = G @ G.T  # λ of the Tikhonov regularizer for unit weights
Dc = D - D.mean()
noise = np.abs(Dc).max() ** 2 / snr
q = ((A * (Dc @ Dc.T)).sum() + noise * A.sum()) / (A ** 2).sum()
lam = noise / q

noise_cov = mne.Covariance(np.eye(n_ch), info.ch_names, bads=[], projs=[], nfree=1)
inv = mne.minimum_norm.make_inverse_operator(info, fwd, noise_cov, loose=0.0, depth=None, fixed=True)
lambda2 = lam * n_ch / np.linalg.norm(G, "fro") ** 2
evoked = mne.EvokedArray(D, info, tmin=0.0, nave=1)
mne_x = mne.minimum_norm.apply_inverse(evoked, inv, lambda2=lambda2, method="MNE").data
mne_s = mne.minimum_norm.apply_inverse(evoked, inv, lambda2=lambda2, method="sLORETA").data

# The closed forms, as a check of the matching above.
K = G.T @ np.linalg.inv(G @ G.T + lam * np.eye(n_ch))
x = K @ D
standardised = x ** 2 / np.sum(K * G.T, axis=1)[:, None]
assert np.abs(x - mne_x).max() < 1e-9 * np.abs(x).max(), np.abs(x - mne_x).max() / np.abs(x).max()
assert np.abs(standardised - mne_s ** 2 / lam).max() < 1e-9 * standardised.max()

with open("sloreta_reference.txt", "w") as f:
    for name, M in (("sl_L", G), ("sl_D", D), ("sl_snr", np.array([[snr]])),
                    ("sl_lambda", np.array([[lam]])), ("sl_mne_estimate", mne_x), ("sl_mne_sloreta", mne_s)):
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{v:.17g}" for v in row) + "\n")
print("mne", mne.__version__, "lambda", lam, "lambda2", lambda2)
