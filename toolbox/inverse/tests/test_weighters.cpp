// The unary and the lead-field-normalisation weighters: weight counts per grid kind, the
// depth weights against numpy and by hand, zero columns, and the lead field computed anew
// when it does not fit the grid.
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"

#include "toolbox/inverse/tests/LinearTestSupport.h"

using lintest::entries;
using lintest::FixedLeadfieldSimulator;
using lintest::gridOf;
using lintest::matrix;
using lintest::reference;
using lintest::relativeDifference;

// The count follows from the grid alone: nodes times 3 without directions, otherwise nodes times a
// third of the direction values, so 4 nodes with 6 values give 8 weights and an empty grid gives
// none.
TEST(UnaryWeighter, OneWeightOfOnePerSourceComponent)
{
    const struct {
        int nodes;
        std::vector<double> direction;
        unsigned weights;
    } cases[] = {
        {4, {}, 12},
        {4, {0, 0, 1}, 4},
        {4, {0, 0, 1, 1, 0, 0}, 8},
        {2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 6},
        {0, {}, 0},
    };
    FixedLeadfieldSimulator simulator(matrix({{1}}));
    DV_WEI_UnaryWeighter_c weighter(simulator);
    EXPECT_TRUE(weighter.isValidWeighter());
    for (const auto& c : cases) {
        Grid_c grid = gridOf(c.nodes, c.direction);
        // No case expects three weights, so both the stale length and the stale 7.0 values have to
        // be replaced, down to an empty vector for zero nodes.
        CON_Vector_t<double> weights(3, 7.0);
        // Marker contents: the unary weighter must hand both matrices back unchanged, although
        // neither fits the grids used here.
        CON_Matrix_t<double> weighting = matrix({{5}}), leadField = matrix({{2, 3}});
        EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, leadField));
        EXPECT_EQ(entries(weights), std::vector<double>(c.weights, 1.0)) << c.nodes << " " << c.direction.size();
        EXPECT_EQ(relativeDifference(weighting, matrix({{5}})), 0.0);
        EXPECT_EQ(relativeDifference(leadField, matrix({{2, 3}})), 0.0);
    }
    // Unit weights need no lead field, so the simulator must not have been run in any case.
    EXPECT_EQ(simulator.calls, 0);
}

// Each weight is the reciprocal of its column's mean absolute value, scaled so that the weights
// sum to the number of columns. Means 1, 2 and 4 give reciprocals 1, 0.5 and 0.25 with sum 1.75,
// and the factor 3 / 1.75 turns them into 12/7, 6/7 and 3/7. A zero column is left out of the sum:
// means 1, 0 and 3 give 1 and 1/3, factor 2.25, hence 2.25, 0 and 0.75.
TEST(DepthWeighter, WeightsByHandAndAgainstNumpy)
{
    const struct {
        const char* what;
        CON_Matrix_t<double> leadField;  // one node without directions: three columns
        std::vector<double> weights;
    } cases[] = {
        {"mean absolute values 1, 2 and 4", matrix({{1, -2, 4}, {-1, 2, -4}}), {12 / 7.0, 6 / 7.0, 3 / 7.0}},
        {"a zero column weighs 0 and the rest still sum to 3", matrix({{1, 0, -3}, {1, 0, 3}}), {2.25, 0, 0.75}},
        {"all zero: every weight 0", matrix({{0, 0, 0}}), {0, 0, 0}},
    };
    // Three equal columns would yield three equal weights, so a lead field wrongly computed anew
    // would also show in the weights of the cases below.
    FixedLeadfieldSimulator simulator(matrix({{9, 9, 9}}));
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    EXPECT_TRUE(weighter.isValidWeighter());
    for (const auto& c : cases) {
        Grid_c grid = gridOf(1, {});
        CON_Vector_t<double> weights;
        // The weighter may replace the lead field it is given, so it gets a copy and the const
        // case stays intact.
        CON_Matrix_t<double> weighting, leadField(c.leadField);
        EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, leadField));
        // Stops the test on a wrong length, before the loop indexes weights by the expected count.
        ASSERT_EQ(weights.length(), c.weights.size()) << c.what;
        for (size_t j = 0; j < c.weights.size(); ++j) EXPECT_NEAR(weights[int(j)], c.weights[j], 1e-15) << c.what;
        EXPECT_EQ(weighting.height(), 0u);
    }

    // Seven nodes with 3-value directions: seven columns, as numpy's lead field has.
    Grid_c grid = gridOf(7, {0, 0, 1});
    CON_Vector_t<double> weights;
    CON_Matrix_t<double> weighting, leadField(reference("depth_L"));
    EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, leadField));
    // The weights are copied into a one-row matrix because the reference is compared as a matrix.
    CON_Matrix_t<double> asRow(1, weights.length(), 0.0);
    for (unsigned j = 0; j < weights.length(); ++j) asRow[0][int(j)] = weights[int(j)];
    EXPECT_LT(relativeDifference(asRow, reference("depth_weights")), 1e-14);
    EXPECT_EQ(simulator.calls, 0);
}

