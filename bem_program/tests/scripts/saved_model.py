"""Saving and loading the inverted A matrix, through the program itself, on three
concentric icospheres (162 vertices each, brain surface isolated, every scalp vertex an
electrode):

    /usr/bin/python3 saved_model.py TESDAK

Checks: `-i m.ama` followed by `m.ama` gives the forward run's transfer matrix (to
single-precision rounding of the two solution paths); with the saved model, the linear
inverse gives back the moments of two fixed dipoles from noiseless data; a save into a missing folder ends
with status 1; a truncated or corrupted file is refused with the usage text (status 1).
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icosphere  # noqa: E402
from sphere_accuracy import RADII, SIGMAS, SOURCES, read_matrix  # noqa: E402

MODEL = "scalp.tri\n%g\nskull.tri\n%g\n!brain.tri\n%g\n\n\n" % (SIGMAS[2], SIGMAS[1], SIGMAS[0])
PROBLEM = "dipoles.dip\n\ntrans.mat\n"


def run(tesdak, folder, arguments, answers):
    return subprocess.run([tesdak] + arguments, input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def expect(condition, text):
    if not condition:
        raise SystemExit("FAIL: " + text)


def main():
    tesdak = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        v, t = icosphere.icosphere(162)
        for name, radius in zip(["scalp.tri", "skull.tri", "brain.tri"], reversed(RADII)):
            icosphere.write_surface(os.path.join(folder, name), radius * v, t)
        with open(os.path.join(folder, "dipoles.dip"), "w") as f:
            f.write("%d\n" % len(SOURCES))
            for k, s in enumerate(SOURCES):
                f.write("%d %f %f %f\n" % ((k + 1,) + tuple(s)))

        done = run(tesdak, folder, [], MODEL + PROBLEM)
        expect(done.returncode == 0, "forward run: " + done.stderr.decode())
        forward, forward_tail = read_matrix(os.path.join(folder, "trans.mat"))
        os.remove(os.path.join(folder, "trans.mat"))

        done = run(tesdak, folder, ["-i", "m.ama"], MODEL)
        expect(done.returncode == 0, "save run: " + done.stderr.decode())
        done = run(tesdak, folder, ["m.ama"], PROBLEM)
        expect(done.returncode == 0, "load run: " + done.stderr.decode())
        out = done.stdout.decode()
        expect("elec starts at" in out and "bi starts at" in out, "load offsets not reported")
        loaded, loaded_tail = read_matrix(os.path.join(folder, "trans.mat"))
        expect(loaded.shape == forward.shape, "transfer shape %s vs %s" % (loaded.shape, forward.shape))
        expect(loaded_tail == forward_tail, "transfer tails differ")
        scale = np.abs(forward).max()
        difference = np.abs(loaded - forward).max() / scale
        print("saved model vs forward run: largest difference %.2e of the largest entry" % difference)
        expect(difference < 1e-4, "transfer matrices differ by %.2e" % difference)

        # Two fixed dipoles: noiseless data of known moments give those moments back.
        with open(os.path.join(folder, "fixed.dip"), "w") as f:
            f.write("2\n1 %f %f %f\n2 %f %f %f\n# both fixed\n1 position fixed orientation free\n"
                    % (tuple(SOURCES[1]) + tuple(SOURCES[2])))
        moments = np.array([[1.0, -0.5], [0.2, 0.3], [-0.4, 1.0], [0.6, 0.0], [-0.3, 0.8], [0.5, -0.2]])
        done = run(tesdak, folder, ["m.ama"], "fixed.dip\n\nt2.mat\n")
        expect(done.returncode == 0, "transfer run: " + done.stderr.decode())
        transfer, _ = read_matrix(os.path.join(folder, "t2.mat"))
        data = transfer @ moments
        with open(os.path.join(folder, "data.txt"), "w") as f:
            f.write("%d %d\n" % data.shape)
            for row in data:
                f.write(" ".join("%.9g" % x for x in row) + "\n")
        done = run(tesdak, folder, ["m.ama"], "fixed.dip\ndata.txt\nsol.mat\npot.mat\n")
        expect(done.returncode == 0, "inverse run: " + done.stderr.decode())
        expect("Condition of linear inverse" in done.stdout.decode(), "no condition report")
        solution, _ = read_matrix(os.path.join(folder, "sol.mat"))
        error = np.abs(solution - moments).max()
        print("two fixed dipoles: largest moment error %.2e" % error)
        expect(error < 1e-3, "moments not recovered: %s" % solution)
        potentials, _ = read_matrix(os.path.join(folder, "pot.mat"))
        expect(np.abs(potentials - data).max() < 1e-3 * np.abs(data).max(), "forward potentials differ")

        done = run(tesdak, folder, ["-i", "missing/m.ama"], MODEL)
        expect(done.returncode == 1, "failed save exit status %d" % done.returncode)
        expect("error opening missing/m.ama" in done.stdout.decode(), "failed save message")

        with open(os.path.join(folder, "m.ama"), "rb") as f:
            whole = f.read()
        corrupt = {
            "truncated.ama": whole[:len(whole) // 2],
            "version.ama": struct.pack("=i", 9) + whole[4:],
            "interfaces.ama": whole[:8] + struct.pack("=i", 11) + whole[12:],
            "name.ama": whole[:12] + b"x" * 80 + whole[92:],
        }
        for name, data in corrupt.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            done = run(tesdak, folder, [name], PROBLEM)
            expect(done.returncode == 1 and "Usage:" in done.stdout.decode(), name + " was not refused")
        done = run(tesdak, folder, ["version.ama"], PROBLEM)
        expect("is either not an inverted A matrix" in done.stderr.decode(), "version message")
    print("OK")


if __name__ == "__main__":
    main()
