// Shape functions of the six families: interpolation at every present node, partition of
// unity, derivatives against central differences, the Jacobian cases of fofagn_ and the
// documented values of particular elements.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace fek;

namespace {

// Ties a family to the element code that fofagn_ takes and to the label shown by SCOPED_TRACE.
// Only GlobalGradientsReproduceTheCoordinates reads itype; the shape function tests go through
// evaluateFamily and need just the family.
struct FamilyCase {
    ElementFamily family;
    int32_t itype;
    const char* name;
};

// Each code here places the family in a space of its own dimension, so the gradient test can
// expect a full identity matrix over t.dimension.
const FamilyCase families[] = {
    {ElementFamily::Line, 101, "line"},          {ElementFamily::Triangle, 202, "triangle"},
    {ElementFamily::Quadrilateral, 212, "quad"}, {ElementFamily::Tetrahedron, 303, "tetrahedron"},
    {ElementFamily::Pentahedron, 313, "pentahedron"}, {ElementFamily::Hexahedron, 323, "hexahedron"},
};

// Node lists: per edge none, first only or both extra nodes.
std::vector<int32_t> nodeList(const FamilyTopology& t, const std::vector<int>& edgeState)
{
    // 0 marks an absent node. Slots run corners, then the first extra node of each edge, then the
    // second ones: a hexahedron has corners in 0-7, first nodes in 8-19 and second nodes in 20-31.
    std::vector<int32_t> nodes(32, 0);
    for (int a = 0; a < t.corners; ++a) nodes[a] = 100 + a;
    for (int e = 0; e < t.edges; ++e) {
        if (edgeState[e] >= 1) nodes[t.corners + e] = 200 + e;
        // State 2 has already passed the test above, so a second node never appears without the
        // first.
        if (edgeState[e] == 2) nodes[t.corners + t.edges + e] = 300 + e;
    }
    return nodes;
}

// Reference position of local node k (0-based) in an element with these nodes.
std::array<double, 3> position(const FamilyTopology& t, const std::vector<int32_t>& nodes, int k)
{
    std::array<double, 3> p{};
    if (k < t.corners) {
        for (int i = 0; i < 3; ++i) p[i] = t.corner[k][i];
        return p;
    }
    // Inverts the slot layout of nodeList to recover the edge and which of its two extra nodes k
    // is.
    const bool second = k >= t.corners + t.edges;
    const int e = second ? k - t.corners - t.edges : k - t.corners;
    const double* a = t.corner[t.edge[e][0]];
    const double* b = t.corner[t.edge[e][1]];
    const bool both = nodes[t.corners + t.edges + e] != 0;
    // The first node moves when its partner is present: alone it sits at the midpoint, together
    // the two sit at the thirds. On an edge from -1 to 1 that is 0, or -1/3 and 1/3.
    const double along = second ? 2.0 / 3.0 : (both ? 1.0 / 3.0 : 0.5);
    for (int i = 0; i < 3; ++i) p[i] = a[i] + along * (b[i] - a[i]);
    return p;
}

// Gives 43 patterns: all edges in state 0, 1 or 2, then 40 random mixtures. The seed is fixed and
// the generator is reduced with % 3 instead of a library distribution, so the patterns are the
// same on each platform.
std::vector<std::vector<int>> edgeStates(const FamilyTopology& t)
{
    std::vector<std::vector<int>> states;
    for (int s = 0; s < 3; ++s) states.push_back(std::vector<int>(static_cast<size_t>(t.edges), s));
    std::mt19937 random(7);
    for (int r = 0; r < 40; ++r) {
        std::vector<int> state(static_cast<size_t>(t.edges));
        for (int& v : state) v = static_cast<int>(random() % 3);
        states.push_back(state);
    }
    return states;
}

// A point inside the reference domain.
std::array<double, 3> interiorPoint(const FamilyTopology& t, std::mt19937& random)
{
    // Three coordinates below 0.3 sum to less than 0.9, so the last barycentric coordinate of a
    // tetrahedron stays above 0.1. The margin also keeps the shifted points of the central
    // differences inside the element.
    std::uniform_real_distribution<double> u(0.05, 0.3);
    std::uniform_real_distribution<double> s(-0.9, 0.9);
    std::array<double, 3> p{};
    for (int i = 0; i < t.dimension; ++i) p[i] = s(random);
    // The family is recognised by the address of its topology, so t must be the reference returned
    // by familyTopology; a copy would get the -0.9 to 0.9 range in each direction.
    if (&t == &familyTopology(ElementFamily::Triangle) || &t == &familyTopology(ElementFamily::Tetrahedron)) {
        for (int i = 0; i < t.dimension; ++i) p[i] = u(random);
    } else if (&t == &familyTopology(ElementFamily::Pentahedron)) {
        // Only the triangular cross-section is redrawn; p[2] keeps its value from the -0.9 to 0.9
        // range.
        p[0] = u(random);
        p[1] = u(random);
    }
    return p;
}

int evaluate(ElementFamily family, const std::array<double, 3>& x, const std::vector<int32_t>& nodes,
             std::vector<double>& shape, std::vector<double>& dshape)
{
    // The -7 filling exposes entries that the evaluation leaves unwritten, since a stale 0 could
    // pass for a correct result.
    shape.assign(32, -7.0);
    dshape.assign(96, -7.0);
    return evaluateFamily(family, x.data(), nodes.data(), true, true, shape.data(), dshape.data());
}

}  // namespace

