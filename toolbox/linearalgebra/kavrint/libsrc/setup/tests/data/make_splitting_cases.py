#!/usr/bin/python3
"""Writes splitting_cases.txt: small level matrices on which the greedy coarse/fine
selection meets many ties of its measure, with the exact splitting that an independent
selection (coded here from the description of the algorithm) makes of them.

The selection, per level matrix:
  strength graph: j != i is a neighbour of i when |a_ij| >= EPS_MAT d_i; i depends
    strongly on j (s1) when a_ij <= ALPHA Min(i) (mode 1, Min(i) the smallest
    off-diagonal of row i), |a_ij| >= ALPHA sqrt(d_i d_j) (mode 3), never (mode 2);
    s2 of k = the neighbours u of k (in neighbour order) whose s1 holds k.
  greedy pass: start at the first undecided node; make it coarse (numbers in order of
    choice); its undecided strong dependents (mode 2: neighbours that see it as a
    neighbour) become fine; the next coarse node is the undecided node r of the two-ring
    (neighbours c of p, then their neighbours r, both in neighbour order) of largest
    measure fine(r) + |s2(r)| (mode 2: + number of neighbours), fine(r) counting the fine
    nodes among s2(r); ties keep the first met, a measure >= MAX_NEIGHBOUR is taken at
    once, a measure of 0 is never taken; with no candidate the first undecided node.
  row capacities: 1 for coarse and Dirichlet nodes, else the coarse neighbours.
  second pass (mode 1, BETA != 0): every fine node i in turn is undecided; of its fine
    neighbours k, in order, one with BETA a_ik / Min(i) >= (sum of a_kl over its coarse
    neighbours l, the tentative one included) / Min(k) becomes the tentative coarse
    node, a second such one becomes coarse at once and ends the scan, then the tentative
    one is made coarse; undecided nodes are fine at the end.

Run with /usr/bin/python3 (Debian's numpy). Format, one record per case:
  case NAME
  mode M alpha A beta B maxneighbour K nodes N
  dirichlet D d_1 ... d_D
  N lines "row I COUNT j v j v ..." (columns ascending, the diagonal included)
  types t_1 ... t_N          (0 undecided, 1 fine, 2 coarse, 5 Dirichlet)
  coarse c_1 ... c_N         (coarse number, 0 for the others)
  rsw r_1 ... r_N
  last L                     (the last coarse node chosen after the first)
  end
"""
import math

import numpy as np

EPS_MAT = 1e-12
BIG = 1e36


class Level:
    """A level matrix as rows of (column, value), 1-based, columns ascending."""

    def __init__(self, rows):
        self.n = len(rows)
        self.rows = [None] + [sorted(r.items()) for r in rows]

    def value(self, i, j):
        for c, v in self.rows[i]:
            if c == j:
                return v
        return 0.0

    def diag(self, i):
        return self.value(i, i)

    def row_min(self, i):
        m = BIG
        for c, v in self.rows[i]:
            if c != i and v < m:
                m = v
        return m


