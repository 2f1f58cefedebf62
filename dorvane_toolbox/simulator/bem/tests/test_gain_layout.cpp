/*
 * Checks the helpers that interpret a directions matrix and shape the gain matrix. The row count
 * decides how many directions each dipole has, a lookup then picks the three numbers of one
 * direction, and a reset gives the gain its new size. The tests share no state.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

TEST(GainLayout, RowCountSelectsTheDirections)
{
    const std::pair<int, int> cases[] = {{0, 3}, {3, 1}, {6, 2}, {9, 3}, {1, 0}, {4, 0}, {12, 0}};
    for (const auto& c : cases) {
        CON_Matrix_t<double> directions;
        // For 0 rows allocate is skipped, so that case covers a default-constructed matrix.
        if (c.first) directions.allocate(c.first, 1);
        EXPECT_EQ(DV_SIM_directionCount(directions), c.second) << c.first << " rows";
    }
}

TEST(GainLayout, DirectionsComeFromAxesColumnZeroOrTheDipolesColumn)
{
    CON_Matrix_t<double> two(6, 2, 0.0); // two directions for two dipoles
    // The value encodes its place: 31, 41, 51 below are rows 3 to 5 of column 1, the second
    // direction of dipole 1.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c) two[r][c] = 10 * r + c;
    CON_Matrix_t<double> one(3, 1, 0.0);
    one[0][0] = 1;
    one[1][0] = 2;
    one[2][0] = 3;
    const CON_Matrix_t<double> none;
    struct Case {
        const CON_Matrix_t<double>* directions;
        int dipoles, k, j;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        {&none, 2, 1, 1, {0, 1, 0}},
        {&none, 2, 2, 0, {0, 0, 1}},
        {&one, 5, 0, 4, {1, 2, 3}},  // fewer columns than dipoles: column 0
        {&two, 2, 1, 1, {31, 41, 51}}, // one column per dipole
        {&two, 2, 0, 0, {0, 10, 20}},
        {&two, 1, 1, 0, {0, 0, 0}},    // more columns than dipoles: nothing read
    };
    for (const Case& c : cases) {
        // Starting at -1 proves that the zeros of the unreadable case are written by the call.
        double q[3] = {-1, -1, -1};
        DV_SIM_direction(*c.directions, c.dipoles, c.k, c.j, q);
        EXPECT_EQ((std::array<double, 3>{q[0], q[1], q[2]}), c.expected);
    }
}

TEST(GainLayout, ResetReplacesTheGainWhateverItHeld)
{
    CON_Matrix_t<double> gain(2, 2, 5.0);
    DV_SIM_resetGain(gain, 3, 6);
    EXPECT_EQ(gain.height(), 3u);
    EXPECT_EQ(gain.length(), 6u);
    EXPECT_EQ(gain[2][5], 0.0);
    // Zero columns also collapse the height, although 3 rows were asked for.
    DV_SIM_resetGain(gain, 3, 0);
    EXPECT_EQ(gain.height(), 0u);
    EXPECT_EQ(gain.length(), 0u);
}
