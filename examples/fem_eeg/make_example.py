#!/usr/bin/python3
"""Writes the small FEM example: a four-shell sphere (radii 92/86/80/78 mm for scalp, skull,
CSF and brain, centre at the origin) as a voxel mesh of 8 mm hexahedra in a Vista file
(head.v: node graph with positions in mm, element graph with the eight corners of each
hexahedron and its material label 1..4 in the "matprops" image; an element belongs to the
shell that holds its centre), a volume source space of 12 mm hexahedra inside 66 mm
(sources.v, the same two graphs without labels), a cortex surface source space (cortex.v,
an icosphere of 162 vertices and 60 mm, triangles) and 64 electrodes on the upper part of the
scalp (a Fibonacci spiral, Ezu electrode format, mm). The parameter file fem.par (the
conductivities 0.43/0.01/1.79/0.33 S/m of labels 1..4, the Vista formats, the AMG solver
with stored transfer rows) and the dipole file one_dipole.dip are written as text below.
series_homogeneous.msr holds, as an independent reference, the potentials of that dipole
in a homogeneous sphere of 92 mm and 0.33 S/m at the electrodes (the Legendre series of
the BEM program's tests; Ezu data format, average reference, uV): the FEM model with all
four conductivities set to 0.33 S/m must fit it back near the dipole.
Run from this folder with /usr/bin/python3 (it needs numpy)."""
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bem_program", "tests",
                                "scripts"))
from icosphere import icosphere  # noqa: E402
from multishell import dipole_potential  # noqa: E402

RADII = (92.0, 86.0, 80.0, 78.0)  # mm, outermost first; material labels 1..4 in this order
CONDUCTIVITIES = (0.43, 0.01, 1.79, 0.33)  # S/m
VOXEL = 8.0  # mm
SOURCE_SPACING, SOURCE_RADIUS = 12.0, 66.0  # mm
CORTEX_VERTICES, CORTEX_RADIUS = 162, 60.0  # mm
ELECTRODES = 64


