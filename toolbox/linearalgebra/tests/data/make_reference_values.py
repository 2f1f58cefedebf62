#!/usr/bin/python3
"""Independent reference values for the statistics and geometry tests, from scipy and
numpy. Run from this folder: /usr/bin/python3 make_reference_values.py
Writes betainc.txt (a b x I_x(a,b)), gammaln.txt (x ln_gamma(x)),
welch.txt (mean1 var1 n1 mean2 var2 n2 t p) and sphere.txt (x y z r theta phi cross...)."""
import numpy as np
from scipy import special, stats

def fmt(v):
    return repr(float(v))

with open("betainc.txt", "w") as out:
    cases = [(2, 3, 0.5), (1, 1, 0.3), (0.5, 0.5, 0.5), (2, 3, 0.0005), (0.1, 1, 0.0005),
             (0.5, 0.5, 0.0001), (5, 2, 0.9995), (0.5, 9, 0.9999), (9, 0.5, 0.99999),
             (4.5, 0.5, 0.9992), (3, 7, 0.2), (7, 3, 0.8), (30, 40, 0.45), (0.2, 0.3, 0.7),
             (2, 3, 0.0), (2, 3, 1.0), (50, 50, 0.5), (100, 2, 0.985)]
    for a, b, x in cases:
        out.write(" ".join(fmt(v) for v in (a, b, x, special.betainc(a, b, x))) + "\n")

with open("gammaln.txt", "w") as out:
    for x in [0.5, 1.0, 2.0, 3.7, 10.0, 0.01, 25.5, 171.3, 1000.0]:
        out.write(f"{fmt(x)} {fmt(special.gammaln(x))}\n")

with open("welch.txt", "w") as out:
    cases = [(1, 1, 10, 0, 1, 10), (3.5, 2.0, 12, 3.5, 5.0, 9), (10.2, 4.0, 30, 9.1, 1.5, 25),
             (0.0, 1.0, 5, 4.0, 2.0, 7), (2.0, 0.5, 100, 2.001, 0.6, 80),
             (-1.5, 3.0, 4, 2.5, 0.2, 40)]
    for m1, v1, n1, m2, v2, n2 in cases:
        r = stats.ttest_ind_from_stats(m1, np.sqrt(v1), n1, m2, np.sqrt(v2), n2, equal_var=False)
        out.write(" ".join(fmt(v) for v in (m1, v1, n1, m2, v2, n2, r.statistic, r.pvalue)) + "\n")

rng = np.random.default_rng(20261217)
with open("sphere.txt", "w") as out:
    for _ in range(12):
        p = rng.uniform(-5, 5, 3)
        q = rng.uniform(-5, 5, 3)
        r = np.linalg.norm(p)
        c = np.cross(p, q)
        out.write(" ".join(fmt(v) for v in (*p, r, np.arccos(p[2] / r), np.arctan2(p[1], p[0]), *q, *c)) + "\n")
