#!/usr/bin/python3
"""The field of examples/bem_eeg/one_dipole.dip at the 48 axial gradiometers of
examples/bem_eeg/meg48.grad over a sphere centred at the origin, from Sarvas' formula
(J. Sarvas, Phys. Med. Biol. 32 (1987) 11-22) in numpy: each channel is B.n at its
position minus B.n 50 mm further along its normal (point coils, windings +1 and -1).
Written to meg48_sarvas.txt, one line per sample, one value per channel, in fT.
Run from this folder: /usr/bin/python3 make_meg48_sarvas.py"""
import os
import numpy as np

example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "examples", "bem_eeg")
grad = open(os.path.join(example, "meg48.grad")).read().split("\n")


def block(lines, key, rows):
    i = lines.index(key)
    return np.array([[float(v) for v in lines[i + 1 + k].split(":")[-1].split()] for k in range(rows)])


positions = block(grad, "Positions", 48) * 1e-3
normals = block(grad, "Directions", 48)
normals /= np.linalg.norm(normals, axis=1)[:, None]


def sarvas(r, r0, q):
    a = r - r0
    A, R = np.linalg.norm(a), np.linalg.norm(r)
    F = A * (R * A + R * R - r0 @ r)
    gradF = (A * A / R + a @ r / A + 2 * A + 2 * R) * r - (A + 2 * R + a @ r / A) * r0
    qr0 = np.cross(q, r0)
    return 1e-7 / F ** 2 * (F * qr0 - (qr0 @ r) * gradF)


dip = open(os.path.join(example, "one_dipole.dip")).read().split("\n")
r0 = block(dip, "PositionsFixed", 1)[0] * 1e-3
o = block(dip, "MomentsFixed", 1)[0]
magnitudes = block(dip, "Magnitudes", 1)[0] * 1e-9
with open("meg48_sarvas.txt", "w") as f:
    for m in magnitudes:
        q = m * o / np.linalg.norm(o)
        B = [sarvas(p, r0, q) @ n - sarvas(p + 0.05 * n, r0, q) @ n for p, n in zip(positions, normals)]
        f.write(" ".join("%.17g" % (1e15 * b) for b in B) + "\n")
