// Integration rules: the stored constants against SciPy, the exactness of every rule on
// the monomials of its degree, point counts, the degree reduction and the refusals.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fek;

namespace {

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Exact integral of xi^a eta^b zeta^c over the reference domain of the family.
double exactIntegral(ElementFamily family, int a, int b, int c)
{
    auto line = [](int k) { return k % 2 ? 0.0 : 2.0 / (k + 1); };
    auto triangle = [](int i, int j) { return factorial(i) * factorial(j) / factorial(i + j + 2); };
    switch (family) {
    case ElementFamily::Line: return line(a);
    case ElementFamily::Quadrilateral: return line(a) * line(b);
    case ElementFamily::Hexahedron: return line(a) * line(b) * line(c);
    case ElementFamily::Triangle: return triangle(a, b);
    case ElementFamily::Tetrahedron: return factorial(a) * factorial(b) * factorial(c) / factorial(a + b + c + 3);
    case ElementFamily::Pentahedron: return triangle(a, b) * line(c);
    }
    return 0.0;
}

struct RuleCase {
    int32_t itype;
    int32_t degree;
    int32_t points;
    int inPlane;     // polynomial degree integrated exactly in (xi, eta) or overall
    int alongZeta;   // the pentahedron's degree in zeta (else unused)
    double tolerance;
};

// The "degree" selects a rule; what it integrates exactly is stated per rule: d Gauss
// points are exact to 2d - 1; the triangle rule of degree 3 has three points and is exact
// to degree 2; collapsed rules with p = d - 5 points per direction are exact to 2p - 1.
const RuleCase rules[] = {
    {101, 1, 1, 1, 0, 1e-14}, {101, 5, 5, 9, 0, 1e-14}, {101, 9, 9, 17, 0, 1e-14},
    {212, 1, 1, 1, 0, 1e-14}, {212, 4, 16, 7, 0, 1e-14}, {212, 9, 81, 17, 0, 1e-14},
    {323, 2, 8, 3, 0, 1e-14}, {323, 3, 27, 5, 0, 1e-14}, {323, 9, 729, 17, 0, 1e-13},
    {202, 1, 1, 1, 0, 1e-14}, {202, 2, 3, 2, 0, 1e-14}, {202, 3, 3, 2, 0, 1e-14},
    {202, 4, 6, 4, 0, 1e-14}, {202, 5, 7, 5, 0, 1e-14}, {202, 6, 1, 1, 0, 5e-10},
    {202, 7, 4, 3, 0, 5e-10}, {202, 8, 9, 5, 0, 5e-10}, {202, 9, 16, 7, 0, 5e-10},
    {202, 10, 25, 9, 0, 5e-10},
    {303, 1, 1, 1, 0, 5e-10}, {303, 2, 4, 2, 0, 5e-10}, {303, 3, 5, 3, 0, 5e-10},
    {313, 1, 1, 1, 1, 1e-14}, {313, 2, 6, 2, 3, 1e-14}, {313, 3, 6, 2, 3, 1e-14},
    {313, 4, 12, 4, 3, 1e-14}, {313, 5, 21, 5, 5, 1e-14}, {313, 6, 1, 1, 1, 5e-10},
    {313, 7, 8, 3, 3, 5e-10}, {313, 8, 27, 5, 5, 5e-10}, {313, 10, 125, 9, 9, 5e-10},
};

}  // namespace

class IntegrationRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t off = 0;
        fofini_(&off, &off);
    }
    void TearDown() override { resetShapeLibrary(); }
};

TEST_F(IntegrationRules, IntegrateTheMonomialsOfTheirDegreeExactly)
{
    for (const RuleCase& r : rules) {
        SCOPED_TRACE("type " + std::to_string(r.itype) + " degree " + std::to_string(r.degree));
        ElementCode code;
        ASSERT_TRUE(decodeElementType(r.itype, code));
        int32_t degree = r.degree, nip = 0, ierr = -1, nnodes = 32;
        itpanz_(&r.itype, &nnodes, &degree, &nip, &ierr);
        ASSERT_EQ(ierr, 0);
        ASSERT_EQ(nip, r.points);
        ASSERT_EQ(degree, r.degree);
        std::vector<std::vector<double>> points;
        for (int32_t ipt = 1; ipt <= nip; ++ipt) {
            std::vector<double> point(4, 0.0);
            itpdat_(&r.itype, &degree, &ipt, point.data(), &ierr);
            ASSERT_EQ(ierr, 0);
            points.push_back(point);
        }
        const int dims = familyTopology(code.family).dimension;
        const bool prism = code.family == ElementFamily::Pentahedron;
        for (int a = 0; a <= r.inPlane; ++a)
            for (int b = 0; b <= (dims > 1 ? r.inPlane - a : 0); ++b) {
                const int maxC = dims < 3 ? 0 : prism ? r.alongZeta : r.inPlane - a - b;
                for (int c = 0; c <= maxC; ++c) {
                    double sum = 0.0;
                    for (const auto& p : points)
                        sum += p[3] * std::pow(p[0], a) * std::pow(p[1], b) * std::pow(p[2], c);
                    EXPECT_NEAR(sum, exactIntegral(code.family, a, b, c), r.tolerance) << a << b << c;
                }
            }
    }
}

