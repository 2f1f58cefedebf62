#!/usr/bin/python3
"""Writes mixed_mesh_pattern.txt: a mesh of hexahedra and tetrahedra with shuffled node
numbers, and the node-coupling pattern computed independently as the sparsity of the
incidence product B B^T (B: nodes x elements, scipy.sparse).

Format: "nodes N" / "elements E" / E lines "m n1 .. nm" (1-based) / "rows N" /
N lines "count c1 .. ck" (1-based columns of the row, ascending).
Run with Debian's python3: /usr/bin/python3 make_pattern_fixture.py
"""
import numpy as np
import scipy.sparse as sp

rng = np.random.default_rng(20261218)
nx, ny, nz = 4, 3, 3  # points per axis
index = lambda i, j, k: (k * ny + j) * nx + i
perm = rng.permutation(nx * ny * nz)  # shuffled node numbers
elements = []
for k in range(nz - 1):
    for j in range(ny - 1):
        for i in range(nx - 1):
            c = [index(i, j, k), index(i + 1, j, k), index(i + 1, j + 1, k), index(i, j + 1, k),
                 index(i, j, k + 1), index(i + 1, j, k + 1), index(i + 1, j + 1, k + 1), index(i, j + 1, k + 1)]
            if (i + j + k) % 2 == 0:
                elements.append(c)
            else:  # six tetrahedra around the diagonal c0-c6
                for a, b in [(1, 2), (2, 3), (3, 7), (7, 4), (4, 5), (5, 1)]:
                    elements.append([c[0], c[a], c[b], c[6]])
elements = [[int(perm[v]) for v in e] for e in elements]
n, e = nx * ny * nz, len(elements)
rows = [v for el in elements for v in el]
cols = [t for t, el in enumerate(elements) for _ in el]
B = sp.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, e))
P = (B @ B.T).tocsr()
P.sort_indices()
with open("mixed_mesh_pattern.txt", "w") as out:
    out.write(f"nodes {n}\nelements {e}\n")
    for el in elements:
        out.write(" ".join(str(x) for x in [len(el)] + [v + 1 for v in el]) + "\n")
    out.write(f"rows {n}\n")
    for r in range(n):
        c = P.indices[P.indptr[r]:P.indptr[r + 1]] + 1
        out.write(" ".join(str(x) for x in [len(c)] + list(c)) + "\n")
