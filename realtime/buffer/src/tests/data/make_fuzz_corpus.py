#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_buffer_request and fuzz_buffer_connection: request
sequences in both byte orders.

fuzz_buffer_request: one byte (1 = big-endian client, 0 = little-endian), then frames
(version, command, bufsize) each followed by its payload.
fuzz_buffer_connection: the frames alone, as a client sends them on a socket.
fuzz_buffer_client: one byte that picks the exchange (0-10: PUT_HDR, PUT_DAT, PUT_EVT,
GET_HDR, GET_DAT, GET_EVT, FLUSH_HDR, FLUSH_DAT, FLUSH_EVT, WAIT_DAT, a user command;
11 bufread, 12 bufread_some), then what the server sends: replies sound and hostile.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fuzz_buffer_request")
OUT_CONNECTION = os.path.join(HERE, "fuzz_buffer_connection")
OUT_CLIENT = os.path.join(HERE, "fuzz_buffer_client")


def frame(e, command, payload=b""):
    return struct.pack(e + "HHI", 1, command, len(payload)) + payload


def session(e):
    chunks = struct.pack(e + "II", 1, 6) + b"C3\0C4\0"
    chunks += struct.pack(e + "II", 3, 16) + struct.pack(e + "dd", 1e-6, 2e-6)
    hdr = struct.pack(e + "IIIfII", 2, 0, 0, 500.0, 9, len(chunks)) + chunks
    samples = struct.pack(e + "6f", *[0.5 * i for i in range(6)])
    dat = struct.pack(e + "IIII", 2, 3, 9, len(samples)) + samples
    evt = struct.pack(e + "IIIIiiiI", 0, 4, 7, 1, -1, 0, 0, 8) + b"trig" + struct.pack(e + "i", 5)
    return b"".join([
        frame(e, 0x0101, hdr),
        frame(e, 0x0102, dat),
        frame(e, 0x0103, evt),
        frame(e, 0x0201),
        frame(e, 0x0202, struct.pack(e + "II", 0, 2)),
        frame(e, 0x0202),
        frame(e, 0x0203, struct.pack(e + "II", 0, 0)),
        frame(e, 0x0402, struct.pack(e + "III", 0, 0, 10)),
        frame(e, 0x0302),
        frame(e, 0x0303),
        frame(e, 0x0301),
    ])


def large_payloads(e):
    """Payloads past the server's small-request buffer: a PUT_DAT received in pool chunks and a
    PUT_EVT received in a mapping of its own, then read back."""
    hdr = struct.pack(e + "IIIfII", 64, 0, 0, 500.0, 9, 0)
    n = 300
    samples = struct.pack(e + "%df" % (n * 64), *[float(i % 1000) for i in range(n * 64)])
    dat = struct.pack(e + "IIII", 64, n, 9, len(samples)) + samples
    one = struct.pack(e + "IIIIiiiI", 0, 4, 7, 1, -1, 0, 0, 8 + 1000) + b"trig" + struct.pack(e + "i", 5) + b"\7" * 1000
    return b"".join([
        frame(e, 0x0101, hdr),
        frame(e, 0x0102, dat),
        frame(e, 0x0103, one * 70),
        frame(e, 0x0202, struct.pack(e + "II", 0, 0xFFFFFFFF)),
        frame(e, 0x0203),
    ])


def zero_channel_headers(e):
    """Two headers without channels: the second replaces the first's ring of empty samples."""
    hdr = frame(e, 0x0101, struct.pack(e + "IIIfII", 0, 0, 0, 250.0, 2, 0))
    return hdr + hdr


def client_seeds():
    e = "<"
    chunks = struct.pack(e + "II", 1, 6) + b"C3\0C4\0"
    hdr = struct.pack(e + "IIIfII", 2, 3, 1, 500.0, 9, len(chunks)) + chunks
    samples = struct.pack(e + "6f", *[0.5 * i for i in range(6)])
    dat = struct.pack(e + "IIII", 2, 3, 9, len(samples)) + samples
    evt = struct.pack(e + "IIIIiiiI", 0, 4, 7, 1, 3, 0, 0, 8) + b"trig" + struct.pack(e + "i", 5)
    reply = lambda code, payload=b"": struct.pack(e + "HHI", 1, code, len(payload)) + payload
    return {
        "put_ok": b"\0" + reply(0x0104),
        "get_hdr": b"\3" + reply(0x0204, hdr),
        "get_dat": b"\4" + reply(0x0204, dat),
        "get_evt": b"\5" + reply(0x0204, evt),
        "flush_err": b"\6" + reply(0x0305),
        "wait_ok": b"\x09" + reply(0x0404, struct.pack(e + "II", 3, 1)),
        "user_reply": b"\x0a" + reply(0x0777, b"user bytes"),
        "short_frame": b"\3" + reply(0x0204, hdr)[:5],
        "short_payload": b"\4" + reply(0x0204, dat)[:30],
        "long_reply": b"\0" + reply(0x0104) + reply(0x0104),
        "version_two": b"\3" + struct.pack(e + "HHI", 2, 0x0204, 0),
        "other_byte_order": b"\3" + struct.pack(">HHI", 1, 0x0204, len(hdr)) + hdr,
        "huge_bufsize": b"\4" + struct.pack(e + "HHI", 1, 0x0204, 0xFFFFFFF0) + dat,
        "ring_sized_bufsize": b"\4" + struct.pack(e + "HHI", 1, 0x0204, 16 + 600000 * 256 * 8) + dat,
        "failure_with_payload": b"\1" + reply(0x0105, b"\0" * 8),
        "wait_ok_short": b"\x09" + reply(0x0404, b"\0" * 4),
        "wrong_operation": b"\7" + reply(0x0104),
        "bufread": b"\x0b" + struct.pack(e + "HH", 300, 0) + b"x" * 200,
        "bufread_some": b"\x0c" + struct.pack(e + "HH", 300, 20) + b"y" * 200,
    }


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "session_native": b"\0" + session("<"),
        "session_foreign": b"\1" + session(">"),
        "short_header": b"\0" + frame("<", 0x0101, b"\1\0\0\0" * 5),
        "reversed_selection": b"\0" + session("<")[:-24] + frame("<", 0x0202, struct.pack("<II", 2, 1)),
        "zero_channel_headers": b"\0" + zero_channel_headers("<"),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    os.makedirs(OUT_CONNECTION, exist_ok=True)
    connection = {
        "session_native": session("<"),
        "session_foreign": session(">"),
        "large_payloads_native": large_payloads("<"),
        "large_payloads_foreign": large_payloads(">"),
        "zero_channel_headers": zero_channel_headers("<"),
        "version_two": struct.pack("<HHI", 2, 0x0201, 0),
        "oversized_put": struct.pack("<HHI", 1, 0x0102, 0xFFFFFFF0) + b"\0" * 16,
        "truncated_payload": frame("<", 0x0101, b"\3\0\0\0" * 6)[:20],
        # Payloads the store does not read, drained by the server, in both byte orders.
        "drained_payloads": session("<") + b"".join([
            frame("<", 0x0201, b"\1" * 8),
            frame("<", 0x0202, b"\2" * 12),
            frame("<", 0x0402, b"\3" * 13),
            frame("<", 0x0777, b"\4" * 5000),
            frame(">", 0x0302, b"\5" * 3),
        ]),
    }
    for name, data in connection.items():
        with open(os.path.join(OUT_CONNECTION, name), "wb") as f:
            f.write(data)
    os.makedirs(OUT_CLIENT, exist_ok=True)
    for name, data in client_seeds().items():
        with open(os.path.join(OUT_CLIENT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
