#!/usr/bin/python3
"""Writes the seeds of fuzz_commit_journal into ../fuzz_corpus_commit_journal/."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "fuzz_corpus_commit_journal")
CASES = {
    "two-renames": b".r.dip.1.aB3xY9\0r.dip\0001\0.r.pos.1.cD4zW8\0r.pos\0002\0\0",
    "one-rename-done-before": b".r.dip.1.zzzzzz\0r.dip\0003\0\0",
    "cut-short": b".r.dip.1.aB3xY9\0r.dip\0001\0",
    "no-rename": b"\0",
    "other-file": b".r.pos.1.aB3xY9\0r.dip\0001\0\0",
    "folder-in-name": b"..1.aB3xY9\0../r\0001\0\0",
}
os.makedirs(CORPUS, exist_ok=True)
for name, data in CASES.items():
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)
