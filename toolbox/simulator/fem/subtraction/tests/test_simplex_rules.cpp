// Simplex rules of degree 1 to 7 on triangles and tetrahedra.
#include "toolbox/simulator/fem/subtraction/tests/SubtractionMeshes.h"

#include <cmath>

namespace {

using TriangleRule = double (*)(double*, double*, double*, int, double*, double*, double*, double*);
using TetRule = double (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);

// Both tables list the rules by rising degree 1, 2, 3, 5, 7, and the tolerance arrays in the tests
// are indexed the same way. A rule added here needs a matching entry there and new loop bounds.
const TriangleRule triangleRules[] = {stroud_t_2_1, stroud_t_2_2, stroud_t_2_3, stroud_t_2_5, stroud_t_2_7};
const TetRule tetRules[] = {stroud_t_3_1, stroud_t_3_2, stroud_t_3_3, stroud_t_3_5, stroud_t_3_7};

// Shared input for both tests: the triangle test reads p1 to p3 and normal, the tetrahedron test
// reads all four corners, D and gradPhi. D is stored as xx, yy, zz, xy, yz, xz, like sigma.
struct Simplex {
    double p1[3] = {0.1, 0.0, 0.2}, p2[3] = {0.6, 0.1, 0.1}, p3[3] = {0.2, 0.5, 0.3}, p4[3] = {0.3, 0.2, 0.7};
    // This vector is close to the triangle's true normal but neither exact nor of unit length.
    // That does no harm, because the reference integral and the rules use the same vector as
    // given.
    double normal[3] = {0.2, -0.3, 0.93};
    double M[3] = {0.4, -0.7, 1.0}, sigma[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    double D[6] = {0.2, 0.25, 0.3, 0.02, -0.01, 0.03}, gradPhi[3] = {1.5, -0.5, 2.0};
};

TEST(SimplexRules, TriangleRulesIntegrateTheFluxTimesEachCornerFunction)
{
    // Reference: the flux integral over the triangle, weighted by phi1 = 1 - s - t,
    // phi2 = s and phi3 = t, by the centroid rule on a fine split.
    Simplex s;
    double y[3] = {0.3, 0.2, -0.6};
    // The reference needs the dipole as an object while the rules take plain arrays, so position,
    // moment and conductivity are repeated here and must stay equal to y, s.M and s.sigma.
    IsotropicDipole dipole{{0.3, 0.2, -0.6}, {0.4, -0.7, 1.0}, 0.33};
    const int m = 300;
    double e1[3], e2[3];
    for (int c = 0; c < 3; ++c) e1[c] = s.p2[c] - s.p1[c], e2[c] = s.p3[c] - s.p1[c];
    const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double area = 0.5 * std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    double reference[4] = {0, 0, 0, 0};  // the flux integral, then the three corners
    // Each grid cell holds one triangle in the orientation of the whole and, unless it touches the
    // slanted edge, a second inverted one. For m = 300 that is 45150 + 44850 = 90000 = m * m
    // triangles of equal area.
    for (int i = 0; i < m; ++i)
        for (int j = 0; i + j < m; ++j)
            for (int up = 0; up < (i + j + 1 < m ? 2 : 1); ++up) {
                // The centroid sits a third of the way into the cell for the first triangle and
                // two thirds for the second: in cell (0, 0) that is a = b = 1/900 and 2/900.
                const double a = (i + (up ? 2.0 : 1.0) / 3) / m, b = (j + (up ? 2.0 : 1.0) / 3) / m;
                const Point x{s.p1[0] + a * e1[0] + b * e2[0], s.p1[1] + a * e1[1] + b * e2[1], s.p1[2] + a * e1[2] + b * e2[2]};
                const Point g = dipole.gradient(x);
                const double flux = 0.33 * (g[0] * s.normal[0] + g[1] * s.normal[1] + g[2] * s.normal[2]) * area / (m * m);
                // The leading 1 collects the unweighted flux in slot 0, so slots 1 to 3 line up
                // with the corner numbers given to the rules.
                const double phi[4] = {1, 1 - a - b, a, b};
                for (int k = 0; k < 4; ++k) reference[k] += phi[k] * flux;
            }
    const double tolerance[5] = {0.05, 0.01, 3e-3, 1e-3, 1e-3};
    for (int r = 0; r < 5; ++r) {
        double sum = 0;
        for (int corner = 1; corner <= 3; ++corner) {
            const double value = triangleRules[r](s.p1, s.p2, s.p3, corner, y, s.M, s.sigma, s.normal);
            // Single corner shares are compared for degrees 5 and 7 only; the lower rules are held
            // to the sum over the corners. The tolerance is relative to the whole flux, not to the
            // share.
            if (r >= 3) {
                EXPECT_NEAR(reference[corner], value, tolerance[r] * std::fabs(reference[0])) << r << " " << corner;
            }
            sum += value;
        }
        EXPECT_NEAR(reference[0], sum, tolerance[r] * std::fabs(reference[0])) << r;
    }
}

TEST(SimplexRules, TetrahedronRulesAgreeByDegreeAndAreLinear)
{
    Simplex s;
    double y[3] = {-0.8, 0.3, 0.2};
    // Degree 7 stands in for the exact value, so the loop below stops before the last table entry,
    // which would be compared with itself.
    const double exact = stroud_t_3_7(s.p1, s.p2, s.p3, s.p4, y, s.M, s.sigma, s.D, s.gradPhi);
    const double tolerance[5] = {0.1, 0.02, 0.01, 1e-3, 0};
    for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(exact, tetRules[r](s.p1, s.p2, s.p3, s.p4, y, s.M, s.sigma, s.D, s.gradPhi),
                    tolerance[r] * std::fabs(exact)) << r;
    // Far from the dipole the integrand is nearly constant: every rule gives volume times
    // the centroid value, through weights that sum to the reference volume.
    double far[3] = {500, -300, 400}, centroid[3], grad[3];
    for (int c = 0; c < 3; ++c) centroid[c] = (s.p1[c] + s.p2[c] + s.p3[c] + s.p4[c]) / 4;
    grad_infinity_potential_optimized(grad, 1, centroid, far, s.M, s.sigma);
    // Product of the symmetric tensor D with the gradient, written out for the six-value storage.
    const double w[3] = {s.D[0] * grad[0] + s.D[3] * grad[1] + s.D[5] * grad[2],
                         s.D[3] * grad[0] + s.D[1] * grad[1] + s.D[4] * grad[2],
                         s.D[5] * grad[0] + s.D[4] * grad[1] + s.D[2] * grad[2]};
    // The determinant is six times the volume, here 0.12 / 6 = 0.02 in magnitude. Its sign is kept
    // because the rules carry it too.
    const double constant = det_of_simplex_trafo(s.p1, s.p2, s.p3, s.p4) / 6 *
                            (w[0] * s.gradPhi[0] + w[1] * s.gradPhi[1] + w[2] * s.gradPhi[2]);
    for (int r = 0; r < 5; ++r) {
        const double value = tetRules[r](s.p1, s.p2, s.p3, s.p4, far, s.M, s.sigma, s.D, s.gradPhi);
        EXPECT_NEAR(constant, value, 5e-3 * std::fabs(constant)) << r;
        // The integrand is linear in D and in gradPhi, so doubling either one must double the
        // result and a zero tensor must give exactly zero.
        double D2[6], g2[3], zero[6] = {0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 6; ++k) D2[k] = 2 * s.D[k];
        for (int c = 0; c < 3; ++c) g2[c] = 2 * s.gradPhi[c];
        expectClose(2 * value, tetRules[r](s.p1, s.p2, s.p3, s.p4, far, s.M, s.sigma, D2, s.gradPhi), 1e-12);
        expectClose(2 * value, tetRules[r](s.p1, s.p2, s.p3, s.p4, far, s.M, s.sigma, s.D, g2), 1e-12);
        EXPECT_EQ(0.0, tetRules[r](s.p1, s.p2, s.p3, s.p4, far, s.M, s.sigma, zero, s.gradPhi));
        // Swapping two corners flips the determinant and the result.
        // (exactly for the symmetric rules; the conical product rule moves its points).
        const double forward = tetRules[r](s.p1, s.p2, s.p3, s.p4, y, s.M, s.sigma, s.D, s.gradPhi);
        // D and gradPhi stay unchanged when p2 and p3 trade places, so the sign can only come from
        // the determinant.
        EXPECT_NEAR(-forward, tetRules[r](s.p1, s.p3, s.p2, s.p4, y, s.M, s.sigma, s.D, s.gradPhi),
                    1e-6 * std::fabs(forward)) << r;
    }
}

}  // namespace
