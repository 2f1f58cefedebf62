// Channel records of parsers that know only a sensor number and an instrument code:
// coil geometry from the built-in 28-sensor helmet layouts or the channel position
// files, kind, label and unit; and the vector helpers of the patient coordinates.
// Coil positions in mm, orientations unit vectors: the built-in layouts in the helmet
// frame (the computed sensors lie on a sphere whose top is the origin, z up through it),
// the position files (cm, turned into mm) in the frame they are written in.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <array>
#include <vector>

namespace tormiskave {

using Vec3 = std::array<double, 3>;

ChannelRecord sensor_geometry(int sensorNumber, int instrument);
ChannelRecord make_channel_record(int sensorNumber, int kind, int instrument);

/// Channel numbers (1-based) of the first N records of an older header whose kind
/// shares a bit with the low 8 bits of mask, leaving out excluded records unless the
/// mask is above 256.
std::vector<int> select_channels_by_kind(const OldHeader& h, int mask);

/// Length (in the unit of v), polar angle acos(z / r) and azimuth atan2(y, x) in
/// radians (0 when y is 0; both angles 0 when r is 0).
Vec3 cartesian_to_spherical(const Vec3& v);
/// Rz(b) Ry(a) Rz(c) p + t: angles in radians, p and t in one length unit.
Vec3 rotate_translate(const Vec3& p, const Vec3& t, double a, double b, double c);

}  // namespace tormiskave
