#!/usr/bin/python3
"""A source search problem for the annealing tests with its least-squares answer from numpy.

12 evaluation rows, 10 influence nodes with 2 components each, unequal row weights w, and
data made by nodes 3 and 7 (moments (2, 0.5) and (-1, 3)) plus a little noise. numpy fits
every pair of nodes by weighted least squares (min sum_r w_r (p_r - d_r)^2); the pair of
nodes 3 and 7 fits best, far ahead of the next one.

File annealing_problem.txt:
  sizes <rows> <nodes> <components>
  influence <rows * nodes * components values, row fastest, then node, then component>
  weights <rows values>
  data <rows values>
  best <node> <node>
  moments <4 values: node 3 components 1, 2; node 7 components 1, 2>
  misfit <weighted misfit of the best pair>
Run: /usr/bin/python3 make_annealing_reference.py
"""
import itertools
import os

import numpy as np

ROWS, NODES, Q = 12, 10, 2


def fit(L, d, w, pair):
    A = np.hstack([L[:, node, :] for node in pair])
    sw = np.sqrt(w)
    x = np.linalg.lstsq(sw[:, None] * A, sw * d, rcond=None)[0]
    return x, float(np.sum(w * (A @ x - d) ** 2))


def main():
    rng = np.random.default_rng(17)
    L = rng.standard_normal((ROWS, NODES, Q))
    w = rng.uniform(0.5, 2.0, ROWS)
    d = L[:, 2, :] @ [2.0, 0.5] + L[:, 6, :] @ [-1.0, 3.0] + 0.05 * rng.standard_normal(ROWS)
    fits = sorted((fit(L, d, w, pair)[1], pair) for pair in itertools.combinations(range(NODES), 2))
    assert fits[0][1] == (2, 6) and fits[1][0] > 100 * fits[0][0], fits[:2]
    x, misfit = fit(L, d, w, (2, 6))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "annealing_problem.txt"), "w") as out:
        values = lambda v: " ".join(f"{e:.17g}" for e in v)
        out.write(f"sizes {ROWS} {NODES} {Q}\n")
        out.write("influence " + values(L.transpose(2, 1, 0).ravel()) + "\n")  # row index fastest
        out.write("weights " + values(w) + "\n")
        out.write("data " + values(d) + "\n")
        out.write("best 3 7\n")
        out.write("moments " + values(x) + "\n")
        out.write(f"misfit {misfit:.17g}\n")


if __name__ == "__main__":
    main()
