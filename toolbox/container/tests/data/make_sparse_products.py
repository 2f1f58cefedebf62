#!/usr/bin/python3
# Writes sparse_products.txt: a random sparse matrix S (given as its insertion list, in a
# shuffled order with repeated positions whose last value wins), a dense matrix A, and
# S^T, S S^T and A S^T computed densely by numpy, all with 17 significant digits.
import numpy as np

rng = np.random.default_rng(20261217)
rows, cols, arows = 9, 14, 4
S = np.zeros((rows, cols))
inserts = []
for r in range(rows):
    for c in range(cols):
        if rng.random() < 0.3:
            v = rng.normal()
            if rng.random() < 0.3:  # an earlier value at the same position, overwritten
                inserts.append((r, c, rng.normal()))
            inserts.append((r, c, v))
            S[r, c] = v
# Shuffle while keeping the relative order of entries at one position.
order = rng.permutation(len(inserts))
keyed = sorted(range(len(inserts)), key=lambda i: (order[i], i))
groups = {}
for i in range(len(inserts)):
    groups.setdefault(inserts[i][:2], []).append(i)
shuffled = []
slots = {}
for i in keyed:
    key = inserts[i][:2]
    k = slots.get(key, 0)
    shuffled.append(inserts[groups[key][k]])
    slots[key] = k + 1
A = rng.normal(size=(arows, cols))


def dump(f, name, M):
    f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
    for row in M:
        f.write(" ".join(f"{x:.17g}" for x in row) + "\n")


with open("sparse_products.txt", "w") as f:
    f.write(f"inserts {len(shuffled)} {rows} {cols}\n")
    for r, c, v in shuffled:
        f.write(f"{r} {c} {v:.17g}\n")
    dump(f, "A", A)
    dump(f, "ST", S.T)
    dump(f, "SST", S @ S.T)
    dump(f, "AST", A @ S.T)
