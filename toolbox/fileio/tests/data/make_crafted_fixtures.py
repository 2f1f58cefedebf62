#!/usr/bin/python3
"""Writes the crafted FIFF fixtures (cases mne does not write, and broken files) with the
tag writer in fiff_tags.py. Run from this folder after make_mne_fixtures.py:
python3 make_crafted_fixtures.py"""
import struct

from fiff_tags import Fiff

EYE = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
TETRA = [[0.07, 0, 0], [0, 0.07, 0], [0, 0, 0.07], [-0.04, -0.04, -0.04]]
TETRA_TRIS = [[1, 2, 3], [1, 4, 2], [2, 4, 3], [3, 4, 1]]


def header(f, dir_pointer=-1):
    f.file_id()
    return f.dir_pointer(dir_pointer)


def bem(f, sid=1, nodes=TETRA, tris=TETRA_TRIS, node_elem='f'):
    f.start(310)
    f.int(3112, 5)
    f.start(311)
    f.int(3101, sid)
    f.float(3113, 0.33)
    f.int(3103, len(nodes))
    f.int(3104, len(tris))
    f.matrix(3105, nodes, elem=node_elem)
    f.matrix(3106, tris, elem='i')
    f.end(311)
    f.end(310)


# A BEM file located through its directory tag.
f = Fiff()
pointer = header(f)
bem(f)
at = f.directory_tag()
f.buf[pointer + 16:pointer + 20] = struct.pack('>i', at)
f.close()
f.save('dir_tag.fif')

# A plain chain of three tags and the closing one (no directory).
f = Fiff()
header(f)
f.int(3000, 7)
f.close()
f.save('chain.fif')

# Broken files.
f = Fiff()
header(f)
f.int(3000, 1)
f.tag(3001, 3, struct.pack('>i', 2), next_=0)
f.buf[-4 - 16 + 12:-4 - 16 + 16] = struct.pack('>i', 36)  # next leads back to the pointer
f.close()
f.save('cyclic.fif')

f = Fiff()
header(f)
for _ in range(100):
    f.start(100)
f.close()
f.save('deep.fif')

f = Fiff()
header(f)
bem(f, node_elem='i', nodes=[[70, 0, 0], [0, 70, 0], [0, 0, 70], [-40, -40, -40]])
f.close()
f.save('bem_int_nodes.fif')

f = Fiff()
header(f)
bem(f, tris=[[1, 2, 3], [1, 5, 2]])
f.close()
f.save('bem_bad_triangle.fif')

f = Fiff()
header(f)
f.start(310)
f.matrix(3105, TETRA)
f.end(310)
f.close()
f.save('bem_no_id.fif')

f = Fiff()
header(f)
f.start(310)
f.int(3101, 1)
f.matrix(3105, TETRA)
f.end(310)
f.close()
f.save('bem_no_triangles.fif')

with open('bem_one.fif', 'rb') as src:
    whole = src.read()
with open('truncated.fif', 'wb') as out:
    out.write(whole[:len(whole) // 2])

f = Fiff()
header(f)
f.tag(3000, 0x40000004, struct.pack('>6f', *range(6)) + struct.pack('>iii', 2, 3, 2))  # 3 x 2
f.tag(3001, 0x40000004, struct.pack('>6f', *range(6)) + struct.pack('>iii', 5, 3, 2))  # dims too big
f.tag(3002, 0x40000004, struct.pack('>6f', *range(6)) + struct.pack('>iiii', 1, 2, 3, 3))  # 3-D
f.string(3003, 'abcde')
f.tag(3004, 0x40000004, struct.pack('>iii', -2, 3, 2))  # negative dimension
f.tag(3005, 0x40000005, struct.pack('>2d', 1.0, 2.0) + struct.pack('>iii', 2, 1, 2))  # double elements
f.int(105, 0)  # a block end outside any block
f.start(104)
f.start(104)
f.int(3006, 5)
f.end(104)
f.end(104)
f.close()
f.save('tags.fif')


# Measurement files.
def meas(f, channels, nchan=None, sfreq=1000.0, trans=True, hpi=False, projs=(), evoked=(), after=None):
    """channels: (name, kind, coil, loc, cal); projs: (kind, vector, names or None);
    evoked: list of (first, last, comment, aspects) with aspects as (kind, nave, epochs)
    and each epoch a callable writing one epoch tag."""
    f.start(100)
    f.start(101)
    f.int(200, len(channels) if nchan is None else nchan)
    f.float(201, sfreq)
    f.float(219, 40.0)
    f.float(223, 0.1)
    for k, (name, kind, coil, loc, cal) in enumerate(channels):
        f.ch_info(name, kind, coil, loc, cal, scanno=k + 1)
    if trans:
        f.coord_trans(EYE, [0, 0, 0])
    if hpi:
        f.start(109)
        f.coord_trans(EYE, [0, 0, 0.01])
        f.end(109)
    if projs:
        f.start(313)
        for kind, vector, names in projs:
            f.start(314)
            f.string(233, 'item %d' % kind)
            f.int(3411, kind)
            f.int(3414, 1)
            if names:
                f.string(3417, ':'.join(names))
            f.matrix(3415, [vector])
            f.end(314)
        f.end(313)
    if after:
        after(f)
    f.end(101)
    if evoked:
        f.start(103)
        for first, last, comment, aspects in evoked:
            f.start(104)
            f.string(206, comment)
            f.int(208, first)
            f.int(209, last)
            for kind, nave, epochs in aspects:
                f.start(105)
                f.int(210, kind)
                f.int(207, nave)
                for write in epochs:
                    write(f)
                f.end(105)
            f.end(104)
        f.end(103)
    f.end(100)
    f.close()


def frame(r0, ez=(0, 0, 1)):
    ex, ey = ((1, 0, 0), (0, 1, 0)) if ez == (0, 0, 1) else ((0, 1, 0), (0, 0, 1))
    return list(r0) + list(ex) + list(ey) + list(ez)


def eeg(pos):
    return list(pos) + [0.0] * 9


EEG2 = [('EEG 001', 2, 1, eeg([0.07, 0.01, 0.05]), 2.0), ('EEG 002', 2, 1, eeg([-0.06, 0.03, 0.06]), 0.5)]

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'pack', [(100, 5, [lambda f: f.old_pack(302, 1.0, 0.5, [1, 2, 3, 4]),
                                                 lambda f: f.old_pack(302, 1.0, 0.5, [-2, 0, 2, 4])])])])
