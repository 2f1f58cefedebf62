#!/usr/bin/python3
"""Kills dorvane runs at random moments and counts the result sets they leave mixed.

Not a test (its figures depend on timing and load): it measures how often a run that is
ended while it replaces a result of several files leaves some files new and some old,
how many temporary files remain, and how often concurrent runs into one -o leave a set
of two runs. Each case writes result B over an old result A in a scratch copy of the
sphere example; a run of B is ended by SIGKILL or SIGTERM at a uniformly random moment
of its duration (measured beforehand). After every kill each file of the set counts as
new when it is another file than before the run (another inode: some files, a header
for instance, hold the same bytes in A and B), and as partial when it holds neither the
bytes of A nor those of B.

    result_set_kills.py --dorvane PATH [--kills 40] [--rounds 10] [--runs 8] [--seed 1]

Prints, per case and signal: mixed sets, sets that are wholly A or wholly B, files that
are neither (partial), the mixed sets that are still mixed after one more run has
written another result into the folder, and the hidden files (temporaries, journals)
left at the end.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()
    except OSError:
        return None


def inode(path):
    try:
        return os.stat(path).st_ino
    except OSError:
        return None


def run(dorvane, folder, arguments, quiet=True):
    return subprocess.run([dorvane] + arguments, cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL if quiet else None).returncode


def prepare(folder):
    for name in ("electrodes64.elc", "sphere.par", "two_dipoles.dip"):
        shutil.copy(os.path.join(SOURCE, "examples", "sphere_eeg", name), folder)
    shutil.copy(os.path.join(SOURCE, "application", "uif", "procedures", "tests", "data", "volume.grid"), folder)
    dipoles = open(os.path.join(folder, "two_dipoles.dip")).read()
    kept = "".join(l for l in dipoles.splitlines(True) if not l.startswith(("SNR=", "RandomNumber")))
    open(os.path.join(folder, "a.dip"), "w").write(kept)
    open(os.path.join(folder, "b.dip"), "w").write(kept.replace("1: 30\t20\t40", "1: 10\t20\t40"))
    sphere = open(os.path.join(folder, "sphere.par")).read()
    open(os.path.join(folder, "b.par"), "w").write(sphere.replace("0.33 0.0042 0.33", "0.33 0.0100 0.33"))


def simulation(dipoles, out):
    return ["-i", "sourcesimulation", "-fwd", "Sphere", "-h", "sphere.par", "-s", "electrodes64.elc",
            "-p", "sphere.par", "-dip", dipoles, "-o", out]


def lead_field(parameters, out):
    return ["-i", "leadfieldmatrix_inbrainvolume", "-fwd", "Sphere", "-g", "volume.grid", "-h", parameters,
            "-s", "electrodes64.elc", "-p", parameters, "-l", out]


def fit(data, out):
    return ["-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-r", data, "-h", "sphere.par",
            "-s", "electrodes64.elc", "-p", "sphere.par", "-o", out]


CASES = [
    ("sphere simulation", simulation("a.dip", "sim"), simulation("b.dip", "sim"), ["sim.msr", "sim.v"]),
    ("lead field", lead_field("sphere.par", "lf"), lead_field("b.par", "lf"), ["lf.v", "lf.mat", "lf.mab"]),
    ("rotating fit", fit("a.msr", "fitted"), fit("b.msr", "fitted"), ["fitted.dip", "fitted.pos", "fitted.dmo",
                                                                       "fitted.dmg"]),
]


def hidden(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("."))


def kills(dorvane, folder, case, number, kills, rng):
    name, first, second, files = case
    if run(dorvane, folder, second) != 0:
        raise SystemExit("%s: the run of B failed" % name)
    b = [digest(os.path.join(folder, f)) for f in files]
    began = time.monotonic()
    for _ in range(5):
        run(dorvane, folder, second)
    duration = (time.monotonic() - began) / 5
    counts = {"mixed": 0, "A": 0, "B": 0, "partial": 0, "still mixed": 0}
    for _ in range(kills):
        if run(dorvane, folder, first) != 0:
            raise SystemExit("%s: the run of A failed" % name)
        a = [digest(os.path.join(folder, f)) for f in files]
        before = [inode(os.path.join(folder, f)) for f in files]
        process = subprocess.Popen([dorvane] + second, cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, duration))
        process.send_signal(number)
        process.wait()
        def kinds():
            now = [digest(os.path.join(folder, f)) for f in files]
            after = [inode(os.path.join(folder, f)) for f in files]
            return set("partial" if d not in (x, y) else "B" if i != j else "A"
                       for d, x, y, i, j in zip(now, a, b, before, after))
        left = kinds()
        if "partial" in left:
            counts["partial"] += 1
        elif left == {"A", "B"}:
            counts["mixed"] += 1
            run(dorvane, folder, simulation("a.dip", "other"))
            if kinds() == {"A", "B"}:
                counts["still mixed"] += 1
        else:
            counts[left.pop()] += 1
    return duration, counts


def concurrent(dorvane, folder, rounds, runs):
    """Runs of different dipoles started together on one -o; rounds that leave a mixed set."""
    base = open(os.path.join(folder, "a.dip")).read()
    references = []
    for k in range(runs):
        open(os.path.join(folder, "c%d.dip" % k), "w").write(base.replace("1: 30\t20\t40", "1: %d\t20\t40" % (10 + 3 * k)))
        run(dorvane, folder, simulation("c%d.dip" % k, "ref%d" % k))
        references.append((digest(os.path.join(folder, "ref%d.msr" % k)), digest(os.path.join(folder, "ref%d.v" % k))))
    mixed = 0
    for _ in range(rounds):
        started = [subprocess.Popen([dorvane] + simulation("c%d.dip" % k, "both"), cwd=folder,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for k in range(runs)]
        for p in started:
            p.wait()
        pair = (digest(os.path.join(folder, "both.msr")), digest(os.path.join(folder, "both.v")))
        if pair not in references:
            mixed += 1
    return mixed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dorvane", required=True)
    parser.add_argument("--kills", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--runs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    dorvane = os.path.abspath(args.dorvane)
    rng = random.Random(args.seed)
    print("load: %s" % open("/proc/loadavg").read().strip())
    for case in CASES:
        for number, word in ((signal.SIGKILL, "SIGKILL"), (signal.SIGTERM, "SIGTERM")):
            folder = tempfile.mkdtemp(prefix="result-set-kills-")
            try:
                prepare(folder)
                run(dorvane, folder, simulation("a.dip", "a"))
                run(dorvane, folder, simulation("b.dip", "b"))
                duration, counts = kills(dorvane, folder, case, number, args.kills, rng)
                print("%-18s %s: %2d of %d mixed (%d still after the next run), %2d old, %2d new, %d partial; "
                      "%3d hidden files left; run %.0f ms"
                      % (case[0], word, counts["mixed"], args.kills, counts["still mixed"], counts["A"], counts["B"],
                         counts["partial"], len(hidden(folder)), 1000 * duration))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
    folder = tempfile.mkdtemp(prefix="result-set-kills-")
    try:
        prepare(folder)
        print("%d runs at once on one -o: %d of %d rounds left a mixed set"
              % (args.runs, concurrent(dorvane, folder, args.rounds, args.runs), args.rounds))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
