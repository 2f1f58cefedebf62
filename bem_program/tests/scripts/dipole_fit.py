"""Nonlinear fit of one stationary dipole through the program, on three concentric
icospheres of 162 vertices (radii 87, 92, 100 mm; conductivities 1, 0.0125, 1; brain
surface isolated), every scalp vertex an electrode:

    /usr/bin/python3 dipole_fit.py TESDAK

The data are the program's own transfer matrix at the true position (30 mm off centre)
times a fixed orientation and three amplitudes. Checks: from noiseless data, started
7 mm away, position within 0.5 mm and orientation within 1 degree; with 5 % white noise
(fixed seed), the position error within three reported standard deviations per axis.
"""
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icosphere  # noqa: E402
from saved_model import expect, run  # noqa: E402
from sphere_accuracy import RADII, SIGMAS, read_matrix  # noqa: E402

MODEL = "scalp.tri\n%g\nskull.tri\n%g\n!brain.tri\n%g\n\n\n" % (SIGMAS[2], SIGMAS[1], SIGMAS[0])
TRUE = 30.0 * np.array([1.0, 1.0, 1.0]) / np.sqrt(3.0)
THETA, ALFA = np.radians(60.0), np.radians(30.0)
AMPLITUDES = np.array([1.0, 2.0, -0.5])


def fit(tesdak, folder, data, start):
    with open(os.path.join(folder, "data.txt"), "w") as f:
        f.write("%d %d\n" % data.shape)
        for row in data:
            f.write(" ".join("%.9g" % x for x in row) + "\n")
    with open(os.path.join(folder, "start.dip"), "w") as f:
        f.write("1\n1 %f %f %f\n1 position stationary orientation stationary\n" % tuple(start))
    done = run(tesdak, folder, ["m.ama"], "start.dip\ndata.txt\nsol.mat\npot.mat\npos.txt\n")
    expect(done.returncode == 0, "fit run: " + done.stdout.decode()[-2000:] + done.stderr.decode())
    out = done.stdout.decode()
    position = [line for line in out.splitlines() if line.startswith("final position")]
    direction = [line for line in out.splitlines() if line.startswith("final direction")]
    expect(position and direction, "no final position or direction:\n" + out)
    pos = np.array([float(x) for x in position[0].split("(")[1].rstrip(")").split(",")])
    ang = np.radians([float(x) for x in direction[0].split("(")[1].rstrip(")").split(",")])
    return pos, ang, out


def orientation(theta, alfa):
    return np.array([np.sin(theta) * np.cos(alfa), np.sin(theta) * np.sin(alfa), np.cos(theta)])


def main():
    tesdak = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        v, t = icosphere.icosphere(162)
        for name, radius in zip(["scalp.tri", "skull.tri", "brain.tri"], reversed(RADII)):
            icosphere.write_surface(os.path.join(folder, name), 100.0 * radius * v, t)
        done = run(tesdak, folder, ["-i", "m.ama"], MODEL)
        expect(done.returncode == 0, "save run: " + done.stderr.decode())
        with open(os.path.join(folder, "true.dip"), "w") as f:
            f.write("1\n1 %f %f %f\n" % tuple(TRUE))
        done = run(tesdak, folder, ["m.ama"], "true.dip\n\ntrue.mat\n")
        expect(done.returncode == 0, "transfer run: " + done.stderr.decode())
        transfer, _ = read_matrix(os.path.join(folder, "true.mat"))
        e = orientation(THETA, ALFA)
        clean = np.outer(transfer @ e, AMPLITUDES)
        start = TRUE + np.array([4.0, -4.0, 4.0])

        pos, ang, out = fit(tesdak, folder, clean, start)
        error = np.linalg.norm(pos - TRUE)
        turn = np.degrees(np.arccos(min(1.0, orientation(*ang) @ e)))
        print("noiseless: position error %.3f mm, orientation error %.3f deg" % (error, turn))
        expect(error < 0.5, "position off by %.3f mm\n%s" % (error, out))
        expect(turn < 1.0, "orientation off by %.3f deg\n%s" % (turn, out))

        rng = np.random.default_rng(5)
        noisy = clean + 0.05 * np.sqrt(np.mean(clean ** 2)) * rng.standard_normal(clean.shape)
        pos, ang, out = fit(tesdak, folder, noisy, start)
        with open(os.path.join(folder, "pos.txt.sd")) as f:
            row = f.read().splitlines()[1].split()
        deviation = np.array([float(x) for x in row[1:4]])
        print("5 %% noise: position error %s mm, reported deviations %s mm"
              % (np.round(pos - TRUE, 3), np.round(deviation, 3)))
        expect(np.all(deviation > 0), "deviations not positive: %s" % deviation)
        expect(np.all(np.abs(pos - TRUE) <= 3 * deviation), "error beyond three deviations")
    print("OK")


if __name__ == "__main__":
    main()
