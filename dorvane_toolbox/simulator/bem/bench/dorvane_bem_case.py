"""The files of a three-shell BEM case for dorvane, written by the comparisons with mne:
the Ezu head model and its boundaries, the sphere settings, EEG electrodes, point
magnetometers and a volume source grid; and the reader of the lead fields dorvane writes.
Inputs in metres (positions) and unit vectors (coil normals); the files hold millimetres.
"""
import os

import numpy as np

BOUNDARY_NAMES = ["scalp.txt", "skull.txt", "brain.txt"]


def write_head_model(folder, surfaces, tris, digits=9):
    """The Ezu head model head.txt and its three boundaries: surfaces, the shells' vertices
    (n x 3, m), outermost first, sharing `tris` (counterclockwise seen from outside, from 0),
    written in mm with `digits` decimals."""
    with open(os.path.join(folder, "head.txt"), "w") as f:
        f.write("NumberBoundaries=\t3\n")
        for k, name in enumerate(BOUNDARY_NAMES):
            f.write("Boundary%d\t%s\n" % (k + 1, name))
    vertex = "\t".join(["%%.%df" % digits] * 3) + "\n"
    for name, rr in zip(BOUNDARY_NAMES, surfaces):
        with open(os.path.join(folder, name), "w") as f:
            f.write("NumberPositions=\t%d\nPositions\n" % len(rr))
            f.writelines(vertex % tuple(v * 1000.0) for v in rr)
            f.write("NumberPolygons=\t%d\nPolygons\n" % len(tris))
            f.writelines("%d\t%d\t%d\n" % tuple(t) for t in tris)


def write_case_files(folder, surfaces, tris, electrodes, coils, normals, grid, radii, sigmas):
    """surfaces and tris as write_head_model takes them; radii (m) and sigmas (S/m) of the
    [SphereSimulator] section, outermost first."""
    write_head_model(folder, surfaces, tris)
    with open(os.path.join(folder, "bem.par"), "w") as f:
        f.write("[SphereSimulator]\nnumspheres= 3\nradii=\n%s\nconductivities=\n%s\n"
                "centerx= 0.0\ncentery= 0.0\ncenterz= 0.0\n" %
                (" ".join("%g" % r for r in radii), " ".join("%g" % s for s in sigmas)))
    with open(os.path.join(folder, "electrodes.elc"), "w") as f:
        f.write("NumberPositions=\t%d\nUnitPosition\tmm\nPositions\n" % len(electrodes))
        f.writelines("%.9f\t%.9f\t%.9f\n" % tuple(p * 1000.0) for p in electrodes)
        f.write("Labels\n" + "\t".join("E%d" % (k + 1) for k in range(len(electrodes))) + "\n")
    with open(os.path.join(folder, "meg.grad"), "w") as f:
        f.write("UnitPosition\tmm\nUnitArea\tsqm\nNumberPositions=\t%d\nPositions\n" % len(coils))
        f.writelines("%.9f\t%.9f\t%.9f\n" % tuple(p * 1000.0) for p in coils)
        f.write("Directions\n")
        f.writelines("%.12f\t%.12f\t%.12f\n" % tuple(n) for n in normals)
        f.write("NumberCoils=\t1\nNumberIntPoints=\t1\nIntPoints\n0 0\nWeights\n1\nPositionCoils\n0\n"
                "Windings\n1\nAreaCoils\n1\nMagMatrix\tmag.bin\nNumberVertices=\t%d\n" % sum(map(len, surfaces)))
    with open(os.path.join(folder, "volume.grid"), "w") as f:
        f.write("NumberPositions= %d\nUnitPosition\tmm\nPositionsFixed\n" % len(grid))
        f.writelines("%.9f %.9f %.9f\n" % tuple(p * 1000.0) for p in grid)
        f.write("NumberCubes= 0\nCubes\n")


def read_lead_field(folder, name):
    """The lead field NAME.mat + its float32 body: channels x source components."""
    with open(os.path.join(folder, name + ".mat")) as f:
        fields = dict(line.split("\t", 1) for line in f.read().splitlines() if "\t" in line)
    rows, columns = int(fields["NumberRows="]), int(fields["NumberColumns="])
    body = os.path.join(folder, fields["Matrix"].strip())
    return np.fromfile(body, dtype=np.float32).reshape(rows, columns).astype(float)
