// The rotating-dipole form of a distributed estimate on small hand-made grids.
#include "application/uif/procedures/UIF2_RotatingDipoleResult.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// Copies the rows into a matrix whose width is taken from the first row, so the other rows are
// expected to be just as long: a longer one would be written past the width allocated here.
CON_Matrix_t<double> matrix(const Rows& rows)
{
    CON_Matrix_t<double> m;
    // An empty list gets width 0 without a look at rows[0], which would not exist.
    m.allocate_or_clear(static_cast<long>(rows.size()), rows.empty() ? 0 : static_cast<long>(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) m[static_cast<int>(r)][static_cast<int>(c)] = rows[r][c];
    return m;
}

CON_Vector_t<double> vec(const std::vector<double>& v)
{
    CON_Vector_t<double> out;
    // An empty list leaves the vector unallocated; grid() passes such a vector for nodes that
    // carry no direction.
    if (!v.empty()) out.allocate(static_cast<long>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out[static_cast<int>(i)] = v[i];
    return out;
}

/// Source nodes at (i + 1) * (0.01, 0.02, 0.03) m carrying the given directions.
Grid_c grid(int nodes, const std::vector<double>& direction = {})
{
    Grid_c g;
    for (int i = 0; i < nodes; ++i) {
        const double s = i + 1;
        EXPECT_TRUE(g.addSourceNode(vec({0.01 * s, 0.02 * s, 0.03 * s}), vec(direction)));
    }
    return g;
}

// Checks one dipole at one sample. Rows 0 to 2 hold the position in m, rows 3 to 5 the direction
// and row 6 the magnitude. The tolerance leaves room for the rounding of quotients such as 1/3.
void expectColumn(const CON_Matrix_t<double>& m, int c, const std::vector<double>& expected, const char* what)
{
    for (int r = 0; r < 7; ++r) EXPECT_NEAR(m[r][c], expected[static_cast<size_t>(r)], 1e-12) << what << " row " << r << " column " << c;
}

}  // namespace

TEST(RotatingDipoleResult, ComponentsPerNodeFollowGridKindAndSensorType)
{
    const struct {
        UIF_SourceSpaceKind kind;
        sensortype_e sensor;
        int k;
    } cases[] = {
        {UIF_SourceSpaceKind::Cortex, sensortype_EEG, 1},       {UIF_SourceSpaceKind::Cortex, sensortype_MEG, 1},
        {UIF_SourceSpaceKind::BrainSurface, sensortype_EEG, 3}, {UIF_SourceSpaceKind::BrainSurface, sensortype_MEG, 2},
        {UIF_SourceSpaceKind::Volume, sensortype_MEG, 3},       {UIF_SourceSpaceKind::VolumeWithEzu, sensortype_EEG, 3},
    };
    // The width of the lead field is built from the table's k, so a grid kind whose count changes
    // must be changed here and in leadFieldFits alike.
    for (const auto& c : cases) {
        EXPECT_EQ(uif2_componentsPerNode(c.kind, c.sensor), c.k);
        Grid_c g = grid(4);
        UIF2_RotatingDipoleResult result(g, c.kind, c.sensor);
        CON_Matrix_t<double> lf;
        // One block of 4 columns for each component of the 4 nodes, 12 columns for k = 3; the 2
        // rows stand for sensors and play no part in the fit.
        lf.allocate(2, 4 * c.k);
        EXPECT_TRUE(result.leadFieldFits(lf)) << c.k;
        // A single column too many, 13 for k = 3, has to be refused.
        lf.allocate(2, 4 * c.k + 1);
        EXPECT_FALSE(result.leadFieldFits(lf)) << c.k;
    }
}

TEST(RotatingDipoleResult, VolumeEstimateBecomesUnitDirectionsAndMagnitudesWithPositionsOnlyAtTheFirstSample)
{
    Grid_c g = grid(2);
    UIF2_RotatingDipoleResult result(g, UIF_SourceSpaceKind::Volume, sensortype_EEG);
    // Rows x0 x1 y0 y1 z0 z1; node 1 has a zero moment at sample 1.
    result.assemble(matrix({{3, 0}, {1, 0}, {0, 0}, {2, 0}, {4, 0}, {2, 0}}));
    ASSERT_EQ(result.nDipoles, 2);
    ASSERT_EQ(result.completeResult.height(), 7u);
    // Two nodes times two samples give 4 columns, ordered sample by sample: node n at sample s is
    // column 2 * s + n.
    ASSERT_EQ(result.completeResult.length(), 4u);
    // Node 0 takes rows 0, 2 and 4 of the estimate, the moment (3, 0, 4): length 5, direction
    // (0.6, 0, 0.8). Node 1 takes (1, 2, 2), of length 3.
    expectColumn(result.completeResult, 0, {0.01, 0.02, 0.03, 0.6, 0, 0.8, 5}, "node 0, sample 0");
    expectColumn(result.completeResult, 1, {0.02, 0.04, 0.06, 1.0 / 3, 2.0 / 3, 2.0 / 3, 3}, "node 1, sample 0");
    // Both moments are zero at sample 1, so the direction must come out as zeros and not as the
    // NaN of a division by the length 0.
    expectColumn(result.completeResult, 2, {0, 0, 0, 0, 0, 0, 0}, "node 0, sample 1");
    expectColumn(result.completeResult, 3, {0, 0, 0, 0, 0, 0, 0}, "node 1, sample 1");
}

TEST(RotatingDipoleResult, CortexKeepsTheSignedAmplitudeAndTheNodeDirection)
{
    Grid_c g = grid(2, {0, 0, 1});
    // Node 1 gets a direction of its own, so that directions taken from the wrong node would show.
    EXPECT_TRUE(g.changeGridNodeSourceDirections(1, vec({0.6, 0.8, 0})));
    UIF2_RotatingDipoleResult result(g, UIF_SourceSpaceKind::Cortex, sensortype_MEG);
    result.assemble(matrix({{-2, 3}, {0.5, -7}}));
    ASSERT_EQ(result.nDipoles, 2);
    // The magnitude stays -2 with the node's own direction (0, 0, 1); a length would have lost the
    // sign.
    expectColumn(result.completeResult, 0, {0.01, 0.02, 0.03, 0, 0, 1, -2}, "node 0, sample 0");
    expectColumn(result.completeResult, 1, {0.02, 0.04, 0.06, 0.6, 0.8, 0, 0.5}, "node 1, sample 0");
    expectColumn(result.completeResult, 2, {0, 0, 0, 0, 0, 1, 3}, "node 0, sample 1");
    expectColumn(result.completeResult, 3, {0, 0, 0, 0.6, 0.8, 0, -7}, "node 1, sample 1");
}

TEST(RotatingDipoleResult, BrainSurfaceMEGTurnsTangentialComponentsIntoMoments)
{
    // Two tangential directions per node: (1,0,0) and (0,1,0); the result's moment is a d1 + b d2.
    Grid_c twoDirections = grid(2, {1, 0, 0, 0, 1, 0});
    UIF2_RotatingDipoleResult result(twoDirections, UIF_SourceSpaceKind::BrainSurface, sensortype_MEG);
    // The rows are a of node 0, a of node 1, then b of both. Node 0 has a = 3 and b = 4, the
    // moment (3, 4, 0) of length 5; node 1 has a = 0 and b = -2, which turns its direction to (0,
    // -1, 0) with magnitude 2.
    result.assemble(matrix({{3}, {0}, {4}, {-2}}));
    ASSERT_EQ(result.nDipoles, 2);
    expectColumn(result.completeResult, 0, {0.01, 0.02, 0.03, 0.6, 0.8, 0, 5}, "node 0");
    expectColumn(result.completeResult, 1, {0.02, 0.04, 0.06, 0, -1, 0, 2}, "node 1");

    // A grid without two directions per node leaves directions and magnitudes zero.
    for (const std::vector<double>& direction : {std::vector<double>{}, std::vector<double>{0, 0, 1}}) {
        Grid_c other = grid(2, direction);
        UIF2_RotatingDipoleResult zeros(other, UIF_SourceSpaceKind::BrainSurface, sensortype_MEG);
        zeros.assemble(matrix({{3}, {0}, {4}, {-2}}));
        for (int c = 0; c < 2; ++c)
            for (int r = 3; r < 7; ++r) EXPECT_EQ(zeros.completeResult[r][c], 0.0) << direction.size();
    }
}

TEST(RotatingDipoleResult, EstimatesThatDoNotFitTheGridAreReadOnlyInsideTheirMatrices)
{
    const struct {
        const char* what;
        int nodes;
        std::vector<double> direction;
        UIF_SourceSpaceKind kind;
        sensortype_e sensor;
        Rows estimate;
        int nDipoles;
    } cases[] = {
        {"cortex rows below nodes", 3, {0, 0, 1}, UIF_SourceSpaceKind::Cortex, sensortype_EEG, {{1, 2}}, 3},
        {"cortex with two directions", 2, {1, 0, 0, 0, 1, 0}, UIF_SourceSpaceKind::Cortex, sensortype_EEG,
         {{1}, {2}, {3}, {4}}, 2},
        {"surface with more nodes in the estimate", 1, {1, 0, 0, 0, 1, 0}, UIF_SourceSpaceKind::BrainSurface,
         sensortype_MEG, {{1}, {2}, {3}, {4}, {5}, {6}}, 3},
        {"volume with fewer nodes in the estimate", 4, {}, UIF_SourceSpaceKind::Volume, sensortype_EEG,
         {{1}, {2}, {3}}, 1},
    };
    // On the cortex the dipole count is that of the grid's nodes, 3 for an estimate of one row.
    // Elsewhere it is the estimate's rows divided by the components per node: 6 / 2 = 3 on a grid
    // of one node, 3 / 3 = 1 on a grid of four.
    for (const auto& c : cases) {
        Grid_c g = grid(c.nodes, c.direction);
        UIF2_RotatingDipoleResult result(g, c.kind, c.sensor);
        const CON_Matrix_t<double> estimate = matrix(c.estimate);
        result.assemble(estimate);
        EXPECT_EQ(result.nDipoles, c.nDipoles) << c.what;
        EXPECT_EQ(result.completeResult.length(), static_cast<unsigned>(c.nDipoles) * estimate.length()) << c.what;
    }
}