TEST(DepthWeighter, LeadFieldThatDoesNotFitTheGridIsComputedAnew)
{
    // Two nodes; the free lead field has columns x0 x1 y0 y1 z0 z1.
    const CON_Matrix_t<double> free = matrix({{1, 2, 3, 4, 5, 6}, {-1, 0, 1, 0, -1, 0}});
    const struct {
        const char* what;
        std::vector<double> direction;
        unsigned expectedColumns;
    } cases[] = {
        {"no directions: 3N", {}, 6},
        {"3-value directions: N", {1, 0, 0}, 2},
        {"6-value directions: 2N", {1, 0, 0, 0, 0, 1}, 4},
    };
    for (const auto& c : cases) {
        // A new simulator per case starts the call count at zero.
        FixedLeadfieldSimulator simulator(free);
        DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
        Grid_c grid = gridOf(2, c.direction);
        CON_Vector_t<double> weights;
        // Five columns match none of the expected 6, 2 or 4, so every case forces a computation.
        CON_Matrix_t<double> weighting, leadField = matrix({{1, 1, 1, 1, 1}});  // computed for another grid
        EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, leadField));
        EXPECT_EQ(simulator.calls, 1) << c.what;
        ASSERT_EQ(leadField.length(), c.expectedColumns) << c.what;
        EXPECT_EQ(leadField.height(), 2u);
        EXPECT_EQ(weights.length(), c.expectedColumns) << c.what;
        double sum = 0.0;
        for (unsigned j = 0; j < weights.length(); ++j) sum += weights[int(j)];
        // No column of the free lead field is zero, so the weights sum to the full column count.
        EXPECT_NEAR(sum, c.expectedColumns, 1e-13) << c.what;

        // A lead field that fits is used as it is.
        CON_Matrix_t<double> fitting(leadField);
        EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, fitting));
        // The count is cumulative: still 1 means the second computeWeights did not run the
        // simulator again.
        EXPECT_EQ(simulator.calls, 1) << c.what;
    }
    // The first direction of each node picks the x columns: |1|+|-1| and |2|+|0|.
    FixedLeadfieldSimulator simulator(free);
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    Grid_c grid = gridOf(2, {1, 0, 0});
    CON_Vector_t<double> weights;
    // An empty lead field does not fit either and is filled by the call.
    CON_Matrix_t<double> weighting, leadField;
    EXPECT_TRUE(weighter.computeWeights(grid, weights, weighting, leadField));
    EXPECT_EQ(relativeDifference(leadField, matrix({{1, 2}, {-1, 0}})), 0.0);
    // Both column sums are 2, so the two weights are equal and, summing to 2, must each be 1.
    EXPECT_EQ(entries(weights), (std::vector<double>{1.0, 1.0}));
}