TEST_F(IntegrationRules, ConstantsMatchSciPy)
{
    std::ifstream in("data/gauss/gauss_reference.txt");
    ASSERT_TRUE(in.good());
    std::string kind;
    int n = 0, i = 0;
    double x = 0, w = 0;
    int checked = 0;
    while (in >> kind >> n >> i >> x >> w) {
        double point[4] = {0, 0, 0, 0};
        int32_t ierr = -1;
        if (kind == "legendre") {
            // The line rule of n points holds Gauss-Legendre to 15 significant digits.
            const int32_t itype = 101, degree = n, ipt = i;
            itpdat_(&itype, &degree, &ipt, point, &ierr);
            ASSERT_EQ(ierr, 0);
            EXPECT_NEAR(point[0], x, 1e-15) << n << " " << i;
            EXPECT_NEAR(point[3], w, 1.5e-15) << n << " " << i;
        } else {
            // Collapsed triangle rule of p = n points: point (i, 1) has xi = the Jacobi
            // point; the weights over eta sum to 1, so the Jacobi weight is their sum.
            const int32_t itype = 202, degree = n + 5;
            double weight = 0.0;
            for (int32_t j = 1; j <= n; ++j) {
                const int32_t ipt = (i - 1) * n + j;
                itpdat_(&itype, &degree, &ipt, point, &ierr);
                ASSERT_EQ(ierr, 0);
                weight += point[3];
            }
            EXPECT_NEAR(point[0], x, 6e-11) << n << " " << i;
            EXPECT_NEAR(weight, w, 2e-10) << n << " " << i;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 60);  // every line of the fixture was read
}

TEST_F(IntegrationRules, PointCountsAndRefusals)
{
    struct Count {
        int32_t itype, nnodes, degree, ierr, points;
    } counts[] = {
        {323, 8, 3, 0, 27}, {313, 6, 5, 0, 21}, {303, 4, 4, 2, 0}, {302, 3, 7, 0, 4},
        {101, 2, 0, 2, 0},  {101, 2, 10, 2, 0}, {212, 4, 10, 2, 0}, {323, 8, 10, 2, 0},
        {202, 3, 11, 2, 0}, {313, 6, 0, 2, 0},  {303, 4, 0, 2, 0},  {313, 6, 10, 0, 125},
    };
    for (const Count& c : counts) {
        int32_t degree = c.degree, nip = -1, ierr = -1;
        itpanz_(&c.itype, &c.nnodes, &degree, &nip, &ierr);
        EXPECT_EQ(ierr, c.ierr) << c.itype << " degree " << c.degree;
        if (c.ierr == 0) {
            EXPECT_EQ(nip, c.points) << c.itype << " degree " << c.degree;
        }
        double point[4] = {9, 9, 9, 9};
        const int32_t ipt = 1;
        itpdat_(&c.itype, &degree, &ipt, point, &ierr);
        EXPECT_EQ(ierr, c.ierr) << c.itype << " degree " << c.degree;
    }
    // A point number beyond the rule is refused and leaves the point alone.
    double point[4] = {9, 9, 9, 9};
    const int32_t itype = 303, degree = 2;
    int32_t ierr = 0;
    for (int32_t ipt : {0, 5}) {
        itpdat_(&itype, &degree, &ipt, point, &ierr);
        EXPECT_EQ(ierr, 2);
    }
    EXPECT_EQ(point[0], 9.0);
    // Lines set xi and the weight only.
    const int32_t line = 101, two = 2, first = 1;
    itpdat_(&line, &two, &first, point, &ierr);
    EXPECT_EQ(point[1], 9.0);
    EXPECT_EQ(point[2], 9.0);
}

TEST_F(IntegrationRules, DegreeReduction)
{
    struct Reduction {
        int32_t switch1, switch2, itype, nnodes, degree, reduced, points;
    } cases[] = {
        {1, 0, 303, 4, 3, 2, 4},   // a linear tetrahedron asked for degree 3
        {1, 0, 303, 10, 3, 3, 5},  // a quadratic one keeps it
        {1, 0, 323, 8, 1, 1, 1},   {1, 0, 323, 8, 4, 3, 27}, {1, 0, 302, 3, 6, 6, 1},
        {0, 1, 302, 6, 5, 5, 7},   // switch 2 needs S = D: not a surface triangle in space
        {0, 1, 202, 6, 5, 4, 6},   {0, 1, 202, 7, 5, 5, 7},  {1, 1, 202, 3, 5, 3, 3},
        {0, 0, 303, 4, 3, 3, 5},
    };
    for (const Reduction& c : cases) {
        fofini_(&c.switch1, &c.switch2);
        int32_t degree = c.degree, nip = 0, ierr = -1;
        itpanz_(&c.itype, &c.nnodes, &degree, &nip, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(degree, c.reduced) << c.itype << " " << c.nnodes << " " << c.degree;
        EXPECT_EQ(nip, c.points) << c.itype << " " << c.nnodes << " " << c.degree;
    }
}
