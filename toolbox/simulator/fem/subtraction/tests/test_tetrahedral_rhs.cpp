// u_inf, its gradient, element tensors and the fixed-rule tetrahedral right-hand side.
#include "toolbox/simulator/fem/subtraction/tests/SubtractionMeshes.h"
#include "testsupport/RunInChild.h"

#include <cmath>

namespace {

// Checks the potential of a dipole in an unbounded conductor, its gradient, and the tetrahedral
// right-hand side built from them. The potential tests need no mesh and compare with a closed form
// or a difference quotient. The mesh tests call compute_vecbgo_optimized_newSub, which fills a
// volume and a surface vector per node, and compare these with known moments, with zero, or with
// the routines that take a degree per element. The number of conductivity values per element is
// global state in geo1_ and must match the grid before a call.
class TetrahedralRhs : public HeadTest {};

TEST(InfinityPotential, IsotropicGradientAndPotentialMatchTheClosedForm)
{
    IsotropicDipole dipole{{0.1, -0.2, 0.3}, {0.7, -1.1, 0.4}, 0.33};
    double sigma[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    const Point points[] = {{1, 0, 0}, {0.1, -0.2, 0.35}, {-2, 3, 1}};
    // Points and gradients are packed as x, y, z per point, so a single call handles all three
    // points. The second one is just 0.05 away from the dipole, where the gradient is steep.
    double x[9], grad[9];
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 3; ++c) x[3 * q + c] = points[q][c];
    grad_infinity_potential_optimized(grad, 3, x, dipole.y.data(), dipole.M.data(), sigma);
    for (int q = 0; q < 3; ++q) {
        const Point g = dipole.gradient(points[q]);
        for (int c = 0; c < 3; ++c) expectClose(g[c], grad[3 * q + c], 1e-12);
        // The potential takes the vector from the dipole to the point, unlike the gradient, which
        // takes both positions.
        double r[3] = {points[q][0] - 0.1, points[q][1] + 0.2, points[q][2] - 0.3};
        expectClose(dipole.potential(points[q]), compute_U_infinity_newSub(r, 0.7, -1.1, 0.4, sigma), 1e-12);
        // The overload with a single conductivity must agree with the one that takes the full
        // tensor.
        expectClose(dipole.potential(points[q]), compute_U_infinity_newSub(r, 0.7, -1.1, 0.4, 0.33), 1e-12);
    }
}

TEST(InfinityPotential, AnisotropicGradientIsTheDerivativeOfThePotential)
{
    double sigma[6] = {0.9, 0.4, 0.6, 0.1, -0.05, 0.2}, y[3] = {0.2, 0.1, -0.3}, M[3] = {0.3, -0.8, 0.5};
    double x[3] = {0.7, -0.4, 0.2}, grad[3], robust[3];
    grad_infinity_potential_optimized(grad, 1, x, y, M, sigma);
    grad_infinity_potential_robust(robust, x, y, M, sigma);
    const double step = 1e-6;
    for (int c = 0; c < 3; ++c) {
        // Both vectors start from x - y, and then one component moves by the step in each
        // direction. For the first component that compares the potential at 0.5 + 1e-6 and 0.5 -
        // 1e-6.
        double plus[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]}, minus[3] = {plus[0], plus[1], plus[2]};
        plus[c] += step;
        minus[c] -= step;
        const double numeric = (compute_U_infinity_newSub(plus, M[0], M[1], M[2], sigma) -
                                compute_U_infinity_newSub(minus, M[0], M[1], M[2], sigma)) / (2 * step);
        // A central difference carries rounding and truncation error, so this limit is far wider
        // than the 1e-12 between the two gradient routines.
        EXPECT_NEAR(numeric, grad[c], 1e-6 * std::fabs(grad[c]) + 1e-9);
        expectClose(grad[c], robust[c], 1e-12);
    }
    // det of [xx, yy, zz, xy, yz, xz] against the expanded symmetric matrix.
    const double a = 0.9, b = 0.4, cc = 0.6, d = 0.1, e = -0.05, f = 0.2;
    expectClose(a * (b * cc - e * e) - d * (d * cc - e * f) + f * (d * e - b * f), det_sigma(sigma), 1e-14);
}

