// Local coordinate frames: the worked cases, the invariants of the frame (O to the origin,
// P1 on +x, P2 in the xy plane with y >= 0, distances kept), rows and counts left alone,
// and the round trip through SetToOldOrigin.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include "toolbox/linearalgebra/tests/VectorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

CON_Matrix_t<float> rowsOf(const std::vector<std::vector<float>>& points)
{
    CON_Matrix_t<float> m(static_cast<long>(points.size()), 3, 0.0f);
    for (size_t i = 0; i < points.size(); ++i)
        for (int j = 0; j < 3; ++j) m[static_cast<int>(i)][j] = points[i][j];
    return m;
}

}  // namespace

TEST(LocalFrame, WorkedCases)
{
    // Tolerance 1e-6: single-precision sines of multiples of pi/2 are about 4e-8 off zero.
    const struct {
        std::vector<float> O, P1, P2;
        std::vector<std::vector<float>> before, after;
    } cases[] = {
        {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {{0, 0, 0}, {3, -2, 7}}, {{-1, -1, -1}, {2, -3, 6}}},
        {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {{1, 0, 0}, {0, 0, 5}, {0, 1, 0}, {-1, 0, 0}},
         {{0, -1, 0}, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}}},
        {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {{0, 0, 1}, {0, 2, 0}}, {{0, 0, -1}, {0, -2, 0}}},
        {{0, 0, 0}, {0, 0, 2}, {1, 0, 0}, {{0, 0, 2}}, {{2, 0, 0}}},
        // P1 equal to O: only the rotation about x, taking P2 to y >= 0 in the xy plane.
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 1}, {{1, 2, 1}, {1, 3, 3}}, {{0, 2, 0}, {0, 0, 1}}},
    };
    for (const auto& c : cases) {
        CON_Vector_t<float> O = fvec({c.O[0], c.O[1], c.O[2]}), P1 = fvec({c.P1[0], c.P1[1], c.P1[2]}),
                            P2 = fvec({c.P2[0], c.P2[1], c.P2[2]});
        CON_Matrix_t<float> points = rowsOf(c.before);
        EXPECT_EQ(SetToNewOrigin(points, static_cast<int>(c.before.size()), O, P1, P2), 0);
        for (size_t i = 0; i < c.after.size(); ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(points[static_cast<int>(i)][j], c.after[i][j], 1e-6) << "point " << i << " axis " << j;
    }
}

TEST(LocalFrame, CountsAndExtraRowsAndColumnsAreRespected)
{
    CON_Vector_t<float> O = fvec({1, 2, 3}), P1 = fvec({4, 6, 3}), P2 = fvec({0, 0, 9});
    CON_Matrix_t<float> points(5, 4, 7.0f);
    const CON_Matrix_t<float> before = points;
    EXPECT_EQ(SetToNewOrigin(points, 0, O, P1, P2), 0);
    EXPECT_EQ(SetToNewOrigin(points, -2, O, P1, P2), 0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(points[i][j], before[i][j]);
    SetToNewOrigin(points, 3, O, P1, P2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i][3], 7.0f);
        for (int j = 0; j < 3 && i >= 3; ++j) EXPECT_EQ(points[i][j], 7.0f);
    }
    EXPECT_NE(points[0][0], 7.0f);
}

TEST(LocalFrame, RandomFramesMeetTheirDefinitionAndRoundTrip)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    // The way back is built from the local images of the global unit points, rounded to
    // float at the size of the coordinates (~100): their directions are good to ~1e-5 rad,
    // which moves points ~300 away by ~3e-3. So the round trip holds to float rounding of
    // the frame, not of the points.
    const double roundTrip = 5e-3;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<std::vector<float>> raw(8, std::vector<float>(3));
        for (auto& p : raw)
            for (float& x : p) x = coordinate(rng);
        CON_Vector_t<float> O = fvec({raw[0][0], raw[0][1], raw[0][2]}),
                            P1 = fvec({raw[1][0], raw[1][1], raw[1][2]}),
                            P2 = fvec({raw[2][0], raw[2][1], raw[2][2]});
        CON_Matrix_t<float> points = rowsOf(raw);
        SetToNewOrigin(points, 8, O, P1, P2);

        // Float storage and float angles: errors of about 1e-6 relative to the ~300 span.
        const double tol = 2e-4;
        double d01 = 0;
        for (int j = 0; j < 3; ++j) d01 += std::pow(double(raw[1][j]) - raw[0][j], 2);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(points[0][j], 0.0, tol);
        EXPECT_NEAR(points[1][0], std::sqrt(d01), tol);
        EXPECT_NEAR(points[1][1], 0.0, tol);
        EXPECT_NEAR(points[1][2], 0.0, tol);
        EXPECT_GE(points[2][1], -tol);
        EXPECT_NEAR(points[2][2], 0.0, tol);
        // A rigid motion keeps distances and handedness.
        for (int a = 3; a < 8; ++a) {
            double before = 0, after = 0;
            for (int j = 0; j < 3; ++j) {
                before += std::pow(double(raw[a][j]) - raw[3][j], 2);
                after += std::pow(double(points[a][j]) - points[3][j], 2);
            }
            EXPECT_NEAR(std::sqrt(after), std::sqrt(before), tol);
        }

        SetToOldOrigin(points, 8, O, P1, P2);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(points[i][j], raw[i][j], roundTrip) << "trial " << trial;
    }
}

TEST(LocalFrame, RoundTripIsExactWhereTheFrameIsAPureTranslation)
{
    CON_Vector_t<float> O = fvec({1.5f, -2, 4}), P1 = fvec({7, -2, 4}), P2 = fvec({0, 3, 4});
    CON_Matrix_t<float> points = rowsOf({{0.25f, 8, -3}, {1, 2, 3}, {-6.5f, 0, 100}});
    const CON_Matrix_t<float> before = points;
    SetToNewOrigin(points, 3, O, P1, P2);
    EXPECT_NEAR(points[0][0], 0.25 - 1.5, 1e-12);
    SetToOldOrigin(points, 3, O, P1, P2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(points[i][j], before[i][j], 1e-12);
}
