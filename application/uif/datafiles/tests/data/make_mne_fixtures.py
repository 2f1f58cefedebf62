#!/usr/bin/python3
"""Writes evoked files with mne (an independent FIFF writer) for the sensor-file tests:

- meg_distinct-ave.fif: two triplets of two planar gradiometers and a magnetometer, each
  triplet at one place, its two gradiometers turned by 90 degrees against each other;
- meg_twice-ave.fif: the same file with the second triplet at the place and in the frames
  of the first, so that channels 4 to 6 are channels 1 to 3 again;
- eeg_labels-ave.fif: one evoked set (nave 1) of six EEG channels named by their 10-20
  labels, as a user writes it from mne.EvokedArray;
- eeg_midline-ave.fif: seven EEG channels named EEG 001 ... EEG 007, three of them on the
  midline (x = 0; EEG 003 at the vertex, x = y = 0), EEG 005 without a position (mne
  stores NaN) and EEG 006 at (0, 0, 0);
- eeg_mixed-ave.fif: EEG channels named EEG 001 to EEG 003 (EEG 002 without a position)
  between Fp1 and Cz placed by mne's standard 10-20 montage, an EOG and a stimulus channel;
- eeg_fixtures.ref.txt: what mne reads back from the last two, for the channels the
  sensor reader takes (EEG channels named EEG ... with a finite position other than
  (0, 0, 0)): their indices in the file's channel list, positions (m) and data (V).

Run from this folder with Debian's python (it has mne): /usr/bin/python3 make_mne_fixtures.py
"""
import numpy as np
import mne

mne.set_log_level('ERROR')

names = ['MEG 0113', 'MEG 0112', 'MEG 0111', 'MEG 0123', 'MEG 0122', 'MEG 0121']
info = mne.create_info(names, 600.0, ['grad', 'grad', 'mag', 'grad', 'grad', 'mag'])


def frame(theta, phi, radius, turned):
    """loc of a coil at radius along (theta, phi): r0, ex, ey, ez."""
    ez = np.array([np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)])
    ex = np.cross([0.0, 0.0, 1.0], ez)
    ex = ex / np.linalg.norm(ex)
    ey = np.cross(ez, ex)
    if turned:
        ex, ey = ey, -ex
    return np.concatenate([radius * ez, ex, ey, ez])


with info._unlock():
    for k, (theta, phi, turned) in enumerate([(0.3, 0.2, False), (0.3, 0.2, True), (0.3, 0.2, False),
                                              (0.6, 1.9, False), (0.6, 1.9, True), (0.6, 1.9, False)]):
        info['chs'][k]['loc'][:] = frame(theta, phi, 0.11, turned)
mne.EvokedArray(np.zeros((6, 4)), info, nave=1).save('meg_distinct-ave.fif', overwrite=True)
with info._unlock():
    for k in range(3):
        info['chs'][3 + k]['loc'][:] = info['chs'][k]['loc']
mne.EvokedArray(np.zeros((6, 4)), info, nave=1).save('meg_twice-ave.fif', overwrite=True)

labels = ['Fp1', 'Fp2', 'Fz', 'Cz', 'O1', 'O2']
positions = [[-0.03, 0.08, 0.03], [0.03, 0.08, 0.03], [0.0, 0.06, 0.07], [0.0, 0.0, 0.1],
             [-0.03, -0.08, 0.03], [0.03, -0.08, 0.03]]
eeg = mne.create_info(labels, 1000.0, 'eeg')
eeg.set_montage(mne.channels.make_dig_montage(ch_pos=dict(zip(labels, positions)), coord_frame='head'))
rng = np.random.default_rng(72)
mne.EvokedArray(rng.normal(size=(6, 5)) * 1e-6, eeg, nave=1).save('eeg_labels-ave.fif', overwrite=True)

# Midline electrodes have x = 0, and the vertex x = y = 0; an electrode without a position
# is NaN in mne, (0, 0, 0) in older files.
midline = ['EEG 00%d' % k for k in range(1, 8)]
eeg = mne.create_info(midline, 1000.0, 'eeg')
with eeg._unlock():
    for k, pos in enumerate([[-0.03, 0.08, 0.03], [0.0, 0.06, 0.07], [0.0, 0.0, 0.1], [0.0, -0.06, 0.07],
                             None, [0.0, 0.0, 0.0], [0.03, -0.08, 0.03]]):
        if pos is not None:
            eeg['chs'][k]['loc'][:3] = pos
mne.EvokedArray(rng.normal(size=(7, 5)) * 1e-6, eeg, nave=1).save('eeg_midline-ave.fif', overwrite=True)

mixed = ['EEG 001', 'Fp1', 'EEG 002', 'Cz', 'EEG 003', 'EOG 061', 'STI 014']
eeg = mne.create_info(mixed, 1000.0, ['eeg'] * 5 + ['eog', 'stim'])
eeg.set_montage(mne.channels.make_standard_montage('standard_1020'), on_missing='ignore')
with eeg._unlock():
    eeg['chs'][0]['loc'][:3] = [0.07, 0.01, 0.05]
    eeg['chs'][4]['loc'][:3] = [-0.06, 0.03, 0.06]
mne.EvokedArray(rng.normal(size=(7, 5)) * 1e-6, eeg, nave=1).save('eeg_mixed-ave.fif', overwrite=True)


def table(out, name, a):
    a = np.atleast_2d(np.asarray(a, dtype=float))
    out.write('%s %d %d\n' % (name, a.shape[0], a.shape[1]))
    for row in a:
        out.write(' '.join('%.17g' % v for v in row) + '\n')


with open('eeg_fixtures.ref.txt', 'w') as out:
    for stem in ['eeg_midline', 'eeg_mixed']:
        back = mne.read_evokeds(stem + '-ave.fif', proj=False)[0]
        chs = back.info['chs']
        read = [i for i, c in enumerate(chs) if c['kind'] == mne.io.constants.FIFF.FIFFV_EEG_CH and
                c['ch_name'].startswith('EEG') and np.all(np.isfinite(c['loc'][:3])) and np.any(c['loc'][:3] != 0)]
        table(out, stem + '_channels', [read])
        table(out, stem + '_positions', [chs[i]['loc'][:3] for i in read])
        table(out, stem + '_data', back.data[read])
        print(stem, 'reads', [chs[i]['ch_name'] for i in read])

for name in ['meg_distinct-ave.fif', 'meg_twice-ave.fif', 'eeg_labels-ave.fif', 'eeg_midline-ave.fif',
             'eeg_mixed-ave.fif']:
    print(name, [c['ch_name'] for c in mne.read_evokeds(name)[0].info['chs']])
