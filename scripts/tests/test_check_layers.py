#!/usr/bin/python3
"""Runs check-layers.py on small trees written here and checks what it reports."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers.py")

# Three libraries: top links mid PUBLIC, mid links low PRIVATE and base PUBLIC; plugins/
# holds a folder of headers without a library and a library of its own.
TREE = {
    "CMakeLists.txt": "add_subdirectory(low)\n",
    "base/CMakeLists.txt": "add_library(base STATIC b.cpp)\n",
    "base/b.h": "",
    "low/CMakeLists.txt": "# the lowest layer\nadd_library(low STATIC l.cpp)\n",
    "low/l.h": "",
    "mid/CMakeLists.txt": "add_library(mid STATIC m.cpp)\ntarget_link_libraries(mid\n  PRIVATE low\n  PUBLIC base)\n",
    "mid/m.h": "",
    "top/CMakeLists.txt": "add_library(top STATIC t.cpp)\ntarget_link_libraries(top PUBLIC mid Threads::Threads)\n",
    "top/t.h": "",
    "plugins/CMakeLists.txt": "add_subdirectory(core)\n",
    "plugins/common/args.h": "",
    "plugins/core/CMakeLists.txt": "add_library(core STATIC c.cpp)\n",
}

# (file, its text, the violations expected: "FILE:LINE" prefixes, empty when none)
CASES = [
    ("mid/m.cpp", '#include "low/l.h"\n#include "m.h"\n', []),                   # a private link, and beside
    ("top/t.cpp", '#include <vector>\n#include "mid/m.h"\n#include "base/b.h"\n', []),  # handed on by PUBLIC
    ("top/t.cpp", '#include "mid/m.h"\n#include "low/l.h"\n', ["top/t.cpp:2:"]),  # PRIVATE is not handed on
    ("low/l.cpp", '  #  include "top/t.h"\n', ["low/l.cpp:1:"]),                # upwards
    ("base/b.cpp", '// #include "top/t.h" is text\n#include "mex.h"\n', []),      # no include of the tree
    ("low/tests/t.cpp", '#include "top/t.h"\n', []),                             # test code is not checked
    ("plugins/core/c.cpp", '#include "plugins/common/args.h"\n', []),           # headers of the plug-ins
    ("top/t.cpp", '#include "plugins/common/args.h"\n', ["top/t.cpp:1:"]),      # ... but only theirs
]


def run(case):
    name, text, expected = case
    with tempfile.TemporaryDirectory() as root:
        for path, content in list(TREE.items()) + [(name, text)]:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(content)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    reported = [line for line in done.stderr.splitlines() if ":" in line and not line[0].isdigit()]
    problems = []
    if done.returncode != (1 if expected else 0):
        problems.append("status %d" % done.returncode)
    if len(reported) != len(expected) or any(not r.startswith(e) for r, e in zip(reported, expected)):
        problems.append("reported %r" % reported)
    return problems


def main():
    failed = 0
    for case in CASES:
        problems = run(case)
        if problems:
            failed += 1
            print("FAIL %s %r: %s" % (case[0], case[1], "; ".join(problems)))
    print("%d of %d cases passed" % (len(CASES) - failed, len(CASES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
