// Source potentials and transfer matrices: point sources, the LU path against the
// loaded-inverse path, reflation skipped for scalp electrodes, the isolated-problem work
// file (never written through a symbolic link), compartments of points, the initial
// source check and the location bounds, and the double layer.
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tests/icosphere.h"
#include "bem_program/source_bounds.h"
#include "bem_program/source_potential.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"
#include "bem_program/vector_geometry.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// Every vertex of interface 0 an electrode; b built and factored (iso_b too).
void scalpElectrodesAndFactors(int vertices)
{
    vertexElectrodes(vertices);
    testing::internal::CaptureStdout();
    factoredSystem();
    testing::internal::GetCapturedStdout();
}

// Scalp, skull and brain of one icosphere at radii 1, 0.92, 0.87; brain isolated when
// asked.
void threeShells(int vertices, bool isolated)
{
    // One mesh serves all three shells, so with 42 vertices each the model has 126 points.
    const Mesh m = icosphere(vertices);
    setInterface(0, m, 1.0, "scalp", 1.0f);
    setInterface(1, m, 0.92, "skull", 0.0125f);
    setInterface(2, m, 0.87, "brain", 1.0f);
    finishGeometry(3);
    // Index 2 is the brain. The choice is made before the factoring step below, which must also
    // build the isolated matrix.
    if (isolated) iso_sur = 2;
    scalpElectrodesAndFactors(vertices);
}

void oneSphere(int vertices)
{
    setInterface(0, icosphere(vertices), 1.0, "sphere", 1.0f);
    finishGeometry(1);
    scalpElectrodesAndFactors(vertices);
}

// Fills the global source list. The old array is not freed here, so a caller that sets sources
// twice must free the first array itself. calloc zeroes the fields that are not set.
void setSources(const std::vector<std::array<float, 3>>& positions)
{
    nsource = static_cast<int>(positions.size());
    source = static_cast<source_rec*>(std::calloc(positions.size(), sizeof(source_rec)));
    for (int i = 0; i < nsource; ++i) {
        for (int q = 0; q < 3; ++q) source[i].pos[q] = positions[i][q];
        // The zero left by calloc would also be the index of the first source, so -1 is stored
        // instead.
        source[i].partner = -1;
    }
}

// Each source takes three rows, one per dipole component, with a column for each model point.
// Passing s + 3 * i shifts the row pointers, so that the callee's rows 1 to 3 are rows 4 to 6 for
// the second source. The caller frees the matrix.
float** sourcePotentials()
{
    float** s = matrix(1, 3 * nsource, 1, totpnt);
    for (int i = 0; i < nsource; ++i) sphi_dipole(&source[i], s + 3 * i);
    return s;
}

// Runs the sources through sphi2trans and returns a matrix of nel rows and three columns per
// source, owned by the caller. The tests pass either factors or an inverse and leave the other
// null; force set to 1 asks for the reflation even where it could be skipped.
float** transfer(float** factors, float** inverse, int force)
{
    float** s = sourcePotentials();
    float** t = matrix(1, nel, 1, 3 * nsource);
    testing::internal::CaptureStdout();
    sphi2trans(factors, inverse, s, 3 * nsource, t, force);
    testing::internal::GetCapturedStdout();
    free_matrix(s, 1, 3 * nsource, 1);
    return t;
}

// Root of the summed squared differences over that of a's squares, so the first matrix is the
// reference. It must not be all zero, or the division fails.
double relativeDifference(float** a, float** b2, int rows, int columns)
{
    double num = 0, den = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            num += (a[r][c] - b2[r][c]) * static_cast<double>(a[r][c] - b2[r][c]);
            den += a[r][c] * static_cast<double>(a[r][c]);
        }
    return std::sqrt(num / den);
}

// Runs each test inside its own temporary folder, because the work file of the isolated problem is
// created under a relative name in the current directory. The model lives in globals, so TearDown
// has to release it before the next test.
class Transfer : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, getcwd(previous_, sizeof previous_));
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
    }
    void TearDown() override
    {
        // Leaves the folder first, as dir_ is destroyed after TearDown and should not be the
        // current directory by then.
        ASSERT_EQ(0, chdir(previous_));
        // These go before clearModel because totpnt and iso_totpnt must still describe the
        // matrices being freed.
        if (b) free_matrix(b, 1, totpnt, 1);
        if (iso_b) free_matrix(iso_b, 1, iso_totpnt, 1);
        std::free(el);
        std::free(source);
        std::free(source_comp);
        clearModel();
    }
    TempFolder dir_;
    char previous_[4096];
};

}  // namespace

