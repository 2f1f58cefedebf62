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
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5, "bem_program", "tests", "scripts"))
from icosphere import icosphere as unit_icosphere  # noqa: E402
from make_sphere_references import coefficients, dipole_potential, four  # noqa: E402

RADII = [1.0, 0.92, 0.87]
SIGMAS = [1.0, 0.0125, 1.0]
ECCENTRICITIES = [0.425, 0.68, 0.765, 0.8075]


def icosphere(subdivisions):
    V, inward = unit_icosphere(10 * 4 ** subdivisions + 2)
    return V, [(a, c, b) for a, b, c in inward]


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
