"""The three-shell sphere model, sources and magnetometers of compare_bem_procedures_with_mne.py
and meg_bem_terms_with_mne.py, with their exact references (multi-shell series, Sarvas)."""
import os
import sys

import numpy as np
from scipy.special import eval_legendre, lpmv

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
from make_sphere_references import coefficients, four  # noqa: E402

RADII = [0.100, 0.092, 0.087]  # m, outermost first
SIGMAS = [0.33, 0.004125, 0.33]  # S/m
ECCENTRICITIES = [0.425 + 0.0425 * k for k in range(10)] + [0.8415]
PER_ECCENTRICITY = 30
SENSOR_RADIUS = 0.110
TILT = np.radians(40.0)
SUMMARY_LIMIT = 0.8075 + 1e-9


def fibonacci(count, z_top=1.0, z_bottom=-1.0, turn=0.0):
    golden = np.pi * (3.0 - np.sqrt(5.0))
    k = np.arange(count)
    z = z_top - (z_top - z_bottom) * (k + 0.5) / count
    r = np.sqrt(1.0 - z * z)
    return np.stack([r * np.cos(golden * k + turn), r * np.sin(golden * k + turn), z], axis=1)


def unit_tangent(er, angle):
    a = np.array([0.0, 0.0, 1.0]) if abs(er[2]) < 0.9 else np.array([1.0, 0.0, 0.0])
    t1 = np.cross(er, a)
    t1 /= np.linalg.norm(t1)
    t2 = np.cross(er, t1)
    return np.cos(angle) * t1 + np.sin(angle) * t2


def sources():
    """Positions (m), radial and tangential unit moments, eccentricities."""
    positions, radial, tangential, ecc = [], [], [], []
    for i, e in enumerate(ECCENTRICITIES):
        for k, er in enumerate(fibonacci(PER_ECCENTRICITY, turn=0.7 * i)):
            positions.append(e * RADII[0] * er)
            radial.append(er)
            tangential.append(unit_tangent(er, 1.3 * k + 0.4 * i))
            ecc.append(e)
    return np.array(positions), np.array(radial), np.array(tangential), np.array(ecc)


def magnetometers():
    """Positions (m) and unit normals of the point magnetometers."""
    directions = fibonacci(128, 1.0, -0.2)
    normals = []
    for k, d in enumerate(directions):
        t = unit_tangent(d, 2.4 * k)
        normals.append(np.cos(TILT) * d + np.sin(TILT) * t)
    return SENSOR_RADIUS * directions, np.array(normals)


def series_eeg(position, moment, electrodes):
    """Average-referenced multi-shell potential (V) of the dipole at the electrode directions."""
    r0 = np.linalg.norm(position)
    er = position / r0
    radial, tangential = coefficients(four(RADII), four(SIGMAS), r0)
    s = electrodes / np.linalg.norm(electrodes, axis=1)[:, None]
    c = np.clip(s @ er, -1.0, 1.0)
    n = np.arange(1, len(radial) + 1)[:, None]
    vz = radial @ eval_legendre(n, c[None, :])
    vt = tangential @ -lpmv(1, n, c[None, :])
    t = s - c[:, None] * er
    tn = np.linalg.norm(t, axis=1)
    t = np.where(tn[:, None] > 0, t / np.where(tn > 0, tn, 1.0)[:, None], 0.0)
    v = (moment @ er) * vz + (t @ moment) * vt
    return v - v.mean()


