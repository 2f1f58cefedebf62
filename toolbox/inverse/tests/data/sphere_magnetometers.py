# The sensors of the mne reference scripts: n point magnetometers on a Fibonacci cap of
# radius 0.12 m (upper hemisphere), each measuring the radial field, device = head frame.
import numpy as np
import mne
from mne.io.constants import FIFF


def sphere_magnetometers(n_ch):
    k = np.arange(n_ch) + 0.5
    z = 1 - k / n_ch
    phi = np.pi * (1 + 5 ** 0.5) * k
    r = np.sqrt(1 - z ** 2)
    ez = np.stack([r * np.cos(phi), r * np.sin(phi), z], axis=1)
    info = mne.create_info([f"MAG{i:03d}" for i in range(n_ch)], 1000.0, "mag")
    for i, ch in enumerate(info["chs"]):
        ex = np.cross([0.0, 0.0, 1.0], ez[i]) if abs(ez[i][2]) < 0.99 else np.array([1.0, 0, 0])
        ex /= np.linalg.norm(ex)
        ey = np.cross(ez[i], ex)
        ch["loc"] = np.concatenate([0.12 * ez[i], ex, ey, ez[i]])
        ch["coil_type"] = FIFF.FIFFV_COIL_POINT_MAGNETOMETER
    with info._unlock():
        info["dev_head_t"] = mne.transforms.Transform("meg", "head", np.eye(4))
    return info
