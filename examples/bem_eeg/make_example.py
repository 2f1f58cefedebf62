#!/usr/bin/python3
"""Writes the small three-shell BEM example: an Ezu head model (head.txt) naming three
concentric icosphere boundaries of 162 vertices each (scalp 92 mm, skull 86 mm, brain
80 mm, centre at the origin, triangles counterclockwise seen from outside, positions in
mm), 64 electrodes on the upper part of the scalp (a Fibonacci spiral, Ezu electrode
format, mm) and 48 axial gradiometers (two coils 50 mm apart, windings +1 and -1, one
integration point each) 110 mm from the centre, tilted from the radial direction so that
the volume currents reach them, in the Ezu gradiometer format naming its magnetic BEM
matrix mag.bin. Each coil is a point of area 1 m^2: its flux is B.n, and with one winding
its Weber-to-Tesla factor is 1, so a channel reads the field difference of its two coils in
T (an area of 100 mm^2 made the data 1e-4 of that). The parameter file bem.par and the dipole file one_dipole.dip are written
by hand. Run from this folder with /usr/bin/python3 (it needs numpy)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bem_program", "tests",
                                "scripts"))
from icosphere import icosphere  # noqa: E402

VERTICES = 162
SHELLS = [("scalp.txt", 92.0), ("skull.txt", 86.0), ("brain.txt", 80.0)]
ELECTRODES = 64

vertices, inward = icosphere(VERTICES)
triangles = [(a, c, b) for a, b, c in inward]

with open("head.txt", "w") as f:
    f.write("NumberBoundaries=\t3\n")
    for k, (name, _) in enumerate(SHELLS):
        f.write("Boundary%d\t%s\n" % (k + 1, name))

for name, radius in SHELLS:
    with open(name, "w") as f:
        f.write("NumberPositions=\t%d\n" % len(vertices))
        f.write("Positions\n")
        for v in vertices:
            f.write("%.6f\t%.6f\t%.6f\n" % tuple(radius * x for x in v))
        f.write("NumberPolygons=\t%d\n" % len(triangles))
        f.write("Polygons\n")
        for t in triangles:
            f.write("%d\t%d\t%d\n" % t)

golden = math.pi * (3.0 - math.sqrt(5.0))
with open("electrodes64.elc", "w") as f:
    f.write("NumberPositions=\t%d\n" % ELECTRODES)
    f.write("UnitPosition\tmm\n")
    f.write("Positions\n")
    for k in range(ELECTRODES):
        z = 1.0 - 1.2 * (k + 0.5) / ELECTRODES
        r = math.sqrt(1.0 - z * z)
        f.write("%.4f\t%.4f\t%.4f\n" % (92.0 * r * math.cos(golden * k), 92.0 * r * math.sin(golden * k), 92.0 * z))
    f.write("Labels\n")
    f.write("\t".join("E%02d" % (k + 1) for k in range(ELECTRODES)) + "\n")

CHANNELS = 48
with open("meg48.grad", "w") as f:
    f.write("# Point coils of area 1 sqm: each channel reads B.n at its lower coil minus B.n at\n"
            "# its upper coil, in T.\n")
    f.write("UnitPosition\tmm\nUnitArea\tsqm\n")
    f.write("NumberPositions=\t%d\nPositions\n" % CHANNELS)
    directions = []
    for k in range(CHANNELS):
        z = 1.0 - 1.1 * (k + 0.5) / CHANNELS
        r = math.sqrt(1.0 - z * z)
        d = (r * math.cos(golden * k), r * math.sin(golden * k), z)
        f.write("%.4f\t%.4f\t%.4f\n" % tuple(110.0 * x for x in d))
        tilt = 0.5 * math.sin(3.0 * k)
        t = (d[0] + tilt * d[1], d[1] - tilt * d[0], d[2] + 0.3 * tilt)
        n = math.sqrt(sum(x * x for x in t))
        directions.append(tuple(x / n for x in t))
    f.write("Directions\n")
    for d in directions:
        f.write("%.6f\t%.6f\t%.6f\n" % d)
    f.write("NumberCoils=\t2\nNumberIntPoints=\t1\nIntPoints\n0 0\nWeights\n1\n1\n")
    f.write("PositionCoils\n0 50\nWindings\n1 -1\nAreaCoils\n1 1\n")
    f.write("MagMatrix\tmag.bin\nNumberVertices=\t%d\n" % (len(SHELLS) * len(vertices)))
