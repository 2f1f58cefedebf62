"""Icospheres for the BEM program's tests: 12, 42, 162, 642, 2562 ... vertices on the
unit sphere, triangles counterclockwise as seen from inside, written as text surface
files (vertex count, "x y z" lines, triangle count, 1-based "a b c" lines).

    /usr/bin/python3 icosphere.py VERTICES RADIUS FILE
"""
import sys

import numpy as np


def icosphere(vertices):
    p = (1.0 + np.sqrt(5.0)) / 2.0
    v = [np.array(x, float) for x in
         [(-1, p, 0), (1, p, 0), (-1, -p, 0), (1, -p, 0), (0, -1, p), (0, 1, p),
          (0, -1, -p), (0, 1, -p), (p, 0, -1), (p, 0, 1), (-p, 0, -1), (-p, 0, 1)]]
    v = [x / np.linalg.norm(x) for x in v]
    # Counterclockwise seen from outside; reversed at the end.
    t = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
         (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
         (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    while len(v) < vertices:
        mid = {}

        def midpoint(a, b):
            key = (min(a, b), max(a, b))
            if key not in mid:
                c = v[a] + v[b]
                v.append(c / np.linalg.norm(c))
                mid[key] = len(v) - 1
            return mid[key]

        nxt = []
        for f in t:
            a, b, c = midpoint(f[0], f[1]), midpoint(f[1], f[2]), midpoint(f[2], f[0])
            nxt += [(f[0], a, c), (f[1], b, a), (f[2], c, b), (a, b, c)]
        t = nxt
    return np.array(v), np.array([(f[0], f[2], f[1]) for f in t], int)


def write_surface(path, vertices, triangles):
    with open(path, "w") as f:
        f.write("%d\n" % len(vertices))
        for x in vertices:
            f.write("%.7f %.7f %.7f\n" % tuple(x))
        f.write("%d\n" % len(triangles))
        for a, b, c in triangles + 1:
            f.write("%d %d %d\n" % (a, b, c))


if __name__ == "__main__":
    count, radius, path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    v, t = icosphere(count)
    write_surface(path, radius * v, t)
