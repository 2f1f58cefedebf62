#!/usr/bin/python3
"""Checks that the users' guide names every procedure word of dorvane's procedure table and
every section and key that the parameter-file reader knows, each in backticks (`word`).

    check_coverage.py SOURCE_DIR

The lists come from the code itself: the procedure words from the table in
application/uif/UIF_ProcedureWords.cpp, the sections from the reader's table of known
sections and its section tests (hasSection), the keys from the reader's source files
(every literal that ends in "=", and the key names handed to the [Cov] reader).
"""
import os
import re
import sys

READER = ["UIF_ParameterFile.cpp", "UIF_ParameterFileFem.cpp", "UIF_ParameterFileFormats.cpp",
          "UIF_ParameterFileCov.cpp"]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def procedure_words(source):
    text = read(os.path.join(source, "application", "uif", "UIF_ProcedureWords.cpp"))
    table = text[text.index("procedureWords[numberOfProcedures] = {"):]
    table = table[:table.index("};")]
    words = re.findall(r'^\s*\{"([A-Za-z0-9_]+)",', table, re.M)
    declared = int(re.search(r"numberOfProcedures = (\d+)",
                             read(os.path.join(source, "application", "uif", "UIF_ProcedureWords.h"))).group(1))
    if len(words) != declared:
        raise SystemExit("the procedure table holds %d words, the header declares %d" % (len(words), declared))
    return words


def sections_and_keys(source):
    folder = os.path.join(source, "application", "uif", "settings")
    texts = {name: read(os.path.join(folder, name)) for name in READER}
    # The table of sections, and every section the reader tests for.
    known = re.search(r"kSections\[\] = \{(.*?)\n\};", texts["UIF_ParameterFile.cpp"], re.S)
    sections = set(re.findall(r'\{"(\[[A-Za-z]+\])"', known.group(1))) if known else set()
    for text in texts.values():
        sections.update(re.findall(r'hasSection\("(\[[A-Za-z]+\])"\)', text))
    keys = set()
    for text in texts.values():
        keys.update(re.findall(r'"([A-Za-z_][A-Za-z0-9_]*=)"', text))
        # The [Cov] and [SAM] readers get their key names as arguments.
        for call in re.findall(r"read_from_parameterFile\((.*?)\);", text, re.S):
            keys.update(re.findall(r'"([A-Za-z_][A-Za-z0-9_]*=?)"', call))
    if not sections or not keys:
        raise SystemExit("no section or no key found in the reader's sources")
    return sorted(sections), sorted(keys)


def main():
    source = os.path.abspath(sys.argv[1])
    docs = os.path.join(source, "docs")
    guide = "\n".join(read(os.path.join(docs, p)) for p in sorted(os.listdir(docs)) if p.endswith(".md"))
    named = set(re.findall(r"`([^`\n]+)`", guide))
    missing = []
    words = procedure_words(source)
    for word in words:
        if word not in named:
            missing.append("procedure word " + word)
    sections, keys = sections_and_keys(source)
    for section in sections:
        if section not in named:
            missing.append("parameter-file section " + section)
    for key in keys:
        if key not in named:
            missing.append("parameter-file key " + key)
    for item in missing:
        print("docs/ does not name (in backticks) the " + item, file=sys.stderr)
    print("%d procedure words, %d sections, %d keys; %d not named" % (len(words), len(sections), len(keys),
                                                                       len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
