"""Runs of the BEM program that cannot do what they were asked, driven through standard
input in a fresh folder of the transcripts' sphere models: each case checks the exit
status, the messages on standard error, that the files it names were (or were not) written, and
that every matrix file the run did write holds only finite numbers.

    /usr/bin/python3 failed_runs.py TESDAK
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icosphere  # noqa: E402
import transcripts  # noqa: E402

THREE_SHELLS = "scalp.tri\n\nskull.tri\n0.0125\n!brain.tri\n"
FORWARD_TAIL = "\nelectrodes.txt\ndipoles.dip\n\ntrans.mat\n"
MEASURED = "ball.tri\n\n\nelectrodes3.txt\ndipoles.dip\n"

def reversed_brain():
    """brain.tri of the transcripts' models with every triangle's vertex order reversed."""
    v, t = icosphere.icosphere(42)
    lines = ["%d" % len(v)] + ["%.7f %.7f %.7f" % tuple(0.87 * x) for x in v] + ["%d" % len(t)]
    lines += ["%d %d %d" % (a, c, b) for a, b, c in t + 1]
    return "\n".join(lines) + "\n"


CASES = [
    # name, arguments, answers, extra files, exit status, messages, files not written
    # (a name that starts with "+" must be written)
    ("zero conductivity inside the isolated-source interface", [], THREE_SHELLS + "0\n" + FORWARD_TAIL, {}, 1,
     ["\nThe conductivity within brain.tri must be a positive number\n\n\a",
      ' End of input: no answer to "Electrode file"\n'], ["trans.mat"]),
    ("that conductivity asked again and given", [], THREE_SHELLS + "0\n\n1" + FORWARD_TAIL, {}, 0,
     ["\nThe conductivity within brain.tri must be a positive number\n\n\a"], ["+trans.mat"]),
    ("skull conductivity that breaks the condition estimate", [], THREE_SHELLS.replace("0.0125", "1e38") + "1\n" +
     FORWARD_TAIL, {}, 1, ["Fatal error in tesdak: The estimated condition of B is not finite"], ["trans.mat"]),
    ("electrode coordinate nan", [], "ball.tri\n\n\nnan.txt\n", {"nan.txt": "2\n1 0.2 0.3\n2 nan 0.1\n"}, 1,
     ["\n Error reading nan.txt: the number in line 3 is not finite\n\n\a\a",
      ' End of input: no answer to "Electrode file"\n'], ["trans.mat"]),
    ("electrode line that is not two numbers", [], "ball.tri\n\n\nbad.txt\n", {"bad.txt": "2\n1 1\nx y\n"}, 1,
     ["\n Error reading bad.txt: line 3 does not hold the two whole numbers of a vertex electrode (a number that is "
      "not used, then the vertex number), as the first electrode line does\n\n\a\a",
      ' End of input: no answer to "Electrode file"\n'], ["trans.mat"]),
    ("electrode file shorter than its count", [], "ball.tri\n\n\nshort.txt\n",
     {"short.txt": "3\n1 0.2 0.3\n2 0.1 0.1\n"}, 1,
     ["\n Error reading short.txt: the file ends before line 4, the line of electrode 3\n\n\a\a"], ["trans.mat"]),
    ("source position inf", [], "ball.tri\n\n\n\ninf.dip\n", {"inf.dip": "1\n1 0 inf 0.2\n"}, 1,
     ["\n Error reading inf.dip: the number in line 2 is not finite\n\n\a\a"], []),
    ("surface vertex nan", [], "nan.tri\n", {"nan.tri": "4\n0 0 0\n1 0 0\n0 nan 0\n0 0 1\n"}, 1,
     ["\n Error reading nan.tri: the number in line 4 is not finite\n\n\a\a",
      ' End of input: no answer to "Filename of interface 1"\n'], []),
    ("measured data -inf", [], MEASURED + "inf.txt\n", {"inf.txt": "3 2\n1 2\n3 -inf\n5 9\n"}, 1,
     ["\n Error reading inf.txt: the number in line 3 is not finite\n\n\a\a"], ["sol.mat", "sol.mat.sd"]),
    ("measured data whose mean overflows", [], MEASURED + "huge.txt\n", {"huge.txt": "3 1\n3e38\n3e38\n0\n"}, 1,
     ["\n Error reading huge.txt: the mean over the electrodes of sample 1 is not finite\n\n\a\a"], []),
    ("transfer matrix that cannot be created", [], "ball.tri\n\n\n\ndipoles.dip\n\nnodir/t.mat\n", {}, 1,
     ["\n Cannot create nodir/t.mat\n\n\a\a", "\nThe run failed: nodir/t.mat not written\n"], []),
    ("solution that cannot be created: the potentials are still written", [],
     MEASURED + "data.txt\nnodir/sol.mat\npot.mat\n", {}, 1,
     ["\n Cannot create nodir/sol.mat\n\n\a\a", "\n Cannot create nodir/sol.mat.sd\n\n\a\a",
      "\nThe run failed: nodir/sol.mat, nodir/sol.mat.sd not written\n"], ["+pot.mat"]),
    ("inverted A matrix that cannot be created", ["-i", "nodir/a.ama"], "ball.tri\n\n\n\n", {}, 1,
     ["\nThe run failed: nodir/a.ama not written\n"], []),
    ("skull given before the scalp", [], "skull.tri\n0.0125\nscalp.tri\n\nbrain.tri\n\n" + FORWARD_TAIL, {}, 1,
     ["Fatal error in tesdak: the surfaces are not given from the outermost inward:\n skull.tri lies inside "
      "scalp.tri but was given before it;\n give them in the order scalp.tri, skull.tri, brain.tri\n"], ["trans.mat"]),
    ("innermost surface with its triangles the wrong way round", [], THREE_SHELLS.replace("!brain.tri", "!rev.tri") +
     "\n" + FORWARD_TAIL, {"rev.tri": reversed_brain()}, 1,
     ["Fatal error in tesdak:  the triangles of rev.tri run the wrong way round: clockwise as seen from inside\n"
      " (totsolangle= -2.0000 from its centre);\n they must run counterclockwise as seen from inside (reverse the "
      "vertex order of every triangle)\n"], ["trans.mat"]),
    ("end of input at the source constraint", [], MEASURED.replace("dipoles.dip", "free.dip") + "data.txt\n",
     {"free.dip": "1\n1 0 0 0.3\n"}, 1,
     [' End of input: no answer to "Source constraint [ Fixed / Stationary / Moving ]"\n'], []),
]


# Runs whose result is larger than the file-size limit (ulimit -f) they run under: the write
# fails and is reported, the run ends with status 1, the old file stays and no temporary is
# left. Name, arguments, answers, limit in bytes, the result file, messages on standard
# output and standard error.
LIMITED_CASES = [
    ("inverted A matrix beyond the limit", ["-i", "model.bin"], "scalp.tri\n\n\n\n", 8192, "model.bin",
     # "error writing to" or, when the last bytes fail only as the file is closed, "error closing"
     " model.bin: File too large\n\n\a\a", "\nThe run failed: model.bin not written\n"),
    ("transfer matrix beyond the limit", [], "ball.tri\n\n\n\ndipoles.dip\n\ntrans.mat\n", 120, "trans.mat", "",
     "\n Error writing to trans.mat: File too large\n\n\a\a\nThe run failed: trans.mat not written\n"),
]


def limited_run_problems(tesdak, args, answers, limit, result, out_message, err_message):
    import resource
    with tempfile.TemporaryDirectory() as folder:
        transcripts.prepare(folder)
        old = b"the old result"
        with open(os.path.join(folder, result), "wb") as f:
            f.write(old)
        before = set(os.listdir(folder))
        done = subprocess.run([tesdak] + args, input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        problems = []
        if done.returncode != 1:
            problems.append("exit status %d, not 1" % done.returncode)
        if out_message not in done.stdout.decode():
            problems.append("no message %r on standard output" % out_message)
        if err_message not in done.stderr.decode():
            problems.append("no message %r on standard error" % err_message)
        with open(os.path.join(folder, result), "rb") as f:
            if f.read() != old:
                problems.append("%s was changed" % result)
        left = sorted(f for f in set(os.listdir(folder)) - before if f.startswith(result))
        if left:
            problems.append("temporaries left: %s" % ", ".join(left))
        return problems, done.stderr.decode()


def finite_matrix_file(path):
    """True unless the file is a binary matrix file holding a number that is not finite."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 8:
        return True
    rows, columns = struct.unpack("=ii", data[:8])
    if rows < 1 or columns < 1 or 8 + 4 * rows * columns > len(data):
        return True
    values = struct.unpack("=%df" % (rows * columns), data[8:8 + 4 * rows * columns])
    return all(math.isfinite(v) for v in values)