TEST(ShapeFunctions, InterpolateAtTheirNodesAndSumToOne)
{
    std::mt19937 random(11);
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.name);
        const FamilyTopology& t = familyTopology(f.family);
        for (const auto& state : edgeStates(t)) {
            const std::vector<int32_t> nodes = nodeList(t, state);
            std::vector<double> shape, dshape;
            for (int k = 0; k < t.maximum; ++k) {
                if (nodes[k] == 0) continue;
                // The count can be below t.maximum: a triangle with only its corners returns 3.
                const int n = evaluate(f.family, position(t, nodes, k), nodes, shape, dshape);
                for (int j = 0; j < n; ++j) {
                    const double expected = j == k ? 1.0 : 0.0;
                    // Absent nodes must hold an exact 0, not a rounded one, within the returned
                    // count.
                    if (nodes[j] != 0) ASSERT_NEAR(shape[j], expected, 1e-13) << "node " << k + 1 << " at node " << j + 1;
                    else ASSERT_EQ(shape[j], 0.0);
                }
            }
            // At the nodes the sum of 1 already follows from the checks above, so partition of
            // unity is tested at a general point.
            const int n = evaluate(f.family, interiorPoint(t, random), nodes, shape, dshape);
            double sum = 0.0, dsum[3] = {0, 0, 0};
            for (int j = 0; j < n; ++j) {
                sum += shape[j];
                // The sum runs over three directions even for lines and plane families, so
                // derivatives in unused directions must be written too; left at -7 they would add
                // up to -7n.
                for (int i = 0; i < 3; ++i) dsum[i] += dshape[3 * j + i];
            }
            EXPECT_NEAR(sum, 1.0, 1e-13);
            for (double d : dsum) EXPECT_NEAR(d, 0.0, 1e-12);
        }
    }
}

TEST(ShapeFunctions, DerivativesEqualCentralDifferences)
{
    std::mt19937 random(5);
    // The truncation error grows with h squared, about 1e-10, and the rounding error with 1e-16 /
    // h, about 1e-11; both stay well under the tolerance of 1e-7.
    const double h = 1e-5;
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.name);
        const FamilyTopology& t = familyTopology(f.family);
        for (const auto& state : edgeStates(t)) {
            const std::vector<int32_t> nodes = nodeList(t, state);
            const std::array<double, 3> x = interiorPoint(t, random);
            std::vector<double> shape, dshape, plus, minus, unused;
            const int n = evaluate(f.family, x, nodes, shape, dshape);
            for (int i = 0; i < t.dimension; ++i) {
                std::array<double, 3> xp = x, xm = x;
                xp[i] += h;
                xm[i] -= h;
                evaluate(f.family, xp, nodes, plus, unused);
                evaluate(f.family, xm, nodes, minus, unused);
                for (int k = 0; k < n; ++k)
                    ASSERT_NEAR(dshape[3 * k + i], (plus[k] - minus[k]) / (2 * h), 1e-7) << "node " << k + 1;
            }
        }
    }
}

