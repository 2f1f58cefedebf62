#!/usr/bin/python3
# Writes references.txt: inputs and numpy results for the regularizers, the depth weighter
# and the linear analyzer, each matrix as "name rows cols" and its rows with 17 significant
# digits. Run with /usr/bin/python3 in this folder.
import numpy as np

rng = np.random.default_rng(20261218)
out = {}


def tikhonov_lambda(D, A, snr):
    """lambda of the data form: centred noise power over the data-weighted size of A."""
    Dc = D - D.mean()
    noise = np.abs(Dc).max() ** 2 / abs(snr)
    q = ((A * (Dc @ Dc.T)).sum() + noise * A.sum()) / (A ** 2).sum()
    return noise / q


def tikhonov_operator_lambda(D, O, snr):
    K = np.abs(D).max() ** 2 * snr ** 2
    m = D.shape[0]
    GD, GO = D @ D.T, O[:m] @ O[:m].T
    return K * (GO ** 2).sum() / (K * GO.sum() + (GD * GO).sum())


def tsvd(A, threshold_of, invert):
    U, s, Vt = np.linalg.svd(A, full_matrices=False)
    keep = s >= threshold_of(s)
    keep &= s != 0
    if invert:
        return Vt[keep].T @ np.diag(1 / s[keep]) @ U[:, keep].T
    return U[:, keep] @ np.diag(s[keep]) @ Vt[keep]


def depth_weights(L):
    a = np.abs(L).sum(axis=0)
    t = np.where(a != 0, L.shape[0] / np.where(a != 0, a, 1), 0.0)
    return L.shape[1] * t / t.sum()


# Tikhonov, data form: 6 channels, 9 samples with an offset; A symmetric positive definite.
D = rng.normal(size=(6, 9)) + 3.0
B = rng.normal(size=(6, 6))
A = B @ B.T + 0.5 * np.eye(6)
lam = tikhonov_lambda(D, A, -2.5)
out["tik_D"], out["tik_A"] = D, A
out["tik_lambda"] = np.array([[lam]])
out["tik_inverse"] = np.linalg.pinv(A + lam * np.eye(6))

# Tikhonov, operator form: 4 channels, an operator of 6 rows (only the first 4 count).
Dop = rng.normal(size=(4, 5))
O = rng.normal(size=(6, 3))
out["tikop_D"], out["tikop_O"] = Dop, O
out["tikop_lambda"] = np.array([[tikhonov_operator_lambda(Dop, O, 3.0)]])

# Truncated SVD: singular values 10, 2, 1e-3 and 5e-6 (dropped at the default relative
# cut-off 1e-6, where the threshold is 1e-5).
U, _ = np.linalg.qr(rng.normal(size=(6, 4)))
V, _ = np.linalg.qr(rng.normal(size=(4, 4)))
S = np.array([2.0, 10.0, 5e-6, 1e-3])  # unsorted on purpose
Atsvd = U @ np.diag(S) @ V.T
relative = lambda s: s[0] * 1e-6
out["tsvd_A"] = Atsvd
out["tsvd_inverse"] = tsvd(Atsvd, relative, True)
out["tsvd_reconstruction"] = tsvd(Atsvd, relative, False)
# Absolute cut-off 1.5: only 10 and 2 stay.
out["tsvd_abs_inverse"] = tsvd(Atsvd, lambda s: 1.5, True)
# A wide matrix (3 x 5).
Awide = rng.normal(size=(3, 5))
out["tsvd_wide_A"] = Awide
out["tsvd_wide_inverse"] = tsvd(Awide, relative, True)

# Depth weights of a 5 x 7 lead field with one zero column.
L = rng.normal(size=(5, 7)) * np.array([1, 5, 0.1, 2, 0, 3, 0.5])
out["depth_L"] = L
out["depth_weights"] = depth_weights(L)[None, :]

# Linear analyzer, distributed case: 8 channels, 5 nodes without directions (15
# components, component-major), 3 samples; depth weights and Tikhonov with SNR 2.5.
L = rng.normal(size=(8, 15))
D = rng.normal(size=(8, 3))
w = depth_weights(L)
T = w[:, None] * L.T
Amn = L @ T
lam = tikhonov_lambda(D, Amn, 2.5)
G = T @ np.linalg.pinv(Amn + lam * np.eye(8))
out["mn_L"], out["mn_D"] = L, D
out["mn_estimate"] = G @ D
out["mn_exact"] = L.T @ np.linalg.inv(L @ L.T) @ D
out["mn_covariance"] = (w[:, None] * (L.T @ np.linalg.pinv(Amn + lam * np.eye(8)))) @ (D @ D.T) @ \
    (w[:, None] * (L.T @ np.linalg.pinv(Amn + lam * np.eye(8)))).T

# Least-squares case: 12 channels, 2 nodes with 3-value directions (2 components); the
# lead field of a direction is the direction-weighted sum of the node's three columns.
Lfree = rng.normal(size=(12, 6))
dirs = rng.normal(size=(3, 2))
dirs /= np.linalg.norm(dirs, axis=0)
Ldir = np.stack([Lfree[:, [i, 2 + i, 4 + i]] @ dirs[:, i] for i in range(2)], axis=1)
D = rng.normal(size=(12, 4))
out["ls_Lfree"], out["ls_directions"], out["ls_D"] = Lfree, dirs, D
out["ls_estimate"] = np.linalg.pinv(Ldir.T @ Ldir) @ Ldir.T @ D

with open("references.txt", "w") as f:
    for name, M in out.items():
        M = np.atleast_2d(M)
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{x:.17g}" for x in row) + "\n")
