#!/usr/bin/python3
"""Reference values of the beamformer tests, from numpy and mne.

A 32-electrode EEG (standard 10-20 positions) over mne's default four-shell sphere, a volume
grid inside it and its free-orientation lead field from mne; data of one active
source plus sensor noise. Written to beamformer_reference.txt as named blocks
("name rows columns" then the rows):
  leadfield   channels x 3N, column i / N+i / 2N+i = x / y / z orientation of node i
  positions   N x 3 node positions (m)
  data        channels x T
  cov         numpy.cov(data, ddof=1)
  secmoment   data data^T / T
  trace_invq  1 x N, trace((L^T C^-1 L)^-1) with C = secmoment (numpy LCMV oracle)
  scalar      4 x N: unit-gain power 1/(h^T C^-1 h) along mne's orientation, then that
              orientation (mne make_lcmv, pick_ori='max-power', unit-noise-gain)
  truth       1 x 4: active node index and its orientation
  avgref_trace_invq  1 x N, trace_invq of the average-referenced data and lead field (the
              channel mean of every sample removed): their covariance has rank n - 1 and
              is inverted on its range, numpy.linalg.pinv (SVD, rcond 1e-8)
Run: /usr/bin/python3 make_beamformer_reference.py
"""
import mne
import numpy as np

mne.set_log_level("ERROR")
rng = np.random.default_rng(20261218)

montage = mne.channels.make_standard_montage("standard_1020")
names = [n for n in montage.ch_names if n[-1] not in "zh" and not n.startswith(("T", "A", "M", "F9", "F10"))][:32]
info = mne.create_info(names, 1000.0, "eeg")
info.set_montage(montage)
sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.04), head_radius=0.09)
src = mne.setup_volume_source_space(sphere=sphere, pos=30.0, mindist=10.0, exclude=0.0)
fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, eeg=True, meg=False)
G = fwd["sol"]["data"]  # channels x 3N, x/y/z interleaved per node
N = G.shape[1] // 3
L = np.hstack([G[:, k::3] for k in range(3)])
pos = fwd["source_rr"]

T = 150
k0 = int(np.argmax(pos[:, 2]))  # a node near the top of the grid
ori = np.array([0.6, 0.0, 0.8])
t = np.arange(T) / 1000.0
signal = 40e-9 * np.sin(2 * np.pi * 11.0 * t)
data = np.outer(G[:, 3 * k0:3 * k0 + 3] @ ori, signal) + 1e-6 * rng.standard_normal((len(names), T))

C = data @ data.T / T
Ci = np.linalg.inv(C)
trace_invq = np.array([np.trace(np.linalg.inv(G[:, 3 * i:3 * i + 3].T @ Ci @ G[:, 3 * i:3 * i + 3])) for i in range(N)])

cov = mne.Covariance(C, names, [], [], nfree=T - 1)
filters = mne.beamformer.make_lcmv(info, fwd, cov, reg=0.0, noise_cov=None, pick_ori="max-power",
                                   weight_norm="unit-noise-gain", rank=None)
oris = filters["max_power_ori"]
power = np.array([1.0 / (G[:, 3 * i:3 * i + 3] @ oris[i] @ Ci @ (G[:, 3 * i:3 * i + 3] @ oris[i])) for i in range(N)])


def avgref_trace_invq(L, data):
    """trace((L^T C^+ L)^-1) of average-referenced data, C^+ the SVD pseudo-inverse."""
    n, N = L.shape[0], L.shape[1] // 3
    H = np.eye(n) - 1.0 / n
    X, La = H @ data, H @ L
    Cp = np.linalg.pinv(X @ X.T / X.shape[1], rcond=1e-8)
    return np.array([np.trace(np.linalg.inv(La[:, [i, N + i, 2 * N + i]].T @ Cp @ La[:, [i, N + i, 2 * N + i]]))
                     for i in range(N)])


with open("beamformer_reference.txt", "w") as f:
    def block(name, M):
        M = np.atleast_2d(M)
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{v:.17g}" for v in row) + "\n")
    block("leadfield", L)
    block("positions", pos)
    block("data", data)
    block("cov", np.cov(data, ddof=1))
    block("secmoment", C)
    block("trace_invq", trace_invq)
    block("scalar", np.vstack([power, oris.T]))
    block("truth", np.concatenate([[k0], ori]))
    block("avgref_trace_invq", avgref_trace_invq(L, data))
print(len(names), "channels,", N, "nodes, active node", k0)
