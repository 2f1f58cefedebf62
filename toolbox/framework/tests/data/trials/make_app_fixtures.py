#!/usr/bin/python3
"""Writes the APP trial fixtures with numpy alone, and beside each the samples the
reader must deliver, in volts or tesla.

Run with /usr/bin/python3 from this folder. Files:
  NAME.app            the APP file (big-endian header words, then the samples)
  NAME.raw.txt        every trial, channel and sample scaled, no re-referencing
  NAME.ref.txt        (EEG only) the same after the average reference over all channels
Each .txt holds one line "trials channels samples", then one line per (trial, channel)
with the samples printed with %.17g.
"""
import numpy as np

rng = np.random.default_rng(20261218)


def write_app(name, version, scale, channels, samples, trials, meg=False, extra=0,
              offset=None, float_samples=False, truncate_bytes=0):
    words = [version, 0, scale, channels, samples, trials, 7, -7]
    if version >= 2:
        words += [2 if meg else 1, extra, 99]
    header_bytes = 2 * len(words)
    offset = header_bytes if offset is None else offset
    words[1] = offset
    n = channels + (extra if version >= 2 else 0)
    if float_samples:
        values = rng.normal(0.0, 50.0, size=(trials, n, samples)).astype('>f4')
    else:
        values = rng.integers(-30000, 30000, size=(trials, n, samples)).astype('>i2')
    body = (np.array(words, dtype='>i2').tobytes()
            + b'\xa5' * (offset - header_bytes)
            + values.tobytes())
    if truncate_bytes:
        body = body[:-truncate_bytes]
    with open(name + '.app', 'wb') as f:
        f.write(body)

    factor = scale * (1e15 if meg else 1e6)
    scaled = values.astype(np.float64) / factor
    write_expected(name + '.raw.txt', scaled)
    if not meg:
        mean = scaled.mean(axis=1, keepdims=True)
        shift = np.where(np.abs(mean) > 1e-10, mean, 0.0)
        write_expected(name + '.ref.txt', scaled - shift)


def write_expected(path, data):
    trials, channels, samples = data.shape
    with open(path, 'w') as f:
        f.write('%d %d %d\n' % (trials, channels, samples))
        for t in range(trials):
            for c in range(channels):
                f.write(' '.join('%.17g' % v for v in data[t, c]) + '\n')


# Version 1: 16-byte header, EEG, 16-bit samples; the samples start after 8 filler bytes.
write_app('eeg_v1', 1, 10, 4, 6, 3, offset=24)
# Version 2 with modality 2: MEG, 32-bit floats, 8 + 2 extra channels.
write_app('meg_v2', 2, 3, 8, 5, 2, meg=True, extra=2, float_samples=True)
# Version 3 EEG: 32-bit floats, 3 + 2 extra channels.
write_app('eeg_v3', 3, 2, 3, 7, 2, extra=2, float_samples=True)
# Version 2 EEG: 16-bit samples, a negative scale word flips the sign.
write_app('eeg_v2_negative_scale', 2, -4, 6, 9, 2, extra=1)
# As eeg_v1 with one trial more, cut inside that last trial.
write_app('eeg_v1_truncated', 1, 10, 4, 6, 4, offset=24, truncate_bytes=5)
