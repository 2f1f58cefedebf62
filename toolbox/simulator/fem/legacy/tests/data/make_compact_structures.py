#!/usr/bin/python3
"""Writes compact_structures.txt: for each mesh the element list and the expected
symmetric layout (lower-triangle columns, diagonal last, pointers at the diagonals) and
unsymmetric layout (diagonal first, then the other columns ascending, row starts),
derived from scipy's sparse pattern of the node adjacency."""
import numpy as np
import scipy.sparse as sp

meshes = {
    "two_triangles": (4, [[1, 2, 3], [2, 3, 4]]),
    "repeated_element": (4, [[1, 2, 3], [2, 3, 4], [3, 2, 1]]),
    "mixed": (7, [[1, 5, 2, 7], [3, 4, 6], [5, 6, 7, 2], [1, 3]]),
}

def layouts(n, elements):
    rows, cols = [], []
    for e in elements:
        for a in e:
            for b in e:
                rows.append(a - 1)
                cols.append(b - 1)
    pattern = sp.csr_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n))
    pattern.sum_duplicates()
    pattern.sort_indices()
    lower = sp.tril(pattern).tocsr()
    lower.sort_indices()
    sym_cols = (lower.indices + 1).tolist()
    sym_ptr = lower.indptr[1:].tolist()  # position (1-based) of each row's last entry, the diagonal
    unsym_cols, unsym_ptr = [], []
    for i in range(n):
        row = pattern.indices[pattern.indptr[i]:pattern.indptr[i + 1]] + 1
        unsym_ptr.append(len(unsym_cols) + 1)
        unsym_cols += [i + 1] + [c for c in row.tolist() if c != i + 1]
    unsym_ptr.append(len(unsym_cols) + 1)
    return sym_cols, sym_ptr, unsym_cols, unsym_ptr

with open("compact_structures.txt", "w") as out:
    for name, (n, elements) in meshes.items():
        sc, sp_, uc, up = layouts(n, elements)
        out.write("mesh %s %d %d\n" % (name, n, len(elements)))
        for e in elements:
            out.write("element %s\n" % " ".join(map(str, e)))
        for label, values in (("sympointers", sp_), ("symcolumns", sc), ("unsympointers", up), ("unsymcolumns", uc)):
            out.write("%s %s\n" % (label, " ".join(map(str, values))))