def main():
    tesdak = sys.argv[1]
    failed = []
    for name, args, answers, files, status, messages, unwritten in CASES:
        with tempfile.TemporaryDirectory() as folder:
            transcripts.prepare(folder)
            for file, text in files.items():
                with open(os.path.join(folder, file), "w") as f:
                    f.write(text)
            inputs = set(os.listdir(folder))
            done = subprocess.run([tesdak] + args, input=answers.encode(), cwd=folder, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            err = done.stderr.decode()
            problems = []
            if done.returncode != status:
                problems.append("exit status %d, not %d" % (done.returncode, status))
            problems += ["no message %r" % m for m in messages if m not in err]
            for f in unwritten:
                if f.startswith("+") != os.path.exists(os.path.join(folder, f.lstrip("+"))):
                    problems.append("%s was %swritten" % (f.lstrip("+"), "not " if f.startswith("+") else ""))
            written = set(os.listdir(folder)) - inputs
            problems += ["%s holds numbers that are not finite" % f for f in sorted(written)
                         if not finite_matrix_file(os.path.join(folder, f))]
            if problems:
                failed.append(name)
                print("%s:\n  %s\n--- standard error ---\n%s" % (name, "\n  ".join(problems), err))
    for name, args, answers, limit, result, out_message, err_message in LIMITED_CASES:
        problems, err = limited_run_problems(tesdak, args, answers, limit, result, out_message, err_message)
        if problems:
            failed.append(name)
            print("%s:\n  %s\n--- standard error ---\n%s" % (name, "\n  ".join(problems), err))
    for name in failed:
        print("FAILED:", name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
