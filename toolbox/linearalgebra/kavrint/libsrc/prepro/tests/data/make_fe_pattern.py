#!/usr/bin/python3
"""Writes fe_mesh.txt: a small jittered tetrahedral mesh with the P1 stiffness matrix of
every element, and the pattern and values of the assembled matrix as scipy builds them.

Run with /usr/bin/python3 (Debian's numpy and scipy). Format, all numbers in text:
  nodes elements
  per element: four node numbers (from 1), then the 16 values of its matrix, row-major
  nnz, then the CSR row pointers (nodes + 1 values), column indices and values (0-based)
"""
import numpy as np
import scipy.sparse as sp

rng = np.random.default_rng(7)
n = 4  # nodes per edge of the grid
coords = np.array([(x, y, z) for z in range(n) for y in range(n) for x in range(n)], dtype=float)
coords += rng.uniform(-0.3, 0.3, coords.shape)


def node(x, y, z):
    return x + n * (y + n * z)


# Six tetrahedra per cube around the main diagonal.
paths = [(1, 2, 4), (1, 4, 2), (2, 1, 4), (2, 4, 1), (4, 1, 2), (4, 2, 1)]
elements = []
for z in range(n - 1):
    for y in range(n - 1):
        for x in range(n - 1):
            for path in paths:
                corner = 0
                tet = [node(x, y, z)]
                for step in path:
                    corner |= step
                    tet.append(node(x + (corner & 1), y + ((corner >> 1) & 1), z + ((corner >> 2) & 1)))
                elements.append(tet)


def stiffness(points):
    grad_ref = np.array([[-1, -1, -1], [1, 0, 0], [0, 1, 0], [0, 0, 1]], dtype=float)
    jac = (points[1:] - points[0]).T
    grads = grad_ref @ np.linalg.inv(jac)
    volume = abs(np.linalg.det(jac)) / 6
    return 0.33 * volume * grads @ grads.T


rows, cols, vals = [], [], []
mats = []
for tet in elements:
    k = stiffness(coords[tet])
    mats.append(k)
    for a in range(4):
        for b in range(4):
            rows.append(tet[a])
            cols.append(tet[b])
            vals.append(k[a, b])
matrix = sp.coo_matrix((vals, (rows, cols)), shape=(len(coords), len(coords))).tocsr()
matrix.sum_duplicates()
matrix.sort_indices()

with open("fe_mesh.txt", "w") as out:
    out.write(f"{len(coords)} {len(elements)}\n")
    for tet, k in zip(elements, mats):
        out.write(" ".join(str(v + 1) for v in tet) + "\n")
        out.write(" ".join(repr(float(v)) for v in k.ravel()) + "\n")
    out.write(f"{matrix.nnz}\n")
    out.write(" ".join(str(v) for v in matrix.indptr) + "\n")
    out.write(" ".join(str(v) for v in matrix.indices) + "\n")
    out.write(" ".join(repr(float(v)) for v in matrix.data) + "\n")
