#!/usr/bin/python3
"""Reference factors and step counts for the kernel's incomplete Cholesky solver, built
independently with numpy.

Matrices are held as the kernel stores them: row r lists the columns c < r of its lower
triangle in ascending order, then its diagonal; ia(r) is the 1-based position of row r's
diagonal (row 1 is the diagonal alone).

The factor of a matrix is taken on its Jacobi-scaled form S A S (unit diagonal):
  dense    a full 6 x 6 matrix: no entry is dropped, so the factor is numpy's Cholesky factor.
  grid     a 12 x 12 five-point grid with conductivities that jump by 100: the IC(0) factor,
           L(i,j) = (A(i,j) - sum_k L(i,k) L(j,k)) / L(j,j) on the pattern only (it differs
           from the full factor, whose fill-in is dropped).
  shifted  a positive definite matrix whose IC(0) pivot falls below 1e-6: the factor of the
           first shift d of 0, 2e-6, 8e-6, ... (x 4) that passes, with every off-diagonal
           entry divided by 1 + d.
  pivot_below_limit, pivot_above_limit
           [[1, a], [a, 1]] whose unshifted pivot 1 - a^2 is 0.5e-6 (below the limit of 1e-6:
           the first shift passes) and 1.5e-6 (above it: no shift).
For the grid also the load b (kernel sign: A x + b = 0) and the number of updates of
  Jacobi CG from x = 0, and
  IC(0)-preconditioned CG from x = -(L L^T)^-1 b,
on the scaled system until |g|^2 / |g0|^2 < tol^2 (tol = 1e-10), and the (scaled) iterate
of IC(0) CG after its third update.

File ic0_cases.txt, per matrix:
  matrix <name> <n> <nnz>
  ia <n integers> / ja <nnz integers> / a <nnz values> / factor <nnz values>
  and for the grid: rhs <n values> / updates <jacobi> <ic0> / third <n values>
Run: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 make_ic0_fixtures.py
"""
import os

import numpy as np

TOL = 1e-10
MIN_PIVOT = 1e-6


def storage(A):
    """ia, ja (1-based) and the values of A's lower triangle, diagonal last in each row."""
    n = A.shape[0]
    ia, ja, a = [], [], []
    for r in range(n):
        cols = [c for c in range(r) if A[r, c] != 0.0] + [r]
        ja += [c + 1 for c in cols]
        a += [A[r, c] for c in cols]
        ia.append(len(ja))
    return ia, ja, a


def ic0(A, pattern):
    """IC(0) on the lower pattern; None when a pivot falls below MIN_PIVOT."""
    n = A.shape[0]
    L = np.zeros_like(A)
    for i in range(n):
        for j in range(i):
            if pattern[i, j]:
                L[i, j] = (A[i, j] - L[i, :j] @ L[j, :j]) / L[j, j]
        pivot = A[i, i] - L[i, :i] @ L[i, :i]
        if pivot < MIN_PIVOT:
            return None
        L[i, i] = np.sqrt(pivot)
    return L


def shifted_ic0(A):
    pattern = A != 0.0
    off = A - np.diag(np.diag(A))
    shift = 0.0
    while True:
        L = ic0(np.diag(np.diag(A)) + off / (1.0 + shift), pattern)
        if L is not None:
            return L, shift
        shift = 2e-6 if shift == 0.0 else 4.0 * shift
        assert shift <= 1.0, "no shift passes"


def scaled(A):
    s = 1.0 / np.sqrt(np.diag(A))
    return A * np.outer(s, s), s


def factor_values(L, ja, ia):
    out, row = [], 0
    for p, c in enumerate(ja):
        while p >= ia[row]:
            row += 1
        out.append(L[row, c - 1])
    return out


def grid_matrix(m):
    """Five-point conductance matrix of an m x m grid, grounded at its left edge."""
    rng = np.random.default_rng(11)
    sigma = np.where(rng.random((m, m)) < 0.3, 100.0, 1.0)
    n = m * m
    A = np.zeros((n, n))
    idx = lambda i, j: i * m + j
    for i in range(m):
        for j in range(m):
            for di, dj in ((1, 0), (0, 1)):
                if i + di < m and j + dj < m:
                    k = 2.0 / (1.0 / sigma[i, j] + 1.0 / sigma[i + di, j + dj])
                    p, q = idx(i, j), idx(i + di, j + dj)
                    A[p, p] += k
                    A[q, q] += k
                    A[p, q] -= k
                    A[q, p] -= k
            if j == 0:
                A[idx(i, j), idx(i, j)] += sigma[i, j]
    return A


