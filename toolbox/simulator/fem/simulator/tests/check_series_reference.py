#!/usr/bin/python3
"""Checks the reference of fem_accuracy_table apart from the C++ series.

Reads the file written by `fem_accuracy_table ... --dump FILE` (mesh electrodes, dipoles,
FEM and C++ series potentials) and recomputes the potentials of a current dipole in the
four concentric shells of the dump with a series of its own: for every degree n the radial part is
carried inwards from the insulated outer surface by 2x2 propagators of (u, sigma du/dr),
layer by layer, and matched at the innermost surface to the source term plus a regular
part. It prints, per dipole, how far the C++ series (electrodes on r = 92 mm) lies from this
series, and RDM/MAG of the FEM against this series both on r = 92 mm and at the mesh nodes
themselves (the series evaluated at each node's own radius), so that the electrode
placement is compared like with like.

    /usr/bin/python3 check_series_reference.py FILE
"""
import sys

import numpy as np



def radial_parts(n, radii, sigmas):
    """Outer-shell coefficient A (u = A (r^n + n/(n+1) R^(2n+1) r^-(n+1)), radii in units of
    the outer radius) per unit source term r^-(n+1) in the innermost shell."""
    # Basis of a shell: r^n and r^-(n+1); state (u, sigma u') at r for coefficients (a, b).
    def state(r, s):
        return np.array([[r ** n, r ** -(n + 1)], [s * n * r ** (n - 1), -s * (n + 1) * r ** -(n + 2)]])

    coeff = np.array([1.0, n / (n + 1.0)])  # outer shell, no current through r = 1
    for k in range(len(radii) - 1):
        inner = radii[k + 1]
        coeff = np.linalg.solve(state(inner, sigmas[k + 1]), state(inner, sigmas[k]) @ coeff)
    # Innermost shell: coeff = (C, 1 * s_n) scaled by A; solve A and C from
    # A * coeff = (C, 1) where coeff is what a unit outer A gives.
    return 1.0 / coeff[1]


def potential(radii_m, sigmas, dipole, moment, points):
    """Potentials (V) of the dipole (m, A m) at the points (m, inside or on the outer shell)."""
    R0 = radii_m[0]
    radii = radii_m / R0
    r0v = np.asarray(dipole) / R0
    r0 = np.linalg.norm(r0v)
    e0 = r0v / r0
    q = np.asarray(moment)
    out = []
    for p in points:
        p = np.asarray(p) / R0
        r = np.linalg.norm(p)
        ee = p / r
        x = float(np.clip(e0 @ ee, -1.0, 1.0))
        qr, qe = q @ e0, q @ ee
        P_prev, P = 1.0, x          # P_0, P_1
        dP_prev, dP = 0.0, 1.0      # P_0', P_1'
        total = 0.0
        for n in range(1, 2000):
            A = radial_parts(n, radii, sigmas)
            u = A * (r ** n + n / (n + 1.0) * r ** -(n + 1))
            term = u * r0 ** (n - 1) * (n * P * qr + dP * (qe - x * qr))
            total += term
            if n > 5 and abs(term) < 1e-15 * abs(total):
                break
            P_next = ((2 * n + 1) * x * P - n * P_prev) / (n + 1)
            dP_next = dP_prev + (2 * n + 1) * P
            P_prev, P, dP_prev, dP = P, P_next, dP, dP_next
        out.append(total / (4 * np.pi * sigmas[-1] * R0 ** 2))
    v = np.array(out)
    return v - v.mean()


def rdm(a, b):
    return np.linalg.norm(a / np.linalg.norm(a) - b / np.linalg.norm(b))


def mag(a, b):
    return np.linalg.norm(a) / np.linalg.norm(b)


def homogeneous_check():
    """One shell against the closed form of the homogeneous sphere (radial dipole)."""
    R, s, r0 = 0.092, 0.33, 0.05
    for x in (-0.8, 0.1, 0.9):
        t = r0 / R
        D = np.sqrt(1 - 2 * x * t + t * t)
        closed = (2 * t * (x - t) / D ** 3 + 1 / D - 1) / (r0 * R) / (4 * np.pi * s)
        pts = [[np.sqrt(1 - x * x) * R, 0, x * R], [0, 0, -R]]  # second point: a reference
        v = potential(np.array([R, R, R, R]), [s] * 4, [0, 0, r0], [0, 0, 1], pts)
        ref = closed - (2 * t * (-1 - t) / (1 + t) ** 3 + 1 / (1 + t) - 1) / (r0 * R) / (4 * np.pi * s)
        assert abs((v[0] - v[1]) - ref) < 1e-9 * abs(ref), (v, ref)


def main():
    homogeneous_check()
    radii, sigmas, electrodes, cases = None, None, [], []
    for line in open(sys.argv[1]):
        word, *values = line.split()
        values = [float(v) for v in values]
        if word == "radii":
            radii = np.array(values)
        elif word == "shells":
            sigmas = values
        elif word == "electrode":
            electrodes.append(values)
        elif word == "dipole":
            cases.append((values[:3], values[3:], [], []))
        elif word == "potential":
            cases[-1][2].append(values[0])
            cases[-1][3].append(values[1])
    electrodes = np.array(electrodes)
    radius = np.linalg.norm(electrodes, axis=1)
    on_sphere = electrodes * (radii[0] / radius)[:, None]
    print("electrode nodes: radius %.2f .. %.2f mm" % (1000 * radius.min(), 1000 * radius.max()))
    print("%-34s %12s %8s %8s %8s %8s" % ("dipole (mm) / moment", "C++ vs py", "RDM92", "MAG92", "RDMnode",
                                           "MAGnode"))
    for position, moment, fem, cpp in cases:
        fem, cpp = np.array(fem), np.array(cpp)
        ref = potential(radii, sigmas, position, moment, on_sphere)
        at_nodes = potential(radii, sigmas, position, moment, electrodes)
        print("%-34s %12.2e %8.4f %8.4f %8.4f %8.4f" % (
            " ".join("%.1f" % (1000 * c) for c in position) + " / " + " ".join("%.2f" % c for c in moment),
            np.abs(cpp - ref).max() / np.abs(ref).max(), rdm(fem, ref), mag(fem, ref), rdm(fem, at_nodes),
            mag(fem, at_nodes)))


if __name__ == "__main__":
    main()
