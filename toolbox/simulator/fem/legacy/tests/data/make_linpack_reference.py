#!/usr/bin/python3
"""Writes linpack_reference.txt: matrices (column-major) with scipy's LU factors,
solutions, inverses, determinants and exact reciprocal 1-norm condition numbers, for the
checks of the LINPACK routines. Run with /usr/bin/python3 (numpy, scipy)."""
import numpy as np
from scipy.linalg import lu_factor, solve_banded, solveh_banded, inv, det, solve

rng = np.random.default_rng(20261218)
out = []

def put(name, values):
    values = np.asarray(values, dtype=float)
    flat = values.flatten(order="F") if values.ndim == 2 else values
    out.append(name + " " + " ".join("%.17g" % v for v in flat))

def rcond(a):
    return 1.0 / (np.linalg.norm(a, 1) * np.linalg.norm(inv(a), 1))

# general matrix
n = 5
a = rng.uniform(-1, 1, (n, n))
b = rng.uniform(-1, 1, n)
lu, piv = lu_factor(a)
put("general_a", a)
put("general_b", b)
put("general_lu", lu)
put("general_piv", piv + 1)
put("general_x", solve(a, b))
put("general_xt", solve(a.T, b))
put("general_inv", inv(a))
put("general_det", [det(a)])
put("general_rcond", [rcond(a)])
hilbert = np.array([[1.0 / (i + j + 1) for j in range(6)] for i in range(6)])
put("hilbert_a", hilbert)
put("hilbert_rcond", [rcond(hilbert)])

# general band matrix, 2 sub- and 1 super-diagonal
n, ml, mu = 7, 2, 1
band = np.zeros((n, n))
for i in range(n):
    for j in range(max(0, i - ml), min(n, i + mu + 1)):
        band[i, j] = rng.uniform(-1, 1)
b = rng.uniform(-1, 1, n)
ab = np.zeros((ml + mu + 1, n))
for i in range(n):
    for j in range(max(0, i - ml), min(n, i + mu + 1)):
        ab[mu + i - j, j] = band[i, j]
put("band_a", band)
put("band_b", b)
put("band_x", solve_banded((ml, mu), ab, b))
put("band_xt", solve(band.T, b))
put("band_det", [det(band)])
put("band_rcond", [rcond(band)])

# positive definite band matrix, 2 super-diagonals
n, m = 6, 2
spd = np.zeros((n, n))
for i in range(n):
    for j in range(i, min(n, i + m + 1)):
        spd[i, j] = spd[j, i] = rng.uniform(-1, 1)
    spd[i, i] = 4.0 + rng.uniform(0, 1)
b = rng.uniform(-1, 1, n)
abh = np.zeros((m + 1, n))
for j in range(n):
    for i in range(max(0, j - m), j + 1):
        abh[m + i - j, j] = spd[i, j]
put("spd_a", spd)
put("spd_b", b)
put("spd_x", solveh_banded(abh, b))
put("spd_inv", inv(spd))
put("spd_det", [det(spd)])
put("spd_factor", np.linalg.cholesky(spd).T)  # upper factor R with A = R'R

# tridiagonal positive definite systems
for n in (1, 2, 5, 6):
    d = 3.0 + rng.uniform(0, 1, n)
    e = rng.uniform(-1, 1, max(n - 1, 0))
    b = rng.uniform(-1, 1, n)
    t = np.diag(d) + np.diag(e, 1) + np.diag(e, -1)
    put("tri%d_d" % n, d)
    put("tri%d_e" % n, e if n > 1 else [0.0])
    put("tri%d_b" % n, b)
    put("tri%d_x" % n, solve(t, b))

# packed positive definite matrices for the condition estimate: a random one, a Hilbert
# matrix and one that is not positive definite (the kernel's factorisation replaces its third
# and fourth pivots by its fixed small value)
def packed_factor(a, replacement=9.999999969612645e-05):
    """Upper Cholesky factor R (A = R'R) in which a non-positive pivot becomes `replacement`."""
    n = a.shape[0]
    r = np.zeros_like(a)
    for j in range(n):
        for k in range(j):
            r[k, j] = (a[k, j] - r[:k, k] @ r[:k, j]) / r[k, k]
        s = a[j, j] - r[:j, j] @ r[:j, j]
        r[j, j] = np.sqrt(s) if s > 0 else replacement
    return r

n = 6
g = rng.uniform(-1, 1, (n, n))
packed_spd = g @ g.T + n * np.eye(n)
packed_hilbert = np.array([[1.0 / (i + j + 1) for j in range(8)] for i in range(8)])
packed_indefinite = np.array([[4.0, 1.0, 2.0, 0.5],
                              [1.0, 3.0, 1.0, -1.0],
                              [2.0, 1.0, 1.0, 0.5],
                              [0.5, -1.0, 0.5, 5.0]])
for name, a in (("packed_spd", packed_spd), ("packed_hilbert", packed_hilbert),
                ("packed_indefinite", packed_indefinite)):
    if name == "packed_indefinite":
        r = packed_factor(a)
    else:
        r = np.linalg.cholesky(a).T
        assert np.allclose(packed_factor(a), r)
    put(name + "_a", a)
    put(name + "_factor", r)
    put(name + "_rcond", [1.0 / (np.linalg.norm(a, 1) * np.linalg.norm(inv(r.T @ r), 1))])

with open("linpack_reference.txt", "w") as f:
    f.write("\n".join(out) + "\n")
