#!/usr/bin/python3
"""Writes crafted wqMatrix files for the header tests, with Python's struct module
(independent of the C++ writer). Run from this folder: /usr/bin/python3 make_headers.py
Every file is little-endian, like the hosts the tests run on."""
import struct

def wq(name, code, rows, cols, values=None, raw=None):
    body = b""
    if values is not None:
        fmt = "<%d%s" % (len(values), "d" if code[0:1] == b"d" else "f")
        body = struct.pack(fmt, *values)
    if raw is not None:
        body = raw
    with open(name, "wb") as f:
        f.write(code + struct.pack("<ii", rows, cols) + body)

D = b"dl\x04\x08"
wq("col3.wqm", D, 3, 1, [1.5, -2.0, 3.25])
wq("row3.wqm", D, 1, 3, [4.0, 5.0, 6.0])
wq("square2.wqm", D, 2, 2, [1.0, 2.0, 3.0, 4.0])
wq("empty0x4.wqm", D, 0, 4)
wq("float1x2.wqm", b"fl\x04\x04", 1, 2, [1.0, 2.0])
wq("outdated1x2.wqm", b"d\x00\x00\x00", 1, 2, [7.0, 8.0])
wq("bigendian1x2.wqm", b"dm\x04\x08", 1, 2, raw=struct.pack(">2d", 7.0, 8.0))
wq("unknown1x2.wqm", b"d?\x04\x08", 1, 2, [7.0, 8.0])
wq("intsize2.wqm", b"dl\x02\x08", 1, 2, [7.0, 8.0])
wq("shortbody1x4.wqm", D, 1, 4, [1.0, 2.0])
wq("huge.wqm", D, 0x7fffffff, 0x7fffffff, [1.0])
wq("badformat.wqm", b"d\x00\x04\x08", 1, 2, [7.0, 8.0])
wq("negrows.wqm", D, -3, 2)
with open("tenbytes.wqm", "wb") as f:
    f.write(D + b"\x01\x00\x00\x00\x02\x00")
