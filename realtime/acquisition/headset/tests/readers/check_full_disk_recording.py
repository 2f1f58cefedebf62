#!/usr/bin/python3
"""Records with Sendrel until the disk is full, then reads what is on disk with independent GDF
readers (python3-biosig, libgdf through gdf_libgdf_dump, mne when installed).

A pseudo-terminal plays the headset at ten times its rate. The recording folder is a 64 KiB tmpfs
(with --tmpfs; needs the right to mount, else the run is skipped) or an ordinary folder under a
file-size limit set in the child (with --limit). On the tmpfs all seven channels are saved: their
14-byte records do not divide the disk's pages, so the disk fills in the middle of a record.
Checks: one "Saving stopped" line naming the file and the reason, the SAVE STATUS answer,
streaming that goes on, exit status 0, and a file whose every reader sees exactly the whole
records on disk with the values the headset sent.

Usage: check_full_disk_recording.py SENDREL [LIBGDF_DUMP] [--tmpfs|--limit]. Exits 77 when it
cannot run (no mount right for --tmpfs, or no reader installed)."""
import json
import os
import pty
import random
import resource
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

LABELS = ["AF3", "F7", "F3", "FC5", "T7", "P7", "O1"]
SAVED = {True: [0, 4], False: list(range(7))}   # the channels saved under --limit, and on the tmpfs
LIMIT = 256 * 3 + 3000 * 4 + 3                   # two channels: a partial record at the end
SAMPLES = {True: 6000, False: 10000}             # sent under --limit, and to fill the 64 KiB tmpfs


def synthetic(s, k):
    return (s * 37 + k * 500 + (s * s) % 97) % 4096


def sample_packet(s):
    payload = [0xB0, 0x0E]
    for k in range(7):
        v = synthetic(s, k)
        payload += [(v >> 8) & 0x0F, v & 0xFF]
    return bytes([0xAA, 0xAA, len(payload)] + payload + [(~sum(payload)) & 0xFF])


_given_ports = set()


def free_port():
    """A port nothing listens on, drawn below the kernel's ephemeral range (a port the
    kernel handed out and took back may go at once to another test's outgoing connection),
    never one given before."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        high = int(f.read().split()[0])
    low = max(1024, high - 16384)
    while True:
        port = random.randrange(low, high)
        if port in _given_ports:
            continue
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
            except OSError:
                continue
        _given_ports.add(port)
        return port


def wait_for(read, text, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if text.encode() in read():
            return True
        time.sleep(0.02)
    return False


def file_reader(path):
    def read():
        with open(path, "rb") as f:
            return f.read()
    return read


def pipe_reader(pipe):
    """Collects a pipe's bytes on a thread of its own (a pipe, unlike a file, has no size limit)."""
    got = bytearray()
    thread = threading.Thread(target=lambda: [got.extend(chunk) for chunk in iter(lambda: pipe.read1(4096), b"")],
                              daemon=True)
    thread.start()
    return lambda: bytes(got)


def send(master, data):
    """Writes as the line takes the bytes; fails when Sendrel takes none for ten seconds."""
    while data:
        if not select.select([], [master], [], 10)[1]:
            raise AssertionError("Sendrel stopped reading the headset line")
        data = data[os.write(master, data):]


def ask(sock, line):
    sock.sendall(line.encode())
    sock.settimeout(5)
    reply = b""
    while not reply.endswith(b"\n"):
        reply += sock.recv(4096)
    return reply.decode()


def record(folder, logs, sendrel, limit):
    conf = os.path.join(logs, "sendrel.conf")
    with open(conf, "w") as f:
        f.write("[stream]\n1=AF3\n[save]\n" + "".join(f"{c + 1}={LABELS[c]}\n" for c in SAVED[limit]))
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    bufport, ctrlport = free_port(), free_port()
    err = os.path.join(logs, "stderr")

    def child_limits():
        if limit:
            resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))

    with open(err, "wb") as e:
        run = subprocess.Popen([sendrel, os.ttyname(slave), conf, "-", str(bufport), str(ctrlport)],
                               cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=e,
                               preexec_fn=child_limits)
    try:
        return drive(run, master, pipe_reader(run.stdout), err, ctrlport, limit, folder)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        os.close(master)
        os.close(slave)


