// BEM matrix on generated icospheres: the raw diagonal rows, the single-interface form,
// nesting, outer conductivities and deflation of three nested spheres (checked through
// the undeflated system), and the fatal texts of faulty geometries.
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tests/icosphere.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace tesdak;
using namespace tesdak_test;

namespace {

struct ModelGuard {
    ~ModelGuard()
    {
        if (b) free_matrix(b, 1, totpnt, 1);
        if (iso_b) free_matrix(iso_b, 1, iso_totpnt, 1);
        clearModel();
    }
};

void allocateB() { b = matrix(1, totpnt, 1, totpnt); }

// Three nested spheres, outermost first.
void threeSpheres(int vertices, float s0, float s1, float s2)
{
    const Mesh m = icosphere(vertices);
    setInterface(0, m, 1.0, "scalp", s0);
    setInterface(1, m, 0.92, "skull", s1);
    setInterface(2, m, 0.87, "brain", s2);
    finishGeometry(3);
    allocateB();
}

}  // namespace

TEST(BemMatrix, EveryRawDiagonalRowSumsToOne)
{
    ModelGuard guard;
    setInterface(0, icosphere(162), 1.0, "sphere", 1.0f);
    finishGeometry(1);
    allocateB();
    b_submatrix(0, 0);
    for (int r = 1; r <= totpnt; ++r) {
        double s = 0;
        for (int c = 1; c <= totpnt; ++c) s += b[r][c];
        EXPECT_NEAR(s, 1.0, 2e-6) << "row " << r;  // float entries, summed in double
    }
    EXPECT_EQ(1, geocon[0][0]);
}

TEST(BemMatrix, SingleInterfaceIsIdentityMinusOmegaPlusOneOverN)
{
    ModelGuard guard;
    setInterface(0, icosphere(42), 1.0, "sphere", 1.0f);
    finishGeometry(1);
    allocateB();
    b_submatrix(0, 0);
    std::vector<float> raw;
    for (int r = 1; r <= totpnt; ++r)
        for (int c = 1; c <= totpnt; ++c) raw.push_back(b[r][c]);
    testing::internal::CaptureStdout();
    b_matrix();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(" Bmat countdown:   40\r"));
    EXPECT_EQ(std::string::npos, out.find("pass"));
    EXPECT_EQ(0.0f, geo[0].sigma_out);
    EXPECT_EQ(1.0f, deflat[0][0]);
    for (int r = 1; r <= totpnt; ++r)
        for (int c = 1; c <= totpnt; ++c)
            EXPECT_NEAR(b[r][c], (r == c ? 1.0 : 0.0) - raw[(r - 1) * totpnt + (c - 1)] + 1.0 / 42, 1e-6);
}

TEST(BemMatrix, ThreeNestedSpheresGiveNestingOuterConductivityAndDeflation)
{
    ModelGuard guard;
    threeSpheres(42, 1.0f, 0.0125f, 0.5f);
    testing::internal::CaptureStdout();
    b_matrix();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(" (pass 1)\r"));
    EXPECT_NE(std::string::npos, out.find(" (pass 2)\r"));
    const int expected[3][3] = {{1, 0, 0}, {2, 1, 0}, {2, 2, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(expected[i][j], geocon[i][j]) << i << "," << j;
    EXPECT_EQ(0.0f, geo[0].sigma_out);
    EXPECT_EQ(1.0f, geo[1].sigma_out);
    EXPECT_EQ(0.0125f, geo[2].sigma_out);
    EXPECT_EQ(1, surfelec);
    // Hand values: inside the outermost interface the chain cancels to 1; between the
    // skull and the brain (0.0125^2 - 1) / (0.0125 * 0.0125 - 0.5 * 1) = 2.000313...
    EXPECT_FLOAT_EQ(1.0f, deflat[1][0]);
    EXPECT_FLOAT_EQ(1.0f, deflat[2][0]);
    EXPECT_NEAR(deflat[2][1], 0.99984375 / 0.49984375, 1e-6);
    EXPECT_EQ(0.0f, deflat[0][1]);
    EXPECT_EQ(0.0f, deflat[1][2]);
}

TEST(BemMatrix, DeflatedSolutionReflatedSolvesTheUndeflatedSystem)
{
    // The undeflated matrix A0 = I - (conductivity-weighted solid angles) is singular
    // (constants are its null space); the deflated b is regular, and reflating its
    // solution must give a solution of A0 x = g for any g in the range of A0.
    ModelGuard guard;
    threeSpheres(42, 1.0f, 0.0125f, 0.5f);
    testing::internal::CaptureStdout();
    b_matrix();
    const int n = totpnt;
    float** t = matrix(1, n, 1, n);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) t[r][c] = b[r][c];
    for (int i = 0; i < 3; ++i) b_submatrix(i, i);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j) b_submatrix(i, j);
    testing::internal::GetCapturedStdout();
    std::vector<int> owner(n + 1);
    for (int s = 0, r = 1; s < 3; ++s)
        for (int v = 0; v < geo[s].nvert; ++v) owner[r++] = s;
    std::vector<double> A0(static_cast<size_t>(n + 1) * (n + 1));
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            const interface_rec &si = geo[owner[r]], &sj = geo[owner[c]];
            A0[r * (n + 1) + c] =
                (r == c) - b[r][c] * (sj.sigma_in - sj.sigma_out) / static_cast<double>(si.sigma_in + si.sigma_out);
        }
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss;
    std::vector<double> v(n + 1), g(n + 1, 0.0);
    for (int c = 1; c <= n; ++c) v[c] = gauss(rng);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) g[r] += A0[r * (n + 1) + c] * v[c];
    float cond;
    ludec(t, n, &cond);
    EXPECT_LT(cond, 1e4f);
    float* x = vector(1, n);
    for (int r = 1; r <= n; ++r) x[r] = static_cast<float>(g[r]);
    solvelu(t, n, x);
    float* rows[2] = {nullptr, x};
    sphi_reflate(rows, 1);
    double err = 0, scale = 0;
    for (int r = 1; r <= n; ++r) {
        double s = 0;
        for (int c = 1; c <= n; ++c) s += A0[r * (n + 1) + c] * x[c];
        err = std::fmax(err, std::fabs(s - g[r]));
        scale = std::fmax(scale, std::fabs(g[r]));
    }
    EXPECT_LT(err, 1e-3 * scale);  // single-precision factors
    free_vector(x, 1);
    free_matrix(t, 1, n, 1);
}