def cg_updates(A, b, x, apply_preconditioner, iterates=None):
    """Updates of (preconditioned) CG on A x + b = 0 until |g|^2/|g0|^2 < tol^2; the
    iterates after each update are appended to the list iterates."""
    g = A @ x + b
    g0 = g @ g
    z = apply_preconditioner(g)
    p = -z
    rho_prev = None
    updates = 0
    ratios = []
    while True:
        rho = g @ z
        if rho_prev is not None:
            p = rho / rho_prev * p - z
        w = A @ p
        alpha = rho / (p @ w)
        x = x + alpha * p
        g = g + alpha * w
        updates += 1
        if iterates is not None:
            iterates.append(x.copy())
        ratios.append((g @ g) / g0)
        if ratios[-1] < TOL * TOL:
            return updates, ratios
        z = apply_preconditioner(g)
        rho_prev = rho


def dense_case():
    rng = np.random.default_rng(5)
    M = rng.standard_normal((6, 6))
    A = M @ M.T + 0.5 * np.eye(6)
    As, _ = scaled(A)
    return As, np.linalg.cholesky(As)


def shifted_case():
    # A positive definite matrix with a sparse pattern on which IC(0) breaks down.
    rng = np.random.default_rng(3)
    while True:
        n = 6
        mask = np.tril(rng.random((n, n)) < 0.5, -1)
        vals = rng.uniform(-0.9, 0.9, (n, n)) * mask
        A = np.eye(n) + vals + vals.T
        if np.linalg.eigvalsh(A).min() < 0.05:
            continue
        if ic0(A, A != 0.0) is not None:
            continue
        L, shift = shifted_ic0(A)
        if shift > 1e-3:  # several shifts are tried before one passes
            return A, L, shift


def pivot_case(pivot):
    """A 2 x 2 matrix with unit diagonal whose unshifted IC(0) pivot is the given one."""
    a = np.sqrt(1.0 - pivot)
    A = np.array([[1.0, a], [a, 1.0]])
    L, shift = shifted_ic0(A)
    assert shift == (2e-6 if pivot < MIN_PIVOT else 0.0), shift
    return A, L


def write_matrix(out, name, A, L, extra=""):
    ia, ja, a = storage(A)
    out.write(f"matrix {name} {A.shape[0]} {len(ja)}\n")
    out.write("ia " + " ".join(map(str, ia)) + "\n")
    out.write("ja " + " ".join(map(str, ja)) + "\n")
    out.write("a " + " ".join(f"{v:.17g}" for v in a) + "\n")
    out.write("factor " + " ".join(f"{v:.17g}" for v in factor_values(L, ja, ia)) + "\n")
    out.write(extra)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "ic0_cases.txt"), "w") as out:
        A, L = dense_case()
        write_matrix(out, "dense", A, L)

        A = grid_matrix(12)
        As, s = scaled(A)
        L, shift = shifted_ic0(As)
        assert shift == 0.0
        dropped = np.abs(L @ L.T - As)[As != 0.0].max()
        fill = np.abs(L @ L.T - As).max()
        assert dropped < 1e-14 and fill > 1e-2, (dropped, fill)  # IC(0) is not the full factor
        b = np.sin(np.arange(1, A.shape[0] + 1, dtype=float))
        bs = s * b
        n = A.shape[0]
        jac, jr = cg_updates(As, bs, np.zeros(n), lambda g: g)
        solve = lambda r: np.linalg.solve(L.T, np.linalg.solve(L, r))
        iterates = []
        icu, ir = cg_updates(As, bs, -solve(bs), solve, iterates)
        # The counts do not hang on rounding: the last ratio passes and the one before
        # fails, each by more than 1 %.
        for r in (jr, ir):
            assert r[-1] < 0.99 * TOL * TOL and r[-2] > 1.01 * TOL * TOL, r[-3:]
        extra = ("rhs " + " ".join(f"{v:.17g}" for v in b) + "\n" + f"updates {jac} {icu}\n" +
                 "third " + " ".join(f"{v:.17g}" for v in iterates[2]) + "\n")
        write_matrix(out, "grid", A, L, extra)

        A, L, shift = shifted_case()
        write_matrix(out, "shifted", A, L)
        for name, pivot in (("pivot_below_limit", 0.5e-6), ("pivot_above_limit", 1.5e-6)):
            write_matrix(out, name, *pivot_case(pivot))
        print(f"grid: Jacobi CG {jac} updates, IC(0) CG {icu}; shifted case passes at shift {shift:g}")


if __name__ == "__main__":
    main()
