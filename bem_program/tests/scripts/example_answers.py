"""The Tesdak example of the users' guide: the answer file examples/bem_eeg/
tesdak_forward.answers on standard input, in a copy of the example's Tesdak files, must
end with exit status 0 and write a transfer matrix of the 162 scalp vertices by the
dipole's three components that holds only finite numbers and agrees with the analytic
three-shell series (multishell.py) to within the error of a 162-vertex model.

    /usr/bin/python3 example_answers.py TESDAK EXAMPLE_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import multishell  # noqa: E402
import sphere_accuracy  # noqa: E402

FILES = ["scalp.tri", "skull.tri", "brain.tri", "tesdak_dipole.dip", "tesdak_forward.answers"]
RADII = [80.0, 86.0, 92.0]  # mm, brain to scalp
SIGMAS = [0.33, 0.0042, 0.33]
DIPOLE = np.array([25.0, -15.0, 45.0])


def main():
    tesdak, example = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name in FILES:
            shutil.copy(os.path.join(example, name), folder)
        with open(os.path.join(folder, "tesdak_forward.answers"), "rb") as answers:
            done = subprocess.run([tesdak], stdin=answers, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            return print("FAILED: exit status %d\n%s" % (done.returncode, done.stderr.decode())) or 1
        trans, tail = sphere_accuracy.read_matrix(os.path.join(folder, "transfer.mat"))
        if trans.shape != (162, 3):
            failures.append("transfer matrix is %d x %d" % trans.shape)
        elif not np.isfinite(trans).all():
            failures.append("transfer matrix holds numbers that are not finite")
        else:
            points = np.loadtxt(os.path.join(folder, "scalp.tri"), skiprows=1, max_rows=162)
            for q in range(3):
                moment = np.eye(3)[q]
                reference = multishell.dipole_potential(points, DIPOLE, moment, RADII, SIGMAS)
                error = sphere_accuracy.rdm(trans[:, q], reference)
                print("component %d: RDM %.4f against the three-shell series" % (q, error))
                if error > 0.1:
                    failures.append("RDM %.4f for component %d" % (error, q))
        if "Conductivity compartment 2:\n  0.0042\n" not in tail:
            failures.append("tail without the skull conductivity: %r" % tail)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