TEST(BemMatrix, ZeroDenominatorLeavesTheDeflationFactorZero)
{
    ModelGuard guard;
    threeSpheres(12, 1.0f, 1.0f, 1.0f);
    geocon[0][0] = geocon[1][1] = geocon[2][2] = 1;
    geocon[1][0] = geocon[2][0] = geocon[2][1] = 2;
    sigma();
    // Interface 1 has sigma_in == sigma_out == 1, so (2 inside 1) has denominator 0.
    float f[kMaxInterfaces][kMaxInterfaces] = {};
    get_deflat(geo, 3, f);
    EXPECT_EQ(0.0f, f[2][1]);
    EXPECT_EQ(1.0f, f[1][1]);
}

namespace {

// Runs a geometry in a child process and expects the fatal text.
void expectFatal(void (*setup)(), const char* regex)
{
    EXPECT_EXIT(
        {
            setup();
            std::fclose(stdout);
            b_matrix();
            terminate_process(0);
        },
        testing::ExitedWithCode(1), regex);
}

void reversedOuter()
{
    const Mesh m = icosphere(42);
    setInterface(0, m, 1.0, "outer", 1.0f, nullptr, true);
    setInterface(1, m, 0.5, "inner", 1.0f);
    finishGeometry(2);
    allocateB();
}

// A reversed surface that no other one lies in: the innermost of two, or the only one.
void reversedInner()
{
    const Mesh m = icosphere(42);
    setInterface(0, m, 1.0, "outer", 1.0f);
    setInterface(1, m, 0.5, "inner", 1.0f, nullptr, true);
    finishGeometry(2);
    allocateB();
}

void reversedOnly()
{
    setInterface(0, icosphere(42), 1.0, "ball", 1.0f, nullptr, true);
    finishGeometry(1);
    allocateB();
}

// Three nested spheres given in the order of the names (radii 1, 0.92, 0.87 for scalp,
// skull, brain).
void nestedInOrder(const char* first, const char* second, const char* third)
{
    const Mesh m = icosphere(42);
    const char* names[3] = {first, second, third};
    for (int k = 0; k < 3; ++k) {
        const double radius = names[k][1] == 'c' ? 1.0 : names[k][1] == 'k' ? 0.92 : 0.87;
        setInterface(k, m, radius, names[k], 1.0f);
    }
    finishGeometry(3);
    allocateB();
}

void skullFirst() { nestedInOrder("skull", "scalp", "brain"); }
void brainFirst() { nestedInOrder("brain", "scalp", "skull"); }
void brainBeforeSkull() { nestedInOrder("scalp", "brain", "skull"); }

// Two spheres side by side inside a third; given after the one that holds them.
void siblings(bool enclosingFirst)
{
    const Mesh m = icosphere(42);
    const double a[3] = {-0.4, 0, 0}, c[3] = {0.4, 0, 0};
    const int outer = enclosingFirst ? 0 : 1, west = enclosingFirst ? 1 : 0;
    setInterface(outer, m, 1.0, "head", 1.0f);
    setInterface(west, m, 0.3, "west", 1.0f, a);
    setInterface(2, m, 0.3, "east", 1.0f, c);
    finishGeometry(3);
    allocateB();
}

void intersecting()
{
    const Mesh m = icosphere(162);
    const double shift[3] = {0.6, 0, 0};
    setInterface(0, m, 1.0, "left", 1.0f);
    setInterface(1, m, 1.0, "right", 1.0f, shift);
    finishGeometry(2);
    allocateB();
}

// The same sphere twice, each with one extra vertex sunk slightly into a different
// triangle: every other vertex coincides, and each surface lies inside the other.
Mesh withSunkVertex(const Mesh& base, int triangle)
{
    Mesh m = base;
    auto t = m.t[triangle];
    std::array<double, 3> c{};
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 3; ++q) c[q] += 0.99 * m.v[t[k]][q] / 3;
    m.v.push_back(c);
    const int p = static_cast<int>(m.v.size()) - 1;
    m.t[triangle] = {t[0], t[1], p};
    m.t.push_back({t[1], t[2], p});
    m.t.push_back({t[2], t[0], p});
    return m;
}

