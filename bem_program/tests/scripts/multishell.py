"""Potential of a current dipole in concentric spherical shells, as the Legendre series
of the solution of Laplace's equation in every shell (an independent reference for the
BEM program's tests).

For each degree n the potential in shell j is A_j r^n + B_j r^-(n+1); the innermost
shell holds the source term r^-(n+1) (coefficient 1) and its own regular part A_1 r^n.
Continuity of the potential and of the normal current at every interface and no current
through the outer surface fix the coefficients; f_n is the potential on the outer
surface. The infinite-medium potential of a dipole p at r0 (conductivity s1) is
    1/(4 pi s1) sum_n p . grad_r0 [ |r0|^n P_n(rhat . r0hat) ] / r^(n+1),
so on the outer surface V = 1/(4 pi s1) sum_n f_n p . grad_r0 [...].
"""
import numpy as np


def outer_gains(radii, sigmas, degrees):
    """f_n for n = 1..degrees; radii and sigmas from the innermost shell outwards."""
    radii = np.asarray(radii, float)
    sigmas = np.asarray(sigmas, float)
    shells = len(radii)
    gains = np.zeros(degrees + 1)
    for n in range(1, degrees + 1):
        # Unknowns: A_1, then A_j, B_j for shells 2..N.
        size = 2 * shells - 1
        m = np.zeros((size, size))
        rhs = np.zeros(size)
        row = 0
        for j in range(shells - 1):
            r = radii[j]
            inner_a = 0 if j == 0 else 2 * j - 1
            outer_a, outer_b = 2 * j + 1, 2 * j + 2
            # Potential continuous.
            m[row, inner_a] = r ** n
            m[row, outer_a] = -r ** n
            m[row, outer_b] = -r ** -(n + 1)
            if j == 0:
                rhs[row] = -r ** -(n + 1)
            else:
                m[row, inner_a + 1] = r ** -(n + 1)
            row += 1
            # Normal current continuous.
            m[row, inner_a] = sigmas[j] * n * r ** (n - 1)
            m[row, outer_a] = -sigmas[j + 1] * n * r ** (n - 1)
            m[row, outer_b] = sigmas[j + 1] * (n + 1) * r ** -(n + 2)
            if j == 0:
                rhs[row] = sigmas[0] * (n + 1) * r ** -(n + 2)
            else:
                m[row, inner_a + 1] = -sigmas[j] * (n + 1) * r ** -(n + 2)
            row += 1
        r = radii[-1]
        a, b = (0, None) if shells == 1 else (size - 2, size - 1)
        m[row, a] = n * r ** (n - 1)
        if b is None:
            rhs[row] = (n + 1) * r ** -(n + 2)
        else:
            m[row, b] = -(n + 1) * r ** -(n + 2)
        x = np.linalg.solve(m, rhs)
        if shells == 1:
            gains[n] = x[0] * r ** n + r ** -(n + 1)
        else:
            gains[n] = x[a] * r ** n + x[b] * r ** -(n + 1)
    return gains


def dipole_potential(points, r0, p, radii, sigmas, degrees=120):
    """Potential at points on the outer surface (rows of points) of dipole p at r0."""
    gains = outer_gains(radii, sigmas, degrees)
    points = np.asarray(points, float)
    r0 = np.asarray(r0, float)
    p = np.asarray(p, float)
    depth = np.linalg.norm(r0)
    r0hat = r0 / depth if depth > 0 else np.array([0.0, 0.0, 1.0])
    rhat = points / np.linalg.norm(points, axis=1)[:, None]
    c = np.clip(rhat @ r0hat, -1.0, 1.0)
    p_r0 = p @ r0hat
    p_r = rhat @ p
    total = np.zeros(len(points))
    P_prev, P = np.ones_like(c), c.copy()          # P_0, P_1
    dP_prev2, dP_prev = np.zeros_like(c), np.ones_like(c)  # P_0', P_1'
    for n in range(1, degrees + 1):
        if n == 1:
            Pn, dPn = P, dP_prev
        else:
            Pn = ((2 * n - 1) * c * P - (n - 1) * P_prev) / n
            dPn = dP_prev2 + (2 * n - 1) * P
            P_prev, P = P, Pn
            dP_prev2, dP_prev = dP_prev, dPn
        # p . grad_r0 [ |r0|^n P_n(c) ] = |r0|^(n-1) [ n P_n p.r0hat + P_n' (p.rhat - c p.r0hat) ]
        scale = depth ** (n - 1)
        total += gains[n] * scale * (n * Pn * p_r0 + dPn * (p_r - c * p_r0))
    return total / (4 * np.pi * sigmas[0])
