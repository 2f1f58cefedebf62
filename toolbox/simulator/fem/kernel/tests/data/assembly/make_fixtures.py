#!/usr/bin/python3
"""Reference matrices for the kernel's assembly and CG tests, built independently with
numpy/scipy: a box [0,2]x[0,1.5]x[0,1] cut into uneven cells, meshed by hexahedra (one
conductivity per element, 2x2x2 Gauss in physical coordinates) and by six tetrahedra per
cell (a conductivity tensor per element, gradients of the barycentric coordinates).

The kernel's one-point tetrahedron rule weighs with 0.1666666667 (its stored digits):
the tetrahedron reference applies the same weight so that both agree to rounding.

Files (1-based node numbers, coordinates in mm):
  nodes N / N lines x y z
  elements E type nper ncond / E lines: n1..nper c1..cncond
  entries M / M lines: i j K(i,j) V(i,j)   (lower triangle, j <= i)
  cg tol steps / steps of scipy's cg on the Jacobi-scaled stiffness with node 1 fixed
     at 0 and the load b(i) = sin(i) (kernel sign: A x + b = 0), from x = 0
Run: /usr/bin/python3 make_fixtures.py
"""
import itertools
import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spla

xs = np.array([0.0, 0.6, 1.3, 2.0])
ys = np.array([0.0, 0.7, 1.5])
zs = np.array([0.0, 0.45, 1.0])
nx, ny, nz = len(xs), len(ys), len(zs)
nodes = np.array([[x, y, z] for z in zs for y in ys for x in xs])
def node(i, j, k):
    return k * nx * ny + j * nx + i

def cells():
    for k, j, i in itertools.product(range(nz - 1), range(ny - 1), range(nx - 1)):
        yield i, j, k

def hex_nodes(i, j, k):
    # Corner order (-1,-1,-1), (1,-1,-1), (1,1,-1), (-1,1,-1), then the same at zeta = 1.
    return [node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k), node(i, j + 1, k),
            node(i, j, k + 1), node(i + 1, j, k + 1), node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1)]

def hex_matrices(ids, sigma):
    p = nodes[ids]
    lo, hi = p.min(axis=0), p.max(axis=0)
    g = np.array([-1, 1]) / np.sqrt(3.0)
    K = np.zeros((8, 8)); V = np.zeros((8, 8))
    half = (hi - lo) / 2
    for a, b, c in itertools.product(g, g, g):
        x = (lo + hi) / 2 + half * np.array([a, b, c])
        N = np.empty(8); dN = np.empty((8, 3))
        for n, q in enumerate(p):
            f = [1 - abs(x[d] - q[d]) / (hi[d] - lo[d]) for d in range(3)]
            df = [-np.sign(x[d] - q[d]) / (hi[d] - lo[d]) for d in range(3)]
            N[n] = f[0] * f[1] * f[2]
            dN[n] = [df[0] * f[1] * f[2], f[0] * df[1] * f[2], f[0] * f[1] * df[2]]
        w = np.prod(half)
        K += w * sigma * dN @ dN.T
        V += w * np.outer(N, N)
    return K, V

def tet_list():
    # Six tetrahedra per cell around the diagonal from corner 0 to corner 6.
    out = []
    for i, j, k in cells():
        h = hex_nodes(i, j, k)
        for a, b in [(1, 2), (2, 3), (3, 7), (7, 4), (4, 5), (5, 1)]:
            t = [h[0], h[a], h[b], h[6]]
            # Local node 4 is the reference origin: det[x1-x4, x2-x4, x3-x4] > 0.
            p = nodes[t]
            if np.linalg.det(np.array([p[0] - p[3], p[1] - p[3], p[2] - p[3]])) < 0:
                t[0], t[1] = t[1], t[0]
            out.append(t)
    return out

def tet_stiffness(ids, c):
    p = nodes[ids]
    M = np.ones((4, 4)); M[:, 1:] = p
    G = np.linalg.inv(M)[1:, :].T  # gradients of the barycentric coordinates
    vol = abs(np.linalg.det(M)) / 6
    S = np.array([[c[0], c[3], c[5]], [c[3], c[1], c[4]], [c[5], c[4], c[2]]])
    return vol * 6 * 0.1666666667 * G @ S @ G.T

def write(name, etype, elems, conds, Kel, Vel, cg_line):
    n = len(nodes)
    rows, cols, kv, vv = [], [], [], []
    for ids, K, V in zip(elems, Kel, Vel):
        for a, b in itertools.product(range(len(ids)), repeat=2):
            rows.append(ids[a]); cols.append(ids[b]); kv.append(K[a, b]); vv.append(V[a, b])
    K = sp.coo_matrix((kv, (rows, cols)), shape=(n, n)).tocsr()
    V = sp.coo_matrix((vv, (rows, cols)), shape=(n, n)).tocsr()
    pattern = sp.coo_matrix((np.ones(len(rows)), (rows, cols)), shape=(n, n)).tocsr()
    with open(name, "w") as f:
        f.write(f"nodes {n}\n")
        for p in nodes:
            f.write(f"{p[0]:.17g} {p[1]:.17g} {p[2]:.17g}\n")
        f.write(f"elements {len(elems)} {etype} {len(elems[0])} {len(conds[0])}\n")
        for ids, c in zip(elems, conds):
            f.write(" ".join(str(i + 1) for i in ids) + " " + " ".join(f"{v:.17g}" for v in c) + "\n")
        low = sp.tril(pattern).tocoo()
        order = np.lexsort((low.col, low.row))
        f.write(f"entries {len(order)}\n")
        for t in order:
            i, j = low.row[t], low.col[t]
            f.write(f"{i + 1} {j + 1} {K[i, j]:.17g} {V[i, j]:.17g}\n")
        f.write(cg_line(K) + "\n")

def cg_steps(K):
    n = K.shape[0]
    A = K.tolil()
    A[0, :] = 0; A[:, 0] = 0; A[0, 0] = 1
    A = A.tocsr()
    b = np.sin(np.arange(1, n + 1, dtype=float)); b[0] = 0.0
    s = 1 / np.sqrt(A.diagonal())
    As = sp.diags(s) @ A @ sp.diags(s)
    count = [0]
    def cb(_):
        count[0] += 1
    tol = 1e-10
    spla.cg(As, -s * b, x0=np.zeros(n), tol=tol, atol=0.0, callback=cb, maxiter=10 * n)
    return f"cg {tol:g} {count[0]}"

hexes = [hex_nodes(*c) for c in cells()]
hex_sigma = [[0.33 + 0.1 * e] for e in range(len(hexes))]
HK, HV = zip(*(hex_matrices(h, s[0]) for h, s in zip(hexes, hex_sigma)))
write("cube_hex.txt", 323, hexes, hex_sigma, HK, HV, cg_steps)

tets = tet_list()
rng = np.random.default_rng(7)
tet_sigma = []
for e in range(len(tets)):
    d = 0.2 + rng.random(3)
    o = 0.05 * (rng.random(3) - 0.5)
    tet_sigma.append([d[0], d[1], d[2], o[0], o[1], o[2]])
TK = [tet_stiffness(t, c) for t, c in zip(tets, tet_sigma)]
TV = [np.zeros((4, 4)) for _ in tets]  # not compared: the one-point rule does not integrate N_i N_j
write("cube_tet.txt", 303, tets, tet_sigma, TK, TV, cg_steps)
