#!/usr/bin/python3
"""Writes shells-bem.fif: the three shells of examples/bem_eeg (scalp.txt, skull.txt,
brain.txt, positions in mm, triangles from 0) as a FIFF BEM file of mne (an independent
FIFF writer), in metres, with mne's surface ids (4 scalp, 3 outer skull, 1 inner skull)
and the conductivities of bem.par.

Run from this folder with Debian's python (it has mne): /usr/bin/python3 make_fiff_head_model.py
"""
import numpy as np
import mne
from mne.io.constants import FIFF

mne.set_log_level('ERROR')
EXAMPLE = '../../../../../examples/bem_eeg/'


def boundary(name):
    """Positions (m) and triangles of an Ezu boundary file."""
    lines = open(EXAMPLE + name).read().split('\n')
    n = int(lines[0].split()[1])
    start = lines.index('Positions') + 1
    rr = np.array([[float(v) for v in lines[start + k].split()] for k in range(n)])
    counted = next(k for k, line in enumerate(lines) if line.startswith('NumberPolygons='))
    m = int(lines[counted].split()[1])
    assert lines[counted + 1].strip() == 'Polygons'
    tris = np.array([[int(v) for v in lines[counted + 2 + k].split()] for k in range(m)])
    return rr / 1000.0, tris


surfaces = []
for sid, name, sigma in [(4, 'scalp.txt', 0.33), (3, 'skull.txt', 0.0042), (1, 'brain.txt', 0.33)]:
    rr, tris = boundary(name)
    surfaces.append(dict(id=sid, sigma=sigma, np=len(rr), ntri=len(tris), rr=rr, tris=tris,
                         coord_frame=FIFF.FIFFV_COORD_MRI, nn=None))
mne.write_bem_surfaces('shells-bem.fif', surfaces, overwrite=True)
for s in mne.read_bem_surfaces('shells-bem.fif'):
    print(s['id'], s['np'], s['ntri'], np.linalg.norm(s['rr'], axis=1).max())
