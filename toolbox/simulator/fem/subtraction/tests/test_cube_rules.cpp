// Corner functions, cube and square rules and the hexahedral right-hand side; the sign
// convention of the hexahedral against the tetrahedral right-hand side.
#include "toolbox/simulator/fem/subtraction/tests/SubtractionMeshes.h"

#include <cmath>

namespace {

class CubeRhs : public HeadTest {};

TEST(CubeRules, CornerFunctionsAndTheirNegatedGradients)
{
    // A box with three different edges: each axis is scaled by its own edge.
    double cmin[3] = {1, 2, 3}, cmax[3] = {1.5, 2.4, 3.55};
    const double h = 0.5, hy = 0.4, hz = 0.55, x = 1.1, y = 2.35, z = 3.2, step = 1e-6;
    double sum = 0, gsum[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner) {
        const int fx = corner / 4 + 1, fy = corner / 2 % 2 + 1, fz = corner % 2 + 1;
        sum += cube_phi(x, y, z, cmin, cmax, fx, fy, fz);
        double G[3];
        cube_gradient_phi(x, y, z, cmin, cmax, G, fx, fy, fz);
        const double numeric[3] = {
            (cube_phi(x + step, y, z, cmin, cmax, fx, fy, fz) - cube_phi(x - step, y, z, cmin, cmax, fx, fy, fz)) / (2 * step),
            (cube_phi(x, y + step, z, cmin, cmax, fx, fy, fz) - cube_phi(x, y - step, z, cmin, cmax, fx, fy, fz)) / (2 * step),
            (cube_phi(x, y, z + step, cmin, cmax, fx, fy, fz) - cube_phi(x, y, z - step, cmin, cmax, fx, fy, fz)) / (2 * step)};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(-numeric[c], G[c], 1e-8);
            gsum[c] += G[c];
        }
        const double own[3] = {fx == 1 ? cmin[0] : cmax[0], fy == 1 ? cmin[1] : cmax[1], fz == 1 ? cmin[2] : cmax[2]};
        EXPECT_DOUBLE_EQ(1.0, cube_phi(own[0], own[1], own[2], cmin, cmax, fx, fy, fz));
    }
    EXPECT_NEAR(1.0, sum, 1e-15);
    for (double g : gsum) EXPECT_NEAR(0.0, g, 1e-14);
    // Minimum x side: +1/h times the other two factors.
    double G[3];
    cube_gradient_phi(x, y, z, cmin, cmax, G, 1, 1, 2);
    EXPECT_NEAR((1 / h) * (1 - (y - 2) / hy) * ((z - 3) / hz), G[0], 1e-14);
    cube_gradient_phi(x, y, z, cmin, cmax, G, 2, 1, 1);
    EXPECT_NEAR((-1 / h) * (1 - (y - 2) / hy) * (1 - (z - 3) / hz), G[0], 1e-14);
    cube_gradient_phi(x, y, z, cmin, cmax, G, 1, 1, 1);
    EXPECT_NEAR((1 / hy) * (1 - (x - 1) / h) * (1 - (z - 3) / hz), G[1], 1e-14);
    EXPECT_EQ(-1 / h, cube_gradient_phi_1(7, 3, h));
    EXPECT_EQ(0.25, cube_phi_2(3.125, 3, h));
}

/// The volume integral of (D grad u_inf) . G over one cube for one corner, midpoint rule.
double cubeReference(double* cmin, const double* h, int a, int b, int c, double* D, double* y, double* M, double* s)
{
    const int m = 40;
    double cmax[3] = {cmin[0] + h[0], cmin[1] + h[1], cmin[2] + h[2]}, sum = 0;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k) {
                double x[3] = {cmin[0] + (i + 0.5) * h[0] / m, cmin[1] + (j + 0.5) * h[1] / m,
                               cmin[2] + (k + 0.5) * h[2] / m};
                double grad[3], G[3];
                grad_infinity_potential_optimized(grad, 1, x, y, M, s);
                cube_gradient_phi(x[0], x[1], x[2], cmin, cmax, G, a + 1, b + 1, c + 1);
                const double w[3] = {D[0] * grad[0] + D[3] * grad[1] + D[5] * grad[2],
                                     D[3] * grad[0] + D[1] * grad[1] + D[4] * grad[2],
                                     D[5] * grad[0] + D[4] * grad[1] + D[2] * grad[2]};
                sum += (w[0] * G[0] + w[1] * G[1] + w[2] * G[2]) * (h[0] / m) * (h[1] / m) * (h[2] / m);
            }
    return sum;
}

