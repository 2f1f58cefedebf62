#!/usr/bin/env python3
"""Writes the example's electrode file: 64 electrodes spread evenly (a Fibonacci spiral)
over the upper part of the outer sphere (radius 92 mm, centre at the origin), in the Ezu
electrode format, positions in mm; and noise.bin, 1024 normally distributed numbers (a
fixed seed) as 32-bit little-endian floats, the random numbers of the simulation's noise.
The parameter and dipole files are written by hand."""
import math
import random
import struct

RADIUS_MM = 92.0
N = 64
rows = []
golden = math.pi * (3.0 - math.sqrt(5.0))
for k in range(N):
    z = 1.0 - 1.2 * (k + 0.5) / N  # from the vertex down to 20 % below the equator
    r = math.sqrt(1.0 - z * z)
    phi = golden * k
    rows.append((RADIUS_MM * r * math.cos(phi), RADIUS_MM * r * math.sin(phi), RADIUS_MM * z))

with open("electrodes64.elc", "w") as f:
    f.write("NumberPositions=\t%d\n" % N)
    f.write("UnitPosition\tmm\n")
    f.write("Positions\n")
    for x, y, z in rows:
        f.write("%.4f\t%.4f\t%.4f\n" % (x, y, z))
    f.write("Labels\n")
    f.write("\t".join("E%02d" % (k + 1) for k in range(N)) + "\n")

noise = random.Random(20260251)
with open("noise.bin", "wb") as f:
    f.write(b"".join(struct.pack("<f", noise.gauss(0.0, 1.0)) for _ in range(1024)))
