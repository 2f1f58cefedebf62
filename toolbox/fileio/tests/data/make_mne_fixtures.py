#!/usr/bin/python3
"""Writes the FIFF fixtures made by mne (an independent FIFF writer) and the reference
values that mne reads back from them, as plain text tables for the C++ tests.

Run from this folder with Debian's python (it has mne): /usr/bin/python3 make_mne_fixtures.py
"""
import numpy as np
import mne
from mne.io.constants import FIFF

mne.set_log_level('ERROR')
rng = np.random.default_rng(8)


def table(out, name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    out.write('%s %d %d\n' % (name, a.shape[0], a.shape[1]))
    for row in a:
        out.write(' '.join('%.17g' % v for v in row) + '\n')


# ---- BEM surfaces --------------------------------------------------------------------
def octahedron(radius, subdivide):
    rr = np.array([[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]], float)
    tris = np.array([[0, 2, 4], [2, 1, 4], [1, 3, 4], [3, 0, 4],
                     [2, 0, 5], [1, 2, 5], [3, 1, 5], [0, 3, 5]])
    for _ in range(subdivide):
        rr = list(rr)
        cache = {}
        new = []
        for a, b, c in tris:
            mids = []
            for u, v in ((a, b), (b, c), (c, a)):
                key = (min(u, v), max(u, v))
                if key not in cache:
                    rr.append((rr[u] + rr[v]) / 2)
                    cache[key] = len(rr) - 1
                mids.append(cache[key])
            ab, bc, ca = mids
            new += [[a, ab, ca], [ab, b, bc], [ca, bc, c], [ab, bc, ca]]
        rr = np.array(rr)
        tris = np.array(new)
    rr = rr / np.linalg.norm(rr, axis=1)[:, None] * radius
    return rr, tris


def surface(sid, sigma, radius, subdivide):
    rr, tris = octahedron(radius, subdivide)
    rr = rr + rng.normal(scale=1e-4, size=rr.shape)  # not only round numbers
    return dict(id=sid, sigma=sigma, np=len(rr), ntri=len(tris), rr=rr, tris=tris,
                coord_frame=FIFF.FIFFV_COORD_MRI, nn=None)


def write_bem(name, surfs):
    mne.write_bem_surfaces(name + '.fif', surfs, overwrite=True)
    back = mne.read_bem_surfaces(name + '.fif')
    with open(name + '.ref.txt', 'w') as out:
        out.write('count 1 1\n%d\n' % len(back))
        table(out, 'ids', [[s['id'] for s in back]])  # in file order, as the tables below
        for k, s in enumerate(back):
            table(out, 'nodes%d' % k, s['rr'] * 1000.0)
            table(out, 'triangles%d' % k, s['tris'])


write_bem('bem_one', [surface(4, 0.3, 0.07, 1)])
# mne's standard order: scalp (4), outer skull (3), inner skull (1).
write_bem('bem_three', [surface(4, 0.3, 0.09, 2), surface(3, 0.006, 0.08, 1),
                        surface(1, 0.3, 0.07, 1)])
write_bem('bem_reversed', [surface(3, 0.3, 0.09, 1), surface(2, 0.006, 0.08, 0),
                           surface(1, 0.3, 0.07, 2)])

# ---- Measurement information ------------------------------------------------------------
names = ['MEG 0113', 'MEG 0112', 'MEG 0111', 'MEG 0123', 'MEG 0122', 'MEG 0121',
         'EEG 001', 'EEG 002', 'EEG 003', 'EEG 004', 'STI 014']
types = ['grad', 'grad', 'mag', 'grad', 'grad', 'mag', 'eeg', 'eeg', 'eeg', 'eeg', 'stim']
info = mne.create_info(names, 600.0, types)


def frame(theta, phi, radius):
    ez = np.array([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)])
    ex = np.cross([0.0, 0.0, 1.0], ez)
    ex = ex / np.linalg.norm(ex)
    ey = np.cross(ez, ex)
    return np.concatenate([radius * ez, ex, ey, ez])


with info._unlock():
    for k, (th, ph) in enumerate([(0.3, 0.2), (0.3, 0.2), (0.3, 0.2), (0.6, 1.9), (0.6, 1.9), (0.6, 1.9)]):
        info['chs'][k]['loc'][:] = frame(th, ph, 0.11)
        info['chs'][k]['loc'][:3] += rng.normal(scale=1e-3, size=3)
    eeg = [[0.07, 0.01, 0.05], [-0.06, 0.03, 0.06], [0.01, -0.08, 0.04], [0.0, 0.08, 0.03]]
    for k, pos in enumerate(eeg):
        info['chs'][6 + k]['loc'][:3] = pos
    cals = [2.5, 0.5, 1.25, 1.0, 4.0, 0.75, 1e-6, 2e-6, 1.0, 1.0, 1.0]
    for k, c in enumerate(cals):
        info['chs'][k]['cal'] = c
    angle = np.deg2rad(10.0)
    T = np.eye(4)
    T[:3, :3] = [[np.cos(angle), -np.sin(angle), 0], [np.sin(angle), np.cos(angle), 0], [0, 0, 1]]
    T[:3, 3] = [0.002, -0.003, 0.04]
    info['dev_head_t'] = mne.transforms.Transform('meg', 'head', T)
    meg = names[:6]
    v1 = rng.normal(size=6)
    v2 = rng.normal(size=6)
    info['projs'] = [
        mne.Projection(kind=1, desc='field 1', active=False,
                       data=dict(nrow=1, ncol=6, row_names=None, col_names=meg, data=v1[None, :])),
        mne.Projection(kind=10, desc='average reference', active=False,
                       data=dict(nrow=1, ncol=4, row_names=None, col_names=names[6:10],
                                 data=np.ones((1, 4)) / 2)),
        mne.Projection(kind=1, desc='field 2', active=False,
                       data=dict(nrow=1, ncol=6, row_names=None, col_names=meg, data=v2[None, :])),
    ]

