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


# Estimation mode of the block solve of the reduced equation H Y Rᵀ + T Y Sᵀ = F, started from
# F = 0, and the separation estimate, by the Kronecker form. Column blocks are solved from the
# last: a 1x1 block of S is one column, a nonzero S(k, k-1) joins columns k-1, k with their
# entries interleaved (Y(1,k-1), Y(1,k), Y(2,k-1), ...). Each block's solution of its system
# K x = (what the later columns leave) grows by sigma z, z the unit 1-norm vector along which
# K is nearly singular (LINPACK's condition estimate) and sigma = +1 or -1, the sign of z.x.
def near_null_vector(K):
    """LINPACK's condition estimate of K: the vector z of unit 1-norm and rcond."""
    n = K.shape[0]
    lu, _ = sl.lu_factor(K)
    U = np.triu(lu)
    # Uᵀ w = e, the entries of e = ±1 chosen step by step to make w grow.
    w = np.zeros(n)
    ek = 1.0
    for k in range(n):
        if w[k] != 0.0:
            ek = np.copysign(ek, -w[k])
        if abs(ek - w[k]) > abs(U[k, k]):
            s = abs(U[k, k]) / abs(ek - w[k])
            w *= s
            ek *= s
        wk, wkm = ek - w[k], -ek - w[k]
        s, sm = abs(wk), abs(wkm)
        wk, wkm = wk / U[k, k], wkm / U[k, k]
        row = U[k, k + 1:]
        sm += np.abs(w[k + 1:] + wkm * row).sum()
        w[k + 1:] += wk * row
        s += np.abs(w[k + 1:]).sum()
        if s < sm:
            w[k + 1:] += (wkm - wk) * row
            wk = wkm
        w[k] = wk
    # Then Kᵀ y = Uᵀ w and K z = y, both normalised.
    y = np.linalg.solve(K.T, U.T @ w)
    y /= np.abs(y).sum()
    z = np.linalg.solve(K, y)
    rcond = 1.0 / (np.abs(z).sum() * np.abs(K).sum(axis=0).max())
    return z / np.abs(z).sum(), rcond


def estimation_mode(H, R, T, S):
    """Y, the separation estimate, the growth signs and whether each block's sign is narrow:
    left without its first term, its last term or its last two terms, the sum z.x would
    change its sign (and it is clear of rounding: |z.x| > 1e-3 sum |z_i x_i|)."""
    m, n = H.shape[0], R.shape[0]
    L = np.kron(R, H) + np.kron(S, T)
    Y = np.zeros((m, n))
    signs, narrow = [], []
    k = n - 1
    while k >= 0:
        cols = [k - 1, k] if k > 0 and S[k, k - 1] != 0.0 else [k]
        # Interleaved positions of the block's unknowns within vec(Y).
        idx = np.array([c * m + i for i in range(m) for c in cols])
        rhs = -(L @ Y.reshape(-1, order="F"))[idx]
        K = L[np.ix_(idx, idx)]
        x0 = np.linalg.solve(K, rhs)
        z, _ = near_null_vector(K)
        terms = z * x0
        sigma = np.copysign(1.0, terms.sum())
        signs.append(sigma)
        ends = [terms[:1], terms[-1:], terms[-2:]]
        narrow.append(len(terms) > 2 and abs(terms.sum()) > 1e-3 * np.abs(terms).sum()
                      and all(np.copysign(1.0, terms.sum() - e.sum()) != sigma for e in ends))
        x = x0 + sigma * z
        for pos, c in enumerate(cols):
            Y[:, c] = x[pos::len(cols)]
        k -= len(cols)
    Yn = Y / np.abs(Y).sum(axis=0).max()
    Z = np.linalg.solve(L.T, Yn.reshape(-1, order="F"))
    sep = np.abs(Z.reshape((m, n), order="F")).sum(axis=0).max()
    return Y, sep, signs, narrow


def reduced_set(m, n, pair_starts, rng):
    """H Hessenberg, T triangular (order m); R triangular, S quasi-triangular with a 2x2
    block at each 0-based column pair (p, p+1) of pair_starts (order n)."""
    H = np.triu(rng.standard_normal((m, m)), -1)
    T = np.triu(rng.standard_normal((m, m))) + 2.0 * np.eye(m)
    R = np.triu(rng.standard_normal((n, n))) + 2.0 * np.eye(n)
    S = np.triu(rng.standard_normal((n, n)))
    for p in pair_starts:
        S[p + 1, p] = rng.uniform(0.5, 1.5)
        S[p, p + 1] = -rng.uniform(0.5, 1.5)
    return H, R, T, S


def narrow_case(m, n, pairs):
    """The first reduced set (seeds 0, 1, ...) whose last block but one grows by a narrow sign."""
    for seed in range(2000):
        case = reduced_set(m, n, pairs, np.random.default_rng([5402, seed]))
        if estimation_mode(*case)[3][1]:
            return case
    raise RuntimeError("no narrow case")


rng = np.random.default_rng(5401)
cases = [reduced_set(m, n, pairs, rng) for m, n, pairs in
         [(1, 1, []), (4, 1, []), (1, 2, [0]), (3, 4, []), (4, 3, [1]), (5, 6, [0, 3]), (2, 5, [3]),
          (6, 4, [0, 2]), (1, 4, [1])]]
# Cases where the sign of the growth decides: a 1x1 and a 2x2 block whose sign a sum short of
# a term or two at either end would turn.
cases += [narrow_case(4, 3, []), narrow_case(3, 3, [0])]
# Orders with n > m + 3, where the solver works through several groups of columns: with
# m = 1 the pair at columns 2, 3 (1-based) does not fit beside columns 4 to 6.
rng = np.random.default_rng(5403)
cases += [reduced_set(m, n, pairs, rng) for m, n, pairs in [(1, 6, [1]), (2, 9, [1, 5])]]
for i, (H, R, T, S) in enumerate(cases):
    Y, sep, signs, _ = estimation_mode(H, R, T, S)
    for name, M in zip("HRTSY", (H, R, T, S, Y)):
        put("est%d_%s" % (i, name), M)
    put("est%d_sep" % i, sep)
    put("est%d_signs" % i, signs)

print("\n".join(out))
