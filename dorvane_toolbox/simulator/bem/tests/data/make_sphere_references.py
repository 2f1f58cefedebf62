#!/usr/bin/python3
"""Reference potentials of a current dipole in concentric isotropic spherical shells.

Written apart from the C++ series: for every degree n the boundary-value problem is solved
directly (numpy.linalg.solve) for the shell coefficients instead of using a closed-form
transfer product. Each shell i between radii R[i+1] and R[i] holds
    a_i (r / R[i])^n + b_i (R[i+1] / r)^(n+1)
and the innermost one the source term (r0 / r)^(n+1) plus a_K (r / R[K-1])^n. The potential
and the normal current are continuous at every interface; no current leaves the outer
sphere. Terms are summed until they fall below 1e-17 of the sum.

Writes (run from this folder with /usr/bin/python3):
  sphere_series.txt: R0..R3 s0..s3 r0 theta phi Vx Vy Vz  (potentials of unit dipoles
      along the dipole frame's x, y, z axes at the electrode (theta, phi) of that frame)
  sphere_gain.txt: an average-referenced gain matrix of a three-shell model (see header)
"""
import numpy as np
from scipy.special import eval_legendre, lpmv


def transfer(n, radii, sigmas, r0):
    """Surface potential at radii[0] per unit source term (r0/r)^(n+1) in the innermost shell."""
    K = len(radii)
    unknowns = 2 * K - 1  # a_0, b_0, ..., a_{K-2}, b_{K-2}, a_{K-1}
    A = np.zeros((unknowns, unknowns))
    rhs = np.zeros(unknowns)

    def basis(i, r):
        """Values and r-derivatives of the shell's basis functions at r, as {column: (f, df)}."""
        out = {}
        Ro = radii[i]
        out[2 * i] = ((r / Ro) ** n, n * (r / Ro) ** n / r)
        if i < K - 1:
            Ri = radii[i + 1]
            out[2 * i + 1] = ((Ri / r) ** (n + 1), -(n + 1) * (Ri / r) ** (n + 1) / r)
        return out

    row = 0
    # No current through the outer surface.
    for col, (f, df) in basis(0, radii[0]).items():
        A[row, col] = df
    if K == 1:
        rhs[row] = (n + 1) * (r0 / radii[0]) ** (n + 1) / radii[0]
    row += 1
    for i in range(K - 1):
        rho = radii[i + 1]
        for col, (f, df) in basis(i, rho).items():
            A[row, col] += f
            A[row + 1, col] += sigmas[i] * df
        for col, (f, df) in basis(i + 1, rho).items():
            A[row, col] -= f
            A[row + 1, col] -= sigmas[i + 1] * df
        if i + 1 == K - 1:  # the source lives in the innermost shell
            s = (r0 / rho) ** (n + 1)
            rhs[row] += s
            rhs[row + 1] += sigmas[i + 1] * (-(n + 1) * s / rho)
        row += 2
    x = np.linalg.solve(A, rhs)
    value = x[0]
    if K > 1:
        value += x[1] * (radii[1] / radii[0]) ** (n + 1)
    else:
        value += (r0 / radii[0]) ** (n + 1)
    return value


def coefficients(radii, sigmas, r0):
    """Per-degree factors of the radial (P_n) and tangential (-P_n^1) potentials."""
    # Shells of zero thickness carry no current: drop them.
    keep_r, keep_s = [radii[0]], [sigmas[0]]
    for R, s in zip(radii[1:], sigmas[1:]):
        if R < keep_r[-1]:
            keep_r.append(R)
            keep_s.append(s)
        else:
            keep_s[-1] = s
    sigma_in = keep_s[-1]
    radial, tangential = [], []
    total = 0.0
    for n in range(1, 20000):
        t = transfer(n, keep_r, keep_s, r0) / (4 * np.pi * sigma_in * r0 ** 2)
        radial.append(n * t)
        tangential.append(t)
        total += abs(n * t)
        if abs(n * t) < 1e-17 * total:
            break
    return np.array(radial), np.array(tangential)


def potentials(radial, tangential, cos_gamma):
    n = np.arange(1, len(radial) + 1)
    vz = np.sum(radial * eval_legendre(n, cos_gamma))
    vt = np.sum(tangential * -lpmv(1, n, cos_gamma))
    return vt, vz


def dipole_potential(radial, tangential, er, s, q):
    """Potential of moment q of a dipole along er at the electrode direction s (unit vectors)."""
    c = float(np.clip(er @ s, -1, 1))
    vt, vz = potentials(radial, tangential, c)
    t = s - c * er
    tn = np.linalg.norm(t)
    t = t / tn if tn > 0 else np.zeros(3)
    return (q @ er) * vz + (q @ t) * vt


