#!/usr/bin/python3
"""Checks that every include between libraries follows the CMake link graph.

Each folder with a CMakeLists.txt that defines a library owns the sources beneath it up to
the next such folder (a STATIC library wins over an INTERFACE one defined beside it). A
source of library L may include the headers of L and of the libraries that L links,
directly or through the PUBLIC and INTERFACE links of those (what CMake hands on). A folder
of headers that no library owns (plugins/common) serves the sources under the nearest
folder above it with a CMakeLists.txt. Any other include of a header in the tree is
reported as FILE:LINE with both libraries, and the script ends with status 1.

Test code is not checked: the tests/, bench/ and fuzz/ folders are programs with link lines
of their own, and testsupport/ holds the header-only helpers that those programs share.

    check-layers.py SOURCE_DIR            check the tree
    check-layers.py SOURCE_DIR --graph    print each library with the libraries it may use
"""
import os
import re
import sys

SKIPPED_FOLDERS = {"tests", "bench", "fuzz", "testsupport", ".git"}
SOURCE_SUFFIXES = (".cpp", ".cc", ".c", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
COMMAND = re.compile(r"\b(add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
VISIBILITY = {"PUBLIC", "PRIVATE", "INTERFACE"}


def cmake_commands(path):
    """(command, arguments) of the add_library and target_link_libraries calls of a file."""
    with open(path, encoding="utf-8") as f:
        text = "\n".join(line.split("#", 1)[0] for line in f)
    return [(m.group(1), m.group(2).split()) for m in COMMAND.finditer(text)]


def read_graph(root):
    """(owner of each library folder, {library: [(visibility, dependency)]}, the folders
    with a CMakeLists.txt) of the tree."""
    owners, links, cmake_folders = {}, {}, set()
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith("build") and d != ".git")
        if "CMakeLists.txt" not in files:
            continue
        cmake_folders.add(os.path.relpath(folder, root))
        static, interface = None, None
        for command, args in cmake_commands(os.path.join(folder, "CMakeLists.txt")):
            if command == "add_library" and args:
                links.setdefault(args[0], [])
                if "INTERFACE" in args[1:2]:
                    interface = interface or args[0]
                else:
                    static = static or args[0]
            elif command == "target_link_libraries" and args:
                visibility = "PUBLIC"
                for word in args[1:]:
                    if word in VISIBILITY:
                        visibility = word
                    elif "$" not in word and "::" not in word:
                        links.setdefault(args[0], []).append((visibility, word))
        if static or interface:
            owners[os.path.relpath(folder, root)] = static or interface
    return owners, links, cmake_folders


def usable(links):
    """{library: the libraries its sources may include}, as CMake propagates the links."""
    handed_on = {}

    def passes_on(library, seen=()):
        if library not in handed_on:
            found = set()
            for visibility, dependency in links.get(library, []):
                if visibility != "PRIVATE" and dependency in links and dependency not in seen:
                    found |= {dependency} | passes_on(dependency, seen + (library,))
            handed_on[library] = found
        return handed_on[library]

    allowed = {}
    for library, dependencies in links.items():
        reach = {library}
        for _, dependency in dependencies:
            if dependency in links:
                reach |= {dependency} | passes_on(dependency)
        allowed[library] = reach
    return allowed


def owner_of(relative_folder, owners):
    """The library whose folder holds relative_folder, or None."""
    folder = relative_folder
    while True:
        if folder in owners:
            return owners[folder]
        if folder in ("", "."):
            return None
        folder = os.path.dirname(folder)


def header_folder_scope(header_folder, cmake_folders):
    """The folder whose sources may use a folder of headers that no library owns: the
    nearest one above it with a CMakeLists.txt; None when that is the root."""
    folder = os.path.dirname(header_folder)
    while folder and folder not in cmake_folders:
        folder = os.path.dirname(folder)
    return folder or None


def checked_sources(root, owners):
    """(relative path, owning library) of every library source of the tree."""
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        relative = os.path.relpath(folder, root)
        library = owner_of(relative, owners)
        if library is None:
            continue
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name)), library


def included_header(root, source, name):
    """The tree-relative path of an included header: beside the source, else from the root;
    None for a header outside the tree (a system or MEX header)."""
    for candidate in (os.path.join(os.path.dirname(source), name), name):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def violations(root):
    owners, links, cmake_folders = read_graph(root)
    allowed = usable(links)
    found = []
    for source, library in checked_sources(root, owners):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = included_header(root, source, match.group(1))
                if header is None:
                    continue
                target = owner_of(os.path.dirname(header), owners)
                if target is None:
                    scope = header_folder_scope(os.path.dirname(header), cmake_folders)
                    if scope is None or not source.startswith(scope + os.sep):
                        found.append("%s:%d: library %s includes %s, which belongs to no library"
                                     % (source, number, library, header))
                elif target not in allowed.get(library, {library}):
                    found.append("%s:%d: library %s includes %s of library %s, which it does not link"
                                 % (source, number, library, header, target))
    return found


def main(argv):
    if len(argv) < 2 or len(argv) > 3 or (len(argv) == 3 and argv[2] != "--graph"):
        sys.stderr.write("usage: check-layers.py SOURCE_DIR [--graph]\n")
        return 2
    root = os.path.abspath(argv[1])
    if len(argv) == 3:
        owners, links, _ = read_graph(root)
        folders = {library: folder for folder, library in owners.items()}
        for library, reach in sorted(usable(links).items()):
            if library in folders:
                uses = ", ".join(sorted(reach - {library})) or "-"
                print("%s (%s): %s" % (library, folders[library], uses))
        return 0
    found = violations(root)
    for line in found:
        sys.stderr.write(line + "\n")
    if found:
        sys.stderr.write("%d include(s) that the link graph does not allow\n" % len(found))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
