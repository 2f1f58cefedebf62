// Helpers of the MEG simulator tests: 3-vectors, the Sarvas field of a sphere and sensor
// sets of point coils.
#ifndef SIMULATOR_TESTS_MEGTESTSUPPORT_H
#define SIMULATOR_TESTS_MEGTESTSUPPORT_H

#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "dorvane_toolbox/simulator/bem/tests/SphereTestSupport.h"

#include <array>
#include <cmath>
#include <vector>

using V3 = std::array<double, 3>;

inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// The Sarvas field in double precision, centre at the origin.
inline V3 sarvas(const V3& r, const V3& r0, const V3& q)
{
    const V3 a = sub(r, r0);
    const double an = std::sqrt(dot(a, a)), rn = std::sqrt(dot(r, r));
    const double F = an * (rn * an + rn * rn - dot(r0, r));
    const double c1 = an * an / rn + dot(a, r) / an + 2 * an + 2 * rn;
    const double c2 = an + 2 * rn + dot(a, r) / an;
    V3 gradF;
    for (int i = 0; i < 3; ++i) gradF[i] = c1 * r[i] - c2 * r0[i];
    const V3 qr0 = cross(q, r0);
    const double k = 1e-7 / (F * F);
    V3 B;
    for (int i = 0; i < 3; ++i) B[i] = k * (F * qr0[i] - dot(qr0, r) * gradF[i]);
    return B;
}

/// Coils of one integration point each (at the coil centre), weight 1; one channel per
/// coil unless a channel-coil matrix is given.
struct PointCoils {
    std::vector<V3> points, normals;
    std::vector<double> areas, weber;
    std::vector<int> windings;
    CON_Matrix_t<double> correction;
    /// Channels x coils; empty: one channel per coil.
    CON_Matrix_t<double> channels;

    anMEGSensorConfiguration_c build() const
    {
        const int K = int(points.size());
        CON_Matrix_t<double> channelCoil(K, K, 0.0), pos(K, 3, 0.0), nrm(K, 3, 0.0), weights(K, 1, 1.0);
        for (int k = 0; k < K; ++k) channelCoil[k][k] = 1.0;
        if (channels.height() > 0) channelCoil = channels;
        CON_Vector_t<double> a = vec(areas), w2t = vec(weber), radii;
        CON_Vector_t<int> wind, count(K, 1), polygonCoil;
        wind.allocate(K);
        for (int k = 0; k < K; ++k) {
            wind[k] = windings[k];
            for (int c = 0; c < 3; ++c) {
                pos[k][c] = points[k][c];
                nrm[k][c] = normals[k][c];
            }
        }
        CON_Matrix_t<int> polygons;
        CON_Matrix_t<double> circles, polygonPoints, corr = correction;
        anMEGSensorConfiguration_c set;
        set.setMatrices(channelCoil, corr, pos, nrm, a, wind, polygons, count, pos, weights, radii, circles, w2t,
                        polygonPoints, polygonCoil);
        return set;
    }
};

#endif
