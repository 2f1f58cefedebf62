/*
 * Checks a simulator that hands out copies of a stored lead field. A request naming dipoles and
 * directions is served when it matches the stored column count and otherwise throws Error with the
 * output emptied.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "toolbox/utilities/Error.h"

#include <gtest/gtest.h>

namespace {

using Simulator = DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c;

// Entries encode their position, so [31][299] holds 31299 and a misplaced copy shows.
CON_Matrix_t<double> leadfield(int rows, int columns)
{
    CON_Matrix_t<double> m(rows, columns, 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) m[r][c] = r * 1000.0 + c;
    return m;
}

TEST(PrecomputedLeadfield, ServesTheStoredMatrixOnlyWhenItsColumnsFit)
{
    const CON_Matrix_t<double> stored = leadfield(32, 300);
    Simulator simulator(stored);
    ASSERT_TRUE(simulator.isValidSimulator());
    const CON_Matrix_t<double> positions(3, 100, 7.0); // never read
    struct Case {
        int dipoles, directionRows;
        bool fits;
    };
    // Every three direction rows ask for one column per dipole, and no directions ask for three:
    // 100 * 3, 150 * 2 and 300 * 1 give 300, but 99 * 3 gives 297.
    const Case cases[] = {{100, 0, true}, {100, 9, true}, {150, 6, true}, {300, 3, true},
                          {100, 3, false}, {100, 4, false}, {99, 0, false}, {0, 0, false}};
    for (const Case& c : cases) {
        const CON_Matrix_t<double> directions(c.directionRows, c.directionRows ? 1 : 0, 0.5);
        // Starts non-empty, so height 0 after a throw proves that the output was cleared.
        CON_Matrix_t<double> gain(2, 2, 1.0);
        if (c.fits) {
            simulator.computeGainMatrix(c.dipoles, positions, directions, gain);
            ASSERT_EQ(gain.height(), 32u);
            ASSERT_EQ(gain.length(), 300u);
            EXPECT_EQ(gain[31][299], stored[31][299]);
            EXPECT_NE(gain.getdata(), stored.getdata()); // a copy
        } else {
            EXPECT_THROW(simulator.computeGainMatrix(c.dipoles, positions, directions, gain), Error)
                << c.dipoles << " " << c.directionRows;
            EXPECT_EQ(gain.height(), 0u);
        }
    }
    CON_Matrix_t<double> copy;
    // This overload takes no dipole count and serves the matrix even for an empty vector.
    simulator.computeGainMatrix(CON_Vector_t<double>(), copy);
    EXPECT_EQ(copy.length(), 300u);
    EXPECT_FALSE(simulator.DoSetParameterValues());
    EXPECT_EQ(simulator.getNumberofParameters(), 0);
}

TEST(PrecomputedLeadfield, AnEmptyLeadFieldIsNotValid)
{
    const CON_Matrix_t<double> empty;
    EXPECT_FALSE(Simulator(empty).isValidSimulator());
    const CON_Matrix_t<double> noColumns = leadfield(0, 0);
    EXPECT_FALSE(Simulator(noColumns).isValidSimulator());
}

} // namespace
