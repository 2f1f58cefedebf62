#!/usr/bin/python3
# Writes loreta_reference.txt: the LORETA weighting block inv(Ω Bᵀ B Ω) computed by numpy,
# B the Laplacian of the grid and Ω the diagonal of the nodes' lead-field norms, for
#   - a closed triangulated surface (an icosahedron refined once, nodes moved off the
#     sphere so that the weights differ), mean-value weights tan(α/2) + tan(β/2) over the
#     edge length, rows normalised, -1.1 on the diagonal; EEG norms, 3 components per node;
#   - a regular 4 x 3 x 3 lattice of spacing 7, 1/(neighbour count) off the diagonal and
#     -1.1 on it; one component per node, EEG norms and MEG norms (their square roots).
# Lead fields are random, component-major (column c N + i for component c of node i).
# Run with /usr/bin/python3 in this folder.
import itertools
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 4, "bem_program", "tests", "scripts"))
from icosphere import icosphere  # noqa: E402

rng = np.random.default_rng(20261218)


def surface_laplacian(pos, faces):
    n = len(pos)
    nb = [set() for _ in range(n)]
    for face in faces:
        for a in face:
            for b in face:
                if a != b:
                    nb[a].add(b)
    B = np.zeros((n, n))
    for i in range(n):
        w = {}
        for j in sorted(nb[i]):
            common = sorted(nb[i] & nb[j])[:2]
            v = pos[j] - pos[i]
            s = 0.0
            for o in common:
                u = pos[o] - pos[i]
                angle = np.arccos(u @ v / (np.linalg.norm(u) * np.linalg.norm(v)))
                s += np.tan(angle / 2)
            w[j] = s / np.linalg.norm(v)
        total = sum(w.values())
        for j, value in w.items():
            B[i, j] = value / total
        B[i, i] = -1.1
    return B


def lattice_laplacian(pos, spacing):
    n = len(pos)
    B = np.zeros((n, n))
    for i in range(n):
        d = np.linalg.norm(pos - pos[i], axis=1)
        nb = [j for j in range(n) if j != i and abs(d[j] - spacing) < 1e-9]
        for j in nb:
            B[i, j] = 1.0 / len(nb)
        B[i, i] = -1.1 if nb else -0.1
    return B


def block(B, L, k, exponent):
    n = B.shape[0]
    norms = np.array([np.sum(L[:, [c * n + i for c in range(k)]] ** 2) ** exponent for i in range(n)])
    Omega = np.diag(norms)
    return np.linalg.inv(Omega @ B.T @ B @ Omega)


pos, inward = icosphere(42)
faces = inward[:, [0, 2, 1]]
pos = pos * (0.08 + 0.004 * rng.uniform(-1, 1, size=(len(pos), 1)))
L_surface = rng.normal(size=(16, 3 * len(pos)))
W_surface = block(surface_laplacian(pos, faces), L_surface, 3, 0.5)

lattice = np.array([(7.0 * x, 7.0 * y, 7.0 * z) for x, y, z in itertools.product(range(4), range(3), range(3))])
L_lattice = rng.normal(size=(12, len(lattice)))
B_lattice = lattice_laplacian(lattice, 7.0)
W_lattice_eeg = block(B_lattice, L_lattice, 1, 0.5)
W_lattice_meg = block(B_lattice, L_lattice, 1, 0.25)

with open("loreta_reference.txt", "w") as f:
    for name, M in (("surface_positions", pos.T), ("surface_triangles", faces + 1.0), ("surface_L", L_surface),
                    ("surface_W", W_surface), ("lattice_positions", lattice.T), ("lattice_L", L_lattice),
                    ("lattice_B", B_lattice), ("lattice_W_eeg", W_lattice_eeg), ("lattice_W_meg", W_lattice_meg)):
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{v:.17g}" for v in row) + "\n")
print("nodes", len(pos), "triangles", len(faces), "cond", np.linalg.cond(W_surface))
