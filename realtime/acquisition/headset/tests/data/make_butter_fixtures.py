#!/usr/bin/python3
"""Reference Butterworth low-pass coefficients and filtered signals from scipy.signal.

Run with Debian's interpreter (/usr/bin/python3) from this folder; writes
butter_coefficients.txt (order, cutoff, b0..bn, a0..an per line) and
lfilter_outputs.txt (order, cutoff, channel, then the filtered samples of that channel).
The input signal is the one the tests compute: see testSignal in the filter test."""
import math
import numpy as np
from scipy import signal

ORDERS = range(1, 9)
CUTOFFS = [0.05, 0.1, 0.25, 0.5, 0.8, 0.95]
SAMPLES = 200
CHANNELS = 3


def test_signal(channel, n):
    return (math.sin(0.3 * (n + 1) * (channel + 1)) + 0.5 * math.cos(2.1 * n + channel)
            + ((n * 7919 + channel * 31) % 13 - 6) / 6.0 + channel)


with open("butter_coefficients.txt", "w") as out:
    for order in ORDERS:
        for cutoff in CUTOFFS:
            b, a = signal.butter(order, cutoff)
            out.write(" ".join([str(order), repr(cutoff)] + ["%.17g" % v for v in list(b) + list(a)]) + "\n")

with open("lfilter_outputs.txt", "w") as out:
    for order in ORDERS:
        for cutoff in [0.1, 0.3, 0.8]:
            b, a = signal.butter(order, cutoff)
            for channel in range(CHANNELS):
                x = np.array([test_signal(channel, n) for n in range(SAMPLES)])
                # The samples are filtered as floats by the program; round the input alike.
                y = signal.lfilter(b, a, x.astype(np.float32).astype(np.float64))
                out.write(" ".join([str(order), repr(cutoff), str(channel)] + ["%.8g" % v for v in y]) + "\n")
