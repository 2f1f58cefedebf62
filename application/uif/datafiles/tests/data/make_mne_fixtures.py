#!/usr/bin/python3
"""Writes evoked files with mne (an independent FIFF writer) for the sensor-file tests:

- meg_distinct-ave.fif: two triplets of two planar gradiometers and a magnetometer, each
  triplet at one place, its two gradiometers turned by 90 degrees against each other;
- meg_twice-ave.fif: the same file with the second triplet at the place and in the frames
  of the first, so that channels 4 to 6 are channels 1 to 3 again;
- eeg_labels-ave.fif: one evoked set (nave 1) of six EEG channels named by their 10-20
  labels, as a user writes it from mne.EvokedArray.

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
for name in ['meg_distinct-ave.fif', 'meg_twice-ave.fif', 'eeg_labels-ave.fif']:
    print(name, [c['ch_name'] for c in mne.read_evokeds(name)[0].info['chs']])
