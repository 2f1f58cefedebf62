#!/usr/bin/python3
"""MEG sphere gain of point magnetometers computed by mne (make_forward_solution on a
discrete source space with mne.make_sphere_model), for comparison with our simulator.

Writes mne_meg_sphere.txt (run from this folder with /usr/bin/python3):
  line 1: sphere centre (m); line 2: channel count C; C lines x y z nx ny nz;
  then dipole count n; n lines x y z; then C rows of 3n gains (T per A m), column k*n + j
  for axis k of dipole j.
"""
import numpy as np
import mne
from mne.io.constants import FIFF

mne.set_log_level("ERROR")
rng = np.random.default_rng(99)
C, n = 24, 5
centre = np.array([0.002, -0.001, 0.04])

d = rng.normal(size=(C, 3))
d[:, 2] = np.abs(d[:, 2]) + 0.2
d /= np.linalg.norm(d, axis=1)[:, None]
positions = centre + 0.11 * d
normals = d + 0.3 * rng.normal(size=(C, 3))  # not radial, so the volume currents matter
normals /= np.linalg.norm(normals, axis=1)[:, None]

info = mne.create_info(["MEG%03d" % i for i in range(C)], 1000.0, "mag")
for ch, p, ez in zip(info["chs"], positions, normals):
    ex = np.cross(ez, [1.0, 0.0, 0.0] if abs(ez[0]) < 0.9 else [0.0, 1.0, 0.0])
    ex /= np.linalg.norm(ex)
    ey = np.cross(ez, ex)
    ch["loc"] = np.concatenate([p, ex, ey, ez])
    ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER

dipoles = centre + rng.uniform(-0.05, 0.05, size=(n, 3))
src = mne.setup_volume_source_space(pos=dict(rr=dipoles, nn=np.tile([0.0, 0.0, 1.0], (n, 1))))
sphere = mne.make_sphere_model(r0=tuple(centre), head_radius=None)
fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, meg=True, eeg=False, mindist=0.0)
assert fwd["nsource"] == n
G = fwd["sol"]["data"]  # C x 3n, columns source-major (x, y, z of dipole j together)
gain = np.zeros((C, 3 * n))
for j in range(n):
    for k in range(3):
        gain[:, k * n + j] = G[:, 3 * j + k]

with open("mne_meg_sphere.txt", "w") as f:
    f.write("# centre / C / C rows position normal / n / n dipoles / C x 3n gain (mne %s)\n" % mne.__version__)
    f.write(" ".join("%.17g" % v for v in centre) + "\n%d\n" % C)
    for p, q in zip(positions, normals):
        f.write(" ".join("%.17g" % v for v in np.concatenate([p, q])) + "\n")
    f.write("%d\n" % n)
    for p in dipoles:
        f.write(" ".join("%.17g" % v for v in p) + "\n")
    for row in gain:
        f.write(" ".join("%.17g" % v for v in row) + "\n")
