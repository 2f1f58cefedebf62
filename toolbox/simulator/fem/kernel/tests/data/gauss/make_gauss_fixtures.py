#!/usr/bin/python3
"""Reference points and weights for the kernel's integration rules, from SciPy.

Writes gauss_reference.txt in this folder, one rule point per line:
  legendre <n> <i> <point on [-1, 1]> <weight>            n = 1..9
  jacobi   <p> <i> <point on [0, 1]> <weight for (1 - x)>   p = 1..5
With --tables it prints the constants as the kernel holds them instead (Gauss-Legendre
to 15 significant digits; the collapsed rule's constants to ten decimals, the Jacobi
weight divided by 1 - x).
Run with Debian's interpreter: /usr/bin/python3 make_gauss_fixtures.py
"""
import os
import sys

from scipy.special import roots_jacobi, roots_legendre


def legendre(n):
    x, w = roots_legendre(n)
    return list(zip(x, w))


def jacobi01(p):
    # Weight (1 - x) on [0, 1]: alpha = 1, beta = 0 on [-1, 1], mapped by x -> (1 + x) / 2.
    x, w = roots_jacobi(p, 1.0, 0.0)
    return [((1 + xi) / 2, wi / 4) for xi, wi in zip(x, w)]


def write_reference(path):
    with open(path, "w") as out:
        for n in range(1, 10):
            for i, (x, w) in enumerate(legendre(n), 1):
                out.write("legendre %d %d %.17e %.17e\n" % (n, i, x, w))
        for p in range(1, 6):
            for i, (x, w) in enumerate(jacobi01(p), 1):
                out.write("jacobi %d %d %.17e %.17e\n" % (p, i, x, w))


def print_tables():
    for n in range(1, 10):
        pts = legendre(n)
        print("{{%s}, {%s}}," % (", ".join("%.15g" % x for x, _ in pts),
                                 ", ".join("%.15g" % w for _, w in pts)))
    for p in range(1, 6):
        jac = jacobi01(p)
        leg = [((1 + x) / 2, w / 2) for x, w in legendre(p)]
        print("{{%s}, {%s}, {%s}, {%s}}," % (
            ", ".join("%.10f" % x for x, _ in jac),
            ", ".join("%.10f" % (w / (1 - x)) for x, w in jac),
            ", ".join("%.10f" % y for y, _ in leg),
            ", ".join("%.10f" % w for _, w in leg)))


if __name__ == "__main__":
    if "--tables" in sys.argv:
        print_tables()
    else:
        write_reference(os.path.join(os.path.dirname(os.path.abspath(__file__)), "gauss_reference.txt"))
