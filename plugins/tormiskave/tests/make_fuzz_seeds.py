#!/usr/bin/python3
"""Writes the seeds of fuzz_raw_header that lay out settings files, master headers and
channel position files beside the raw file (the part format is described in
fuzz_raw_header.cpp), into the folder given as argument. The headers are those of
make_fixtures.py.

    /usr/bin/python3 make_fuzz_seeds.py fuzz_corpus_raw_header
"""
import os
import sys

from make_fixtures import RAW_SIZE, SECTIONED, RUNFILE, TAGGED, acq768, acq15340, older, version2, write


def part(word, content, argument=None):
    head = "\n@@ " + word + ("" if argument is None else " " + argument) + "\n"
    return head.encode() + (content if isinstance(content, bytes) else content.encode())


SETTINGS = "[paths]\ndata_root = $WORK/data/   # the subject folders\nraw_data = $WORK/raw/\n"
# Comments, a key before any section, another section first, blanks, a line longer than
# the 255 characters that one read takes, and a last line without its line end.
MESSY_SETTINGS = ("raw_data = $WORK/nowhere\n# comment line\n[other]\ndata_root = $WORK/wrong\n"
                  "   [ paths ]   # section\n" + "x" * 300 + " = long\n ab\n"
                  "raw_data\t=\t$WORK/raw//\ndata_root = $WORK/data\nunfinished = line")
NAME = "$WORK/raw/subj0101.raw"


def acq768_with(instrument):
    r = acq768()
    r.i16(246, instrument)
    return bytes(r.b)


def acq15340_with(instrument):
    r = acq15340()
    r.i32(136, instrument)
    return bytes(r.b)


def tagged_compatible_master():
    """An older master whose counts match the tagged header (3 per packet, 1 electric,
    1 magnetic, 40 packets), cut after the channel table's first record."""
    r = older("<")
    r.i32(392, 3)
    r.i32(396, 1)
    r.i32(404, 1)
    r.i32(448, 40)
    return bytes(r.b[:2000])


POSITIONS = ("# channel x y z (cm) and orientation\n"
             "0 0.0 0.0 9.0 0 0 1\n"
             "junk line\n"
             "1 1.5 -2.0 8.0 0.1 0.2 0.97\n"
             "2 1e38 -1e38 nan 0 0 1\n"
             "3\n"
             "115 0.5 0.5 0.5 1 0 0\n")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        # Candidate 1 (the data tree) holds a compatible master: it replaces the header.
        "master_in_data_tree": TAGGED.encode() + part("name", NAME) + part("home", SETTINGS)
        + part("master", tagged_compatible_master(), "data/subj01/subj0101.raw.mhd"),
        # Only the installation's settings; candidate 2 beside the raw file holds a whole
        # version-2.0 record in the other byte order, whose counts differ.
        "master_beside_raw_swapped": RUNFILE.encode() + part("name", NAME) + part("installation", SETTINGS)
        + part("master", bytes(version2(">", 3, 1).b), "raw/subj0101.raw.mhd"),
        # Candidate 3, used without a test, holds an older record in the other byte order.
        "master_last_candidate_older": SECTIONED.encode() + part("name", NAME) + part("home", SETTINGS)
        + part("master", bytes(older(">").b[:1600]), "data/subj01/subj0101.mhd"),
        # A name without a folder: the raw data folder of a messy settings file.
        "master_raw_folder_messy_settings": TAGGED.encode() + part("name", "subj0101.raw")
        + part("home", MESSY_SETTINGS) + part("installation", MESSY_SETTINGS)
        + part("master", tagged_compatible_master(), "raw/subj0101.raw.mhd"),
        # A whole version-2.0 master that is cut one byte short falls back to the older form.
        "master_short_version2": TAGGED.encode() + part("name", NAME) + part("home", SETTINGS)
        + part("master", bytes(version2("<", 3, 1).b[:RAW_SIZE - 1]), "data/subj01/subj0101.raw.mhd"),
        # Settings without the keys: the defaults, where no master is found.
        "settings_without_keys": RUNFILE.encode() + part("name", NAME) + part("home", "[paths]\n# none\n"),
        # Folders but no settings file at all.
        "no_settings_file": TAGGED.encode() + part("name", NAME),
        # Position files: a channel found (instrument 55), channels missing (153), no file
        # (154); an instrument without any geometry.
        "positions_found": acq768_with(55) + part("positions", POSITIONS),
        "positions_channel_missing": acq15340_with(153) + part("positions", "7 1 2 3 0 0 1\n"),
        "positions_no_file": acq768_with(154),
        "instrument_undefined": acq768_with(99),
    }
    for name, data in seeds.items():
        write(folder, name, data)


if __name__ == "__main__":
    main()
