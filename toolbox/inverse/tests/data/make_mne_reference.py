#!/usr/bin/python3
# Writes mne_reference.txt: a lead field computed by mne (24 point magnetometers around a
# spherical conductor, 10 free-orientation sources), data from it, the Tikhonov SNR, and
# mne's apply_inverse(method='MNE') estimate with an identity noise covariance, no depth
# weighting and the regularisation matched to the Tikhonov λ of the data:
#   mne: K = Gᵀ (G Gᵀ + (lambda2 / s²) I)⁻¹ with s² = channels / |G|²_F (mne scales the
#   source covariance so that trace(G R Gᵀ) equals the channel count), hence
#   lambda2 = λ s². Columns and estimate rows are written component-major (all x first).
# Run with /usr/bin/python3 in this folder.
import numpy as np
import mne
from sphere_magnetometers import sphere_magnetometers

mne.set_log_level("ERROR")
rng = np.random.default_rng(20261219)

n_ch = 24
info = sphere_magnetometers(n_ch)

# Sources: 10 points inside the sphere.
n_src = 10
rr = rng.uniform(-0.05, 0.05, size=(n_src, 3)) + [0, 0, 0.03]
src = mne.setup_volume_source_space(pos=dict(rr=rr, nn=np.tile([0.0, 0.0, 1.0], (n_src, 1))))
sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.0), head_radius=None)
fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, meg=True, eeg=False)
G = fwd["sol"]["data"]  # channels x 3 n_src, source-major (x, y, z of each source)
assert G.shape == (n_ch, 3 * n_src)
component_major = np.concatenate([np.arange(c, 3 * n_src, 3) for c in range(3)])
L = G[:, component_major]

# Data: random moments (tens of nA m) through the lead field plus 10 % noise.
moments = rng.normal(scale=2e-8, size=(3 * n_src, 6))
clean = G @ moments
D = clean + 0.1 * np.abs(clean).max() * rng.normal(size=clean.shape)
snr = 3.0

# λ of the Tikhonov regularizer for A = L Lᵀ (unit weights).
A = L @ L.T
Dc = D - D.mean()
noise = np.abs(Dc).max() ** 2 / snr
q = ((A * (Dc @ Dc.T)).sum() + noise * A.sum()) / (A ** 2).sum()
lam = noise / q

noise_cov = mne.Covariance(np.eye(n_ch), info.ch_names, bads=[], projs=[], nfree=1)
inv = mne.minimum_norm.make_inverse_operator(info, fwd, noise_cov, loose=1.0, depth=None, fixed=False)
assert np.all(inv["noise_cov"]["eig"] > 0)
lambda2 = lam * n_ch / np.linalg.norm(G, "fro") ** 2
evoked = mne.EvokedArray(D, info, tmin=0.0, nave=1)
stc = mne.minimum_norm.apply_inverse(evoked, inv, lambda2=lambda2, method="MNE", pick_ori="vector")
estimate = np.concatenate([stc.data[:, c, :] for c in range(3)], axis=0)

# The closed form, as a check of the matching above.
closed = L.T @ np.linalg.solve(L @ L.T + lam * np.eye(n_ch), D)
assert np.abs(closed - estimate).max() < 1e-9 * np.abs(estimate).max(), np.abs(closed - estimate).max()

with open("mne_reference.txt", "w") as f:
    for name, M in (("mne_L", L), ("mne_D", D), ("mne_snr", np.array([[snr]])), ("mne_estimate", estimate)):
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{x:.17g}" for x in row) + "\n")
print("mne", mne.__version__, "lambda", lam, "lambda2", lambda2)
