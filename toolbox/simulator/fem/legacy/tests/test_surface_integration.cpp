// Surface mass matrices and the boundary term: element blocks, the assembled surface
// matrix of a closed sphere summing to its area, and the switches of calmat_.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"
#include "toolbox/simulator/fem/legacy/tests/SurfaceMeshes.h"

#include <cmath>
#include <numeric>
#include <vector>

using fel::word;

namespace {

constexpr double pi = 3.141592653589793;

// Compact symmetric storage with 1-based numbers. Entry r of ia is the position of the last entry
// of that row, which is its diagonal, and ja holds the columns. Since ja keeps its generous
// allocation, matrix arrays must be sized by nnz and not by ja.
struct Structure {
    std::vector<int32_t> ia, ja;
    int32_t nnz = 0;
};

// The node count, element count and maxkn, the stride of the node list per element, must match
// knot. The factors 40 and 60 per node are room for entries and work space; a mesh with more
// neighbours per node needs larger ones.
Structure symmetricStructure(const std::vector<int32_t>& knot, int32_t nodes, int32_t elements, int32_t maxkn)
{
    Structure s;
    s.ia.resize(static_cast<size_t>(nodes));
    s.ja.resize(static_cast<size_t>(nodes) * 40);
    const int32_t lenja = static_cast<int32_t>(s.ja.size()), lenwork = nodes * 60;
    std::vector<int32_t> work(2 * static_cast<size_t>(lenwork));  // columns and links
    int32_t ierr = 0;
    cstoss_(knot.data(), s.ia.data(), s.ja.data(), work.data(), &nodes, &elements, &maxkn, &s.nnz, &lenja, &lenwork,
            &ierr);
    // A fatal assertion is not possible here because the function returns a value, so a failure is
    // recorded and the test goes on.
    EXPECT_EQ(ierr, 0);
    return s;
}

// Sum of all entries of a compact symmetric matrix (off-diagonal entries twice).
double fullSum(const Structure& s, const std::vector<double>& a)
{
    double sum = 0;
    for (size_t r = 0; r < s.ia.size(); ++r) {
        // A row starts right after the diagonal of the row before. With ia = {1, 3, 4}, row 2
        // covers positions 2 and 3: position 2 counts twice for its mirror entry, position 3 once
        // as the diagonal.
        const int32_t first = r == 0 ? 1 : s.ia[r - 1] + 1;
        for (int32_t p = first; p <= s.ia[r]; ++p) sum += (p == s.ia[r] ? 1.0 : 2.0) * a[static_cast<size_t>(p - 1)];
    }
    return sum;
}

class SurfaceIntegration : public LegacyFileTest {
protected:
    // The base set-up has to run first; the form functions and the integration degree are then
    // prepared for the element routines called in the tests.
    void SetUp() override
    {
        LegacyFileTest::SetUp();
        const int32_t off = 0;
        fofini_(&off, &off);
        // The exact values expected below need a rule that integrates products of two linear shape
        // functions, which are quadratic, without error.
        tol1_.integrationDegree = 4;
    }
};

TEST_F(SurfaceIntegration, TriangleFillsItsBlock)
{
    const SurfaceMesh tri = surfacemesh::fromPoints({{0, 0, 0}, {2, 0, 0}, {0, 3, 1}}, {{1, 2, 3}}, 302);
    fla1_.nodes = 3;
    fla1_.dimension = 3;
    // The block has a fixed size of 4 by 4. A triangle uses three rows and columns, and the fourth
    // must turn from -1 to 0.
    std::vector<double> em(16, -1.0);
    const int32_t one = 1;
    surele_(tri.kn.data(), tri.ktyp.data(), tri.nkn.data(), tri.xyz.data(), em.data(), &one);
    const double area = 0.5 * std::sqrt(3.0 * 3 * 0 + 4.0 * 10);  // |(2,0,0) x (0,3,1)| / 2 = |(0,-2,6)| / 2
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // This is the mass matrix of a linear triangle: area / 6 on the diagonal and area / 12
            // beside it. The area of 3.162 gives 0.527 and 0.264, and the nine entries add up to
            // the area again.
            const double expected = i == 3 || j == 3 ? 0.0 : area / 12.0 * (i == j ? 2.0 : 1.0);
            EXPECT_NEAR(em[static_cast<size_t>(4 * j + i)], expected, 1e-14) << i << j;
        }
    std::vector<int32_t> bad = tri.ktyp;
    // No element has type 399, so both element routines must stop on it and name themselves in the
    // message.
    bad[0] = 399;
    expectStop([&] { surele_(tri.kn.data(), bad.data(), tri.nkn.data(), tri.xyz.data(), em.data(), &one); }, "surele 1");
    const double alpha = 1, outer = 1;
    std::vector<double> ev(4);
    geo1_.nodes = 3;
    geo1_.dimension = 3;
    expectStop([&] {
        alfele_(tri.kn.data(), bad.data(), tri.nkn.data(), tri.xyz.data(), &alpha, &outer, em.data(), ev.data(), &one);
    }, "alfele 1");
}