def select(level, mode, alpha, beta, max_neighbour, dirichlet):
    n = level.n
    ntype = [0] * (n + 1)
    nact = [1] * (n + 1)
    for d in dirichlet:
        ntype[d], nact[d] = 5, -1
    nh = [[] for _ in range(n + 1)]
    s1 = [[] for _ in range(n + 1)]
    s2 = [[] for _ in range(n + 1)]
    for i in range(1, n + 1):
        if ntype[i] == 5:
            continue
        d, mn = level.diag(i), level.row_min(i)
        for j, v in level.rows[i]:
            if j == i or abs(v) < EPS_MAT * d:
                continue
            nh[i].append(j)
            if mode == 1 and v <= alpha * mn:
                s1[i].append(j)
            elif mode == 3 and abs(v) >= alpha * math.sqrt(d * level.diag(j)):
                s1[i].append(j)
    if mode in (1, 3):
        for k in range(1, n + 1):
            s2[k] = [u for u in nh[k] if k in s1[u]]

    cnn = [0] * (n + 1)
    count = [0]

    def make_coarse(p):
        ntype[p] = 2
        count[0] += 1
        cnn[p] = count[0]

    def first_undecided():
        for i in range(1, n + 1):
            if ntype[i] == 0 and nact[i] in (1, 2):
                return i
        return 0

    def measure(r):
        fine = sum(1 for u in s2[r] if ntype[u] == 1)
        return fine + (len(s2[r]) if mode in (1, 3) else len(nh[r]))

    def next_coarse(p):
        best, top = 0, 0
        for c in nh[p]:
            if nact[c] not in (1, 2, 3, -1):
                continue
            for r in nh[c]:
                if ntype[r] != 0 or nact[r] not in (1, 2):
                    continue
                lam = measure(r)
                if lam > top:
                    if lam >= max_neighbour:
                        return r
                    best, top = r, lam
        return best

    start = first_undecided()
    if start == 0:
        return ntype, cnn, None, 0
    p, last = start, 0
    while True:
        make_coarse(p)
        if p != start:
            last = p
        if mode in (1, 3):
            for u in s2[p]:
                if ntype[u] == 0 and (nact[u] == 1 or nact[u] > 2):
                    ntype[u] = 1
        elif mode == 2:
            for u in nh[p]:
                if ntype[u] == 0 and (nact[u] == 1 or nact[u] > 2) and p in nh[u]:
                    ntype[u] = 1
        q = next_coarse(p) or first_undecided()
        if q == 0:
            break
        p = q
    rsw = [0] + [1 if ntype[j] in (2, 5) else sum(1 for u in nh[j] if ntype[u] == 2) for j in range(1, n + 1)]

    if mode == 1 and beta != 0:
        for i in range(1, n + 1):
            if ntype[i] != 1:
                continue
            ntype[i] = 0
            fine = [k for k in nh[i] if ntype[k] == 1]
            coarse = [l for l in nh[i] if ntype[l] == 2]
            tentative = 0
            for k in fine:
                s = 0.0
                for l in coarse:
                    s += level.value(k, l)
                if beta * level.value(i, k) / level.row_min(i) < s / level.row_min(k):
                    continue
                if tentative == 0:
                    coarse.append(k)
                    tentative = k
                else:
                    make_coarse(k)
                    break
            if tentative:
                make_coarse(tentative)
        for i in range(1, n + 1):
            if ntype[i] == 0:
                ntype[i] = 1
    return ntype, cnn, rsw, last


def grid_matrix(shape, stencil):
    """Rows of the stencil {offset: value} (centre offset holds the diagonal) on a grid of
    the given shape, x fastest; couplings leaving the grid are dropped."""
    dims = len(shape)
    strides = [int(np.prod(shape[:a])) for a in range(dims)]
    rows = []
    for idx in np.ndindex(*reversed(shape)):
        point = tuple(reversed(idx))
        row = {}
        for offset, v in stencil.items():
            q = [point[a] + offset[a] for a in range(dims)]
            if all(0 <= q[a] < shape[a] for a in range(dims)):
                row[1 + sum(q[a] * strides[a] for a in range(dims))] = v
        rows.append(row)
    return rows


def five_point(nx, ny, wx=1.0, wy=1.0):
    return grid_matrix((nx, ny), {(0, 0): 2 * wx + 2 * wy, (1, 0): -wx, (-1, 0): -wx, (0, 1): -wy, (0, -1): -wy})