def _shell_potentials(n, radii, sigmas, r0):
    """Degree n: the potential at every interface radius (outermost first) per unit source
    term (r0/r)^(n+1) in the innermost shell, from the shell coefficients a_i (r/R_i)^n +
    b_i (R_{i+1}/r)^(n+1) with continuous potential and normal current and no current
    through the outer surface."""
    K = len(radii)
    A = np.zeros((2 * K - 1, 2 * K - 1))
    rhs = np.zeros(2 * K - 1)

    def basis(i, r):
        out = {2 * i: ((r / radii[i]) ** n, n * (r / radii[i]) ** n / r)}
        if i < K - 1:
            out[2 * i + 1] = ((radii[i + 1] / r) ** (n + 1), -(n + 1) * (radii[i + 1] / r) ** (n + 1) / r)
        return out

    for col, (_, df) in basis(0, radii[0]).items():
        A[0, col] = df
    for i in range(K - 1):
        rho, row = radii[i + 1], 1 + 2 * i
        for side, sign in ((i, 1.0), (i + 1, -1.0)):
            for col, (f, df) in basis(side, rho).items():
                A[row, col] += sign * f
                A[row + 1, col] += sign * sigmas[side] * df
        if i + 1 == K - 1:
            s = (r0 / rho) ** (n + 1)
            rhs[row] += s
            rhs[row + 1] -= sigmas[i + 1] * (n + 1) * s / rho
    x = np.linalg.solve(A, rhs)
    return np.array([x[2 * i] + x[2 * i + 1] * (radii[i + 1] / radii[i]) ** (n + 1) for i in range(K - 1)] +
                    [x[2 * K - 2] + (r0 / radii[K - 1]) ** (n + 1)])


def series_at_nodes(position, moments, node_sets):
    """The exact potential (V, no reference) of each moment (A m) at the nodes of every
    surface (outermost first, on the spheres RADII), concatenated in that order."""
    r0 = np.linalg.norm(position)
    er = position / r0
    factors, total = [], 0.0
    for n in range(1, 20000):
        t = _shell_potentials(n, RADII, SIGMAS, r0) / (4.0 * np.pi * SIGMAS[-1] * r0 ** 2)
        factors.append(t)
        total += abs(n * t[-1])
        if abs(n * t).max() < 1e-17 * total:
            break
    out = [[] for _ in moments]
    for k, nodes in enumerate(node_sets):
        s = nodes / np.linalg.norm(nodes, axis=1)[:, None]
        c = np.clip(s @ er, -1.0, 1.0)
        # Legendre P_n(c) and the derivative P_n'(c) by their recurrences.
        p_prev, p, d_prev, d = np.ones_like(c), c.copy(), np.zeros_like(c), np.ones_like(c)
        vz, vt = np.zeros_like(c), np.zeros_like(c)
        for n, t in enumerate(factors, start=1):
            vz += n * t[k] * p
            vt += t[k] * d
            p_prev, p, d_prev, d = p, ((2 * n + 1) * c * p - n * p_prev) / (n + 1), d, d_prev + (2 * n + 1) * p
        vt *= np.sqrt(np.maximum(1.0 - c * c, 0.0))
        t = s - c[:, None] * er
        tn = np.linalg.norm(t, axis=1)
        t = np.where(tn[:, None] > 0, t / np.where(tn > 0, tn, 1.0)[:, None], 0.0)
        for j, q in enumerate(moments):
            out[j].append((q @ er) * vz + (t @ q) * vt)
    return [np.concatenate(o) for o in out]


def sarvas(points, normals, r0, q):
    """B . n (T) of the dipole q (A m) at r0 for every point: the exact field outside spheres."""
    a = points - r0
    an = np.linalg.norm(a, axis=1)
    rn = np.linalg.norm(points, axis=1)
    adr = np.sum(a * points, axis=1)
    F = an * (rn * an + rn * rn - points @ r0)
    gradF = ((an * an / rn + adr / an + 2 * an + 2 * rn)[:, None] * points -
             (an + 2 * rn + adr / an)[:, None] * r0[None, :])
    u = np.cross(q, r0)
    B = 1e-7 / (F * F)[:, None] * (F[:, None] * u[None, :] - (points @ u)[:, None] * gradF)
    return np.sum(B * normals, axis=1)


def rdm_mag(a, b):
    return np.linalg.norm(a / np.linalg.norm(a) - b / np.linalg.norm(b)), np.linalg.norm(a) / np.linalg.norm(b)
