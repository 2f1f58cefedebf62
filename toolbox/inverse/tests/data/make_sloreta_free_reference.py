#!/usr/bin/python3
# Writes sloreta_free_reference.txt: mne's free-orientation lead field of 64 radial point
# magnetometers around a spherical conductor (centre at the origin) for 40 source nodes,
# with the sensors and the nodes, for the sLORETA test of free orientations on MEG.
#
# Over a sphere the radial component of a source is silent: mne's x, y, z columns of a node
# span only two directions, up to rounding. The lead field is written component-major, as
# our analyzers hold it: column c N + i is component c (x, y, z) of node i. Values keep all
# 17 digits, so that the rounding-level radial part is the one mne computed.
#
# Run with /usr/bin/python3 in this folder.
import numpy as np
import mne
from sphere_magnetometers import sphere_magnetometers

mne.set_log_level("ERROR")
rng = np.random.default_rng(20260251)

n_ch = 64
info = sphere_magnetometers(n_ch)
sensors = np.array([ch["loc"][:3] for ch in info["chs"]])
normals = np.array([ch["loc"][9:12] for ch in info["chs"]])

# Nodes inside the upper half of the brain, at least 15 mm from the centre and 8 mm apart.
n_src = 40
nodes = []
while len(nodes) < n_src:
    p = rng.uniform(-0.06, 0.06, size=3)
    p[2] = abs(p[2])
    if 0.015 < np.linalg.norm(p) < 0.065 and all(np.linalg.norm(p - q) > 0.008 for q in nodes):
        nodes.append(p)
rr = np.array(nodes)
src = mne.setup_volume_source_space(pos=dict(rr=rr, nn=np.tile([0.0, 0.0, 1.0], (n_src, 1))))
sphere = mne.make_sphere_model(r0=(0.0, 0.0, 0.0), head_radius=None)
fwd = mne.make_forward_solution(info, trans=None, src=src, bem=sphere, meg=True, eeg=False)
assert not fwd["surf_ori"] and fwd["source_ori"] == mne.io.constants.FIFF.FIFFV_MNE_FREE_ORI
G = fwd["sol"]["data"]  # columns 3 i + c
assert np.allclose(fwd["source_rr"], rr)
L = np.hstack([G[:, c::3] for c in range(3)])

# Every node's 3 x 3 Gram block has one eigenvalue at rounding level.
for i in range(n_src):
    block = L[:, i::n_src].T @ L[:, i::n_src]
    w = np.linalg.eigvalsh(block)
    assert w[0] < 1e-12 * w[2], (i, w)

with open("sloreta_free_reference.txt", "w") as f:
    for name, M in (("slf_sensors", sensors), ("slf_normals", normals), ("slf_nodes", rr), ("slf_mne_L", L)):
        f.write(f"{name} {M.shape[0]} {M.shape[1]}\n")
        for row in M:
            f.write(" ".join(f"{v:.17g}" for v in row) + "\n")
print("mne", mne.__version__, "lead field", L.shape, L.dtype)