void coincident()
{
    const Mesh m = icosphere(42);
    setInterface(0, withSunkVertex(m, 0), 1.0, "first", 1.0f);
    setInterface(1, withSunkVertex(m, 40), 1.0, "second", 1.0f);
    finishGeometry(2);
    allocateB();
}

void sideBySide()
{
    const Mesh m = icosphere(42);
    const double a[3] = {-2, 0, 0}, c[3] = {2, 0, 0};
    setInterface(0, m, 1.0, "west", 1.0f, a);
    setInterface(1, m, 1.0, "east", 1.0f, c);
    finishGeometry(2);
    allocateB();
}

void isolatedOutermost()
{
    threeSpheres(12, 1.0f, 0.0125f, 1.0f);
    iso_sur = 0;
}

void isolatedNotInnermost()
{
    threeSpheres(12, 1.0f, 0.0125f, 1.0f);
    iso_sur = 1;
}

void doubleVertex()
{
    setInterface(0, icosphere(42), 1.0, "twin", 1.0f);
    for (int q = 0; q < 3; ++q) geo[0].vert[3 * 7 + q] = geo[0].vert[3 * 3 + q];
    finishGeometry(1);
    allocateB();
}

}  // namespace

TEST(BemMatrixDeathTest, FaultyGeometriesEndWithTheirFatalText)
{
    struct Case {
        void (*setup)();
        const char* regex;
    };
    const Case cases[] = {
        {reversedOuter, "Fatal error in durezoz:  the triangles of outer run the wrong way round: clockwise as seen "
                        "from inside\n \\(totsolangle= *-2\\.0000 from its centre\\);\n they must run "
                        "counterclockwise as seen from inside \\(reverse the vertex order of every triangle\\)"},
        {reversedInner, "the triangles of inner run the wrong way round"},
        {reversedOnly, "the triangles of ball run the wrong way round"},
        {skullFirst, "the surfaces are not given from the outermost inward:\n skull lies inside scalp but was given "
                     "before it;\n give them in the order scalp, skull, brain\n"},
        {brainFirst, " brain lies inside scalp but was given before it;\n give them in the order scalp, skull, brain"},
        {brainBeforeSkull, " brain lies inside skull but was given before it;\n give them in the order scalp, skull, "
                           "brain"},
        {[] { siblings(false); }, " west lies inside head but was given before it;\n give them in the order head, "
                                  "west, east"},
        {intersecting, "interface left and right intersect \n at vertex [0-9]+ of left\n"},
        {coincident, "geometry consistency error;\n first is contained within second as well as vise versa.\n"
                     "Probably first and second coincide"},
        {sideBySide, "west and east are both at the outside\n There may only be one interface at the outside"},
        {isolatedOutermost, "The isolated source interface \\(scalp\\) \n   should be contained within at least one"},
        {isolatedNotInnermost, "The isolated source interface should be the innermost one"},
        {doubleVertex, "double vertex at twin"},
    };
    for (const Case& c : cases) expectFatal(c.setup, c.regex);
}

TEST(BemMatrix, SurfacesSideBySideInsideAnotherAreTakenAfterIt)
{
    ModelGuard guard;
    siblings(true);
    testing::internal::CaptureStdout();
    b_matrix();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, geocon[1][0]);
    EXPECT_EQ(2, geocon[2][0]);
    EXPECT_EQ(0, geocon[1][2]);
    EXPECT_EQ(0, geocon[2][1]);
}