TEST(InfinityPotential, ViolatedPreconditionsStopWithTheCondition)
{
    double y[3] = {0, 0, 0}, M[3] = {1, 0, 0}, x[3] = {1, 0, 0}, grad[3];
    // The zz entry of the first tensor is zero, which makes its determinant exactly zero and
    // breaks the strict condition.
    double singular[6] = {1, 1, 0, 0, 0, 0}, sigma[6] = {1, 1, 1, 0, 0, 0};
    EXPECT_EXIT(grad_infinity_potential_optimized(grad, 1, x, y, M, singular), testing::ExitedWithCode(1),
                "det_sigma > 0.0");
    // Evaluating at the dipole position itself makes the distance zero, where the potential has
    // its singularity.
    EXPECT_EXIT(grad_infinity_potential_optimized(grad, 1, y, y, M, sigma), testing::ExitedWithCode(1),
                "save > 0.0");
    EXPECT_EXIT(grad_infinity_potential_optimized(grad, 0, x, y, M, sigma), testing::ExitedWithCode(1),
                "number > 0");
    // The text __null is what NULL expands to under GCC, so the expected message depends on the
    // compiler and its headers.
    EXPECT_EXIT(det_sigma(nullptr), testing::ExitedWithCode(1), "sigma2 != __null");
}

TEST(InfinityPotential, AStopNamesTheModelAndTheRoutineOnOneLineOfStandardError)
{
    // A death test only searches standard error for a pattern. The child process delivers its
    // complete output, so the test can demand this one line and an empty standard output.
    const ChildOutcome outcome = runInChild([] { det_sigma(nullptr); });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "SIM_AbstractSimulatorEEGMEGVorlix_c: double det_sigma(double*): Assertion `sigma2 != "
                           "__null' failed.\n");
    EXPECT_EQ(outcome.out, "");
}

TEST_F(TetrahedralRhs, ElementTensorsFromOneOrSixValuesPerElement)
{
    // The values are stored component by component: with two elements, component k of element 1
    // sits at 2 * k + 1, which picks 2, 4, 6, 8, 10, 12. With one value per element the entry 2
    // fills the diagonal and the rest becomes zero.
    const double values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    double sigma[6];
    get_cond_tens_of_elem_newSub(1, 2, values, sigma);
    const double isotropic[6] = {2, 2, 2, 0, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(isotropic[k], sigma[k]);
    // The global count, not an argument, decides how the same array is read.
    geo1_.conductivityValues = 6;
    get_cond_tens_of_elem_newSub(1, 2, values, sigma);
    const double tensor[6] = {2, 4, 6, 8, 10, 12};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(tensor[k], sigma[k]);
}

TEST_F(TetrahedralRhs, VolumeAndSurfacePartsAreTheNegatedIntegralsOnKernelOrientedTetrahedra)
{
    // On tetrahedra the kernel accepts, det(x1 - x0, x2 - x0, x3 - x0) < 0 and the stored
    // face normals point out of the mesh: both parts come out as the negated load.
    CubeMesh mesh(8, 0.125, true, [](const Point&) { return 0.13; });
    IsotropicDipole dipole = outsideDipole();
    double sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
    compute_vecbgo_optimized_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, mesh.grid(), mesh.surface(),
                                    volume.data(), surface.data());
    double total = 0;
    for (double v : volume) total += v;
    EXPECT_NEAR(0.0, total, 1e-12);  // the basis functions sum to one
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(-volumeMoment(c), nodeMoment(mesh, volume, c), 1e-4 * std::fabs(volumeMoment(c))) << c;
        EXPECT_NEAR(-surfaceMoment(c), nodeMoment(mesh, surface, c), 1e-4 * std::fabs(surfaceMoment(c))) << c;
    }
}

TEST_F(TetrahedralRhs, HomogeneousModelHasOnlyTheSurfacePart)
{
    CubeMesh mesh(2, 0.5, true, [](const Point&) { return 0.33; });
    // This dipole lies inside the mesh, close to element corners. The volume part must still be
    // exactly zero, because the conductivity difference vanishes.
    IsotropicDipole dipole{{0.4, 0.45, 0.55}, {1.0, 0.5, -0.3}, 0.33};
    double sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
    compute_vecbgo_optimized_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, mesh.grid(), mesh.surface(),
                                    volume.data(), surface.data());
    for (double v : volume) EXPECT_EQ(0.0, v);
    double magnitude = 0;
    for (double s : surface) magnitude += std::fabs(s);
    // The lower bound keeps the test from passing when both vectors are simply left at zero.
    EXPECT_GT(magnitude, 0.1);
}

