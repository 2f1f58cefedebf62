#!/usr/bin/python3
"""The MEG BEM field term by term, ours against mne's, on the files of one grade that
compare_bem_procedures_with_mne.py --keep wrote.

    /usr/bin/python3 meg_bem_terms_with_mne.py KEPT/gradeN

The volume-current field is B_vol = mu0/4pi * F V: F the coil coefficients of the node
potentials (conductivity jumps included), V the node potentials of a dipole. Ours: F_o is the
exact integral of the linear potential over every flat triangle (recomputed here from its
formula and checked against the stored product F_o T_o of dorvane -i BEMmagsystemmatrix),
V_o = T_o g with T_o the stored EEG system matrix (head.mab) and g the primary term
(1/2pi) q.R/|R|^3. mne: F_m from its coil coefficients (the triangle area shared out to the
vertices, the kernel taken at the vertex), V_m = S (source_mult / 4pi) v0 with S its
solution matrix. Every pairing (F_o V_o is ours, F_m V_m is mne's) plus the same primary
field is compared with the Sarvas field (tangential moments): which factor makes the
difference. The radial moment's field (zero on spheres) relative to the tangential one is
given as well ("leak").

A second table takes the BEM out of the comparison: V_x are the exact potentials at the
nodes (the multi-shell series), so F_o V_x and F_m V_x show how well each set of coil
coefficients integrates the true potential's field; F_s is the same linear potential
integrated by quadrature over the spheres themselves instead of the flat triangles (what the
flat geometry costs); "F_m + F_o brain" uses mne's coefficients with ours on the innermost
surface only (our potentials), to show which surface carries the difference. F_o is checked
against the same quadrature over the flat triangles as well.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sphere_bem_model import (ECCENTRICITIES, RADII, SIGMAS, magnetometers, rdm_mag, sarvas, series_at_nodes,  # noqa: E402
                              sources)


def exact_coefficients(rr_all, tris_all, jumps, points, normals):
    """F_o: rows per point (one point per magnetometer), columns per node."""
    F = np.zeros((len(points), len(rr_all)))
    for tris, jump in zip(tris_all, jumps):
        va, vb, vc = rr_all[tris[:, 0]], rr_all[tris[:, 1]], rr_all[tris[:, 2]]
        n = np.cross(vb - va, vc - va)
        twice = np.linalg.norm(n, axis=1)
        unit = n / twice[:, None]
        for p, nu in zip(range(len(points)), normals):
            r = points[p]
            y = [va - r, vb - r, vc - r]
            lengths = [np.linalg.norm(v, axis=1) for v in y]
            h = np.sum(y[0] * unit, axis=1)
            num = np.sum(y[0] * np.cross(y[1], y[2]), axis=1)
            den = (lengths[0] * lengths[1] * lengths[2] + np.sum(y[0] * y[1], axis=1) * lengths[2] +
                   np.sum(y[0] * y[2], axis=1) * lengths[1] + np.sum(y[1] * y[2], axis=1) * lengths[0])
            omega = 2.0 * np.arctan2(num, den)
            S = -h * omega
            for j in range(3):
                k = (j + 1) % 3
                d = y[k] - y[j]
                dl = np.linalg.norm(d, axis=1)
                gamma = np.log((lengths[k] * dl + np.sum(y[k] * d, axis=1)) /
                               (lengths[j] * dl + np.sum(y[j] * d, axis=1))) / dl
                pj, pk = y[j] - h[:, None] * unit, y[k] - h[:, None] * unit
                S += np.sum(unit * np.cross(pj, pk), axis=1) * gamma
            scale = jump * S / twice
            edges = [vb - vc, vc - va, va - vb]  # vertex a, b, c
            for j in range(3):
                np.add.at(F[p], tris[:, j], scale * (edges[j] @ nu))
    return F


def _reference_rule(levels=2):
    """Barycentric points and weights (sum 1) of the reference triangle: the 7-point rule of
    degree 5 on each of its 4**levels congruent parts."""
    a1, b1, a2, b2 = 0.059715871789770, 0.470142064105115, 0.797426985353087, 0.101286507323456
    bary = np.array([[1 / 3, 1 / 3, 1 / 3], [a1, b1, b1], [b1, a1, b1], [b1, b1, a1], [a2, b2, b2], [b2, a2, b2],
                     [b2, b2, a2]])
    weights = np.array([0.225] + [0.132394152788506] * 3 + [0.125939180544827] * 3)
    parts = [np.eye(3)]
    for _ in range(levels):
        parts = [q for t in parts for q in (
            np.array([t[0], (t[0] + t[1]) / 2, (t[2] + t[0]) / 2]), np.array([(t[0] + t[1]) / 2, t[1], (t[1] + t[2]) / 2]),
            np.array([(t[2] + t[0]) / 2, (t[1] + t[2]) / 2, t[2]]),
            np.array([(t[0] + t[1]) / 2, (t[1] + t[2]) / 2, (t[2] + t[0]) / 2]))]
    return np.concatenate([bary @ t for t in parts]), np.tile(weights / len(parts), len(parts))


def quadrature_coefficients(rr_all, tris_all, jumps, points, normals, radii=None):
    """The coil coefficients by quadrature of the field of the linear potential, -jump
    nu . (n x (r - r')) / |r - r'|^3 per unit area: over the flat triangles (radii None) or
    over the spheres of the given radii, the flat triangle's points projected radially."""
    L, w = _reference_rule()
    F = np.zeros((len(points), len(rr_all)))
    for s, (tris, jump) in enumerate(zip(tris_all, jumps)):
        v = [rr_all[tris[:, k]] for k in range(3)]
        n = np.cross(v[1] - v[0], v[2] - v[0])
        twice = np.linalg.norm(n, axis=1)
        unit = n / twice[:, None]
        X = sum(L[None, :, k, None] * v[k][:, None, :] for k in range(3))  # triangles x points x 3
        dA = 0.5 * twice[:, None] * w[None, :]
        if radii is None:
            Y, nrm = X, np.broadcast_to(unit[:, None, :], X.shape)
        else:
            length = np.linalg.norm(X, axis=2)
            nrm = X / length[..., None]
            Y = radii[s] * nrm
            dA = dA * radii[s] ** 2 * np.sum(unit[:, None, :] * nrm, axis=2) / length ** 2
        Y, nrm, dA = Y.reshape(-1, 3), nrm.reshape(-1, 3), dA.reshape(-1)
        nodes = np.repeat(tris, len(w), axis=0)
        shares = np.tile(L, (len(tris), 1))
        for p in range(len(points)):
            d = points[p] - Y
            k = -jump * dA * np.sum(np.cross(nrm, d) * normals[p], axis=1) / np.linalg.norm(d, axis=1) ** 3
            for j in range(3):
                F[p] += np.bincount(nodes[:, j], weights=k * shares[:, j], minlength=len(rr_all))
    return F


def main():
    import mne
    from mne.bem import _surfaces_to_bem
    from mne.forward._compute_forward import _lin_field_coeff
    from mne.io.constants import FIFF
    from mne.surface import _get_ico_surface
    mne.set_log_level("ERROR")
    folder = sys.argv[1]
    with open(os.path.join(folder, "scalp.txt")) as f:
        vertices = int(f.readline().split()[1])
    grade = {162: 2, 642: 3, 2562: 4, 10242: 5}[vertices]
    ico = _get_ico_surface(grade)
    rr, tris = ico["rr"], ico["tris"]
    N = 3 * len(rr)
    T = np.fromfile(os.path.join(folder, "head.mab"), dtype=np.float32).reshape(N, N).astype(float)
    points, normals = magnetometers()
    R = np.fromfile(os.path.join(folder, "mag.bin"), dtype=np.float64).reshape(len(points), N)

    rr_all = np.concatenate([rr * r for r in RADII])
    tris_all = [tris + k * len(rr) for k in range(3)]
    sigma = np.r_[0.0, SIGMAS]
    jumps = sigma[1:] - sigma[:-1]
    F_o = exact_coefficients(rr_all, tris_all, jumps, points, normals)
    print("%d vertices per surface: |F_o T_o - stored| / |stored| = %.2e" %
          (len(rr), np.linalg.norm(F_o @ T - R) / np.linalg.norm(R)))
    F_q = quadrature_coefficients(rr_all, tris_all, jumps, points, normals)
    F_s = quadrature_coefficients(rr_all, tris_all, jumps, points, normals, RADII)
    print("F_o against quadrature over the flat triangles, |F_o - F_q| / |F_q| per surface (outermost first): " +
          " ".join("%.1e" % (np.linalg.norm((F_o - F_q)[:, k * len(rr):(k + 1) * len(rr)]) /
                             np.linalg.norm(F_q[:, k * len(rr):(k + 1) * len(rr)])) for k in range(3)))

    ids = [FIFF.FIFFV_BEM_SURF_ID_HEAD, FIFF.FIFFV_BEM_SURF_ID_SKULL, FIFF.FIFFV_BEM_SURF_ID_BRAIN]
    model = _surfaces_to_bem([dict(rr=rr * r * 1000.0, tris=tris.copy()) for r in RADII], ids, SIGMAS, rescale=True)
    solution = mne.make_bem_solution(model)
    S = solution["solution"]
    source_mult = np.repeat(solution["source_mult"], len(rr))
    bins = np.arange(len(points))
    F_m = np.concatenate([_lin_field_coeff(surf, mult, points, normals, np.ones(len(points)), bins, 1)
                          for surf, mult in zip(solution["surfs"], solution["field_mult"])], axis=1)
    print("max |node positions mne - ours| = %.2e m" % np.abs(np.concatenate([s["rr"] for s in solution["surfs"]]) -
                                                         rr_all).max())

    positions, radial, tangential, ecc = sources()
    brain = slice(2 * len(rr), 3 * len(rr))
    F_mo = F_m.copy()
    F_mo[:, brain] = F_o[:, brain]
    combos = {"F_o V_o (ours)": (F_o, "o"), "F_o V_m": (F_o, "m"), "F_m V_o": (F_m, "o"), "F_m V_m (mne)": (F_m, "m")}
    exact_combos = {"F_o V_x": (F_o, "x"), "F_s V_x": (F_s, "x"), "F_m V_x": (F_m, "x"),
                    "F_m + F_o brain, V_o": (F_mo, "o")}
    everything = dict(combos, **exact_combos)
    results = {k: [] for k in everything}
    potential_gap = []
    nodes = [rr * r for r in RADII]

    def fields(r0, q, exact_potentials):
        d = rr_all - r0
        v0 = (d @ q) / np.linalg.norm(d, axis=1) ** 3
        V = {"o": T @ (v0 / (2.0 * np.pi)), "m": S @ (source_mult * v0 / (4.0 * np.pi)), "x": exact_potentials}
        a = points - r0
        B0 = 1e-7 * np.sum(np.cross(q, a) * normals, axis=1) / np.linalg.norm(a, axis=1) ** 3
        return V, {name: B0 + 1e-7 * F @ V[v] for name, (F, v) in everything.items()}

    for r0, q, qr in zip(positions, tangential, radial):
        exact_t, exact_r = series_at_nodes(r0, [q, qr], nodes)
        V, B = fields(r0, q, exact_t)
        potential_gap.append(np.linalg.norm(V["o"] - V["m"]) / np.linalg.norm(V["m"]))
        _, Br = fields(r0, qr, exact_r)
        exact = sarvas(points, normals, r0, q)
        for name in everything:
            results[name].append(rdm_mag(B[name], exact) + (np.linalg.norm(Br[name]) / np.linalg.norm(B[name]),))
    print("largest |V_o - V_m| / |V_m| over the dipoles: %.3e" % max(potential_gap))
    for table in (combos, exact_combos):
        print("\n%-8s" % "ecc" + "".join("%27s" % k for k in table))
        for e in ECCENTRICITIES + ["<=0.8075"]:
            mask = ecc <= 0.8075 + 1e-9 if isinstance(e, str) else ecc == e
            line = "%-8s" % (e if isinstance(e, str) else "%.4f" % e)
            for name in table:
                a = np.array(results[name])[mask]
                line += "   %7.4f /%7.4f /%7.4f" % (a[:, 0].max(), np.abs(a[:, 1] - 1).max(), a[:, 2].max())
            print(line)
    print("(entries: largest RDM / largest |MAG - 1| of the tangential moments / largest leak of the radial ones)")

if __name__ == "__main__":
    main()