ev1 = mne.EvokedArray(rng.normal(size=(11, 100)) * 1e-12, info, tmin=-0.05, nave=10, comment='first')
ev2 = mne.EvokedArray(rng.normal(size=(11, 150)) * 1e-12, info, tmin=0.0, nave=20, comment='second',
                      kind='standard_error')
mne.write_evokeds('evoked.fif', [ev1, ev2], overwrite=True)
mne.io.RawArray(rng.normal(size=(11, 40)), info).save('raw.fif', overwrite=True)

# Reference values, all from what mne reads back.
back = mne.read_evokeds('evoked.fif', proj=False)
rinfo = mne.io.read_info('evoked.fif')
T = rinfo['dev_head_t']['trans']
chs = rinfo['chs']
with open('evoked.ref.txt', 'w') as out:
    table(out, 'dev_head_t', T)
    meg_idx = [i for i, c in enumerate(chs) if c['ch_name'].startswith('MEG')]
    # The EEG channels named EEG ... that have a position: finite, not (0, 0, 0).
    eeg_idx = [i for i, c in enumerate(chs) if c['ch_name'].startswith('EEG') and
               np.all(np.isfinite(c['loc'][:3])) and np.any(c['loc'][:3] != 0)]
    coil = {}
    for i, c in enumerate(chs):
        loc = c['loc']
        C = np.eye(4)
        C[:3, 0], C[:3, 1], C[:3, 2], C[:3, 3] = loc[3:6], loc[6:9], loc[9:12], loc[0:3]
        coil[i] = T @ C  # coil frame to head frame
    table(out, 'meg_positions', [coil[i][:3, 3] * 1000.0 for i in meg_idx])
    table(out, 'meg_normals', [coil[i][:3, 2] for i in meg_idx])
    table(out, 'eeg_positions', [chs[i]['loc'][:3] for i in eeg_idx])
    table(out, 'coil_types', [[c['coil_type'] for c in chs]])
    # Integration points of the reader's coil model, mapped with mne's coil frames.
    planar = [(5.89, 6.71), (-5.89, 6.71), (5.89, -6.71), (-5.89, -6.71),
              (10.8, 6.71), (-10.8, 6.71), (10.8, -6.71), (-10.8, -6.71)]
    mag = [(9.68, 9.68), (-9.68, 9.68), (9.68, -9.68), (-9.68, -9.68), (9.68, 3.23), (-9.68, 3.23),
           (9.68, -3.23), (-9.68, -3.23), (3.23, 9.68), (-3.23, 9.68), (3.23, -9.68), (-3.23, -9.68),
           (3.23, 3.23), (-3.23, 3.23), (3.23, -3.23), (-3.23, -3.23)]
    points = []
    for i, c in enumerate(chs):
        pts = planar if c['coil_type'] == 3012 else mag if c['coil_type'] in (3022, 3024) else []
        for x, y in pts:
            points.append((coil[i] @ np.array([x / 1000, y / 1000, 0.3 / 1000, 1.0]))[:3])
    table(out, 'integration_points', points)
    # Outline corner of each MEG channel's coil frame: (-0.0135, 0.0135, 0.0003) for the
    # gradiometers, (-0.0105, 0.0105, 0.0003) for the magnetometer.
    table(out, 'outline_first_grad', (coil[0] @ [-0.0135, 0.0135, 0.0003, 1.0])[:3])
    table(out, 'outline_first_mag', (coil[2] @ [-0.0105, 0.0105, 0.0003, 1.0])[:3])
    # Projector I - B B^T over the channels of the file, B an orthonormal basis of the
    # normalised non-average-reference vectors placed by channel name.
    vecs = []
    for p in rinfo['projs']:
        if p['kind'] == 10:
            continue
        v = np.zeros(len(chs))
        for name, value in zip(p['data']['col_names'], p['data']['data'][0]):
            v[rinfo['ch_names'].index(name)] = value
        vecs.append(v / np.linalg.norm(v))
    B = np.linalg.qr(np.array(vecs).T)[0]
    P = np.eye(len(chs)) - B @ B.T
    table(out, 'meg_projector', P[np.ix_(meg_idx, meg_idx)])
    table(out, 'eeg_projector', P[np.ix_(eeg_idx, eeg_idx)])
    for s, e in enumerate(back):
        table(out, 'meg_data%d' % s, e.data[meg_idx])
        table(out, 'eeg_data%d' % s, e.data[eeg_idx])
        table(out, 'range%d' % s, [[e.first, e.last]])
