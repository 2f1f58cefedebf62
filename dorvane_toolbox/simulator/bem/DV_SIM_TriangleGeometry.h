// Small 3-vector helpers of the BEM analyzers and the solid angle of a triangle seen from
// the origin, shared by the EEG weights and the MEG coefficients.
#ifndef SIMULATOR_BEM_DV_SIM_TRIANGLEGEOMETRY_H
#define SIMULATOR_BEM_DV_SIM_TRIANGLEGEOMETRY_H

#include <cmath>

namespace dv_sim_geometry {

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// The length; 0 when the squared length is not positive.
inline double norm(const double* a)
{
    const double s = dot(a, a);
    return s > 0.0 ? std::sqrt(s) : 0.0;
}

inline void cross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

/// Solid angle of the triangle y1, y2, y3 with their lengths n1, n2, n3 given; 1e-30 when
/// the denominator of the half-angle formula vanishes.
inline double solidAngle(const double* y1, const double* y2, const double* y3, double n1, double n2, double n3)
{
    double c[3];
    cross(y2, y3, c);
    const double t = dot(y1, c);
    const double den = n1 * n2 * n3 + dot(y1, y2) * n3 + dot(y1, y3) * n2 + dot(y2, y3) * n1;
    return std::fabs(den) > 1e-30 ? 2.0 * std::atan2(t, den) : 1e-30;
}

inline double solidAngle(const double* y1, const double* y2, const double* y3)
{
    return solidAngle(y1, y2, y3, norm(y1), norm(y2), norm(y3));
}

} // namespace dv_sim_geometry

#endif