TEST(BemMatrixDeathTest, AReversedSurfaceSeenFromAVertexInsideItIsNamed)
{
    // The fill's own test, reached when the mean of a reversed surface's vertices lies
    // outside it: here the blocks are filled directly, without the test from the centre.
    EXPECT_EXIT(
        {
            reversedOuter();
            std::fclose(stdout);
            b_submatrix(0, 0);
            b_submatrix(1, 1);
            b_submatrix(1, 0);
            terminate_process(0);
        },
        testing::ExitedWithCode(1),
        "the triangles of outer run the wrong way round: clockwise as seen from inside\n \\(totsolangle= *-2\\.0000 "
        "from vertex 1 of inner\\);");
}

TEST(BemMatrix, IsolatedInnermostInterfaceGetsItsOwnMatrix)
{
    ModelGuard guard;
    threeSpheres(42, 1.0f, 0.0125f, 1.0f);
    iso_sur = 2;
    testing::internal::CaptureStdout();
    b_matrix();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("\nIsolated source part: 1 compartments, 42 vertices.\n\n"));
    EXPECT_EQ(42, iso_totpnt);
    EXPECT_EQ(2, iso_index[0]);
    EXPECT_EQ(0.0f, iso_geo[0].sigma_out);
    // I - Omega_ss + 1/N: every row sums to 1 - 1 + 42/42 = 1.
    for (int r = 1; r <= iso_totpnt; ++r) {
        double s = 0;
        for (int c = 1; c <= iso_totpnt; ++c) s += iso_b[r][c];
        EXPECT_NEAR(s, 1.0, 1e-5);
    }
}

TEST(BemMatrix, TouchingVerticesCopyTheTouchedRowPlusOrMinusOne)
{
    // The inner sphere's first vertex is pulled out onto the outer sphere's first vertex.
    // Its relation is still open there, so it is decided at vertex 2 (inside) and the
    // block is recomputed: the touching row becomes the outer row 0 plus 1 (sum 2). The
    // outer vertex touching the inner one lies outside it: inner row 0 minus 1 (sum 0).
    ModelGuard guard;
    const Mesh m = icosphere(42);
    setInterface(0, m, 1.0, "outer", 1.0f);
    setInterface(1, m, 0.5, "inner", 1.0f);
    for (int q = 0; q < 3; ++q) geo[1].vert[q] = geo[0].vert[q];
    finishGeometry(2);
    allocateB();
    testing::internal::CaptureStdout();
    b_submatrix(0, 0);
    b_submatrix(1, 1);
    b_submatrix(0, 1);
    b_submatrix(1, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, geocon[1][0]);
    EXPECT_EQ(0, geocon[0][1]);
    const int innerRow0 = 43, outerRow0 = 1;
    for (int c = 1; c <= 42; ++c)
        EXPECT_EQ(b[outerRow0][c] + (c == 1 ? 1.0f : 0.0f), b[innerRow0][c]) << c;
    for (int c = 43; c <= 84; ++c)
        EXPECT_EQ(b[innerRow0][c] - (c == 43 ? 1.0f : 0.0f), b[outerRow0][c]) << c;
    double inside = 0, outside = 0;
    for (int c = 1; c <= 42; ++c) inside += b[innerRow0][c];
    for (int c = 43; c <= 84; ++c) outside += b[outerRow0][c];
    EXPECT_NEAR(2.0, inside, 1e-5);
    EXPECT_NEAR(0.0, outside, 1e-5);
}

TEST(ProgramState, StartsWithTheDocumentedInitialValues)
{
    reset_state();
    EXPECT_STREQ("durezoz", progname);
    EXPECT_EQ(-1, iso_sur);
    EXPECT_EQ(1, surfelec);
    EXPECT_EQ(-1, constraint);
    EXPECT_EQ(0.707f, bound_crit);
    EXPECT_EQ(-1.0f, sampfreq);
    EXPECT_EQ(nullptr, psi);
    EXPECT_EQ(0, ngeo);
}

TEST(BemMatrix, WithoutIsolatedInterfaceNothingOfTheIsolatedProblemIsFilled)
{
    ModelGuard guard;
    threeSpheres(12, 1.0f, 0.0125f, 1.0f);
    testing::internal::CaptureStdout();
    b_matrix();
    EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStdout().find("Isolated"));
    EXPECT_EQ(-1, iso_sur);
    EXPECT_EQ(nullptr, iso_b);
    EXPECT_EQ(0, iso_totpnt);
    EXPECT_EQ(0, iso_ngeo);
}