def drive(run, master, out, err, ctrlport, limit, folder):
    assert wait_for(out, "Starting - press ESC to quit"), open(err).read()
    ctrl = socket.create_connection(("127.0.0.1", ctrlport))
    assert ask(ctrl, "SAVE FILE rec\n") == "OK\n"
    assert ask(ctrl, "SAVE START\n") == "OK\n"
    # Ten times as fast as the headset: the saving thread's ring of five seconds keeps up.
    total = SAMPLES[limit]
    for first in range(0, total, 128):
        send(master, b"".join(sample_packet(s) for s in range(first, min(first + 128, total))))
        time.sleep(0.05)
    assert wait_for(out, f"Samples: {total}\r"), "the acquisition did not go on: " + open(err).read()
    assert wait_for(file_reader(err), "Saving stopped"), open(err).read()
    status = ask(ctrl, "SAVE STATUS\n")
    print("SAVE STATUS:", status.strip())
    assert "saving=false" in status and "error=" in status, status
    ctrl.close()
    run.stdin.write(b"\x1b")
    run.stdin.flush()
    assert run.wait(20) == 0
    message = open(err).read()
    print("standard error:", message.strip())
    assert message.count("Saving stopped") == 1 and "rec.gdf" in message
    assert ("File too large" if limit else "No space left on device") in message, message
    return os.path.join(folder, "rec.gdf")


def check_readers(path, libgdf_dump, channels):
    header_bytes, record_bytes = 256 * (1 + len(channels)), 2 * len(channels)
    size = os.path.getsize(path)
    assert (size - header_bytes) % record_bytes == 0, f"a partial record is left: {size} bytes"
    records = (size - header_bytes) // record_bytes
    with open(path, "rb") as f:
        f.seek(236)
        claimed = int.from_bytes(f.read(8), "little")
    assert claimed == records, f"the header claims {claimed} records, {records} are on disk"
    want = np.array([[synthetic(s, c) for c in channels] for s in range(records)], dtype=float)
    print(f"{path}: {size} bytes, {records} records")
    readers = 0
    try:
        import biosig
        header = json.loads(biosig.header(path))
        data = np.asarray(biosig.data(path))
        assert header["NumberOfRecords"] == records
        assert np.array_equal(data, want), "biosig values differ"
        print(f"biosig: {data.shape[0]} samples, all equal")
        readers += 1
    except ImportError:
        print("python3-biosig not installed")
    if libgdf_dump and os.path.exists(libgdf_dump):
        lines = subprocess.run([libgdf_dump, path], check=True, capture_output=True,
                               text=True).stdout.splitlines()
        data = np.loadtxt(lines[2:], ndmin=2)
        assert np.array_equal(data, want), "libgdf values differ"
        print(f"libgdf: {data.shape[0]} samples, all equal")
        readers += 1
    try:
        import mne
        raw = mne.io.read_raw_gdf(path, preload=True, verbose="error")
        data = raw.get_data().T   # no dimension code: the values as stored
        assert np.array_equal(data, want), "mne values differ"
        print(f"mne: {data.shape[0]} samples, all equal")
        readers += 1
    except ImportError:
        print("python3-mne not installed")
    return readers


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    tmpfs = "--tmpfs" in sys.argv
    sendrel, libgdf_dump = args[0], (args[1] if len(args) > 1 else None)
    with tempfile.TemporaryDirectory() as logs:
        folder = os.path.join(logs, "disk")
        os.mkdir(folder)
        if tmpfs:
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                                     stderr=subprocess.DEVNULL).returncode == 0
            if not mounted:
                print("cannot mount a tmpfs here: skipped")
                return 77
        try:
            path = record(folder, logs, sendrel, not tmpfs)
            readers = check_readers(path, libgdf_dump, SAVED[not tmpfs])
        finally:
            if tmpfs:
                subprocess.run(["umount", folder])
    return 0 if readers else 77


if __name__ == "__main__":
    sys.exit(main())