f.save('oldpack.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'one', [(101, 5, [lambda f: f.old_pack(302, 0.0, 1.0, [1, 2, 3, 4])])])])
f.save('oldpack_single.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'short', [(100, 5, [lambda f: f.old_pack(302, 0.0, 1.0, [1, 2, 3]),
                                                  lambda f: f.old_pack(302, 0.0, 1.0, [1, 2, 3, 4])])])])
f.save('oldpack_short.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'bare', []),
                      (10, 12, 'float', [(100, 3, [lambda f: f.float(302, 1.0, 2.0, 3.0),
                                                   lambda f: f.float(302, 4.0, 5.0, 6.0)])])])
f.save('evoked_no_aspect.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'empty', [(100, 5, [])])])
f.save('evoked_no_epochs.fif')

f = Fiff()
header(f)
meas(f, EEG2)
f.save('no_evoked.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 1, 'int', [(100, 1, [lambda f: f.tag(302, 3, struct.pack('>2i', 1, 2)),
                                               lambda f: f.tag(302, 3, struct.pack('>2i', 3, 4))])])])
f.save('evoked_int_epoch.fif')

COILS = [('MEG 0113', 1, 3012, frame([0, 0, 0.1]), 1.0),
         ('MEG 0112', 1, 3013, frame([0.01, 0, 0.1]), 1.0),
         ('MEG 0111', 1, 3022, frame([0, 0.01, 0.1]), 1.0),
         ('STI 014', 3, 0, [0.0] * 12, 1.0)]

f = Fiff()
header(f)
meas(f, COILS, sfreq=1000.5, projs=[(10, [1, 1, 1, 1], None), (1, [1, 1, 0, 0], None),
                                    (1, [0, 0, 0, 0], None)])
f.save('coils.fif')

f = Fiff()
header(f)
meas(f, COILS, trans=False, hpi=True, projs=[(1, [0, 0, 0, 0], None)])
f.save('coils_hpi.fif')

f = Fiff()
header(f)
meas(f, COILS, trans=False)
f.save('coils_no_trans.fif')

f = Fiff()
header(f)
meas(f, COILS, projs=[(1, [3, 4], ['MEG 0112', 'MEG 0111']), (1, [6, 8], ['MEG 0112', 'MEG 0111'])])
f.save('ssp_dependent.fif')

f = Fiff()
header(f)
meas(f, COILS, projs=[(1, [1, 2, 3, 4, 5], None)])
f.save('ssp_too_long.fif')

f = Fiff()
header(f)
meas(f, COILS, projs=[(1, [1, 2], ['MEG 0112', 'MEG 9999'])])
f.save('ssp_unknown_name.fif')

f = Fiff()
header(f)
meas(f, COILS, nchan=2)
f.save('chinfo_beyond_nchan.fif')

f = Fiff()
header(f)
meas(f, COILS, nchan=5)
f.save('chinfo_missing.fif')

f = Fiff()
header(f)
meas(f, EEG2, evoked=[(0, 3, 'short', [(100, 5, [lambda f: f.old_pack(302, 0.0, 1.0, [1, 2, 3])] * 3)])])
f.save('epochs_too_many.fif')

# The channel layout of a 306-channel system: 102 triplets (two planar gradiometers and a
# magnetometer at one place), then 60 positioned electrodes.
layout = []
for i in range(102):
    r0 = [0.001 * (i % 10), 0.001 * (i // 10), 0.1]
    for j, coil in enumerate((3012, 3012, 3022)):
        layout.append(('MEG %03d%d' % (i, j + 1), 1, coil, frame(r0), 1.0))
for i in range(60):
    layout.append(('EEG %03d' % (i + 1), 2, 1, eeg([0.01 + 0.001 * i, 0.02, 0.03]), 1.0))
f = Fiff()
header(f)
meas(f, layout)
f.save('meg306.fif')