def hexahedra(cells, spacing, origin, keep):
    """Voxels of a cells^3 lattice for which keep(i, j, k, centre radius) holds; returns the used corner
    positions (lattice order) and the 1-based corners of each voxel (bottom face counter-
    clockwise seen from above, then the top face) with the centre radius of each voxel."""
    index = np.arange(cells)
    k, j, i = np.meshgrid(index, index, index, indexing="ij")
    i, j, k = i.ravel(), j.ravel(), k.ravel()
    centre = origin + (np.stack([i, j, k], axis=1) + 0.5) * spacing
    radius = np.sqrt((centre ** 2).sum(axis=1))
    chosen = keep(i, j, k, radius)
    i, j, k, radius = i[chosen], j[chosen], k[chosen], radius[chosen]
    p = cells + 1
    key = lambda a, b, c: (c * p + b) * p + a  # noqa: E731
    corners = np.stack([key(i, j, k), key(i + 1, j, k), key(i + 1, j + 1, k), key(i, j + 1, k),
                        key(i, j, k + 1), key(i + 1, j, k + 1), key(i + 1, j + 1, k + 1), key(i, j + 1, k + 1)],
                       axis=1)
    used = np.unique(corners)
    number = np.zeros(p ** 3, dtype=np.int64)
    number[used] = np.arange(1, used.size + 1)
    positions = origin + np.stack([used % p, (used // p) % p, used // (p * p)], axis=1) * spacing
    return positions, number[corners], radius


def graph(nodes, repn):
    """Vista graph data: each node as its number, no links, then its fields (big-endian)."""
    code = ">f" if repn == "float" else ">i"
    out = bytearray()
    for n, fields in enumerate(nodes, start=1):
        out += struct.pack(">ii", n, 0) + struct.pack(">%d%s" % (len(fields), code[1]), *fields)
    return bytes(out)


def write_mesh(path, positions, corners, labels=None):
    """A Vista file of two graphs: nodes (1, x, y, z) as float and elements (corner count,
    1-based corners) as long, the element graph carrying the labels, when given, as a ubyte
    "matprops" image."""
    nodes = graph([(1.0, x, y, z) for x, y, z in positions], "float")
    elements = graph([(len(c),) + tuple(int(v) for v in c) for c in corners], "long")
    header = ["V-data 2 {\n",
              "\tnodes: graph {\n\t\tdata: 0\n\t\tlength: %d\n" % len(nodes),
              "\t\tsize: %d\n\t\tnfields: 4\n\t\trepn: float\n\t\tuseWeights: 0\n\t}\n" % len(positions),
              "\telements: graph {\n\t\tdata: %d\n\t\tlength: %d\n" % (len(nodes), len(elements))]
    blocks = [nodes, elements]
    if labels is not None:
        image = bytes(int(v) for v in labels)
        header.append("\t\tmatprops: image {\n\t\t\tdata: %d\n\t\t\tlength: %d\n\t\t\tnrows: 1\n\t\t\tncolumns: %d\n"
                      "\t\t\trepn: ubyte\n\t\t}\n" % (len(nodes) + len(elements), len(image), len(image)))
        blocks.append(image)
    header.append("\t\tsize: %d\n\t\tnfields: %d\n\t\trepn: long\n\t\tuseWeights: 0\n\t}\n}\n\f\n"
                  % (len(corners), 1 + len(corners[0])))
    with open(path, "wb") as f:
        f.write("".join(header).encode("ascii"))
        for block in blocks:
            f.write(block)


def head_mesh():
    cells = 2 * math.ceil(RADII[0] / VOXEL)
    positions, corners, radius = hexahedra(cells, VOXEL, -0.5 * cells * VOXEL,
                                           lambda i, j, k, r: r < RADII[0])
    # Label 1 for the scalp, one more for each inner radius the centre lies within.
    labels = 1 + sum((radius < r).astype(int) for r in RADII[1:])
    write_mesh("head.v", positions, corners, labels)


def source_space():
    cells = 2 * math.ceil(SOURCE_RADIUS / SOURCE_SPACING)
    origin = -0.5 * cells * SOURCE_SPACING
    # Only whole cells inside the radius: all eight corners within it.
    far = SOURCE_SPACING * math.sqrt(3.0) / 2.0
    positions, corners, _ = hexahedra(cells, SOURCE_SPACING, origin, lambda i, j, k, r: r + far <= SOURCE_RADIUS)
    write_mesh("sources.v", positions, corners)


def cortex():
    """An icosphere of 162 vertices and radius 60 mm, triangles counterclockwise seen from
    outside."""
    vertices, inward = icosphere(CORTEX_VERTICES)
    write_mesh("cortex.v", CORTEX_RADIUS * np.asarray(vertices), [(a + 1, c + 1, b + 1) for a, b, c in inward])


def electrode_positions():
    golden = math.pi * (3.0 - math.sqrt(5.0))
    positions = []
    for k in range(ELECTRODES):
        z = 1.0 - 1.2 * (k + 0.5) / ELECTRODES
        r = math.sqrt(1.0 - z * z)
        positions.append((RADII[0] * r * math.cos(golden * k), RADII[0] * r * math.sin(golden * k), RADII[0] * z))
    return positions


def labels():
    return "\t".join("E%02d" % (k + 1) for k in range(ELECTRODES)) + "\n"


def electrodes():
    with open("electrodes64.elc", "w") as f:
        f.write("NumberPositions=\t%d\nUnitPosition\tmm\nPositions\n" % ELECTRODES)
        for p in electrode_positions():
            f.write("%.4f\t%.4f\t%.4f\n" % p)
        f.write("Labels\n" + labels())


def series_data():
    """The dipole of one_dipole.dip in a homogeneous sphere, at the electrodes as written."""
    points = np.array([[float("%.4f" % c) for c in p] for p in electrode_positions()]) / 1000.0
    unit = dipole_potential(points, np.array(DIPOLE_MM) / 1000.0, 1e-9 * np.array(MOMENT), [RADII[0] / 1000.0],
                            [0.33])
    unit -= unit.mean()
    with open("series_homogeneous.msr", "wb") as f:
        f.write(("NumberPositions=\t%d\nNumberTimeSteps=\t%d\nUnitTime\tms\n" % (ELECTRODES, len(MAGNITUDES)))
                .encode("ascii") + b"UnitMeas\tuV\nValuesTransposed\n")
        for t, m in enumerate(MAGNITUDES):
            f.write(("%d: " % (t + 1) + "".join("%.6g\t" % (1e6 * m * v) for v in unit) + "\n").encode("ascii"))
        f.write(("Labels\n" + labels()).encode("ascii"))


PARAMETERS = """[FileFormats]
HeadGridIn= 1
SourceSpaceIn= 1

[VorlixGridGenerator]
nummaterials= 7
conductivities=
%s 1.0 1.0 1.0
labels=
1 2 3 4 5 6 7

[VorlixSimulator]
solvermethod= 3
associativity= 1
dipolemodel= 0
toleranceforwardsolution= 1e-10

[InitialGuess]
numinitialguesspos= 1
posx=
0.0
posy=
0.0
posz=
0.03
""" % " ".join("%g" % s for s in CONDUCTIVITIES)

DIPOLE_MM, MOMENT, MAGNITUDES = (25.0, -15.0, 45.0), (0.6, 0.8, 0.0), (10.0, 20.0, -15.0)  # mm, unit, nAm
DIPOLE = """#Fixed Dipoles
UnitPosition\tmm
UnitMoment\tnAm
NumberPositions=\t1
NumberTimeSteps=\t%d
TimeSteps\t0.000000(0.001000)%.6f
PositionsFixed
1: %s
MomentsFixed
1: %s
Magnitudes
1: %s
""" % (len(MAGNITUDES), 0.001 * (len(MAGNITUDES) - 1), *("\t".join("%g" % v for v in values)
                                                        for values in (DIPOLE_MM, MOMENT, MAGNITUDES)))

if __name__ == "__main__":
    head_mesh()
    source_space()
    cortex()
    electrodes()
    series_data()
    with open("fem.par", "w") as f:
        f.write(PARAMETERS)
    with open("one_dipole.dip", "w") as f:
        f.write(DIPOLE)
