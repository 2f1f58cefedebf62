#!/usr/bin/python3
"""Writes the seeds of fuzz_lead_field_header into the folder given as argument: a
transfer matrix header (".mat"), then "\\n@@ bin\\n" and its data file (".bin").

    /usr/bin/python3 make_lead_field_header_seeds.py fuzz_lead_field_header

The target's head grid has the fingerprint line "FEMchecksum:\\t0x000000040".
"""
import os
import struct
import sys

CHECKSUM = "FEMchecksum:\t0x000000040\n"


def header(rows=3, cols=4, entry="transfer.bin", checksum=CHECKSUM, extra=""):
    return ("Rows:\t%s\nCols:\t%s\nBytes:\t8\nFileMatrix:\t%s\nDipoleModel:\tVenant\nSensorType:\tEEG\n"
            "Sensors:\t3\nFEMNodes:\t4\nFEMElements:\t0\n%s%s") % (rows, cols, entry, checksum, extra)


def values(count):
    return struct.pack("<%dd" % count, *[0.5 * i for i in range(count)])


def seed(text, data=None):
    return text.encode() + (b"" if data is None else b"\n@@ bin\n" + data)


SEEDS = {
    "accepted": seed(header(), values(12)),
    "accepted_with_more_lines": seed(header(extra="Note:\tmore\n"), values(12)),
    "checksum_of_another_mesh": seed(header(checksum="FEMchecksum:\t0x000000840\n"), values(12)),
    "checksum_without_line_end": seed(header(checksum=CHECKSUM[:-1]), values(12)),
    "nine_lines": seed(header(checksum=""), values(12)),
    "long_line_before_checksum": seed(header().replace("Venant", "V" * 3000), values(12)),
    "rows_beyond_the_data": seed(header(rows=10 ** 12), values(12)),
    "columns_beyond_the_data": seed(header(rows=1, cols=2 ** 40), values(12)),
    "data_file_short": seed(header(), values(11)),
    "data_file_of_another_name": seed(header(entry="other.bin"), values(12)),
    "negative_rows": seed(header(rows=-3), values(12)),
    "no_data_file": seed(header()),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
