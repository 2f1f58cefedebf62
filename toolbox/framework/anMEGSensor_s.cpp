/*
 * Computes where the integration points of a stacked-coil sensor lie in space and how large its
 * effective pick-up area is. Both methods take the coil count from offsets and use the same index
 * for the other per-coil vectors, so windings and areas need an entry for each offset. Neither
 * changes the record, and they can be called in any order.
 */
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <cmath>
#include <cstdlib>

CON_Block_t<double> anMEGSensor_s::computeIntegrationPoints(int i) const
{
    const int L = static_cast<int>(offsets.length());
    CON_Block_t<double> block;
    block.allocate(L, 7, 3);
    double n[3] = {directions[0][i], directions[1][i], directions[2][i]};
    const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Has to precede the division by nl.
    if (nl < 1e-30) return CON_Block_t<double>();
    for (double& x : n) x /= nl;
    // u is perpendicular to n: (n_z, 0, -n_x), or along x when n lies on the y axis.
    double u[3] = {n[2], 0.0, -n[0]};
    // For n = (0, 1, 0) the general formula would give a zero vector; this gives u = (1, 0, 0) and
    // v = (0, 0, -1).
    if (n[0] == 0.0 && n[2] == 0.0) u[0] = n[1];
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= ul;
    const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    for (int j = 0; j < L; ++j) {
        for (int k = 0; k < 7; ++k) {
            const double x = inPlane[k][0], y = inPlane[k][1];
            for (int c = 0; c < 3; ++c)
                block[j][k][c] = positions[c][i] + x * u[c] + y * v[c] + offsets[j] * n[c];
        }
    }
    return block;
}

double anMEGSensor_s::WeberToTesla() const
{
    const int L = static_cast<int>(offsets.length());
    // The nearest negatively wound coil, compared in single precision.
    float nearestNegative = 1e30f;
    for (int j = 0; j < L; ++j)
        if (windings[j] < 0 && static_cast<float>(offsets[j]) < nearestNegative)
            nearestNegative = static_cast<float>(offsets[j]);
    double area = 0.0;
    // Offsets {0, 0.05} with windings {1, -1} count the first coil alone. Without a negative coil
    // the limit stays at 1e30 and the positive coils add up.
    for (int j = 0; j < L; ++j)
        if (windings[j] > 0 && static_cast<float>(offsets[j]) < nearestNegative) area += windings[j] * areas[j];
    if (area != 0.0) return area;
    // Reached, for example, when coils wound +1 and -1 share one offset: the strict comparison
    // above drops the positive one, and the result is the sum of both areas.
    for (int j = 0; j < L; ++j) area += std::fabs(windings[j] * areas[j]);
    return area;
}