TEST(ShapeFunctions, ClosedFormsOfCompleteSetsEqualTheGeneralRules)
{
    std::mt19937 random(3);
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.name);
        const FamilyTopology& t = familyTopology(f.family);
        // Only uniform patterns count as complete sets here: one extra node on each edge, or two.
        for (int state = 1; state <= 2; ++state) {
            const std::vector<int32_t> nodes = nodeList(t, std::vector<int>(static_cast<size_t>(t.edges), state));
            for (int p = 0; p < 5; ++p) {
                const std::array<double, 3> x = interiorPoint(t, random);
                double closed[32], closedD[96], rules[32], rulesD[96];
                const int n = evaluateFamily(f.family, x.data(), nodes.data(), true, true, closed, closedD);
                // The trailing false turns off the closed forms, so the same nodes and point go
                // through the general rules.
                evaluateFamily(f.family, x.data(), nodes.data(), true, true, rules, rulesD, false);
                for (int k = 0; k < n; ++k) {
                    ASSERT_NEAR(closed[k], rules[k], 1e-14) << "node " << k + 1;
                    for (int i = 0; i < 3; ++i) ASSERT_NEAR(closedD[3 * k + i], rulesD[3 * k + i], 1e-13);
                }
            }
        }
    }
}

TEST(ShapeFunctions, DocumentedValues)
{
    // 10-node tetrahedron: corners L(2L - 1), edge nodes 4 La Lb.
    const double x[3] = {0.2, 0.3, 0.1};
    // The fourth coordinate is 1 - 0.2 - 0.3 - 0.1 = 0.4.
    const double L[4] = {0.2, 0.3, 0.1, 0.4};
    std::vector<int32_t> nodes(32, 0);
    for (int k = 0; k < 10; ++k) nodes[k] = k + 1;
    double shape[32], dshape[96];
    ASSERT_EQ(evaluateFamily(ElementFamily::Tetrahedron, x, nodes.data(), true, true, shape, dshape), 10);
    for (int a = 0; a < 4; ++a) EXPECT_NEAR(shape[a], L[a] * (2 * L[a] - 1), 1e-15);
    EXPECT_NEAR(shape[4], 4 * L[0] * L[1], 1e-15);
    EXPECT_NEAR(shape[9], 4 * L[2] * L[3], 1e-15);
    // Without node 7 the edge 3 -> 1 is linear: corners 1 and 3 lose its term.
    nodes[6] = 0;
    evaluateFamily(ElementFamily::Tetrahedron, x, nodes.data(), true, true, shape, dshape);
    // L(2L - 1) equals L minus 2 L times each of the other three coordinates; dropping the edge to
    // corner 3 leaves 0.2 - 0.12 - 0.16 = -0.08.
    EXPECT_NEAR(shape[0], L[0] - 2 * L[0] * L[1] - 2 * L[0] * L[3], 1e-15);
    EXPECT_NEAR(shape[2], L[2] - 2 * L[2] * L[1] - 2 * L[2] * L[3], 1e-15);
    EXPECT_EQ(shape[6], 0.0);

    // Full 9-node triangle at (2/3, 1/3): node 4 alone; the 3-node triangle: (2/3, 1/3, 0).
    const double p[3] = {2.0 / 3.0, 1.0 / 3.0, 0.0};
    int32_t triangle[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(evaluateFamily(ElementFamily::Triangle, p, triangle, true, false, shape, dshape), 9);
    // Index 3 is the first node on the edge from corner 1 to corner 2, one third of the way along,
    // which is exactly the point p.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(shape[k], k == 3 ? 1.0 : 0.0, 1e-15);
    int32_t linear[9] = {1, 2, 3, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(evaluateFamily(ElementFamily::Triangle, p, linear, true, false, shape, dshape), 3);
    EXPECT_NEAR(shape[0], 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(shape[1], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(shape[2], 0.0, 1e-15);

    // Full 32-node hexahedron at its centre: corners -19/64, edge nodes 9/64.
    int32_t hexahedron[32];
    for (int k = 0; k < 32; ++k) hexahedron[k] = k + 1;
    const double centre[3] = {0, 0, 0};
    ASSERT_EQ(evaluateFamily(ElementFamily::Hexahedron, centre, hexahedron, true, false, shape, dshape), 32);
    // The values add up to one: 8 * (-19/64) + 24 * 9/64 = 64/64.
    for (int k = 0; k < 32; ++k) EXPECT_NEAR(shape[k], k < 8 ? -19.0 / 64 : 9.0 / 64, 1e-15) << k;
}

namespace {

// Results of one fofagn_ call plus the normal. ierr starts at -1 so that a status that was never
// written cannot pass for success.
struct Evaluation {
    int32_t ierr = -1;
    double det = 0.0;
    double normal[3] = {0, 0, 0};
    std::vector<double> grad = std::vector<double>(96, 0.0);
};

Evaluation runFofagn(int32_t itype, const double* x, const int32_t* nodes, const double* xyz)
{
    Evaluation e;
    double shape[32];
    fofagn_(&itype, &x[0], &x[1], &x[2], nodes, xyz, shape, e.grad.data(), &e.det, &e.ierr);
    int32_t ierr = 0;
    // getadj_ receives no coordinates: it reports on the element that fofagn_ has just evaluated,
    // so the two calls must stay together in this order. Its status is dropped because codes such
    // as 101 have no normal and make it return 1.
    getadj_(&itype, &e.normal[0], &e.normal[1], &e.normal[2], &ierr);
    return e;
}

}  // namespace

TEST(ElementGeometry, GlobalGradientsReproduceTheCoordinates)
{
    // Affine images of each full-dimensional family: sum_k grad N_k x_j(k) = e_j.
    const double map[3][3] = {{2.0, 0.3, -0.2}, {0.1, 1.5, 0.4}, {-0.3, 0.2, 1.2}};
    for (const FamilyCase& f : families) {
        SCOPED_TRACE(f.name);
        const FamilyTopology& t = familyTopology(f.family);
        const int32_t itype = f.itype;
        const std::vector<int32_t> nodes = nodeList(t, std::vector<int>(static_cast<size_t>(t.edges), 2));
        std::vector<double> xyz(96, 0.0);
        for (int k = 0; k < t.maximum; ++k) {
            const auto r = position(t, nodes, k);
            for (int j = 0; j < t.dimension; ++j)
                for (int i = 0; i < t.dimension; ++i) xyz[3 * k + j] += map[j][i] * r[i];
        }
        // The coordinates sum to 0.45, so the point lies inside the simplex families as well as
        // the others.
        const double x[3] = {0.1, 0.2, 0.15};
        const Evaluation e = runFofagn(itype, x, nodes.data(), xyz.data());
        ASSERT_EQ(e.ierr, 0);
        for (int j = 0; j < t.dimension; ++j)
            for (int i = 0; i < t.dimension; ++i) {
                double s = 0.0;
                // An affine coordinate is reproduced exactly by the shape functions, so its global
                // gradient is a unit vector. Gradients left in reference coordinates would give
                // map[j][i] instead, for example 0.3 for j = 0, i = 1.
                for (int k = 0; k < t.maximum; ++k) s += e.grad[3 * k + i] * xyz[3 * k + j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
            }
    }
}

TEST(ElementGeometry, DocumentedCases)
{
    // Surface triangle in space: det 1 everywhere, normal +z; nodes 1 and 2 swapped: -z.
    const int32_t tri[32] = {1, 2, 3};  // node lists are as long as the family's largest
    const double xyz[96] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const double swapped[96] = {1, 0, 0, 0, 0, 0, 0, 1, 0};
    const double x[3] = {0.2, 0.3, 0};
    Evaluation e = runFofagn(302, x, tri, xyz);
    EXPECT_EQ(e.ierr, 0);
    EXPECT_DOUBLE_EQ(e.det, 1.0);
    EXPECT_EQ(std::vector<double>(e.normal, e.normal + 3), (std::vector<double>{0, 0, 1}));
    e = runFofagn(302, x, tri, swapped);
    // For a surface the determinant is the length of the normal, so reversing the orientation
    // flips the normal and not the sign of det.
    EXPECT_DOUBLE_EQ(e.det, 1.0);
    EXPECT_EQ(std::vector<double>(e.normal, e.normal + 3), (std::vector<double>{0, 0, -1}));

    // Bar from (0,0,0) to (2,0,0): det 1 (half the length), tangent (1, 0, 0) in row 1.
    const int32_t bar[32] = {1, 2};
    const double barXyz[96] = {0, 0, 0, 2, 0, 0};
    e = runFofagn(301, x, bar, barXyz);
    EXPECT_EQ(e.ierr, 0);
    EXPECT_DOUBLE_EQ(e.det, 1.0);
    double ajac[9];
    // Reads the Jacobian kept from the latest fofagn_ call, so no other evaluation may come
    // between. Row 1 is at 0, 3 and 6 because the matrix is stored by columns.
    getjac_(ajac);
    EXPECT_DOUBLE_EQ(ajac[0], 1.0);
    EXPECT_DOUBLE_EQ(ajac[3], 0.0);
    EXPECT_DOUBLE_EQ(ajac[6], 0.0);
    EXPECT_DOUBLE_EQ(e.grad[0], -0.5);  // dN1/dx along the bar of length 2
    EXPECT_DOUBLE_EQ(e.grad[3], 0.5);

    // Tetrahedron with two corners swapped: ierr 2 and the negative determinant.
    const int32_t tet[32] = {1, 2, 3, 4};
    // Relative to corner 4 at the origin, the edge vectors are (0,1,0), (1,0,0) and (0,0,1), whose
    // determinant is -1.
    const double tetXyz[96] = {0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    e = runFofagn(303, x, tet, tetXyz);
    EXPECT_EQ(e.ierr, 2);
    EXPECT_DOUBLE_EQ(e.det, -1.0);

    // Line in the plane: det |t| and normal (t_y, -t_x).
    const double planeXyz[96] = {0, 0, 0, 0, 4, 0};
    e = runFofagn(201, x, bar, planeXyz);
    EXPECT_EQ(e.ierr, 0);
    EXPECT_DOUBLE_EQ(e.det, 2.0);
    // The half-length tangent is (0, 2), giving (2, 0): the normal carries the determinant as its
    // length and is not normalised.
    EXPECT_DOUBLE_EQ(e.normal[0], 2.0);
    EXPECT_DOUBLE_EQ(e.normal[1], 0.0);
}

TEST(ElementGeometry, UnsupportedCodes)
{
    const int32_t nodes[32] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double xyz[96] = {};
    const double x[3] = {0, 0, 0};
    for (int32_t itype : {0, 4, 11, 22, 33, 403, -303, 100303, 300}) {
        const Evaluation e = runFofagn(itype, x, nodes, xyz);
        EXPECT_EQ(e.ierr, 1) << itype;
        // ierr starts at 0, so the 1 expected below has to come from itpanz_ itself.
        int32_t nip = 0, ierr = 0, degree = 2, count = 8;
        itpanz_(&itype, &count, &degree, &nip, &ierr);
        EXPECT_EQ(ierr, 1) << itype;
    }
    int32_t ierr = 0, itype = 101;
    double a[3];
    // Code 101 evaluates without error in fofagn_, yet getadj_ rejects it.
    getadj_(&itype, &a[0], &a[1], &a[2], &ierr);
    EXPECT_EQ(ierr, 1);
}

TEST(ElementGeometry, ElementsInALowerSpaceGiveValuesOnly)
{
    // Code 3: a volume element in no space, S < D: values only, determinant untouched.
    const int32_t nodes[16] = {1, 2, 3, 4};
    const double xyz[48] = {};
    const double x[3] = {0.25, 0.25, 0.25};
    // det is preset to 42 to show that the call leaves it alone; runFofagn starts it at 0, so
    // fofagn_ is called directly.
    double shape[16], grad[48] = {}, det = 42.0;
    int32_t itype = 3, ierr = -1;
    fofagn_(&itype, &x[0], &x[1], &x[2], nodes, xyz, shape, grad, &det, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(det, 42.0);
    // The fourth barycentric coordinate is 1 - 3 * 0.25 = 0.25.
    EXPECT_DOUBLE_EQ(shape[3], 0.25);
}
