#!/usr/bin/python3
# Writes references.txt, the independent reference values of the time-series core
# tests: numpy's MT19937 started from the 1998 seeding (x_k = x_0 * 69069^k), scipy's
# Akima interpolant and scipy's clamped cubic spline on fixed data.
# Run with Debian's python3: /usr/bin/python3 make_references.py
import numpy as np
from scipy.interpolate import Akima1DInterpolator, CubicSpline

out = []

def table(name, values):
    out.append("%s %d" % (name, len(values)))
    out.extend("%.17g" % v for v in values)

# MT19937 words from the seed 0x27C6266F, 1998 seeding, 700 draws (crossing a reload).
x = 0x27C6266F | 1
key = []
for k in range(624):
    key.append(x)
    x = (x * 69069) & 0xFFFFFFFF
bg = np.random.MT19937()
bg.state = {"bit_generator": "MT19937", "state": {"key": np.array(key, dtype=np.uint32), "pos": 624}}
words = bg.random_raw(701)
table("twist_words", [int(w) for w in words])

xs = np.array([0.0, 0.7, 1.5, 2.0, 3.2, 4.0, 5.5, 6.1])
ys = np.array([1.0, 2.2, 0.4, -1.0, 0.3, 2.5, 2.4, -0.7])
us = np.linspace(-0.5, 6.6, 37)
table("akima_x", xs)
table("akima_y", ys)
table("akima_u", us)
table("akima_v", Akima1DInterpolator(xs, ys)(us, extrapolate=True))
table("clamped_v", CubicSpline(xs, ys, bc_type=((1, 0.5), (1, -2.0)))(us))

with open("references.txt", "w") as f:
    f.write("\n".join(out) + "\n")
