#!/usr/bin/python3
"""Writes reference.txt: random matrices and what scipy's svd, pinv, inv, solve, lu and
schur give for them. Each block is a line "NAME ROWS COLS" followed by the elements row
by row. Run with Debian's python3 (numpy, scipy): /usr/bin/python3 make_reference.py"""
import numpy as np
import scipy.linalg as sl

rng = np.random.default_rng(20261217)
blocks = []


def put(name, m):
    m = np.atleast_2d(np.asarray(m, dtype=float))
    blocks.append((name, m))


A53 = rng.standard_normal((5, 3))
A35 = rng.standard_normal((3, 5))
put("A53", A53)
put("A35", A35)
put("sv_A53", sl.svdvals(A53))
put("sv_A35", sl.svdvals(A35))
put("pinv_A53", sl.pinv(A53))
put("pinv_A35", sl.pinv(A35))

# Rank 2, 5 x 4: the cut-offs must drop the two round-off values.
R = rng.standard_normal((5, 2)) @ rng.standard_normal((2, 4))
put("R54", R)
put("pinv_R54", sl.pinv(R, rtol=1e-10))

# Rows scaled to a largest magnitude of 1, so that implicitly scaled pivoting chooses the
# same rows as scipy's partial pivoting and the LU factors can be compared directly.
A44 = rng.standard_normal((4, 4))
A44 /= np.abs(A44).max(axis=1, keepdims=True)
A44 = A44[np.argsort(np.abs(A44[:, 0]))]  # smallest first column first: forces exchanges
put("A44", A44)
put("inv_A44", sl.inv(A44))
b42 = rng.standard_normal((4, 2))
put("b42", b42)
put("solve_A44_b42", sl.solve(A44, b42))
P, L, U = sl.lu(A44)            # A44 = P L U, so P^T A44 = L U
put("lu_rows_A44", np.argmax(P.T, axis=1))   # row order of A44 that L U reproduces
put("lu_L_A44", L)
put("lu_U_A44", U)
assert list(np.argmax(P.T, axis=1)) != [0, 1, 2, 3], "want row exchanges"

G = rng.standard_normal((5, 5))
T, Z = sl.schur(G, output="real")
ev = sl.eigvals(T)
ev = ev[np.lexsort((ev.imag, ev.real))]
put("G55", G)
put("eig_G55", np.vstack([ev.real, ev.imag]))
assert np.any(np.abs(ev.imag) > 1e-3), "want a complex pair"

with open("reference.txt", "w") as f:
    for name, m in blocks:
        f.write(f"{name} {m.shape[0]} {m.shape[1]}\n")
        for row in m:
            f.write(" ".join(f"{v:.17g}" for v in row) + "\n")
