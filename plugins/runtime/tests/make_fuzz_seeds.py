#!/usr/bin/python3
"""Writes the seeds of fuzz_file_readers into the folder given as argument: 17 bytes of
choices (byte 0 low bit: 24-bit samples; offset and count as 64-bit little-endian) and
the file.

    /usr/bin/python3 make_fuzz_seeds.py fuzz_corpus_file_readers
"""
import os
import struct
import sys


def seed(width24, offset, count, body):
    return struct.pack("<BQQ", 1 if width24 else 0, offset, count) + body


SAMPLES = bytes([0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x01, 0x00])
TEXT = b"# comment 9 9\n1, 2;3\r\n4 5\n\t6 x 3e2;;,\n#7\n" + b"0.5 " * 2000 + b"\n-1e400 nan inf 0x10\n8"

SEEDS = {
    "int16_within": seed(False, 1, 4, SAMPLES),
    "int24_within": seed(True, 0, 3, SAMPLES),
    "int16_to_the_end": seed(False, 1, 5, SAMPLES),
    "int24_one_past_the_end": seed(True, 0, 4, SAMPLES),
    "int24_offset_past_the_end": seed(True, 12, 0, SAMPLES),
    "huge_count": seed(False, 0, 1 << 62, SAMPLES),
    "text_numbers": seed(False, 0, 0, TEXT),
    "empty_file": seed(True, 0, 0, b""),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
