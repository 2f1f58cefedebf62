"""Accuracy of the BEM program's transfer matrix on three concentric spheres (radii
0.87, 0.92, 1.0; conductivities 1, 0.0125, 1; the brain surface marked isolated),
against the analytic multi-shell series, for icospheres of 162 and 642 vertices per
surface; every vertex of the scalp is an electrode.

    /usr/bin/python3 sphere_accuracy.py TESDAK [VERTICES ...]

Checks: relative difference (RDM, average-referenced) below 5 % for every dipole
component at the finest mesh, falling with refinement; every column sums to 0; the
isolated-problem work file w0.tmp holds 3 x sources rows and the brain's vertices.
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icosphere  # noqa: E402
import multishell  # noqa: E402

RADII = [0.87, 0.92, 1.0]
SIGMAS = [1.0, 0.0125, 1.0]
# Dipole positions up to half the inner radius.
SOURCES = np.array([[0.0, 0.0, 0.0], [0.0, 0.0, 0.2], [0.25, 0.1, 0.2], [-0.3, 0.2, -0.2]])


def read_matrix(path):
    with open(path, "rb") as f:
        data = f.read()
    rows, columns = struct.unpack("=ii", data[:8])
    values = np.frombuffer(data[8:8 + 4 * rows * columns], dtype=np.float32).reshape(rows, columns)
    return values.astype(float), data[8 + 4 * rows * columns:].decode()


def run_tesdak(tesdak, folder, vertices, isolated):
    v, t = icosphere.icosphere(vertices)
    names = ["scalp.tri", "skull.tri", "brain.tri"]
    for name, radius in zip(names, reversed(RADII)):
        icosphere.write_surface(os.path.join(folder, name), radius * v, t)
    with open(os.path.join(folder, "dipoles.dip"), "w") as f:
        f.write("%d\n" % len(SOURCES))
        for k, s in enumerate(SOURCES):
            f.write("%d %f %f %f\n" % ((k + 1,) + tuple(s)))
    answers = "scalp.tri\n%g\nskull.tri\n%g\n%sbrain.tri\n%g\n\n\ndipoles.dip\n\ntrans.mat\n" % (
        SIGMAS[2], SIGMAS[1], "!" if isolated else "", SIGMAS[0])
    done = subprocess.run([tesdak], input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SystemExit("Tesdak failed: %s" % done.stderr.decode())
    trans, tail = read_matrix(os.path.join(folder, "trans.mat"))
    return radius_points(v), trans, tail


def radius_points(v):
    return RADII[2] * v


def rdm(a, b):
    a = a - a.mean()
    b = b - b.mean()
    return np.linalg.norm(a / np.linalg.norm(a) - b / np.linalg.norm(b))


def errors(points, trans):
    result = []
    for k, s in enumerate(SOURCES):
        for q in range(3):
            p = np.zeros(3)
            p[q] = 1.0
            reference = multishell.dipole_potential(points, s, p, RADII, SIGMAS)
            result.append(rdm(trans[:, 3 * k + q], reference))
    return np.array(result)


def main():
    tesdak = sys.argv[1]
    meshes = [int(x) for x in sys.argv[2:]] or [162, 642]
    failures = []
    previous = None
    for vertices in meshes:
        with tempfile.TemporaryDirectory() as folder:
            points, trans, tail = run_tesdak(tesdak, folder, vertices, True)
            rows, columns = trans.shape
            if (rows, columns) != (vertices, 3 * len(SOURCES)):
                failures.append("transfer matrix is %d x %d" % (rows, columns))
            # Zero up to single-precision rounding of the mean.
            sums = np.abs(trans.sum(axis=0)) / np.abs(trans).sum(axis=0)
            if sums.max() > 1e-5:
                failures.append("a column does not sum to 0 (%g)" % sums.max())
            w0, _ = read_matrix(os.path.join(folder, "w0.tmp"))
            if w0.shape != (3 * len(SOURCES), vertices):
                failures.append("w0.tmp is %d x %d" % w0.shape)
            if "geometry file:\n   1-%4d: scalp.tri\n" % vertices not in tail:
                failures.append("tail without the geometry block: %r" % tail)
            e = errors(points, trans)
            print("%d vertices per surface, isolated: RDM max %.4f mean %.4f" % (vertices, e.max(), e.mean()))
            if previous is not None and not e.mean() < previous.mean():
                failures.append("RDM does not fall with refinement at %d vertices" % vertices)
            previous = e
            if vertices == meshes[-1]:
                if e.max() >= 0.05:
                    failures.append("RDM %.4f at %d vertices" % (e.max(), vertices))
                _, plain, _ = run_tesdak(tesdak, folder, vertices, False)
                print("%d vertices per surface, not isolated: RDM max %.4f" % (vertices, errors(points, plain).max()))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
