"""Golden prompt transcripts of the BEM program: each case runs Tesdak with its command
line and piped answers in a fresh folder of small sphere models, and compares standard
output, standard error, the exit status and the tails of the files written (deviation
files with their values) with data/transcripts/<case>.golden (the build date of the
banner is masked).

    /usr/bin/python3 transcripts.py TESDAK [--update]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icosphere  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "transcripts")

FILES = {
    "electrodes.txt": "3\n1 0.2 0.3 !Fz\n17 0.0 0.0 !Cz\n40 0.5 0.5\n",
    "dipoles.dip": "2\n1 0.0 0.0 0.4\n2 0.3 0.1 -0.2\n# both fixed\n1 position fixed orientation free\n",
    "outside.dip": "2\n1 0.0 0.0 1.5\n2 0.0 0.0 0.9\n",
    "syntax.dip": "1\n1 0 0 0\n1 position sideways\n",
    "data.txt": "3 2\n1 2\n3 4\n5 9\nsample freq\n250\n",
}

FORWARD = "scalp.tri\n\nskull.tri\n0.0125\n!brain.tri\n1\n\nelectrodes.txt\ndipoles.dip\n\ntrans.mat\n"

CASES = [
    # name, arguments, answers, files whose tails are shown
    ("forward_isolated", [], FORWARD, ["trans.mat"]),
    ("forward_all_vertices", [], "ball.tri\n0.33\n\n\ndipoles.dip\n\ntrans.mat\n", ["trans.mat"]),
    ("asked_again", [],
     "nothere.tri\nball.tri\n0\n\n2\nnothere.txt\n*\nnothere.dip\nsyntax.dip\ndipoles.dip\nshort.txt\n\nt.mat\n",
     ["t.mat"]),
    ("empty_first_interface", [], "\n", []),
    ("end_at_conductivity", [], "ball.tri\n", []),
    ("empty_source_answer", [], "ball.tri\n\n\n\n\n", []),
    ("sources_outside", [], "scalp.tri\n\nskull.tri\n0.0125\n!brain.tri\n\n\n\noutside.dip\n\nt.mat\n", []),
    ("negative_conductivity", [], "ball.tri\n-1\n", []),
    ("two_isolated_marks", [], "!scalp.tri\n\n!brain.tri\n", []),
    ("usage_conflicting_bounds", ["-f", "-d"], "", []),
    ("usage_unknown_option", ["-x"], "", []),
    ("usage_two_names", ["-i", "a", "b"], "", []),
    ("measured_data", [], "ball.tri\n\n\nelectrodes3.txt\ndipoles.dip\ndata.txt\nsol.mat\npot.mat\n",
     ["sol.mat", "sol.mat.sd", "pot.mat"]),
]


def prepare(folder):
    v42, t42 = icosphere.icosphere(42)
    v12, t12 = icosphere.icosphere(12)
    icosphere.write_surface(os.path.join(folder, "scalp.tri"), v42, t42)
    icosphere.write_surface(os.path.join(folder, "skull.tri"), 0.92 * v42, t42)
    icosphere.write_surface(os.path.join(folder, "brain.tri"), 0.87 * v42, t42)
    icosphere.write_surface(os.path.join(folder, "ball.tri"), v12, t12)
    files = dict(FILES)
    files["electrodes3.txt"] = "3\n1 1\n2 5\n3 12\n"
    files["short.txt"] = "2 1\n1\n2\n"
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)


def tail_of(path):
    """The file's size and tail; deviation files also with their values."""
    with open(path, "rb") as f:
        data = f.read()
    rows, columns = struct.unpack("=ii", data[:8])
    text = "%s: %d x %d\n" % (os.path.basename(path), rows, columns)
    if path.endswith(".sd"):
        values = struct.unpack("=%df" % (rows * columns), data[8:8 + 4 * rows * columns])
        text += "".join(" ".join("%g" % v for v in values[r * columns:(r + 1) * columns]) + "\n"
                        for r in range(rows))
    return text + data[8 + 4 * rows * columns:].decode()


def transcript(tesdak, args, answers, outputs):
    with tempfile.TemporaryDirectory() as folder:
        prepare(folder)
        done = subprocess.run([tesdak] + args, input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        text = re.sub(r"date: .*\n", "date: DATE\n", done.stdout.decode())
        text += "\n--- standard error ---\n" + done.stderr.decode()
        text += "\n--- exit status %d ---\n" % done.returncode
        for name in outputs:
            text += tail_of(os.path.join(folder, name))
        return text


def main():
    tesdak = sys.argv[1]
    update = "--update" in sys.argv[2:]
    failed = []
    for name, args, answers, outputs in CASES:
        got = transcript(tesdak, args, answers, outputs)
        path = os.path.join(GOLDEN, name + ".golden")
        if update:
            with open(path, "w", newline="") as f:
                f.write(got)
            continue
        with open(path, newline="") as f:
            expected = f.read()
        if got != expected:
            failed.append(name)
            print("transcript %s differs:\n%s" % (name, got))
    for name in failed:
        print("FAILED:", name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