TEST(PointSources, FieldsAndTheirZeroAtTheSource)
{
    const float r0[3] = {0.1f, -0.2f, 0.3f}, r[3] = {0.6f, 0.1f, -0.1f};
    // d is r - r0, and its squared length is 0.25 + 0.09 + 0.16 = 0.5.
    const double d[3] = {0.5, 0.3, -0.4}, len = std::sqrt(0.5);
    EXPECT_NEAR(1 / len, phi_monopole(r, r0), 1e-5);
    float out[5];
    phi_dipole(r, r0, out);
    for (int q = 0; q < 3; ++q) EXPECT_NEAR(d[q] / (len * len * len), out[q], 1e-5);
    phi_quadrupole(r, r0, out);
    const double r3 = 1 / (len * len * len), r5 = r3 / (len * len);
    // The order is xx, xy, xz, yy, yz. zz is not needed, since the three diagonal terms sum to
    // zero. For xx the numbers are 3 * 0.25 * 5.657 - 2.828 = 1.414.
    const double expected[5] = {3 * d[0] * d[0] * r5 - r3, 3 * d[0] * d[1] * r5, 3 * d[0] * d[2] * r5,
                                3 * d[1] * d[1] * r5 - r3, 3 * d[1] * d[2] * r5};
    for (int q = 0; q < 5; ++q) EXPECT_NEAR(expected[q], out[q], 1e-4);
    // At the source itself the formulas would divide by zero; all three functions must give 0
    // there.
    EXPECT_EQ(0.0f, phi_monopole(r0, r0));
    phi_dipole(r0, r0, out);
    EXPECT_EQ(0.0f, out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    phi_quadrupole(r0, r0, out);
    for (int q = 0; q < 5; ++q) EXPECT_EQ(0.0f, out[q]);
}

TEST_F(Transfer, DipoleOnAVertexHasNoPotentialThere)
{
    oneSphere(42);
    // Puts the source exactly on vertex 5, counted from 0, which is column 6 of the 1-based
    // potential matrix.
    setSources({{geo[0].vert[3 * 5], geo[0].vert[3 * 5 + 1], geo[0].vert[3 * 5 + 2]}});
    float** s = sourcePotentials();
    for (int q = 1; q <= 3; ++q) EXPECT_EQ(0.0f, s[q][6]);
    // The neighbouring column must not vanish, so the zeros above come from the coincidence and
    // not from an empty result.
    EXPECT_NE(0.0f, std::fabs(s[1][7]) + std::fabs(s[2][7]) + std::fabs(s[3][7]));
    float** m = matrix(1, 5, 1, totpnt);
    sphi_monopole(source[0].pos, m);
    EXPECT_EQ(0.0f, m[1][6]);
    // Offset 21 is vertex 7, hence column 8; the expected value is 1 / (4 pi r).
    EXPECT_NEAR(kOneOverFourPi / vecdist(geo[0].vert + 21, source[0].pos), m[1][8], 1e-6);
    free_matrix(m, 1, 5, 1);
    free_matrix(s, 1, 3, 1);
}

TEST_F(Transfer, FactorsAndLoadedInverseGiveTheSameMatrix)
{
    oneSphere(162);
    setSources({{0, 0, 0.5f}, {0.3f, -0.2f, 0.1f}});
    float** inverse = nullptr;
    testing::internal::CaptureStdout();
    // Allocates the inverse with one row per electrode. b is still used as the factored matrix
    // afterwards.
    b_invert(b, &inverse, nel, totpnt);
    testing::internal::GetCapturedStdout();
    float** fromFactors = transfer(b, nullptr, 0);
    float** fromInverse = transfer(nullptr, inverse, 0);
    // The 6 columns are the three dipole components of two sources.
    EXPECT_LT(relativeDifference(fromFactors, fromInverse, nel, 6), 1e-5);
    free_matrix(fromFactors, 1, nel, 1);
    free_matrix(fromInverse, 1, nel, 1);
    free_matrix(inverse, 1, nel, 1);
}

TEST_F(Transfer, ScalpElectrodesNeedNoReflationAndColumnsSumToZero)
{
    // Both passes build a whole model, so the loop body has to clean up by itself at its end.
    for (bool isolated : {false, true}) {
        SCOPED_TRACE(isolated);
        threeShells(42, isolated);
        // All electrodes are scalp vertices; this flag has to be set for the comparison with the
        // forced run to mean anything.
        ASSERT_EQ(1, surfelec);
        setSources({{0, 0, 0.4f}, {0.2f, 0.1f, -0.3f}});
        float** plain = transfer(b, nullptr, 0);
        float** reflated = transfer(b, nullptr, 1);
        EXPECT_LT(relativeDifference(plain, reflated, nel, 6), 1e-4);
        for (int c = 1; c <= 6; ++c) {
            // Each column is an average-referenced potential, so its sum should vanish. The limit
            // is relative to the summed magnitudes, because rounding errors grow with them.
            double sum = 0, size = 0;
            for (int e = 1; e <= nel; ++e) {
                sum += plain[e][c];
                size += std::fabs(plain[e][c]);
            }
            EXPECT_LT(std::fabs(sum), 1e-6 * size) << "column " << c;
        }
        free_matrix(plain, 1, nel, 1);
        free_matrix(reflated, 1, nel, 1);
        free_matrix(b, 1, totpnt, 1);
        if (iso_b) free_matrix(iso_b, 1, iso_totpnt, 1);
        std::free(el);
        std::free(source);
        // TearDown frees el and source again; they must be null or the last pass's arrays would be
        // freed twice.
        el = nullptr;
        source = nullptr;
        clearModel();
    }
}

TEST_F(Transfer, IsolatedProblemWorkFileReplacesALinkWithoutWritingThroughIt)
{
    threeShells(42, true);
    setSources({{0, 0, 0.4f}});
    writeBytes(dir_ / "precious", "keep me");
    // Opening w0.tmp for writing would follow this link and overwrite the precious file, so the
    // code has to replace the link itself.
    ASSERT_EQ(0, symlink((dir_ / "precious").c_str(), "w0.tmp"));
    float** t = transfer(b, nullptr, 0);
    EXPECT_EQ("keep me", readBytes(dir_ / "precious"));
    struct stat st {};
    // lstat does not follow links, so a regular file here means that the link is gone. stat would
    // report the target and pass either way.
    ASSERT_EQ(0, lstat("w0.tmp", &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const std::string w0 = readBytes(dir_ / "w0.tmp");
    // Two 32-bit counts and 3 rows of 42 floats make 8 + 504 = 512 bytes: one row per dipole
    // component, one column per brain vertex.
    ASSERT_EQ(8u + 4u * 3 * 42, w0.size());
    int32_t counts[2];
    std::memcpy(counts, w0.data(), 8);
    EXPECT_EQ(3, counts[0]);
    EXPECT_EQ(42, counts[1]);
    // Nothing else is left behind.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        (void)entry;
        ++entries;
    }
    // Only the precious file and w0.tmp may remain; a leftover temporary file would make it three.
    EXPECT_EQ(2, entries);
    free_matrix(t, 1, nel, 1);
}

TEST_F(Transfer, CompartmentsOfPointsOnThreeSpheres)
{
    threeShells(42, false);
    const float* middleVertex = geo[1].vert + 3 * 7;
    // The expected number is the innermost shell that holds the point: 0.9 lies between 0.92 and
    // 0.87, giving 1. Outside gives -1, and a point on a vertex of interface 1 gives -11, so
    // touching a surface stays distinct from being outside.
    const struct {
        float p[3];
        int expected;
    } cases[] = {
        {{0, 0, 0}, 2},
        {{0, 0, 0.96f}, 0},
        {{0, 0, 0.9f}, 1},
        {{0, 0, 1.5f}, -1},
        {{middleVertex[0], middleVertex[1], middleVertex[2]}, -11},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, which_compart(c.p)) << c.p[2];
}

TEST_F(Transfer, UnacceptableInitialPositionsAreAllReportedThenFatal)
{
    threeShells(42, true);
    const float* v = geo[0].vert + 3 * 4;
    const struct {
        std::vector<std::array<float, 3>> positions;
        std::string output;
    } cases[] = {
        {{{0, 0, 1.5f}, {v[0], v[1], v[2]}, {0, 0, 0.1f}},
         "\n\nSource 1 is outside the geometry!\n\nSource 2 touches scalp!\nSource  3 is located within brain\n"},
        {{{0, 0, 0.9f}},
         "\nSource  1 is located within skull\nAll sources should be within the isolated source compartment brain!\n"},
    };
    for (const auto& c : cases) {
        setSources(c.positions);
        // The failure ends the process, so the call is made in a child and judged by its exit
        // status and output.
        ChildOutcome o = runInChild([] { locate_sources(); });
        EXPECT_EQ(1, o.exitStatus);
        EXPECT_EQ(c.output, o.out);
        EXPECT_NE(std::string::npos, o.err.find("Non-acceptable initial source positions"));
        std::free(source);
        source = nullptr;
    }
    setSources({{0, 0, 0.1f}, {0.2f, 0, 0}});
    testing::internal::CaptureStdout();
    locate_sources();
    EXPECT_EQ("\nSource  1 is located within brain\nSource  2 is located within brain\n",
              testing::internal::GetCapturedStdout());
    // The compartment found for each source is stored under its 0-based index; 2 is the brain.
    EXPECT_EQ(2, source_comp[0]);
}

TEST_F(Transfer, LocationBoundsOnTrialPositions)
{
    threeShells(42, false);
    setSources({{0, 0, 0.1f}, {0, 0, 0.2f}});
    source[0].flags = 1;  // stationary position: parameters 1..3
    source[0].pos_index = 1;
    source[1].flags = 0;  // fixed: never checked
    testing::internal::CaptureStdout();
    locate_sources();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bound_compart, bound_func);
    const struct {
        float p[3];
        int compart, dist;
    } cases[] = {
        {{0, 0, 0}, 1, 1},
        {{0.3f, 0.2f, -0.1f}, 1, 1},
        {{0, 0, 0.8f}, 1, 0},   // inside the brain but near its surface
        {{0, 0, 0.9f}, 0, 0},   // in the skull
        {{0, 0, 2.0f}, 0, 0},   // outside
    };
    for (const auto& c : cases) {
        // Parameters count from 1, so par[0] is only filler and the position takes elements 1 to
        // 3.
        float par[4] = {0, c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(c.compart, bound_compart(3, par)) << c.p[2];
        EXPECT_EQ(c.dist, bound_dist(3, par)) << c.p[2];
        // This check accepts every position in the table, even the one outside the head.
        EXPECT_EQ(1, bound_null(3, par));
    }
    // The distance criterion: at 0.8 the nearest brain triangle is too close for the
    // default criterion, but not for a criterion of sqrt(1 - 0.99).
    float par[4] = {0, 0, 0, 0.8f};
    // The new criterion is sqrt(0.01) = 0.1.
    set_bound_crit(static_cast<float>(std::sqrt(1 - 0.99)));
    EXPECT_EQ(1, bound_dist(3, par));
    // The criterion outlives this test, so it is set back for those that run later in the same
    // process.
    set_bound_crit(0.707f);
}

TEST_F(Transfer, DoubleLayerOfASphere)
{
    // Model: one sphere of radius 1; double layer: an icosphere of radius 0.5 inside
    // it, and the model's own vertices as a second case.
    setInterface(0, icosphere(42), 1.0, "sphere", 1.0f);
    // Radii 1 and 0.3 put model points on both sides of the layer at 0.5.
    setInterface(1, icosphere(12), 0.3, "inner", 1.0f);
    finishGeometry(2);
    const Mesh layer = icosphere(42);
    std::vector<float> points;
    for (const auto& v : layer.v)
        for (int q = 0; q < 3; ++q) points.push_back(static_cast<float>(0.5 * v[q]));
    std::vector<int> triangles;
    for (const auto& t : layer.t)
        for (int q = 0; q < 3; ++q) triangles.push_back(t[q]);
    // A closed triangulated sphere with 42 vertices has 2 * 42 - 4 = 80 triangles.
    const int np = 42, nt = 80;
    float* vectors = nullptr;
    float scale = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, dl_refvec(points.data(), np, triangles.data(), nt, &vectors, &scale));
    // A closed layer must pass without printing anything.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    for (int v = 0; v < np; ++v) {
        // Each vector has the length scale and points to the centre.
        const float* x = &points[3 * v];
        const float* a = vectors + 3 * v;
        EXPECT_NEAR(scale, std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1e-6 * scale);
        EXPECT_LT(a[0] * x[0] + a[1] * x[1] + a[2] * x[2], 0.0f);
    }
    std::free(vectors);

    float** mat = matrix(1, np, 1, totpnt);
    testing::internal::CaptureStdout();
    sphi_double(points.data(), np, triangles.data(), nt, mat, 2.0f);
    testing::internal::GetCapturedStdout();
    // A uniform layer: strength times the solid angle / 4 pi, so +-2 inside, 0 outside.
    for (int g = 1; g <= totpnt; ++g) {
        double sum = 0;
        // Adding the rows gives every layer vertex the same weight, which makes the layer uniform.
        for (int r = 1; r <= np; ++r) sum += mat[r][g];
        // Columns 1 to 42 are the outer sphere, where a closed layer has no potential; 43 to 54
        // are the inner one, enclosed by it. The sign depends on the orientation of the triangles,
        // so only the size is compared.
        EXPECT_NEAR(g <= 42 ? 0.0 : 2.0, std::fabs(sum), 1e-4) << g;
    }
    free_matrix(mat, 1, np, 1);

    // An open layer (a triangle removed) is reported.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, dl_refvec(points.data(), np, triangles.data(), nt - 1, &vectors, &scale));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Double layer not closed; total solid angle "));
    EXPECT_NE(std::string::npos, out.find("This will give trouble if there are inhomogeneities at the double layer\a\a\n"));
    std::free(vectors);
}
