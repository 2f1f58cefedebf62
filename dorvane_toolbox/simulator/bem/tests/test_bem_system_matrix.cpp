/*
 * Checks the BEM system matrix from the bottom up: the solid-angle weights of single triangles,
 * the weight matrix over whole surfaces, then the finished matrix and the inputs for which none is
 * computed. Expected values come from quadrature, from geometric identities or from formulas
 * written out with Eigen. Surfaces pass through a SurfaceGenerator into an Analyzer, which is
 * either run as a whole and asked for its result, or driven step by step. The steps share
 * m_ResultMatrix, each reading what the one before left there, so their order matters and a result
 * must be copied before the next pass. Conductivity and offset vectors of the steps have five
 * entries, enough for four surfaces.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"

#include <gtest/gtest.h>
#include <Eigen/Dense>

#include <cmath>

namespace {

using Analyzer = DV_SIM_AnalyzerSystemMatrixComputation_c;

// An empty list leaves the vector unallocated, which is the input of the case without
// conductivities.
CON_Vector_t<float> conductivities(std::vector<float> values)
{
    CON_Vector_t<float> v;
    if (!values.empty()) v.allocate(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) v[int(i)] = values[i];
    return v;
}

CON_Vector_t<double> vec3(double x, double y, double z)
{
    CON_Vector_t<double> v(3, 0.0);
    v[0] = x, v[1] = y, v[2] = z;
    return v;
}

Eigen::MatrixXd toEigen(const CON_Matrix_t<double>& m)
{
    Eigen::MatrixXd out(m.height(), m.length());
    for (unsigned r = 0; r < m.height(); ++r)
        for (unsigned c = 0; c < m.length(); ++c) out(r, c) = m[int(r)][int(c)];
    return out;
}

// The largest difference is set against the largest entry of b, so small entries are judged on the
// scale of the whole matrix. If b is all zeros the quotient is infinite or not a number, and the
// EXPECT_LT of the callers fails.
double relativeDifference(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b)
{
    return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff();
}

/// The weights of a triangle (vertices relative to the origin) by a fine midpoint rule:
/// the linear basis functions against the solid-angle element r . n / |r|^3 dS.
std::array<double, 3> quadratureWeights(const double y[3][3])
{
    Eigen::Vector3d p0(y[0][0], y[0][1], y[0][2]), p1(y[1][0], y[1][1], y[1][2]), p2(y[2][0], y[2][1], y[2][2]);
    const Eigen::Vector3d cross = (p1 - p0).cross(p2 - p0);
    const double area = 0.5 * cross.norm();
    // The normal follows the vertex order, so the weights take the sign of the triangle's
    // orientation as seen from the origin.
    const Eigen::Vector3d normal = cross.normalized();
    const int n = 400;
    std::array<double, 3> w{0.0, 0.0, 0.0};
    // Dividing each side into n parts gives n(n+1)/2 upright and n(n-1)/2 inverted small
    // triangles, together n * n of equal area. With n = 2 that is 3 + 1 = 4.
    const double cell = area / (double(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j)
            for (int upper = 0; upper < (i + j < n - 1 ? 2 : 1); ++upper) {
                // Centroid of the small triangle in barycentric (u, v).
                const double u = upper ? (i + 2.0 / 3.0) / n : (i + 1.0 / 3.0) / n;
                const double v = upper ? (j + 2.0 / 3.0) / n : (j + 1.0 / 3.0) / n;
                const Eigen::Vector3d r = p0 + u * (p1 - p0) + v * (p2 - p0);
                const double element = r.dot(normal) / std::pow(r.norm(), 3) * cell;
                // The three basis functions add up to 1 at each sample, so the weights add up to
                // the quadrature of the solid angle itself.
                w[0] += (1 - u - v) * element;
                w[1] += u * element;
                w[2] += v * element;
            }
    return w;
}

TEST(BemSolidAngle, WeightsSumToTheSolidAngleAndMatchQuadrature)
{
    const double cases[][3][3] = {
        {{1.0, 0.0, 1.0}, {0.0, 1.0, 1.2}, {-0.5, -0.4, 0.9}},
        {{0.2, 0.1, 0.3}, {0.5, 0.2, 0.35}, {0.3, 0.6, 0.25}},
        {{-2.0, 1.0, 0.5}, {-1.0, 3.0, 0.4}, {-3.0, 2.5, 0.7}},
    };
    for (const auto& y : cases) {
        double omega = 0.0, w[3];
        Analyzer::SolidAngle(omega, vec3(y[0][0], y[0][1], y[0][2]), vec3(y[1][0], y[1][1], y[1][2]),
                             vec3(y[2][0], y[2][1], y[2][2]));
        ASSERT_TRUE(Analyzer::LinearWeights(y, w));
        // The sum is exact up to rounding and gets a tight bound, while the comparison with the
        // midpoint rule below allows for that rule's own error.
        EXPECT_NEAR(w[0] + w[1] + w[2], omega, 1e-13 * std::fabs(omega));
        const auto q = quadratureWeights(y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], q[k], 2e-4 * std::fabs(omega)) << k;
    }
}

TEST(BemSolidAngle, DegenerateTrianglesContributeNothing)
{
    // The sevens show whether a refused triangle leaves the weights untouched. A caller must
    // therefore test the return value before using w.
    double omega = 0.0, w[3] = {7.0, 7.0, 7.0};
    // In a plane through the observation point, the point outside the triangle.
    const double planar[3][3] = {{1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {1.0, 1.0, 0.0}};
    EXPECT_FALSE(Analyzer::LinearWeights(planar, w));
    EXPECT_EQ(w[0], 7.0);
    // All vertices at the observation point: the denominator vanishes.
    Analyzer::SolidAngle(omega, vec3(0, 0, 0), vec3(0, 0, 0), vec3(0, 0, 0));
    // Instead of dividing zero by zero the routine delivers 1e-30, too small to matter in a sum of
    // solid angles.
    EXPECT_EQ(omega, 1e-30);
    const double collapsed[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_FALSE(Analyzer::LinearWeights(collapsed, w));
}

TEST(BemSolidAngle, ClosedSurfaceSubtendsFourPiFromInside)
{
    // A closed triangulated surface of 162 vertices has 2 * 162 - 4 = 320 triangles. Seen from
    // (0.1, 0, 0) their solid angles must add up to plus 4 pi, which also fixes the sign
    // convention: the orientation of these triangles counts as positive from inside.
    const Icosphere s = readIcosphere(162);
    double total = 0.0;
    for (const auto& t : s.triangles) {
        double omega = 0.0;
        const auto& a = s.vertices[t[0]];
        const auto& b = s.vertices[t[1]];
        const auto& c = s.vertices[t[2]];
        Analyzer::SolidAngle(omega, vec3(a[0] - 0.1, a[1], a[2]), vec3(b[0] - 0.1, b[1], b[2]),
                             vec3(c[0] - 0.1, c[1], c[2]));
        total += omega;
    }
    EXPECT_NEAR(total, 4.0 * M_PI, 1e-12);
}

TEST(BemWeightMatrix, RowsOverTheirOwnSurfaceSumToOne)
{
    const Icosphere s = readIcosphere(162);
    SurfaceGenerator generator(shells(s, {1.0, 0.9}));
    CON_Vector_t<float> sigma = conductivities({1.0f, 1.0f});
    Analyzer analyzer(generator, sigma);
    CON_Vector_t<float> inner(5, 0.0f), outer(5, 0.0f);
    // offsets[s] is the first row of surface s and offsets[s + 1] the one past its last. The
    // conductivity vectors can stay zero because the plain weights are examined, before any
    // conductivities are inserted.
    CON_Vector_t<int> offsets(5, 0);
    offsets[1] = 162, offsets[2] = 324;
    ASSERT_TRUE(analyzer.ComputePotMatrix(0, 1, inner, outer, offsets));
    const CON_Matrix_t<double>& M = analyzer.m_ResultMatrix;
    ASSERT_EQ(M.height(), 324u);
    for (int r = 0; r < 324; ++r) {
        const int own = r < 162 ? 0 : 162;
        double sum = 0.0, other = 0.0;
        // 162 - own is the start of the other block: 162 for rows of the outer surface, 0 for rows
        // of the inner one. Weights are divided by 2 pi, so a full solid angle of 4 pi reads as 2.
        for (int c = 0; c < 162; ++c) sum += M[r][own + c], other += M[r][162 - own + c];
        EXPECT_NEAR(sum, 1.0, 1e-12) << r;
        // Seen from the outer surface the inner one subtends 0, from the inner the outer 4 pi.
        EXPECT_NEAR(other, r < 162 ? 0.0 : 2.0, 1e-10) << r;
    }
}

TEST(BemWeightMatrix, RowsEqualTheSumOfTheWeightsOfEveryTriangle)
{
    // An icosphere around a triangular bipyramid (6 triangles, 9 edges: counts that are no
    // multiple of four), each row against the per-triangle weights summed one by one.
    const Icosphere s = readIcosphere(42);
    // Nodes 0 and 1 are the tips, 2 to 4 the ring between them. The body lies well inside the unit
    // sphere, so the surfaces do not touch.
    const Points pyramid = {{0, 0, 0.5}, {0, 0, -0.5}, {0.4, 0, 0.05}, {-0.2, 0.35, 0}, {-0.2, -0.3, -0.05}};
    const Triangles faces = {{0, 2, 3}, {0, 3, 4}, {0, 4, 2}, {1, 3, 2}, {1, 4, 3}, {1, 2, 4}};
    std::vector<Grid_c> surfaces = shells(s, {1.0});
    surfaces.push_back(makeSurface(pyramid, faces));
    const std::vector<std::pair<const Points*, const Triangles*>> tables = {{&s.vertices, &s.triangles},
                                                                             {&pyramid, &faces}};
    SurfaceGenerator generator(surfaces);
    CON_Vector_t<float> sigma = conductivities({1.0f, 1.0f});
    Analyzer analyzer(generator, sigma);
    CON_Vector_t<float> inner(5, 0.0f), outer(5, 0.0f);
    CON_Vector_t<int> offsets(5, 0);
    offsets[1] = 42, offsets[2] = 47;
    ASSERT_TRUE(analyzer.ComputePotMatrix(0, 1, inner, outer, offsets));
    const CON_Matrix_t<double>& M = analyzer.m_ResultMatrix;
    for (int r = 0; r < 47; ++r) {
        // node is the number within its own surface: row 44 belongs to surface 1 and is node 44 -
        // 42 = 2 there.
        const int own = r < 42 ? 0 : 1, node = r - offsets[own];
        const auto& x = (*tables[own].first)[node];
        std::vector<double> expected(47, 0.0);
        for (int t = 0; t < 2; ++t)
            for (const auto& tri : *tables[t].second) {
                // A triangle that has the observation node as a corner lies in a plane through it
                // and subtends nothing. The test on t is needed because node numbers repeat: node
                // 2 of the sphere is not node 2 of the pyramid.
                if (t == own && (tri[0] == node || tri[1] == node || tri[2] == node)) continue;
                double y[3][3], w[3];
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c) y[k][c] = (*tables[t].first)[tri[k]][c] - x[c];
                // w is not initialised here and a refused triangle does not fill it, so its
                // weights must not be added.
                if (!Analyzer::LinearWeights(y, w)) continue;
                // Triangles carry node numbers of their own surface, the columns run over both:
                // node 3 of the pyramid is column 42 + 3 = 45.
                for (int k = 0; k < 3; ++k) expected[offsets[t] + tri[k]] += w[k] / (2.0 * M_PI);
            }
        double sum = 0.0;
        for (int c = offsets[own]; c < offsets[own + 1]; ++c) sum += expected[c];
        // The entry was still zero, as the triangles around the node were skipped above. The
        // diagonal takes what the rest of the own block lacks to a sum of one, which stands for
        // the solid angle at the node itself.
        expected[r] = 1.0 - sum;
        for (int c = 0; c < 47; ++c) EXPECT_NEAR(M[r][c], expected[c], 1e-13) << r << " " << c;
    }
}

TEST(BemSystemMatrix, OneSurfaceIsTheInverseOfTheDeflatedProblem)
{
    // 642 nodes: the inverse is built in several blocks of columns, the last one narrower.
    for (const int N : {162, 642}) {
        const Icosphere s = readIcosphere(N);
        const float sigma = 0.33f;
        SurfaceGenerator generator(shells(s, {1.0}));
        CON_Vector_t<float> values = conductivities({sigma});
        Analyzer analyzer(generator, values);
        analyzer.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(analyzer.getResult(result));

        // A second analyzer delivers the plain weight matrix, independent of the state that run
        // left in the first.
        Analyzer weights(generator, values);
        CON_Vector_t<float> inner(5, 0.0f), outer(5, 0.0f);
        CON_Vector_t<int> offsets(5, 0);
        offsets[1] = N;
        weights.ComputePotMatrix(0, 0, inner, outer, offsets);
        const Eigen::MatrixXd M = toEigen(weights.m_ResultMatrix);
        // The rows of M sum to one, so I - M maps a constant vector to zero and has no inverse.
        // Subtracting 1 / N from each entry removes this: the constant vector of ones is now
        // mapped to minus ones.
        const Eigen::MatrixXd A = double(sigma) * (Eigen::MatrixXd::Identity(N, N) - M) -
                                  Eigen::MatrixXd::Constant(N, N, 1.0 / N);
        EXPECT_LT(relativeDifference(toEigen(result), A.fullPivLu().inverse()), 1e-11) << N;
    }
}

/// The system matrix by the separate routines (LU, substitution, reflation with a second
/// matrix) and the combination with the isolated problem written out as a formula.
Eigen::MatrixXd stepByStep(SurfaceGenerator& generator, std::vector<float> sigma)
{
    const int K = static_cast<int>(generator.getGrids().size());
    CON_Vector_t<float> values = conductivities(sigma);
    CON_Vector_t<float> inner(5, 0.0f), outer(5, 0.0f);
    CON_Vector_t<int> offsets(5, 0);
    // Surface s is stored at s + 1, with the conductivity on its inside and on its outside, the
    // latter zero around the outermost. For {0.33, 0.0042} inner is 0.33, 0.0042 and outer 0, 0.33
    // from index 1 on; with 42 nodes each the offsets are 0, 42, 84.
    for (int s = 0; s < K; ++s) {
        inner[s + 1] = sigma[s];
        outer[s + 1] = s ? sigma[s - 1] : 0.0f;
        offsets[s + 1] = offsets[s] + int(generator.getGrids()[s].getNumberofGridNodes());
    }
    const int N = offsets[K];
    Analyzer a(generator, values);
    CON_Matrix_t<double> gamma(4, 4, 0.0), D(4, 4, 0.0), X(N, N, 0.0);
    // gamma is needed by the deflator and again when the deflation is undone in Reflate, so it has
    // to be kept unchanged in between.
    a.Getgamma(gamma, K, inner, outer);
    a.Getdeflator(D, gamma, K, inner, outer, offsets);
    a.ComputePotMatrix(0, K - 1, inner, outer, offsets);
    a.InsertConductivities(K, inner, outer, offsets);
    a.Deflate(K, offsets, D);
    // Invert factors m_ResultMatrix and writes the inverse to X; Reflate then puts the final
    // matrix back into m_ResultMatrix.
    EXPECT_TRUE(a.Invert(X, N));
    a.Reflate(X, K, inner, outer, offsets, gamma);
    // The copy has to be taken now, because the isolated problem below reuses m_ResultMatrix of
    // the same analyzer.
    const Eigen::MatrixXd B = toEigen(a.m_ResultMatrix);
    if (K == 1) return B;

    const int o = offsets[K - 1], nin = N - o;
    CON_Vector_t<float> inner1(5, 0.0f), outer1(5, 0.0f);
    CON_Vector_t<int> offsets1(5, 0);
    // The innermost surface is treated alone: outer1 stays zero, as if nothing conducting
    // surrounded it, and its nodes are renumbered from 0 to nin - 1.
    inner1[1] = sigma[K - 1];
    offsets1[1] = nin;
    CON_Matrix_t<double> gamma1(4, 4, 0.0), D1(4, 4, 0.0), X1(nin, nin, 0.0);
    a.Getgamma(gamma1, 1, inner1, outer1);
    a.Getdeflator(D1, gamma1, 1, inner1, outer1, offsets1);
    a.ComputePotMatrix(K - 1, K - 1, inner1, outer1, offsets1);
    a.InsertConductivities(1, inner1, outer1, offsets1);
    a.Deflate(1, offsets1, D1);
    EXPECT_TRUE(a.Invert(X1, nin));
    a.Reflate(X1, 1, inner1, outer1, offsets1, gamma1);
    Eigen::MatrixXd EIE = Eigen::MatrixXd::Zero(N, N);
    // The isolated solution goes back to the rows and columns of the innermost surface; the rest
    // of EIE stays zero.
    EIE.block(o, o, nin, nin) = toEigen(a.m_ResultMatrix);
    // The quotient is rounded to float before it is widened. That rounding can shift it by some
    // 6e-8 relative, far more than the 1e-10 allowed by the caller, so doing the division in
    // double could break the comparison.
    const double ratio = static_cast<float>(sigma[K - 2] / sigma[K - 1]);
    const double twoBrain = 2.0f * sigma[K - 1];
    return ratio * B * (Eigen::MatrixXd::Identity(N, N) - twoBrain * EIE) + EIE;
}

TEST(BemSystemMatrix, InPlaceRunEqualsTheStepByStepRoutines)
{
    const Icosphere s = readIcosphere(42);
    struct Case {
        std::vector<double> radii;
        std::vector<float> sigma;
    };
    // One to four surfaces, so that both the plain case and the combination with the isolated
    // problem are covered, the latter with the innermost conductivity above, below and equal to
    // the outermost.
    const Case cases[] = {
        {{1.0}, {0.33f}},
        {{1.0, 0.9}, {0.33f, 0.0042f}},
        {{1.0, 0.92, 0.87}, {1.0f, 0.0125f, 1.0f}},
        {{1.0, 0.95, 0.9, 0.85}, {0.33f, 1.79f, 0.0042f, 0.33f}},
    };
    for (const Case& c : cases) {
        SurfaceGenerator generator(shells(s, c.radii));
        CON_Vector_t<float> values = conductivities(c.sigma);
        Analyzer analyzer(generator, values);
        analyzer.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(analyzer.getResult(result)) << c.radii.size();
        EXPECT_LT(relativeDifference(toEigen(result), stepByStep(generator, c.sigma)), 1e-10) << c.radii.size();
    }
}

TEST(BemSystemMatrix, AnInnerSurfaceWithoutContrastLeavesTheOuterPotentials)
{
    // With equal conductivity on both sides the inner surface is no boundary at all, so the model
    // with two surfaces must give the outer potentials of the single one.
    const Icosphere s = readIcosphere(42);
    SurfaceGenerator two(shells(s, {1.0, 0.9})), one(shells(s, {1.0}));
    CON_Vector_t<float> same = conductivities({0.33f, 0.33f}), single = conductivities({0.33f});
    Analyzer a2(two, same), a1(one, single);
    a2.run();
    a1.run();
    CON_Matrix_t<double> T2, T1;
    ASSERT_TRUE(a2.getResult(T2));
    ASSERT_TRUE(a1.getResult(T1));
    // The primary term of a dipole at every node; the outer potentials from both models.
    Eigen::VectorXd primary(84);
    const Eigen::Vector3d position(0.1, -0.2, 0.3), moment(0.3, 0.5, -0.2);
    for (int n = 0; n < 84; ++n) {
        const double r = n < 42 ? 1.0 : 0.9;
        // The outer surface has the first 42 rows: n = 45 is vertex 3 scaled to radius 0.9. The
        // dipole sits at radius 0.37, inside both surfaces.
        const auto& v = s.vertices[n % 42];
        const Eigen::Vector3d R = r * Eigen::Vector3d(v[0], v[1], v[2]) - position;
        primary(n) = moment.dot(R) / (2 * M_PI * std::pow(R.norm(), 3));
    }
    const Eigen::VectorXd outer2 = (toEigen(T2) * primary).head(42);
    const Eigen::VectorXd outer1 = toEigen(T1) * primary.head(42);
    EXPECT_LT((outer2 - outer1).cwiseAbs().maxCoeff(), 1e-10 * outer1.cwiseAbs().maxCoeff());
}

TEST(BemSystemMatrix, InputsItRefuses)
{
    const Icosphere s = readIcosphere(42);
    struct Case {
        size_t surfaces;
        std::vector<float> sigma;
        bool succeeds;
    };
    const Case cases[] = {
        {3, {0.33f, 0.0042f}, false},                      // more surfaces than conductivities
        {3, {0.33f, 0.0042f, 0.33f, 0.0f}, true},          // the fourth is not used
        {4, {0.33f, 0.0042f, 0.33f, 1.0f}, true},          // four surfaces
        {5, {0.33f, 0.0042f, 0.33f, 1.0f, 1.0f}, false},   // five never
        {2, {0.33f, 0.0f}, false},                         // zero in a used compartment
        {2, {0.33f, -0.1f}, false},                        // negative
        {2, {0.33f, 9e-9f}, false},                        // below 1e-8
        {1, {}, false},                                    // no conductivities
        {2, {0.33f, std::nanf("")}, false},                // not a number
    };
    const std::vector<double> radii = {1.0, 0.95, 0.9, 0.85, 0.8};
    for (const Case& c : cases) {
        SurfaceGenerator generator(shells(s, std::vector<double>(radii.begin(), radii.begin() + c.surfaces)));
        CON_Vector_t<float> values = conductivities(c.sigma);
        Analyzer analyzer(generator, values);
        // The state is set to true beforehand, so a false one afterwards can come from run alone.
        analyzer.setExecutionState(true);
        analyzer.run();
        EXPECT_EQ(analyzer.getExecutionState(), c.succeeds) << c.surfaces << " " << c.sigma.size();
    }
    // No surfaces: an empty system matrix.
    SurfaceGenerator none({});
    CON_Vector_t<float> one = conductivities({0.33f});
    Analyzer analyzer(none, one);
    analyzer.run();
    // The matrix starts with 2 x 2 entries to show that getResult really replaces it by an empty
    // one.
    CON_Matrix_t<double> result(2, 2, 1.0);
    EXPECT_TRUE(analyzer.getResult(result));
    EXPECT_EQ(result.height(), 0u);
}

TEST(BemSystemMatrix, SurfacesWhoseTrianglesNameMissingNodesAreRefused)
{
    // Four corners allow the node numbers 0 to 3, so 4 is the first one past the end.
    const Points corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Triangles cases[] = {
        {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 4}},  // node 4 does not exist
        {{0, 2, 1}, {0, 1, 3}, {0, 3, -1}, {1, 2, 3}}, // nor does node -1
    };
    for (const Triangles& triangles : cases) {
        SurfaceGenerator generator({makeSurface(corners, triangles)});
        CON_Vector_t<float> values = conductivities({0.33f});
        Analyzer analyzer(generator, values);
        analyzer.run();
        EXPECT_FALSE(analyzer.getExecutionState());
    }
    // One surface without nodes is refused, unlike a generator without surfaces, which gives a
    // valid empty matrix.
    SurfaceGenerator empty({makeSurface({}, {})});
    CON_Vector_t<float> values = conductivities({0.33f});
    Analyzer analyzer(empty, values);
    analyzer.run();
    EXPECT_FALSE(analyzer.getExecutionState());
}

TEST(BemSystemMatrix, ASingularProblemFailsAndHandsOutNothing)
{
    // All nodes in one point: no weights, the deflated matrix has rank one.
    const Points same(4, {0.5, 0.5, 0.5});
    // The triangles name existing nodes and form a closed surface, so the failure has to come from
    // the inversion and not from the check of node numbers.
    const Triangles tetra = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    SurfaceGenerator generator({makeSurface(same, tetra)});
    CON_Vector_t<float> values = conductivities({0.33f});
    Analyzer analyzer(generator, values);
    analyzer.setExecutionState(true); // as after an earlier successful run
    analyzer.run();
    EXPECT_FALSE(analyzer.getExecutionState());
    // On failure the caller's matrix must stay as it was, so its height is still 2 afterwards.
    CON_Matrix_t<double> result(2, 2, 1.0);
    EXPECT_FALSE(analyzer.getResult(result));
    EXPECT_EQ(result.height(), 2u);
}

TEST(BemLinearAlgebra, CroutFactorsSolveAndInvert)
{
    const double values[4][4] = {{2, 1, 0, 3}, {4, -1, 2, 0}, {0, 5, 1, 1}, {1, 0, -3, 2}};
    SurfaceGenerator none({});
    CON_Vector_t<float> sigma = conductivities({1.0f});
    // The linear algebra needs no surfaces: the matrix is written straight into m_ResultMatrix and
    // the routines are told its size.
    Analyzer a(none, sigma);
    a.m_ResultMatrix.allocate(4, 4);
    Eigen::MatrixXd A(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a.m_ResultMatrix[r][c] = A(r, c) = values[r][c];
    CON_Matrix_t<double> X(4, 4, 0.0);
    ASSERT_TRUE(a.Invert(X, 4));
    EXPECT_LT(relativeDifference(toEigen(X), A.inverse()), 1e-14);

    // A pivot that becomes exactly zero is replaced, not a failure.
    a.m_ResultMatrix.allocate(2, 2);
    // In a matrix of ones the second pivot becomes 1 - 1 * 1 = 0 after elimination of the first
    // column.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) a.m_ResultMatrix[r][c] = 1.0;
    CON_Vector_t<int> record(2, 0);
    EXPECT_TRUE(a.Ludcmp(2, record, 0));
    EXPECT_EQ(a.m_ResultMatrix[1][1], 1e-20);

    // A row of zeros is singular.
    a.m_ResultMatrix.allocate(2, 2);
    a.m_ResultMatrix[0][0] = 1.0;
    // Unlike a pivot lost during elimination, a row without a nonzero entry is reported as a
    // failure.
    EXPECT_FALSE(a.Ludcmp(2, record, 0));
}

} // namespace