TEST_F(TetrahedralRhs, DifferenceThresholdIsInclusive)
{
    // Tensor grid whose xy component sits exactly at, or just above, 1e-8 below sigma_inf's.
    for (double offset : {1e-8, 1.0000001e-8}) {
        CubeMesh mesh(1, 1.0, true, [](const Point&) { return 1.0; });
        Grid_c& g = mesh.grid();
        const int e = g.n_GridElements;
        // The grid starts with one value per element, so the array has to be allocated again for
        // six before the tensors are written.
        g.allocateGridElementConductivity(6, e);
        for (int k = 0; k < e; ++k) {
            const double tensor[6] = {1, 1, 1, -offset, 0, 0};
            // Component c of element k goes to c * e + k, the layout that
            // get_cond_tens_of_elem_newSub reads.
            for (int c = 0; c < 6; ++c) g.getGridElementConductivity()[c * e + k] = tensor[c];
        }
        // Without this switch the tensors would be read as single values and the small xy entry
        // would never be seen.
        geo1_.conductivityValues = 6;
        double y[3] = {-0.5, 0.5, 0.5}, M[3] = {1, 0, 0}, sigmaInf[6] = {1, 1, 1, 0, 0, 0};
        std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
        compute_vecbgo_optimized_newSub(y, M, sigmaInf, g, mesh.surface(), volume.data(), surface.data());
        double magnitude = 0;
        for (double v : volume) magnitude += std::fabs(v);
        // A difference of exactly 1e-8 still counts as equal and leaves the volume part at zero;
        // 1.0000001e-8 is integrated and gives a nonzero sum.
        EXPECT_EQ(offset > 1e-8, magnitude > 0) << offset;
    }
}

TEST_F(TetrahedralRhs, LargeMeshInBlocksMatchesElementByElementIntegration)
{
    // 6 * 35^3 = 257250 tetrahedra: blocks of 100000, 100000 and 57250.
    CubeMesh mesh(35, 1.0 / 35, true, [](const Point& c) { return c[0] < 0.5 ? 0.13 : 0.33; });
    IsotropicDipole dipole = outsideDipole();
    double sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes()), volume2(mesh.nodes()), surface2(mesh.nodes());
    compute_vecbgo_optimized_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, mesh.grid(), mesh.surface(),
                                    volume.data(), surface.data());
    // Distance 0 sends every element to the second degree, here 2, so this routine integrates one
    // element at a time with a single fixed rule. Agreement shows that the block boundaries
    // neither lose nor repeat an element.
    compute_vecbgo_volume_part_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, 2, 2, 0.0, mesh.grid(),
                                      volume2.data());
    compute_vecbgo_surface_part_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, 2, 2, 0.0, mesh.grid(),
                                       mesh.surface(), surface2.data());
    for (long i = 0; i < mesh.nodes(); ++i) {
        expectClose(volume2[i], volume[i], 1e-9);
        expectClose(surface2[i], surface[i], 1e-9);
    }
    // Two zero vectors would also agree, so one node in the middle of the 36^3 = 46656 must carry
    // a value.
    EXPECT_NE(0.0, volume[mesh.nodes() / 2]);
}

TEST_F(TetrahedralRhs, HexahedronInATetrahedralGridStops)
{
    // The mesh is built from cubes with eight nodes per element, which the tetrahedral routine
    // refuses before it integrates.
    CubeMesh mesh(1, 1.0, false, [](const Point&) { return 0.13; });
    double y[3] = {-0.5, 0.5, 0.5}, M[3] = {1, 0, 0}, sigmaInf[6] = {1, 1, 1, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
    EXPECT_EXIT(compute_vecbgo_optimized_newSub(y, M, sigmaInf, mesh.grid(), mesh.surface(), volume.data(),
                                                surface.data()),
                testing::ExitedWithCode(1), "nodespelem == 4");
}

TEST_F(TetrahedralRhs, TetrahedronOutsideTheKernelsOrientationStops)
{
    // Mirrored, the kernel's shape functions give no derivatives; the share is not dropped.
    CubeMesh mesh(1, 1.0, true, [](const Point&) { return 0.13; });
    int* nodes = mesh.grid().getGridElementNodes();
    // The node array reserves eight slots per element even for tetrahedra, so these are the third
    // and fourth corners of element 3. Exchanging two corners flips the sign of the determinant
    // while the shape stays the same.
    std::swap(nodes[8 * 3 + 2], nodes[8 * 3 + 3]);
    double y[3] = {-0.5, 0.5, 0.5}, M[3] = {1, 0, 0}, sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> volume(mesh.nodes()), surface(mesh.nodes());
    EXPECT_EXIT(compute_vecbgo_optimized_newSub(y, M, sigmaInf, mesh.grid(), mesh.surface(), volume.data(),
                                                surface.data()),
                testing::ExitedWithCode(1), "shape-function status == 0");
    // The routine with selectable degrees must stop on the same condition, so neither path returns
    // a vector that lacks the element's share.
    EXPECT_EXIT(compute_vecbgo_volume_part_newSub(y, M, sigmaInf, 2, 2, 0.0, mesh.grid(), volume.data()),
                testing::ExitedWithCode(1), "shape-function status == 0");
}

}  // namespace