def four(values):
    return list(values) + [values[-1]] * (4 - len(values))


def check_homogeneous():
    """The one-shell series against its generating-function closed form."""
    R, s, r0 = 0.09, 0.33, 0.05
    radial, tangential = coefficients([R], [s], r0)
    for x in (-0.9, 0.0, 0.4, 0.95):
        t = r0 / R
        D = np.sqrt(1 - 2 * x * t + t * t)
        vz = (2 * t * (x - t) / D ** 3 + 1 / D - 1) / (r0 * R) / (4 * np.pi * s)
        vt = np.sqrt(1 - x * x) * (2 * t / D ** 3 + ((t - x) / D + x) / (1 - x * x)) / (R * r0) / (4 * np.pi * s)
        got_t, got_z = potentials(radial, tangential, x)
        assert abs(got_z - vz) < 1e-12 * abs(vz) + 1e-12, (got_z, vz)
        assert abs(got_t - vt) < 1e-12 * abs(vt) + 1e-12, (got_t, vt)


def series_cases():
    rng = np.random.default_rng(20261218)
    models = [
        ([0.09], [0.33]),
        ([0.09, 0.085, 0.08, 0.075], [0.33, 0.33, 0.33, 0.33]),
        ([0.092, 0.086, 0.08], [0.33, 0.0042, 0.33]),
        ([0.09, 0.086, 0.081, 0.078], [0.33, 0.0125, 1.79, 0.33]),
        ([9.0, 8.5, 8.0, 7.8], [0.33, 0.0042, 1.0, 0.25]),
    ]
    rows = []
    for radii, sigmas in models:
        R4, S4 = four(radii), four(sigmas)
        for ecc in (0.1, 0.5, 0.8):
            r0 = ecc * R4[3]
            radial, tangential = coefficients(R4, S4, r0)
            for _ in range(3):
                theta = rng.uniform(0.05, np.pi - 0.05)
                phi = rng.uniform(-np.pi, np.pi)
                vt, vz = potentials(radial, tangential, np.cos(theta))
                rows.append(R4 + S4 + [r0, theta, phi, vt * np.cos(phi), vt * np.sin(phi), vz])
    return rows


def gain_case():
    """Three shells off the origin; electrodes off the sphere are projected onto it."""
    radii, sigmas = [0.092, 0.086, 0.08], [0.33, 0.0042, 0.33]
    centre = np.array([0.001, -0.002, 0.04])
    rng = np.random.default_rng(7)
    E, n = 12, 4
    directions = rng.normal(size=(E, 3))
    scale = rng.uniform(0.8, 1.2, size=E)  # stored off the sphere
    electrodes = centre + (directions / np.linalg.norm(directions, axis=1)[:, None]) * (radii[0] * scale)[:, None]
    dipoles = centre + rng.uniform(-0.04, 0.04, size=(n, 3))
    R4, S4 = four(radii), four(sigmas)
    gain = np.zeros((E, 3 * n))
    for j in range(n):
        p = dipoles[j] - centre
        r0 = np.linalg.norm(p)
        er = p / r0
        radial, tangential = coefficients(R4, S4, r0)
        for e in range(E):
            s = electrodes[e] - centre
            s = s / np.linalg.norm(s)
            for k in range(3):
                gain[e, k * n + j] = dipole_potential(radial, tangential, er, s, np.eye(3)[k])
    gain -= gain.mean(axis=0)
    return radii, sigmas, centre, electrodes, dipoles, gain


def main():
    check_homogeneous()
    with open("sphere_series.txt", "w") as f:
        f.write("# R0 R1 R2 R3 s0 s1 s2 s3 r0 theta phi Vx Vy Vz\n")
        for row in series_cases():
            f.write(" ".join("%.17g" % v for v in row) + "\n")
    radii, sigmas, centre, electrodes, dipoles, gain = gain_case()
    with open("sphere_gain.txt", "w") as f:
        f.write("# radii / conductivities / centre / E then E electrode rows / n then n dipole rows / "
                "E x 3n average-referenced gain (column k*n + j: axis k of dipole j)\n")
        f.write(" ".join("%.17g" % v for v in radii) + "\n")
        f.write(" ".join("%.17g" % v for v in sigmas) + "\n")
        f.write(" ".join("%.17g" % v for v in centre) + "\n")
        f.write("%d\n" % len(electrodes))
        for e in electrodes:
            f.write(" ".join("%.17g" % v for v in e) + "\n")
        f.write("%d\n" % len(dipoles))
        for d in dipoles:
            f.write(" ".join("%.17g" % v for v in d) + "\n")
        for row in gain:
            f.write(" ".join("%.17g" % v for v in row) + "\n")


if __name__ == "__main__":
    main()