// The shape functions add up to one at every point, so the sum over the full matrix is the
// integral of 1, the surface area. This checks the assembly as a whole without knowing single
// entries.
TEST_F(SurfaceIntegration, ClosedSphereSumsToItsArea)
{
    for (int levels : {2, 3}) {
        const SurfaceMesh sphere = surfacemesh::icosphere(1.5, levels);
        const Structure s = symmetricStructure(sphere.kn, sphere.nodes(), sphere.elements(), 4);
        fla1_.nodes = sphere.nodes();
        fla1_.dimension = 3;
        fla1_.elements = sphere.elements();
        geo1_.lastGridSymmetricEntries = s.nnz;
        // Starting from 7 shows that the matrix is cleared before the elements are added;
        // leftovers would spoil the sum.
        std::vector<double> S(static_cast<size_t>(s.nnz), 7.0);
        const std::string said = output([&] {
            calsur_(sphere.kn.data(), sphere.ktyp.data(), sphere.nkn.data(), s.ia.data(), s.ja.data(), S.data(),
                    sphere.xyz.data());
        });
        EXPECT_NE(said.find(" CPU--time for surface integration: "), std::string::npos);
        double flat = 0;  // the areas of the flat triangles
        for (int32_t e = 0; e < sphere.elements(); ++e) {
            double p[3][3];
            // Coordinates are stored as all x, then all y, then all z. Node numbers are 1-based,
            // with four slots per element even for triangles.
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    p[k][c] = sphere.xyz[static_cast<size_t>(c * sphere.nodes() + sphere.kn[static_cast<size_t>(4 * e + k)] - 1)];
            const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
            const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
            flat += 0.5 * std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
        }
        // The flat triangles are integrated exactly, so this bound is near rounding. The next one
        // compares with the curved sphere, about 28.27, where the flat facets leave an error that
        // shrinks with refinement, hence 2 and 0.5 percent.
        EXPECT_NEAR(fullSum(s, S), flat, 1e-12 * flat);
        EXPECT_NEAR(fullSum(s, S), 4 * pi * 1.5 * 1.5, (levels == 2 ? 0.02 : 0.005) * 4 * pi * 1.5 * 1.5);
    }
}

// A unit cube gives integrals that can be checked by hand: volume 1 and a boundary face of area 1.
// The tests set the switches and call run, which may be repeated because it refills its arrays.
class VolumeAndBoundary : public SurfaceIntegration {
protected:
    void SetUp() override
    {
        SurfaceIntegration::SetUp();
        // One hexahedron [0, 1]^3 and its face z = 0 as boundary element.
        xyz = {0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
        knot = {1, 2, 3, 4, 5, 6, 7, 8};
        s = symmetricStructure(knot, 8, 1, 8);
        geo1_.nodes = 8;
        geo1_.elements = 1;
        geo1_.dimension = 3;
        geo1_.symmetricEntries = s.nnz;
        geo1_.conductivityElements = 1;
        // There are no surface elements, while the next line sets the single boundary element.
        fla1_.elements = 0;
        word<int32_t>(fla1_, 4) = 1;
    }
    std::string run(double outer)
    {
        const int32_t itype = 323, nanz = 8;
        // The order 1, 4, 3, 2 turns the normal of the face to -z, out of the cube.
        const double cond = 1.0;
        const std::vector<int32_t> kb{1, 4, 3, 2}, tb{312}, nb{4};
        const double alpha = 2.0;
        K.assign(static_cast<size_t>(s.nnz), 0.0);
        V = K;
        R = K;
        // The markers -1 here and in load, and 5 in S, survive if the assembly skips these arrays,
        // which is how the test sees a switch that is off.
        B.assign(K.size(), -1.0);
        load.assign(8, -1.0);
        S = {5.0};
        return output([&] {
            calmat_(knot.data(), &itype, &nanz, s.ia.data(), s.ja.data(), K.data(), V.data(), xyz.data(), &cond,
                    nullptr, nullptr, nullptr, nullptr, nullptr, S.data(), R.data(), kb.data(), tb.data(), nb.data(),
                    B.data(), &alpha, &outer, load.data(), nullptr);
        });
    }
    std::vector<double> xyz, K, V, R, B, load, S;
    std::vector<int32_t> knot;
    Structure s;
};

TEST_F(VolumeAndBoundary, SwitchesOfTheAssembly)
{
    word<int32_t>(inv1_, 6) = 1;  // the volume is the influence space: no surface matrix
    const std::string said = run(3.0);
    // First and last occurrence agree if there is one timing line or none; the next check rules
    // out none.
    EXPECT_EQ(said.find("CPU--time"), said.rfind("CPU--time")) << said;  // one timing line
    EXPECT_NE(said.find(" CPU--time for  volume integration: "), std::string::npos);
    EXPECT_EQ(said.find("surface integration"), std::string::npos);
    EXPECT_EQ(S[0], 5.0);
    EXPECT_EQ(B, std::vector<double>(B.size(), -1.0));  // boundary term off
    EXPECT_EQ(load, std::vector<double>(8, -1.0));
    // The stiffness and volume matrices equal the kernel's own assembly.
    std::vector<double> K2(K.size()), V2(K.size()), R2(K.size());
    const int32_t itype = 323, nanz = 8;
    const double cond = 1.0;
    output([&] { calsti_(knot.data(), &itype, &nanz, s.ia.data(), s.ja.data(), K2.data(), V2.data(), xyz.data(), &cond, R2.data()); });
    EXPECT_EQ(K, K2);
    EXPECT_EQ(V, V2);
    // As with the sphere, the entries of the volume matrix add up to the measure of the domain,
    // here the cube's volume of 1.
    EXPECT_NEAR(fullSum(s, V), 1.0, 1e-14);
    // This switch turns the boundary term on; the matrix and load arrays that kept -1 before must
    // now be cleared and filled.
    fek::log1(7) = 1;
    for (double outer : {0.0, 3.0}) {
        run(outer);
        EXPECT_NEAR(fullSum(s, B), 2.0, 1e-14);  // alpha times the face area, also for outer 0
        // The load is alpha times outer times the area, shared equally by the four corners of the
        // face: 2 * 3 / 4 = 1.5 each. The four upper nodes must be 0 and no longer -1.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(load[static_cast<size_t>(i)], i < 4 ? outer * 2.0 / 4 : 0.0, 1e-14) << i;
    }
}

}  // namespace