TEST(CubeRules, CubeRulesConvergeToTheIntegralByDegree)
{
    double D[6] = {0.2, 0.3, 0.25, 0.05, 0, -0.02}, y[3] = {-0.3, 0.4, 0.2}, M[3] = {1, -0.5, 0.3};
    double s[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    using Rule = double (*)(double*, double*, int, int, int, double*, double*, double*, double*);
    // Near the dipole the product Gauss rule meets the integral; far from it, where the
    // integrand is nearly polynomial, the lower-degree rules meet the product rule. A cube,
    // and a box whose edges differ (as voxels with rounded coordinates do, and more).
    double far[3] = {-2.5, 0.4, 0.2};
    const struct {
        Rule rule;
        double tolerance;
    } rules[] = {{stroud_c_3_1, 0.3}, {stroud_c_3_2, 0.1}, {stroud_c_3_3, 0.02}};
    const double boxes[2][3] = {{0.5, 0.5, 0.5}, {0.5, 0.45, 0.6}};
    for (const auto& h : boxes) {
        double cmin[3] = {0.5, 0.25, 0.0}, cmax[3] = {0.5 + h[0], 0.25 + h[1], h[2]};
        const double scale = std::fabs(stroud_c_3_7(cmin, cmax, 0, 0, 0, D, far, M, s));  // the largest corner
        for (int corner : {0, 5, 7}) {
            SCOPED_TRACE(testing::Message() << "edges " << h[0] << " " << h[1] << " " << h[2] << ", corner " << corner);
            const int a = corner / 4, b = corner / 2 % 2, c = corner % 2;
            const double reference = cubeReference(cmin, h, a, b, c, D, y, M, s);
            EXPECT_NEAR(reference, stroud_c_3_7(cmin, cmax, a, b, c, D, y, M, s), 2e-3 * std::fabs(reference));
            const double product = stroud_c_3_7(cmin, cmax, a, b, c, D, far, M, s);
            for (auto r : rules) EXPECT_NEAR(product, r.rule(cmin, cmax, a, b, c, D, far, M, s), r.tolerance * scale);
        }
    }
}

TEST(CubeRules, SquareRulesIntegrateTheWeightedNormalFlux)
{
    // The face z = 0.5 of [0, 0.5]^2 with normal (0, 0, -1): -(sigma grad u)_z times phi_k.
    double cmin[3] = {0, 0, 0.5}, cmax[3] = {0.5, 0.5, 0.5}, normal[3] = {0, 0, -1};
    double y[3] = {0.2, 0.3, 1.1}, M[3] = {0.2, 0.1, 1}, s[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    IsotropicDipole dipole{{0.2, 0.3, 1.1}, {0.2, 0.1, 1}, 0.33};
    using Rule = double (*)(double*, double*, int, double*, double*, double*, double*);
    double far[3] = {0.2, 0.3, 3.5};
    const struct {
        Rule rule;
        double tolerance;
    } rules[] = {{stroud_c_2_1, 0.2}, {stroud_c_2_2, 2e-2}, {stroud_c_2_3, 2e-3}};
    for (int k = 0; k < 4; ++k) {
        const int m = 400;
        double reference = 0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) {
                const double u = (i + 0.5) * 0.5 / m, v = (j + 0.5) * 0.5 / m;
                const double phiU = k / 2 == 0 ? 1 - u / 0.5 : u / 0.5, phiV = k % 2 == 0 ? 1 - v / 0.5 : v / 0.5;
                reference += -0.33 * dipole.gradient({u, v, 0.5})[2] * phiU * phiV * (0.5 / m) * (0.5 / m);
            }
        EXPECT_NEAR(reference, stroud_c_2_7(cmin, cmax, k, y, M, s, normal), 1e-3 * std::fabs(reference)) << k;
        const double product = stroud_c_2_7(cmin, cmax, k, far, M, s, normal);
        for (auto r : rules)
            EXPECT_NEAR(product, r.rule(cmin, cmax, k, far, M, s, normal), r.tolerance * std::fabs(product)) << k;
    }
}

TEST(CubeRules, FlatBoxStops)
{
    double cmin[3] = {0, 0, 0}, cmax[3] = {0.5, 0.0, 0.5};
    EXPECT_EXIT(cube_phi(0.1, 0.0, 0.1, cmin, cmax, 1, 1, 1), testing::ExitedWithCode(1), "cmax\\[1\\] - cmin\\[1\\] > 0");
}

TEST_F(CubeRhs, UnsupportedOrdersEndTheRunWithStatusZero)
{
    CubeMesh mesh(1, 1.0, false, [](const Point&) { return 0.13; });
    double y[3] = {-0.5, 0.5, 0.5}, M[3] = {1, 0, 0}, sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> out(mesh.nodes());
    EXPECT_EXIT(compute_vecbgo_volume_part_newSub_cube(y, M, sigmaInf, 5, mesh.grid(), out.data()),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(compute_vecbgo_surface_part_newSub_cube(y, M, sigmaInf, 4, mesh.grid(), mesh.surface(), out.data()),
                testing::ExitedWithCode(0), "");
    testing::internal::CaptureStdout();
    EXPECT_EXIT({
        std::cout << std::flush;
        compute_vecbgo_volume_part_newSub_cube(y, M, sigmaInf, 0, mesh.grid(), out.data());
    }, testing::ExitedWithCode(1), "quadratur_order!= 0");
    testing::internal::GetCapturedStdout();
}

TEST_F(CubeRhs, HomogeneousCubesAddOnlyTheSurfacePart)
{
    CubeMesh mesh(2, 0.5, false, [](const Point&) { return 0.33; });
    double y[3] = {0.4, 0.45, 0.55}, M[3] = {1, 0.5, -0.3}, sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
    compute_vecbgo_volume_part_newSub_cube(y, M, sigmaInf, 2, mesh.grid(), volume.data());
    compute_vecbgo_surface_part_newSub_cube(y, M, sigmaInf, 2, mesh.grid(), mesh.surface(), surface.data());
    for (double v : volume) EXPECT_EQ(0.0, v);
    double magnitude = 0;
    for (double s : surface) magnitude += std::fabs(s);
    EXPECT_GT(magnitude, 0.1);
}

// The sign convention of the two mesh types, on the same cube and the same nodes: both
// volume parts come out negated against (D grad u_inf) . grad phi (the tetrahedral one
// through the kernel's orientation, the hexahedral one through its gradient G), and both
// surface parts negated against the flux through the inward normal, because the stored
// normals of both mesh types point out of the mesh. Tetrahedral and hexahedral right-hand
// sides thus carry one sign: the negated load the kernel solver expects.
TEST_F(CubeRhs, HexahedralAndTetrahedralRightHandSidesShareOneSign)
{
    IsotropicDipole dipole = outsideDipole();
    double sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    CubeMesh hex(8, 0.125, false, [](const Point&) { return 0.13; });
    CubeMesh tet(8, 0.125, true, [](const Point&) { return 0.13; });
    std::vector<double> hexVolume(hex.nodes()), hexSurface(hex.nodes()), tetVolume(tet.nodes()), tetSurface(tet.nodes());
    compute_vecbgo_volume_part_newSub_cube(dipole.y.data(), dipole.M.data(), sigmaInf, 2, hex.grid(), hexVolume.data());
    compute_vecbgo_surface_part_newSub_cube(dipole.y.data(), dipole.M.data(), sigmaInf, 2, hex.grid(), hex.surface(),
                                            hexSurface.data());
    compute_vecbgo_optimized_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, tet.grid(), tet.surface(),
                                    tetVolume.data(), tetSurface.data());
    for (int c = 0; c < 3; ++c) {
        const double volume = volumeMoment(c), surface = surfaceMoment(c);
        EXPECT_NEAR(-volume, nodeMoment(hex, hexVolume, c), 1e-2 * std::fabs(volume)) << c;
        EXPECT_NEAR(-surface, nodeMoment(hex, hexSurface, c), 1e-2 * std::fabs(surface)) << c;
        EXPECT_NEAR(-volume, nodeMoment(tet, tetVolume, c), 1e-3 * std::fabs(volume)) << c;
        EXPECT_NEAR(-surface, nodeMoment(tet, tetSurface, c), 1e-3 * std::fabs(surface)) << c;
    }
}

}  // namespace
