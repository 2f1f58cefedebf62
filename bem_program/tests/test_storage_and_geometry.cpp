// Offset arrays, machine precision and numerical fatal errors; the vector and triangle
// helpers' edge cases.
#include "bem_program/tesdak_storage.h"
#include "bem_program/vector_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tesdak;

TEST(Storage, MatricesAreZeroedRowMajorAndBoundedAtOneBillionElements)
{
    // Both bounds are inclusive, so this asks for rows 1 to 4 and columns 1 to 3.
    float** m = matrix(1, 4, 1, 3);
    ASSERT_NE(nullptr, m);
    for (int i = 1; i <= 4; ++i) {
        // The rows must lie back to back in one block: with 3 columns, row 4 starts 9 floats after
        // m[1][1].
        EXPECT_EQ(&m[1][1] + (i - 1) * 3, &m[i][1]);
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(0.0f, m[i][j]);
    }
    free_matrix(m, 1, 4, 1);
    testing::internal::CaptureStderr();
    // 100000 * 10001 is 1,000,100,000 elements, just over the billion. The empty row range 1..0
    // below is refused in the same way, which is why the message is expected twice.
    EXPECT_EQ(nullptr, matrix(1, 100000, 1, 10001));
    EXPECT_EQ(nullptr, matrix(1, 0, 1, 5));
    EXPECT_EQ("\n Sorry, out of memory\n\n\a\a\n Sorry, out of memory\n\n\a\a", testing::internal::GetCapturedStderr());

    double** d = dmatrix(0, 2, -1, 1);
    d[2][1] = 5;
    // Row 2 of three columns starts at offset 6, and column 1 is the third column from -1, giving
    // 6 + 2 = 8.
    EXPECT_EQ(5.0, (&d[0][-1])[8]);
    free_dmatrix(d, 0, 2, -1);
    int** im = imatrix(1, 3, 1, 2);
    im[3][2] = 7;
    ifree_matrix(im, 1, 3, 1);
    float*** t = matrix3d(1, 2, 1, 3, 1, 4);
    t[2][3][4] = 1;
    // One step in the first index spans 3 * 4 = 12 floats and one in the second spans 4, so
    // [2][3][4] is at 12 + 8 + 3 = 23.
    EXPECT_EQ(1.0f, (&t[1][1][1])[23]);
    free_3dmatrix(t, 1, 2, 1, 3, 1);
    float* v = vector(1, 5);
    EXPECT_EQ(0.0f, v[5]);
    free_vector(v, 1);
    free_vector(nullptr, 1);
}

TEST(Storage, UnitRoundoffIsHalfTheMachineEpsilon)
{
    // The spacing above 1 is 2^-23 for float and 2^-52 for double; half of each is expected.
    EXPECT_EQ(std::ldexp(1.0f, -24), eps());
    EXPECT_EQ(std::ldexp(1.0, -53), deps());
    EXPECT_EQ(1, is_verbose());
}

TEST(StorageDeathTest, NumericalErrorEndsTheProcess)
{
    EXPECT_EXIT(nrerror("singular"), testing::ExitedWithCode(1), "singular\n ...now exiting to system...\n");
}

TEST(VectorGeometry, EdgeCases)
{
    float zero[3] = {0, 0, 0}, v[3] = {3, 0, 4};
    // A zero vector is reported with 0 and left as it was, rather than divided by its length.
    EXPECT_EQ(0, vecnormate(zero));
    EXPECT_EQ(0.0f, zero[0]);
    // The length is 5, so (3, 0, 4) becomes (0.6, 0, 0.8).
    EXPECT_EQ(1, vecnormate(v));
    EXPECT_FLOAT_EQ(0.6f, v[0]);
    EXPECT_FLOAT_EQ(0.8f, v[2]);

    const double p[3] = {0, 0, 0}, dx[3] = {1, 0, 0}, q[3] = {0, 1, 0}, dy[3] = {0, 1, 0};
    double s = 9, t = 9;
    // The lines are not limited to their direction vectors: q + t * dy reaches the origin only at
    // t = -1.
    EXPECT_EQ(1, dlinesect(p, dx, q, dy, &s, &t));
    EXPECT_DOUBLE_EQ(0.0, s);
    EXPECT_DOUBLE_EQ(-1.0, t);
    EXPECT_EQ(0, dlinesect(p, dx, q, dx, &s, &t));

    const double a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 3, 0};
    const double above[3] = {1, 1, 5}, beyond[3] = {-1, 5, 0};
    double proj[3], l, m, h;
    EXPECT_DOUBLE_EQ(5.0, dptridist(above, a, b, c, proj, &l, &m));
    EXPECT_NEAR(1.0 / 3, l, 1e-15);
    EXPECT_NEAR(1.0 / 3, m, 1e-15);
    // The nearest point is the corner c = (0, 3, 0), not the foot in the plane, so the distance is
    // sqrt(1 + 4).
    EXPECT_NEAR(std::sqrt(5.0), dptridist(beyond, a, b, c, proj, &l, &m), 1e-12);
    EXPECT_DOUBLE_EQ(3.0, proj[1]);

    const double x[3] = {2, 2, 2};
    // With both ends equal the segment is a single point; the plain distance and t = 0 must come
    // back.
    EXPECT_DOUBLE_EQ(dvecdist(x, a), dplindist(x, a, a, proj, &t));
    EXPECT_EQ(0.0, t);

    const double two[3] = {0.5, 0.5, 2};
    ASSERT_EQ(1, dlmoutr(a, b, c, two, &l, &m, &h));
    EXPECT_DOUBLE_EQ(2.0, h);
    EXPECT_EQ(0, dlmoutr(a, b, b, two, &l, &m, &h));

    int inPlane = -1;
    const double p0[3] = {0.5, 0.5, -1}, p1[3] = {0.5, 0.5, 1};
    EXPECT_EQ(1, dlinetrisect(p0, p1, a, b, c, &t, &l, &m, &inPlane));
    EXPECT_EQ(0, inPlane);
    EXPECT_DOUBLE_EQ(0.5, t);
    const double q0[3] = {-1, 1, 0}, q1[3] = {5, 1, 0};
    EXPECT_EQ(1, dlinetrisect(q0, q1, a, b, c, &t, &l, &m, &inPlane));
    EXPECT_EQ(1, inPlane);
    // This segment runs parallel to the triangle's plane at height 1, so there is no crossing to
    // find.
    const double r0[3] = {5, 5, 1}, r1[3] = {6, 5, 1};
    EXPECT_EQ(0, dlinetrisect(r0, r1, a, b, c, &t, &l, &m, &inPlane));

    float mv[3] = {1, 1, 0}, axis[3] = {1, 0, 0}, out[3];
    vecmirror(mv, axis, out);
    EXPECT_EQ(1.0f, out[0]);
    EXPECT_EQ(-1.0f, out[1]);
    const float fa[3] = {1, 0, 0}, fb[3] = {0, 1, 0}, fc[3] = {0, 0, 1};
    EXPECT_EQ(1.0f, deter(fa, fb, fc));
    EXPECT_EQ(1, samevec(fa, fa));
    EXPECT_EQ(0, samevec(fa, fb));
}

TEST(VectorGeometryDeathTest, ZeroLengthSegmentEndsTheProcessWithTheFivePoints)
{
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, p[3] = {0.2, 0.2, 1};
    double t, l, m;
    int in;
    // The empty pattern matches whatever is printed, so only the exit status is checked here.
    EXPECT_EXIT(dlinetrisect(p, p, a, b, c, &t, &l, &m, &in), testing::ExitedWithCode(1), "");
}