def nine_point(nx, ny):
    st = {(dx, dy): -1.0 for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    st[(0, 0)] = 8.0
    return grid_matrix((nx, ny), st)


def seven_point(nx, ny, nz):
    st = {(0, 0, 0): 6.0}
    for a in range(3):
        for s in (-1, 1):
            o = [0, 0, 0]
            o[a] = s
            st[tuple(o)] = -1.0
    return grid_matrix((nx, ny, nz), st)


def hexahedra(cells):
    """The trilinear-hexahedron Laplacian of a cube of cells^3 unit cells, times 12, with
    the structural zeros of the element matrices stored (as the element assembly does)."""
    corners = [(x, y, z) for z in (0, 1) for y in (0, 1) for x in (0, 1)]
    g = [0.5 - 0.5 / math.sqrt(3), 0.5 + 0.5 / math.sqrt(3)]
    k = np.zeros((8, 8))
    for px in g:
        for py in g:
            for pz in g:
                grads = []
                for cx, cy, cz in corners:
                    fx = (px if cx else 1 - px, py if cy else 1 - py, pz if cz else 1 - pz)
                    sg = (1 if cx else -1, 1 if cy else -1, 1 if cz else -1)
                    grads.append([sg[0] * fx[1] * fx[2], sg[1] * fx[0] * fx[2], sg[2] * fx[0] * fx[1]])
                grads = np.array(grads)
                k += 0.125 * grads @ grads.T
    k = np.rint(12 * k)  # exact: 4 on the diagonal, 0, -1 and -1 off it
    p = cells + 1
    rows = [dict() for _ in range(p ** 3)]
    for z in range(cells):
        for y in range(cells):
            for x in range(cells):
                nodes = [1 + (x + cx) + p * ((y + cy) + p * (z + cz)) for cx, cy, cz in corners]
                for a in range(8):
                    for b in range(8):
                        rows[nodes[a] - 1][nodes[b]] = rows[nodes[a] - 1].get(nodes[b], 0.0) + k[a, b]
    return rows


def random_graph(n, seed, positive_share):
    """A symmetric diagonally dominant matrix on a random sparse graph with values in
    eighths, a share of its couplings positive."""
    rng = np.random.default_rng(seed)
    rows = [dict() for _ in range(n)]
    for i in range(n):
        for j in rng.choice(n, size=3, replace=False):
            if j == i or (j + 1) in rows[i]:
                continue
            v = -float(rng.integers(1, 9)) / 8
            if rng.random() < positive_share:
                v = -v
            rows[i][j + 1] = v
            rows[j][i + 1] = v
    for i in range(n):
        rows[i][i + 1] = sum(abs(v) for v in rows[i].values()) + 0.5
    return rows


def interleaved(a, b, isolated):
    """Two graphs in one matrix, their nodes numbered alternately (a's first), then
    `isolated` nodes without neighbours: the selection has to pick anew whenever one part is
    used up."""
    rows, number = [], {}
    order = [("a", k) for k in range(len(a))]
    for k in range(len(b)):
        order.insert(2 * k + 1, ("b", k))
    for place, key in enumerate(order):
        number[key] = place + 1
    for part, k in order:
        source = a if part == "a" else b
        rows.append({number[(part, j - 1)]: v for j, v in source[k].items()})
    for _ in range(isolated):
        rows.append({len(rows) + 1: 1.0})
    return rows


CASES = [
    # name, rows, mode, alpha, beta, MAX_NEIGHBOUR, Dirichlet nodes
    ("five_point_7x6", five_point(7, 6), 1, 0.25, 0.0, 100, []),
    ("nine_point_6x6", nine_point(6, 6), 1, 0.25, 0.0, 100, []),
    ("seven_point_4x4x3", seven_point(4, 4, 3), 1, 0.25, 0.0, 100, []),
    ("hexahedra_4_cubed", hexahedra(4), 1, 0.25, 0.0, 100, []),
    ("anisotropic_6x5", five_point(6, 5, 1.0, 0.125), 1, 0.25, 0.0, 100, []),
    ("five_point_dirichlet", five_point(6, 6), 1, 0.25, 0.0, 100, [1, 20]),
    ("nine_point_mode_3", nine_point(5, 6), 3, 0.08, 0.0, 100, []),
    ("five_point_mode_2", five_point(5, 5), 2, 0.25, 0.0, 100, []),
    ("nine_point_early_pick", nine_point(6, 5), 1, 0.25, 0.0, 8, []),
    # Measures of 9 reach the limit and later candidates pass it: the first one met is taken.
    ("nine_point_early_pick_at_the_limit", nine_point(6, 5), 1, 0.25, 0.0, 9, []),
    ("hexahedra_second_pass", hexahedra(3), 1, 0.25, 0.35, 100, []),
    ("nine_point_second_pass_ties", nine_point(6, 6), 1, 0.25, 1.0, 100, []),
    ("mixed_signs", random_graph(40, 3, 0.3), 1, 0.25, 0.0, 100, []),
    ("mixed_signs_second_pass", random_graph(40, 3, 0.3), 1, 0.25, 0.35, 100, []),
    ("mixed_signs_mode_3", random_graph(40, 5, 0.3), 3, 0.08, 0.0, 100, []),
    ("interleaved_parts", interleaved(five_point(5, 4), nine_point(4, 4), 3), 1, 0.25, 0.0, 100, []),
]


def main():
    with open("splitting_cases.txt", "w") as out:
        for name, rows, mode, alpha, beta, max_neighbour, dirichlet in CASES:
            level = Level(rows)
            ntype, cnn, rsw, last = select(level, mode, alpha, beta, max_neighbour, dirichlet)
            out.write(f"case {name}\n")
            out.write(f"mode {mode} alpha {alpha!r} beta {beta!r} maxneighbour {max_neighbour} nodes {level.n}\n")
            out.write("dirichlet " + " ".join(str(v) for v in [len(dirichlet)] + dirichlet) + "\n")
            for i in range(1, level.n + 1):
                entries = " ".join(f"{j} {float(v)!r}" for j, v in level.rows[i])
                out.write(f"row {i} {len(level.rows[i])} {entries}\n")
            out.write("types " + " ".join(str(t) for t in ntype[1:]) + "\n")
            out.write("coarse " + " ".join(str(c) for c in cnn[1:]) + "\n")
            out.write("rsw " + " ".join(str(r) for r in rsw[1:]) + "\n")
            out.write(f"last {last}\nend\n")


if __name__ == "__main__":
    main()
