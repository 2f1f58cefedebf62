#!/usr/bin/python3
"""Runs the commands of the users' guide and checks that each ends with status 0.

In the pages of docs/, a fenced block whose info string is "sh run=FOLDER" is a runnable
command: it runs with bash (-e, -o pipefail) in FOLDER of a fresh copy of the shipped
examples/ folder, one copy per page, the blocks of a page in their order (a later block
finds the files an earlier one wrote). A block whose info string holds "file=FOLDER/NAME"
is not run: its text is written to that file of the page's copy before the next block runs.
Every other block is text only.

    run_commands.py --source DIR --program NAME=PATH ... [--env NAME=VALUE ...] [PAGE ...]

The programs are put on PATH under their names (beside python3, the interpreter that sees
numpy); the environment gains QUAZEL_SOURCE (the source tree) and the --env values.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^(`{3,})(.*)$")


def blocks(page):
    """(line, info, text) of every fenced block of a Markdown page."""
    found, inside, opener, info, start, lines = [], False, "", "", 0, []
    with open(page, encoding="utf-8") as f:
        for number, line in enumerate(f, start=1):
            line = line.rstrip("\n")
            match = FENCE.match(line.strip())
            if not inside and match:
                inside, opener, info, start, lines = True, match.group(1), match.group(2).strip(), number, []
            elif inside and line.strip() == opener:
                found.append((start, info, "\n".join(lines) + "\n"))
                inside = False
            elif inside:
                lines.append(line)
    if inside:
        raise SystemExit("%s:%d: a fenced block is not closed" % (page, start))
    return found


def attribute(info, name):
    for word in info.split()[1:]:
        if word.startswith(name + "="):
            return word[len(name) + 1:]
    return None


def run_page(page, source, environment, timeout):
    """Runs the page's blocks; returns (blocks run, failures)."""
    scratch = tempfile.mkdtemp(prefix="quazel-docs-")
    try:
        shutil.copytree(os.path.join(source, "examples"), os.path.join(scratch, "examples"))
        root = os.path.join(scratch, "examples")
        ran, failures = 0, []
        for line, info, text in blocks(page):
            target = attribute(info, "file")
            if target is not None:
                path = os.path.normpath(os.path.join(root, target))
                if not path.startswith(root + os.sep):
                    failures.append("%s:%d: file=%s leaves the examples folder" % (page, line, target))
                    continue
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                continue
            folder = attribute(info, "run")
            if folder is None:
                continue
            if not info.startswith("sh"):
                failures.append("%s:%d: a runnable block must be an sh block" % (page, line))
                continue
            cwd = os.path.join(root, folder)
            if not os.path.isdir(cwd):
                failures.append("%s:%d: run=%s names no folder of the examples" % (page, line, folder))
                continue
            ran += 1
            began = time.monotonic()
            try:
                done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=cwd, env=environment,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
                status, out, err = done.returncode, done.stdout, done.stderr
            except subprocess.TimeoutExpired as expired:
                status, out, err = "timeout after %d s" % timeout, expired.stdout or b"", expired.stderr or b""
            seconds = time.monotonic() - began
            if status != 0:
                failures.append("%s:%d: the block ended with status %s\n--- block\n%s--- standard output (end)\n%s\n"
                                "--- standard error (end)\n%s" % (page, line, status, text,
                                                                   out.decode(errors="replace")[-2000:],
                                                                   err.decode(errors="replace")[-2000:]))
            else:
                print("%s:%d: status 0 in %.1f s" % (os.path.basename(page), line, seconds))
        return ran, failures
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--program", action="append", default=[], help="NAME=PATH")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE")
    parser.add_argument("--timeout", type=int, default=120)
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    pages = args.pages or sorted(os.path.join(source, "docs", p) for p in os.listdir(os.path.join(source, "docs"))
                                 if p.endswith(".md"))
    bindir = tempfile.mkdtemp(prefix="quazel-docs-bin-")
    try:
        os.symlink(sys.executable, os.path.join(bindir, "python3"))
        for entry in args.program:
            name, path = entry.split("=", 1)
            os.symlink(os.path.abspath(path), os.path.join(bindir, name))
        environment = dict(os.environ)
        environment["PATH"] = bindir + os.pathsep + environment.get("PATH", "")
        environment["QUAZEL_SOURCE"] = source
        # One BLAS thread: the examples are small, and on a loaded machine waiting BLAS
        # threads would cost seconds each.
        environment.setdefault("OPENBLAS_NUM_THREADS", "1")
        for entry in args.env:
            name, value = entry.split("=", 1)
            environment[name] = value
        total, failures = 0, []
        for page in pages:
            ran, failed = run_page(page, source, environment, args.timeout)
            total += ran
            failures += failed
    finally:
        shutil.rmtree(bindir, ignore_errors=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    print("%d runnable blocks, %d failed" % (total, len(failures)))
    if total == 0:
        print("no runnable block found: the marks (sh run=FOLDER) are missing", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
