// Gradiometer fields of dipoles, of the interface potentials and of double layers.
#include "bem_program/magnetic_field.h"

#include "bem_program/bem_matrix.h"
#include "bem_program/solid_angle.h"
#include "bem_program/source_potential.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <cstdio>

namespace tesdak {

namespace {

// Turns coil geometry into linear weights for a source in an unbounded medium, for the interface
// potentials and for one given triangle mesh. The two surface routines loop over gradiometer, coil
// and triangle and take three corner weights per triangle from projectedWeights. They read obs,
// nobs and ngrad, and rx_matrix also geo, inner_only and iso_sur, so that state must be filled
// first. rx_matrix adds to the shared rx, while the other two overwrite the caller's array.
constexpr float kFieldScale = 100.0f;

// The rxds weights of triangle t (0-based vertex numbers into points) seen from coil
// point c, each projected on the coil direction d; false when c lies on an edge line.
bool projectedWeights(const float* points, const int* tri, const float* c, const float* d, double* w)
{
    double r[3][3];
    // Each coordinate becomes double before the coil point is subtracted, so that close points do
    // not lose digits in a float difference.
    for (int corner = 0; corner < 3; ++corner)
        for (int q = 0; q < 3; ++q) r[corner][q] = double(points[3 * static_cast<long>(tri[corner]) + q]) - c[q];
    double m[3][3];
    // On false w stays unset, so a caller must test the result before reading it.
    if (!rxds(r[0], r[1], r[2], m[0], m[1], m[2])) return false;
    const double dir[3] = {d[0], d[1], d[2]};
    for (int corner = 0; corner < 3; ++corner) w[corner] = dot(m[corner], dir);
    return true;
}

}  // namespace

void sg_dipole(const source_rec* s, float** mat)
{
    for (int j = 0; j < nobs; ++j) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (int g = 0; g < ngrad; ++g) {
            const float* p = obs[j].pnt + 3 * g;
            const float* d = obs[j].dir + 3 * g;
            float r[3];
            phi_dipole(p, s->pos, r);  // R / |R|^3, zero at the source
            // The field of a moment q along d is (q x r).d = q.(r x d), so one cross product
            // serves all three axes: r = (0,0,1) with d = (1,0,0) gives (0,1,0), and only the y
            // dipole contributes.
            sum[0] += r[1] * d[2] - r[2] * d[1];
            sum[1] += r[2] * d[0] - r[0] * d[2];
            sum[2] += r[0] * d[1] - r[1] * d[0];
        }
        for (int c = 0; c < 3; ++c) mat[c + 1][j + 1] = kFieldScale * sum[c];
    }
}

void rx_matrix()
{
    if (!rx) {
        rx = matrix(1, totpnt, 1, nobs);
        if (!rx) error("Cannot allocate rx matrix");
    }
    for (int j = 0; j < nobs; ++j) {
        std::printf(" rxds countdown:%5d\r", nobs - j - 1);
        for (int g = 0; g < ngrad; ++g) {
            const float* c = obs[j].pnt + 3 * g;
            const float* d = obs[j].dir + 3 * g;
            for (int k = 0; k < ngeo; ++k) {
                const interface_rec& s = geo[k];
                float factor = kFieldScale * (s.sigma_in - s.sigma_out);
                if (inner_only) {
                    // Only the isolating interface counts here, and leaving out sigma_out treats
                    // the medium outside it as non-conducting.
                    if (k != iso_sur) continue;
                    factor = kFieldScale * s.sigma_in;
                }
                // Triangles hold 0-based vertex numbers and rx rows start at 1, so offset has to
                // be the row of the interface's first vertex.
                const int offset = get_offset(k);
                for (int t = 0; t < s.ntri; ++t) {
                    const int* tri = s.tri + 3 * static_cast<long>(t);
                    double w[3];
                    if (!projectedWeights(s.vert, tri, c, d, w)) error("observation points touch geometry");
                    for (int corner = 0; corner < 3; ++corner)
                        rx[offset + tri[corner]][j + 1] += static_cast<float>(w[corner] * factor);
                }
            }
        }
    }
    std::printf("\n");
}

void sg_double(const float* points, int npoints, const int* triangles, int ntriangles, float** result, float factor)
{
    for (int j = 0; j < nobs; ++j) {
        std::printf(" Double layer countdown (G):%5d\r", nobs - j - 1);
        float* row = result[j + 1];
        for (int v = 1; v <= npoints; ++v) row[v] = 0.0f;
        for (int g = 0; g < ngrad; ++g) {
            const float* c = obs[j].pnt + 3 * g;
            const float* d = obs[j].dir + 3 * g;
            for (int t = 0; t < ntriangles; ++t) {
                const int* tri = triangles + 3 * static_cast<long>(t);
                double w[3];
                if (!projectedWeights(points, tri, c, d, w)) error("sg_double: observation points touch geometry");
                // Subtracting gives the negated field; the scale is applied once per row below: a
                // lone weight of 0.5 with factor 2 ends as -100.
                for (int corner = 0; corner < 3; ++corner) row[tri[corner] + 1] -= static_cast<float>(w[corner]);
            }
        }
        for (int v = 1; v <= npoints; ++v) row[v] *= kFieldScale * factor;
    }
    std::printf("\n");
}

}  // namespace tesdak
