#!/usr/bin/python3
"""Reference matrices for the Sylvester-package and spatio-temporal tests.

Run with Debian's interpreter: /usr/bin/python3 make_sylvester_references.py > sylvester_references.txt
Each entry is a line "name rows columns" followed by the rows, values with 17 digits.
"""
import numpy as np
import scipy.linalg as sl

rng = np.random.default_rng(20261218)
out = []


def put(name, M):
    M = np.atleast_2d(np.asarray(M, dtype=float))
    out.append("%s %d %d" % (name, M.shape[0], M.shape[1]))
    for row in M:
        out.append(" ".join("%.17g" % v for v in row))


# Pencils with complex eigenvalue pairs: eigenvalues as (re, im) rows, infinite ones as
# (inf, 0).
for n in (1, 2, 3, 4, 6, 9, 15):
    A = rng.standard_normal((n, n))
    B = rng.standard_normal((n, n))
    put("qz%d_A" % n, A)
    put("qz%d_B" % n, B)
    ev = sl.eigvals(A, B)
    put("qz%d_eig" % n, np.column_stack([ev.real, ev.imag]))

# A pencil whose B is singular (two zero singular values): two infinite eigenvalues.
A = rng.standard_normal((5, 5))
U = rng.standard_normal((5, 3))
B = U @ rng.standard_normal((3, 5))
put("qzsing_A", A)
put("qzsing_B", B)
ev = sl.eigvals(A, B)
ev = np.where(np.isfinite(ev), ev, np.inf)
put("qzsing_eig", np.column_stack([ev.real, np.where(np.isfinite(ev.real), ev.imag, 0.0)]))

# Generalized Sylvester equations A X Bᵀ + C X Dᵀ = E, solved through the Kronecker form.
for i, (m, n) in enumerate([(1, 1), (1, 10), (3, 1), (4, 2), (5, 5), (7, 4), (2, 8), (12, 9)]):
    A, C = rng.standard_normal((m, m)), rng.standard_normal((m, m))
    B, D = rng.standard_normal((n, n)), rng.standard_normal((n, n))
    E = rng.standard_normal((m, n))
    K = np.kron(B, A) + np.kron(D, C)
    X = np.linalg.solve(K, E.reshape(-1, order="F")).reshape((m, n), order="F")
    for name, M in zip("ABCDEX", (A, B, C, D, E, X)):
        put("syl%d_%s" % (i, name), M)

# The standard equation A X + X Dᵀ = E (B = C = I) against scipy's solve_sylvester.
A, D, E = rng.standard_normal((6, 6)), rng.standard_normal((4, 4)), rng.standard_normal((6, 4))
put("std_A", A)
put("std_D", D)
put("std_E", E)
put("std_X", sl.solve_sylvester(A, D.T, E))

# Lyapunov and Stein equations with symmetric right-hand sides.
A = rng.standard_normal((7, 7))
E = rng.standard_normal((7, 7))
E = E + E.T
put("lyap_A", A)
put("lyap_E", E)
put("lyap_Xc", sl.solve_continuous_lyapunov(A, E))
As = 0.4 * A / np.max(np.abs(np.linalg.eigvals(A)))
put("lyap_As", As)
put("lyap_Xd", sl.solve_discrete_lyapunov(As, E))

# A tiny spatio-temporal estimate: 3 channels, 2 nodes (6 components), 5 samples,
# degree 2, lambda 0.5, mu 0.3, diagonal weights.
L = rng.standard_normal((3, 6))
Phi = rng.standard_normal((3, 5))
w = rng.uniform(0.5, 2.0, 6)
lam, mu, p, T = 0.5, 0.3, 2, 5
Delta = np.zeros((T - p, T))
for r in range(T - p):
    Delta[r, r:r + 3] = [-1, 2, -1]
Dt = mu * Delta.T @ Delta
W = np.diag(w)
A = lam * np.eye(6) + W @ L.T @ L
rhs = W @ L.T @ Phi
K = np.kron(np.eye(T), A) + np.kron(Dt.T, W)
J = np.linalg.solve(K, rhs.reshape(-1, order="F")).reshape((6, T), order="F")
# Fast mode: (lambda I + L W Lᵀ) Y + Y Dt = Phi, J = W Lᵀ Y.
Kf = np.kron(np.eye(T), lam * np.eye(3) + L @ W @ L.T) + np.kron(Dt.T, np.eye(3))
Y = np.linalg.solve(Kf, Phi.reshape(-1, order="F")).reshape((3, T), order="F")
put("str_Jfast", W @ L.T @ Y)
# mu = 0: the weighted minimum-norm estimate of every sample.
put("str_Jmn", W @ L.T @ np.linalg.solve(lam * np.eye(3) + L @ W @ L.T, Phi))
put("str_L", L)
put("str_Phi", Phi)
put("str_w", w)
put("str_J", J)

print("\n".join(out))
