#!/usr/bin/python3
"""Source spaces and MEG sensors of the linear-estimation tests, in the Ezu formats.

volume.grid   27 nodes of a regular 15 mm lattice (8 cubes) inside the example's sphere.
surfaceN.grid the 18 nodes and 32 triangles of a once-refined octahedron of radius 40 mm
              around (0, 0, 30) mm, with N = 1 (the outward normal: a cortex), 2 (two
              tangential directions) or 3 (the x, y and z axes) source directions per node;
              the positions are repeated once per direction, as the format has them.
meg.grad      35 radial magnetometers (one coil of 100 mm^2, one integration point) on
              four rings of a hemisphere of radius 120 mm.
"""
import numpy as np


def volume():
    step = 15
    pts = [(x, y, z) for z in (15, 30, 45) for y in (-step, 0, step) for x in (-step, 0, step)]
    index = {p: i for i, p in enumerate(pts)}
    cubes = []
    for x, y, z in pts:
        corners = [(x, y, z), (x + step, y, z), (x + step, y + step, z), (x, y + step, z),
                   (x, y, z + step), (x + step, y, z + step), (x + step, y + step, z + step), (x, y + step, z + step)]
        if all(c in index for c in corners):
            cubes.append([index[c] for c in corners])
    with open("volume.grid", "w") as f:
        f.write("NumberPositions= %d\nUnitPosition\tmm\nPositionsFixed\n" % len(pts))
        for p in pts:
            f.write("%d %d %d\n" % p)
        f.write("NumberCubes= %d\nCubes\n" % len(cubes))
        for c in cubes:
            f.write(" ".join(map(str, c)) + "\n")


def octahedron():
    v = [np.array(p, float) for p in [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]]
    faces = [(0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4), (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)]
    middle = {}

    def mid(a, b):
        key = tuple(sorted((a, b)))
        if key not in middle:
            p = v[a] + v[b]
            v.append(p / np.linalg.norm(p))
            middle[key] = len(v) - 1
        return middle[key]

    refined = []
    for a, b, c in faces:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        refined += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return np.array(v), refined


def tangents(n):
    a = np.array([1.0, 0, 0]) if abs(n[0]) < 0.9 else np.array([0, 1.0, 0])
    t1 = np.cross(n, a)
    t1 /= np.linalg.norm(t1)
    return t1, np.cross(n, t1)


def surfaces():
    normals, triangles = octahedron()
    positions = normals * 40 + np.array([0, 0, 30])
    t = [tangents(n) for n in normals]
    directions = {
        1: [normals],
        2: [np.array([a for a, _ in t]), np.array([b for _, b in t])],
        3: [np.tile(np.eye(3)[k], (len(normals), 1)) for k in range(3)],
    }
    for segments, blocks in directions.items():
        with open("surface%d.grid" % segments, "w") as f:
            f.write("NumberPositions= %d\nUnitPosition\tmm\nPositionsFixed\n" % (segments * len(positions)))
            for _ in range(segments):
                for p in positions:
                    f.write("%.6f %.6f %.6f\n" % tuple(p))
            f.write("Segments= %d\nMomentsFixed\n" % segments)
            for block in blocks:
                for d in block:
                    f.write("%.6f %.6f %.6f\n" % tuple(d + 0.0))
            f.write("NumberPolygons= %d\nPolygons\n" % len(triangles))
            for tri in triangles:
                f.write("%d %d %d\n" % tri)


def magnetometers():
    directions = []
    for theta in np.radians([10, 35, 60, 85]):
        count = 1 if theta < 0.2 else int(round(2 * np.pi * np.sin(theta) / 0.45))
        for phi in np.arange(count) * 2 * np.pi / count:
            directions.append((np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)))
    directions = np.array(directions)
    with open("meg.grad", "w") as f:
        f.write("UnitPosition= mm\nNumberPositions= %d\nPositions\n" % len(directions))
        for p in directions * 120:
            f.write("%.4f %.4f %.4f\n" % tuple(p))
        f.write("Directions\n")
        for d in directions:
            f.write("%.6f %.6f %.6f\n" % tuple(d))
        f.write("NumberCoils= 1\nNumberIntPoints= 1\nIntPoints\n0 0\nWeights\n1\nPositionCoils\n0\n"
                "Windings\n1\nAreaCoils\n100\n")


volume()
surfaces()
magnetometers()
