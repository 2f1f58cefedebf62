#!/usr/bin/python3
"""Three concentric icospheres and the multi-shell series potentials at their outer vertices.

Surfaces: unit icospheres (subdivided icosahedra, vertices pushed onto the sphere, triangles
counterclockwise seen from outside) scaled to radii 1.0, 0.92 and 0.87; conductivities 1,
0.0125 and 1 from outside in. Dipoles lie on one axis at 0.425, 0.68, 0.765 and 0.8075 of
the outer radius, each radial and tangential. The potentials come from the series of
make_sphere_references.py (solved degree by degree) at every outer vertex, average-referenced.

Writes, for 42, 162 and 642 vertices per surface (run from this folder with /usr/bin/python3):
  icosphere_N.txt: N, then N vertex rows x y z, then the triangle count and rows i j k
  bem_series_N.txt: one row per dipole: x y z qx qy qz then the N vertex potentials
"""
import numpy as np

from make_sphere_references import coefficients, dipole_potential, four

RADII = [1.0, 0.92, 0.87]
SIGMAS = [1.0, 0.0125, 1.0]
ECCENTRICITIES = [0.425, 0.68, 0.765, 0.8075]


def icosphere(subdivisions):
    t = (1 + 5 ** 0.5) / 2
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
                (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    vertices = [np.array(v, float) / np.linalg.norm(v) for v in vertices]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
             (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
             (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middle = {}

        def midpoint(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                m = vertices[a] + vertices[b]
                vertices.append(m / np.linalg.norm(m))
                middle[key] = len(vertices) - 1
            return middle[key]

        refined = []
        for a, b, c in faces:
            ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
            refined += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = refined
    V = np.array(vertices)
    oriented = []
    for a, b, c in faces:
        n = np.cross(V[b] - V[a], V[c] - V[a])
        oriented.append((a, b, c) if n @ V[a] > 0 else (a, c, b))
    return V, oriented


def dipoles():
    axis = np.array([0.3, 0.2, 0.9])
    axis /= np.linalg.norm(axis)
    tangent = np.cross(axis, [0.0, 0.0, 1.0])
    tangent /= np.linalg.norm(tangent)
    return [(e * RADII[0] * axis, q) for e in ECCENTRICITIES for q in (axis, tangent)]


def series_potentials(position, moment, electrodes):
    r0 = np.linalg.norm(position)
    er = position / r0
    radial, tangential = coefficients(four(RADII), four(SIGMAS), r0)
    values = np.array([dipole_potential(radial, tangential, er, s / np.linalg.norm(s), moment) for s in electrodes])
    return values - values.mean()


def main():
    for subdivisions in (1, 2, 3):
        V, F = icosphere(subdivisions)
        N = len(V)
        with open("icosphere_%d.txt" % N, "w") as f:
            f.write("%d\n" % N)
            for v in V:
                f.write("%.17g %.17g %.17g\n" % tuple(v))
            f.write("%d\n" % len(F))
            for tri in F:
                f.write("%d %d %d\n" % tri)
        with open("bem_series_%d.txt" % N, "w") as f:
            f.write("# x y z qx qy qz, then the average-referenced potential at every outer vertex\n")
            for position, moment in dipoles():
                values = series_potentials(position, moment, V * RADII[0])
                f.write(" ".join("%.17g" % v for v in list(position) + list(moment)) + " ")
                f.write(" ".join("%.12g" % v for v in values) + "\n")


if __name__ == "__main__":
    main()
