#!/usr/bin/python3
"""Reads the recordings made by write_sample_recording (closed, and killed before closing) with independent GDF readers
(python3-biosig, libgdf through gdf_libgdf_dump, and mne when it is installed) and checks
channels, labels, rate, record counts and every value against the values written.
Usage: check_gdf_readers.py WRITER [LIBGDF_DUMP]. Exits 77 when no reader is installed."""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

LABELS = ["AF3", "F7", "F3", "FC5", "T7", "P7", "O1"]
SAMPLES, FIRST_FILE = 1600, 1008


def expected_physical():
    s = np.arange(SAMPLES)[:, None]
    c = np.arange(7)[None, :]
    digital = (s * 131 + c * 4099) % 65000 - 32500  # off the range ends, which biosig marks as saturated
    return (digital + 32768) / 65535.0 * (8191.75 + 8192.0) - 8192.0


def check(name, got, want, labels, rate):
    assert labels == LABELS, f"{name}: labels {labels}"
    assert rate == 256, f"{name}: rate {rate}"
    assert got.shape == want.shape, f"{name}: shape {got.shape} != {want.shape}"
    err = np.max(np.abs(got - want))
    assert err < 1e-6 * 8192, f"{name}: largest difference {err}"
    print(f"{name}: {got.shape[0]} samples x {got.shape[1]} channels, largest difference {err:.3g}")


def main():
    # Once closed orderly, once killed before it could close its last file.
    return max(read_all(killed) for killed in (False, True))


def read_all(killed):
    readers = 0
    with tempfile.TemporaryDirectory() as folder:
        base = os.path.join(folder, "rec")
        run = subprocess.run([sys.argv[1], base] + (["kill"] if killed else []), stdout=subprocess.DEVNULL)
        assert run.returncode == (-9 if killed else 0), run.returncode
        files = [(base + ".gdf", 0, FIRST_FILE), (base + "_1.gdf", FIRST_FILE, SAMPLES)]
        want = expected_physical()
        try:
            import biosig
            for path, first, last in files:
                header = json.loads(biosig.header(path))
                data = np.asarray(biosig.data(path))
                labels = [ch["Label"] for ch in header["CHANNEL"]]
                assert header["NumberOfRecords"] == last - first, header["NumberOfRecords"]
                check("biosig " + os.path.basename(path), data, want[first:last], labels,
                      header["Samplingrate"])
            readers += 1
        except ImportError:
            print("python3-biosig not installed")
        if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
            for path, first, last in files:
                out = subprocess.run([sys.argv[2], path], check=True, capture_output=True, text=True).stdout
                lines = out.splitlines()
                rate = float(lines[0].split()[1])
                labels = lines[1].split()[1:]
                data = np.loadtxt(lines[2:], ndmin=2)
                check("libgdf " + os.path.basename(path), data, want[first:last], labels, rate)
            readers += 1
        try:
            import mne
            for path, first, last in files:
                raw = mne.io.read_raw_gdf(path, preload=True, verbose="error")
                # mne gives volts for the microvolt code
                check("mne " + os.path.basename(path), raw.get_data().T * 1e6, want[first:last],
                      raw.ch_names, raw.info["sfreq"])
            readers += 1
        except ImportError:
            print("python3-mne not installed")
    return 0 if readers else 77


if __name__ == "__main__":
    sys.exit(main())
