#!/usr/bin/python3
"""Writes FIFF BEM files with mne (an independent FIFF writer) and, beside each, the
surfaces that mne reads back (ids in file order, nodes in mm, 0-based triangles) as
plain text tables for the grid generator tests.

Run from this folder with Debian's python (it has mne): /usr/bin/python3 make_bem_fixtures.py
"""
import numpy as np
import mne
from mne.io.constants import FIFF
from scipy.spatial import ConvexHull

mne.set_log_level('ERROR')
rng = np.random.default_rng(20)


def sphere(sid, radius, points):
    rr = rng.normal(size=(points, 3))
    rr = rr / np.linalg.norm(rr, axis=1)[:, None] * radius
    tris = ConvexHull(rr).simplices
    return dict(id=sid, sigma=0.3, np=len(rr), ntri=len(tris), rr=rr, tris=tris,
                coord_frame=FIFF.FIFFV_COORD_MRI, nn=None)


def table(out, name, a):
    """A table as the C++ tests read it: "name rows columns", then the rows."""
    a = np.atleast_2d(np.asarray(a, dtype=float))
    np.savetxt(out, a, fmt='%.17g', header='%s %d %d' % ((name,) + a.shape), comments='')


def write_bem(name, surfs):
    mne.write_bem_surfaces(name + '.fif', surfs, overwrite=True)
    back = mne.read_bem_surfaces(name + '.fif')
    with open(name + '.ref.txt', 'w') as out:
        table(out, 'ids', [[s['id'] for s in back]])
        for k, s in enumerate(back):
            table(out, 'nodes%d' % k, s['rr'] * 1000.0)
            table(out, 'triangles%d' % k, s['tris'])


# Scalp and inner skull, as mne writes a two-layer model.
write_bem('bem_two', [sphere(4, 0.09, 12), sphere(1, 0.07, 8)])
# Four surfaces numbered 1..4, innermost first in the file.
write_bem('bem_four', [sphere(1, 0.06, 6), sphere(2, 0.07, 7), sphere(3, 0.08, 8), sphere(4, 0.09, 9)])
