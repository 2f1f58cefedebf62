// The LORETA weighters for EEG and MEG: numpy's inv(Ω Bᵀ B Ω) on a refined icosahedron
// and a lattice (data/make_loreta_reference.py), the block-diagonal layout, components per
// node, the node norms, the Cholesky failure, caching, the refusal of weightings that do
// not fit in memory, and the MEG direction analysis and lead-field projection.
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/WEI_LaplaceOperator2D_c.h"
#include "toolbox/inverse/WEI_LaplaceOperatorRegular3D_c.h"
#include "toolbox/inverse/WEI_LoretaWeighting.h"
#include "toolbox/inverse/WEI_MEGSourceDirections.h"
#include "toolbox/inverse/WEI_WeighterLoretaEEG_c.h"
#include "toolbox/inverse/WEI_WeighterLoretaMEG_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaMEG_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/tests/LinearTestSupport.h"

#include <cmath>
#include <string>

using lintest::reference;
using lintest::relativeDifference;

namespace {

/// Block b of W (n x n) and whether every entry outside the k diagonal blocks is 0.
CON_Matrix_t<double> diagonalBlock(const CON_Matrix_t<double>& W, int n, int b)
{
    // W is component-major: block b covers rows and columns b·n to b·n + n - 1, one row per node.
    // With n = 3 and b = 1, entry (0, 2) of the block is W[3][5].
    CON_Matrix_t<double> block(n, n, 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) block[r][c] = W[b * n + r][b * n + c];
    return block;
}

bool zeroOutsideBlocks(const CON_Matrix_t<double>& W, int n)
{
    // Integer division turns an index into its block number: with n = 3, row 2 lies in block 0 and
    // column 3 in block 1, so W[2][3] must be 0. The comparison is exact, so even a rounding
    // residue between two components fails.
    for (unsigned r = 0; r < W.height(); ++r)
        for (unsigned c = 0; c < W.length(); ++c)
            if (int(r) / n != int(c) / n && W[int(r)][int(c)] != 0.0) return false;
    return true;
}

Grid_c icosahedron()
{
    // The empty direction list leaves the nodes free, which the weighters count as three
    // components per node. That is why the surface case below uses k = 3.
    return lintest::withTriangles(lintest::gridAt(reference("surface_positions"), {}), reference("surface_triangles"));
}

/// Runs computeWeights with standard output captured; returns what was printed.
template <class Weighter>
std::string weigh(Weighter& weighter, Grid_c& grid, CON_Vector_t<double>& weights, CON_Matrix_t<double>& W,
                  CON_Matrix_t<double>& L)
{
    // The capture spans just the one call, so the returned text can serve as a trace of which
    // steps ran.
    testing::internal::CaptureStdout();
    try {
        EXPECT_TRUE(weighter.computeWeights(grid, weights, W, L));
    } catch (...) {
        // googletest allows one stdout capture at a time. Ending it here before the exception goes
        // on lets a test catch the Error and call weigh again; the text printed up to the failure
        // is dropped.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LoretaWeighter, EqualsNumpyOnSurfaceAndLattice)
{
    // The lattice has separate references for EEG and MEG because the two weighters scale the
    // nodes by different norms of the same lead field; NodeNormsOfEEGAndMEG shows the difference.
    const struct {
        const char* what;
        bool meg;
        bool surface;
        const char* expected;
    } cases[] = {
        {"EEG, surface, three components", false, true, "surface_W"},
        {"EEG, lattice, one direction", false, false, "lattice_W_eeg"},
        {"MEG, lattice, one direction", true, false, "lattice_W_meg"},
    };
    for (const auto& c : cases) {
        Grid_c grid = c.surface ? icosahedron() : lintest::gridAt(reference("lattice_positions"), {1, 0, 0});
        CON_Matrix_t<double> L = reference(c.surface ? "surface_L" : "lattice_L");
        const int n = static_cast<int>(grid.getNumberofGridNodes()), k = c.surface ? 3 : 1;
        lintest::FixedLeadfieldSimulator simulator(L);
        WEI_LaplaceOperator2D_c surfaceOperator;
        WEI_LaplaceOperatorRegular3D_c latticeOperator;
        // The two operators are different classes, so the conditional has no common type by
        // itself. Casting one arm to the base class makes the other convert too, and op refers to
        // the chosen local object without a copy.
        WEI_AbstractLaplaceOperator_c& op = c.surface ? static_cast<WEI_AbstractLaplaceOperator_c&>(surfaceOperator)
                                                      : latticeOperator;
        CON_Matrix_t<double> empty, W;
        // Filled beforehand so that the length of 0 checked below proves that computeWeights
        // empties the vector; a weighter that merely ignored it would leave two values.
        CON_Vector_t<double> weights = lintest::vector({1, 2});
        std::string out;
        if (c.meg) {
            WEI_WeighterLoretaMEG_c weighter(simulator, op, empty);
            out = weigh(weighter, grid, weights, W, L);
            // rfind with start position 0 can match just at the beginning, so this tests that the
            // output starts with the line.
            EXPECT_EQ(out.rfind("Loreta MEG started ...\n", 0), 0u) << c.what;
        } else {
            WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
            out = weigh(weighter, grid, weights, W, L);
        }
        EXPECT_EQ(simulator.calls, 0) << c.what;  // the lead field had k N columns already
        EXPECT_EQ(weights.length(), 0u) << c.what;
        // The size checks are fatal because the block comparisons below index W up to k·n - 1 in
        // both directions.
        ASSERT_EQ(W.height(), static_cast<unsigned>(k * n)) << c.what;
        ASSERT_EQ(W.length(), static_cast<unsigned>(k * n)) << c.what;
        EXPECT_TRUE(zeroOutsideBlocks(W, n)) << c.what;
        // Each block is compared with the same n x n reference: a node has one norm over all its
        // components, so Ωᵢ and the Laplacian, and with them the inverse, do not depend on the
        // component.
        for (int b = 0; b < k; ++b)
            EXPECT_LT(relativeDifference(diagonalBlock(W, n, b), reference(c.expected)), 1e-10) << c.what << " block " << b;
    }
}

TEST(LoretaWeighter, ComponentsPerNodeFollowTheGrid)
{
    // A direction takes three values per node, so 15 values give 5 components, and no directions
    // at all give 3. The weighters part at 18 values, where EEG counts 6 components and MEG counts
    // 2.
    const struct {
        int directionValues;
        int eegComponents, megComponents;
    } cases[] = {{0, 3, 3}, {3, 1, 1}, {6, 2, 2}, {9, 3, 3}, {15, 5, 5}, {18, 6, 2}, {21, 7, 7}};
    const int nodes = 4;
    for (const auto& c : cases) {
        Grid_c grid = lintest::gridOf(nodes, std::vector<double>(size_t(c.directionValues), 0.5));
        for (bool meg : {false, true}) {
            const int k = meg ? c.megComponents : c.eegComponents;
            // The lead field gets exactly the k·nodes columns the weighter should expect: for 18
            // values that is 24 for EEG and 8 for MEG. The simulator holds a different matrix, so
            // a wrong count would show up as a call to it or in the size of W.
            CON_Matrix_t<double> L = lintest::randomMatrix(8, k * nodes, 3);
            lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(8, 3 * nodes, 4));
            WEI_LaplaceOperatorRegular3D_c op;
            CON_Matrix_t<double> empty, W;
            CON_Vector_t<double> weights;
            if (meg) {
                WEI_WeighterLoretaMEG_c weighter(simulator, op, empty);
                weigh(weighter, grid, weights, W, L);
            } else {
                WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
                weigh(weighter, grid, weights, W, L);
            }
            EXPECT_EQ(W.height(), static_cast<unsigned>(k * nodes)) << c.directionValues << (meg ? " MEG" : " EEG");
            EXPECT_EQ(simulator.calls, 0) << c.directionValues;  // k N columns: the lead field is kept
        }
    }
}

TEST(LoretaWeighter, EEGComputesALeadFieldThatDoesNotFitTheGrid)
{
    // Two directions per node: the simulator's lead field has one column per direction.
    const int nodes = 4;
    // The six values are the directions x and y, repeated for each of the four nodes.
    Grid_c grid = lintest::gridOf(nodes, {1, 0, 0, 0, 1, 0});
    lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(8, 3 * nodes, 5));
    WEI_LaplaceOperatorRegular3D_c op;
    // L starts with 3 columns where the grid needs 2·4 = 8, which makes the weighter ask the
    // simulator once and overwrite L with the result.
    CON_Matrix_t<double> empty, W, L = lintest::randomMatrix(8, 3, 6);
    CON_Vector_t<double> weights;
    WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
    weigh(weighter, grid, weights, W, L);
    EXPECT_EQ(simulator.calls, 1);
    EXPECT_EQ(L.length(), 2u * nodes);
    EXPECT_EQ(W.height(), 2u * nodes);
}

TEST(LoretaWeighter, NodeNormsOfEEGAndMEG)
{
    // Node 1's columns times 16: its EEG norm grows 16-fold, its MEG norm 4-fold.
    const int nodes = 3, k = 2;
    // Columns are component-major: component c of node i is column c·nodes + i. Node 1 therefore
    // owns columns 1 and 4, the two that are scaled below.
    CON_Matrix_t<double> L = lintest::randomMatrix(5, k * nodes, 7), scaled(L);
    for (unsigned r = 0; r < L.height(); ++r)
        for (int c = 0; c < k; ++c) scaled[int(r)][c * nodes + 1] *= 16;
    lintest::FixedLeadfieldSimulator simulator(L);
    WEI_LaplaceOperator2D_c op;
    CON_Matrix_t<double> empty;
    WEI_WeighterLoretaEEG_c eeg(simulator, op, empty);
    WEI_WeighterLoretaMEG_c meg(simulator, op, empty);
    CON_Vector_t<double> e, es, m, ms;
    CON_Vector_t<float> ef, mf;
    eeg.calcLeadfieldVoxelNorm_dbl(nodes, k, L, e);
    eeg.calcLeadfieldVoxelNorm_dbl(nodes, k, scaled, es);
    meg.calcLeadfieldVoxelNorm_dbl(nodes, k, L, m);
    meg.calcLeadfieldVoxelNorm_dbl(nodes, k, scaled, ms);
    eeg.calcLeadfieldVoxelNorm_flt(nodes, k, L, ef);
    meg.calcLeadfieldVoxelNorm_flt(nodes, k, L, mf);
    double sum = 0;
    // Node 0 owns columns 0 and 3, so this is the sum of squares over all sensors and both
    // components.
    for (unsigned r = 0; r < L.height(); ++r) sum += L[int(r)][0] * L[int(r)][0] + L[int(r)][nodes] * L[int(r)][nodes];
    EXPECT_NEAR(e[0], std::sqrt(sum), 1e-14);
    // In double precision the MEG norm is the square root of the EEG norm, the fourth root of the
    // sum of squares. A factor of 16 on the columns thus becomes √16 = 4.
    EXPECT_NEAR(m[0], std::sqrt(std::sqrt(sum)), 1e-14);
    EXPECT_NEAR(es[1], 16 * e[1], 1e-12);
    EXPECT_NEAR(ms[1], 4 * m[1], 1e-12);
    // Scaling one node's columns must leave the norms of the others alone.
    EXPECT_DOUBLE_EQ(es[0], e[0]);
    for (int i = 0; i < nodes; ++i) {
        EXPECT_FLOAT_EQ(ef[i], static_cast<float>(e[i]));
        EXPECT_FLOAT_EQ(mf[i], static_cast<float>(e[i]));  // plain square root for MEG too
    }
}

TEST(LoretaWeighter, SingleLatticeNodeAndCholeskyFailure)
{
    // N = 1: B = (-0.1), so each block is 1 / (0.01 ω²).
    Grid_c single = lintest::gridOf(1, {});
    // The sum runs over both sensors and all three components: 1 + 4 + 4 + 0 + 0 + 16 = 25. This
    // is the EEG norm; the MEG norm would give ω² = 5.
    CON_Matrix_t<double> L = lintest::matrix({{1, 2, 2}, {0, 0, 4}});  // ω² = 25
    lintest::FixedLeadfieldSimulator simulator(L);
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Matrix_t<double> empty, W;
    CON_Vector_t<double> weights;
    WEI_WeighterLoretaEEG_c eeg(simulator, op, empty);
    weigh(eeg, single, weights, W, L);
    ASSERT_EQ(W.height(), 3u);
    // With one node each block is a single entry, so W[b][b] is the whole of block b: 1 / (0.01 ·
    // 25) = 4.
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(W[b][b], 1.0 / (0.01 * 25), 1e-12);

    // A node whose lead-field columns are all zero: Ω Bᵀ B Ω is singular.
    for (bool meg : {false, true}) {
        Grid_c grid = lintest::gridAt(reference("lattice_positions"), {1, 0, 0});
        CON_Matrix_t<double> zeroed = reference("lattice_L");
        // With one direction per node, column 5 is all that node 5 has. Its norm is then 0, which
        // clears row and column 5 of Ω Bᵀ B Ω and leaves the Cholesky factorisation without a
        // positive pivot there.
        for (unsigned r = 0; r < zeroed.height(); ++r) zeroed[int(r)][5] = 0.0;
        // A marker of a size and value that no result for this grid could have, used to show that
        // a failed inversion leaves the caller's matrix as it was.
        CON_Matrix_t<double> before = lintest::matrix({{7}});
        CON_Matrix_t<double> out = before;
        try {
            if (meg) {
                WEI_WeighterLoretaMEG_c weighter(simulator, op, empty);
                weigh(weighter, grid, weights, out, zeroed);
            } else {
                WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
                weigh(weighter, grid, weights, out, zeroed);
            }
            ADD_FAILURE() << "no Error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "couldn't invert weightingmatrix!");
            // The place named is the EEG class's method for both weighters, so code that reads
            // where() cannot tell from it which of the two was running.
            EXPECT_STREQ(e.where(), "WEI_WeighterLoretaEEG_c::calcInverseWeightingMatrix()");
            EXPECT_EQ(e.code, 23u);
        }
        EXPECT_EQ(relativeDifference(out, before), 0.0);
    }
}

TEST(LoretaWeighter, CachingReusesTheMatrixForGridsOfOneSize)
{
    Grid_c grid = lintest::gridAt(reference("lattice_positions"), {1, 0, 0});
    CON_Matrix_t<double> L = reference("lattice_L");
    lintest::FixedLeadfieldSimulator simulator(L);
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Matrix_t<double> empty, first, second, third;
    CON_Vector_t<double> weights;
    WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
    weighter.cacheWeightingMatrixAfterComputation(true);
    // The text calcLaplaceMatrix in the output is the sign that the matrix was really computed; a
    // run served from the cache prints nothing.
    EXPECT_NE(weigh(weighter, grid, weights, first, L).find("calcLaplaceMatrix"), std::string::npos);
    CON_Matrix_t<double> other = lintest::randomMatrix(12, 36, 9);  // not looked at again
    // The cached matrix is returned although the lead field has changed. A caller who changes the
    // lead field but keeps the number of nodes must not expect new weights from a caching
    // weighter.
    EXPECT_EQ(weigh(weighter, grid, weights, second, other), "");
    EXPECT_EQ(relativeDifference(second, first), 0.0);

    // A different number of nodes makes the cached matrix unusable, so the weighter computes
    // again, here a 3 x 3 matrix for one component.
    Grid_c smaller = lintest::gridOf(3, {1, 0, 0});
    CON_Matrix_t<double> L3 = lintest::randomMatrix(12, 3, 10);
    EXPECT_NE(weigh(weighter, smaller, weights, third, L3).find("calcLaplaceMatrix"), std::string::npos);
    EXPECT_EQ(third.height(), 3u);
}

TEST(LoretaWeighter, WeightingsThatDoNotFitAreRefused)
{
    const uint64_t GiB = 1ull << 30;
    // Two limits apply. The memory sizes noted are those of the (k·n)² weighting plus one n²
    // matrix of doubles: for 12000 nodes, 8 · (36000² + 12000²) bytes = 11.52 GB, although the
    // weighting alone, 10.37 GB, would fit in 10 GiB. The element limit holds even when the byte
    // limit is 0: 3 · 21845 = 65535 squared stays below 4294967295, while 65538 squared exceeds
    // it.
    const struct {
        uint64_t nodes, components, bytes;
        const char* message;  // empty: accepted
    } cases[] = {
        {1000, 3, GiB, ""},                                   // 80 MB
        {12000, 3, 10 * GiB, "nodes fit"},                     // 11.5 GB
        {12000, 3, 0, ""},                                     // no limit given
        {70000, 1, 0, "more than a matrix of at most 4294967295 elements holds"},
        {21845, 3, 0, ""},                                     // 65535² elements
        {21846, 3, 0, "elements holds"},
    };
    for (const auto& c : cases) {
        try {
            requireLoretaWeightingFits("here", c.nodes, c.components, c.bytes);
            // Reached when the size was accepted, so a case that expects a refusal fails here
            // through its non-empty message.
            EXPECT_STREQ(c.message, "") << c.nodes;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Needed beside the search above: find succeeds for an empty string, so without this
            // line a refusal of a size that should be accepted would pass unnoticed.
            EXPECT_NE(std::string(c.message), "") << e.what();
            EXPECT_EQ(e.code, 23u);
        }
    }
    // The two checks together pin the count exactly: too large a result breaks the first, too
    // small a one the second.
    const uint64_t n = loretaLargestNodeCount(24 * GiB, 3);
    EXPECT_LE(loretaWeightingBytes(n, 3), 24 * GiB);
    EXPECT_GT(loretaWeightingBytes(n + 1, 3), 24 * GiB);

    // A weighter refuses before any lead field or Laplacian is computed.
    Grid_c huge = lintest::gridOf(30000, {});
    lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Matrix_t<double> empty, W, L;
    CON_Vector_t<double> weights;
    WEI_WeighterLoretaEEG_c eeg(simulator, op, empty);
    WEI_WeighterLoretaMEG_c meg(simulator, op, empty);
    testing::internal::CaptureStdout();
    // Without directions there are three components, and (3 · 30000)² = 8.1e9 elements exceed the
    // element limit. The refusal therefore does not depend on how much memory the test machine
    // has.
    EXPECT_THROW(eeg.computeWeights(huge, weights, W, L), Error);
    EXPECT_THROW(meg.computeWeights(huge, weights, W, L), Error);
    // The MEG weighter prints its start line before the size check, the EEG weighter prints
    // nothing. Any further text would mean that work such as the Laplacian had begun.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loreta MEG started ...\n");
    EXPECT_EQ(simulator.calls, 0);
}

TEST(LoretaWeighter, MEGLeadFieldWithTooFewColumnsIsRefused)
{
    Grid_c grid = lintest::gridOf(4, {});
    // Four free nodes need 12 columns and L has 8. The EEG weighter meets such a mismatch by
    // computing a new lead field; the MEG weighter throws.
    CON_Matrix_t<double> L = lintest::randomMatrix(5, 8, 2), empty, W;
    lintest::FixedLeadfieldSimulator simulator(L);
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Vector_t<double> weights;
    WEI_WeighterLoretaMEG_c meg(simulator, op, empty);
    testing::internal::CaptureStdout();
    try {
        meg.computeWeights(grid, weights, W, L);
        ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("8 columns, fewer than the 12"), std::string::npos) << e.what();
    }
    // The Error is caught above, so the capture is closed here on both paths; left open, it would
    // break the next test that captures.
    testing::internal::GetCapturedStdout();
}

namespace {

/// Three nodes: node 0 with full-rank columns, node 1 with a zero third component and node
/// 2 with a small radial part (1e-6 of the others) on top of two directions.
CON_Matrix_t<double> directionsLeadfield()
{
    const int N = 3, M = 7;
    CON_Matrix_t<double> L = lintest::randomMatrix(M, 3 * N, 11);
    // Node i owns columns i, N + i and 2N + i. Node 1's third column becomes zero, and node 2's
    // becomes a mix of its first two plus a sine pattern of size 1e-6. Node 2 thus has rank 3 with
    // a very small third singular value, and the tolerance decides whether it counts as two
    // directions or three.
    for (int r = 0; r < M; ++r) {
        L[r][2 * N + 1] = 0.0;
        L[r][2 * N + 2] = 0.3 * L[r][2] - 0.5 * L[r][N + 2] + 1e-6 * std::sin(r + 1.0);
    }
    return L;
}

}  // namespace

TEST(MEGDirections, TheAnalysisReportsNodesWithoutTwoSignificantDirections)
{
    lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    WEI_LaplaceOperatorRegular3D_c op;
    // The declarators are initialised from left to right, so before is a copy of the finished L.
    CON_Matrix_t<double> empty, L = directionsLeadfield(), before = L;
    Grid_c grid = lintest::gridOf(3, {});
    WEI_WeighterLoretaMEG_c meg(simulator, op, empty);
    // The numbers printed are the excluded nodes counted from 1, highest first. At tolerance 1e-6
    // node 2's small part is ignored and just node 0 is listed. At 0 that part counts, giving "3
    // 1", while node 1 with its exactly zero column still has two directions. With two components
    // there is no radial part to look for, and the analysis stops with a message.
    const struct {
        int components;
        double tolerance;
        const char* output;
    } cases[] = {
        {2, 0.0, "no 3d source space\n"},
        {3, 1e-6, "1 \n excluded nodes=1 \n\n remaining nodes have just 2 components ... \n"},
        {3, 0.0, "3 1 \n excluded nodes=2 \n\n remaining nodes have just 2 components ... \n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        meg.calcMEGTransformationMatrix(3, c.components, L, grid, c.tolerance);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.tolerance;
    }
    // This weighter's analysis only reports; the sLORETA method of the same name, tested next,
    // rewrites the lead field.
    EXPECT_EQ(relativeDifference(L, before), 0.0);
}

TEST(MEGDirections, SLoretaReductionEndsAndProjectsOntoTwoDirections)
{
    lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    WEI_WeighterSLoretaMEG_c meg(simulator);
    CON_Matrix_t<double> L = directionsLeadfield(), before = L;
    CON_SparseMatrix_t<float> unused;
    testing::internal::CaptureStdout();
    // L is both input and output here: the columns of nodes that are not excluded are replaced by
    // their projection onto two directions.
    meg.calcMEGTransformationMatrix(3, 3, L, unused, 1e-6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sLoreta MEG started ... eliminate radial component part \n1 \nexcluded nodes=1 \n\n"
              "remaining nodes have just 2 components ... \n");
    const int N = 3;
    for (int r = 0; r < 7; ++r) {
        // Here c runs over the components, so the three columns checked belong to nodes 0, 1 and
        // 2. The bounds follow the size of the change: none for the excluded node, rounding for
        // node 1, and for node 2 a margin above the removed part of about 1e-6.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(L[r][c * N], before[r][c * N]);  // node 0 excluded: unchanged
            EXPECT_NEAR(L[r][c * N + 1], before[r][c * N + 1], 1e-15);  // already in its two directions
            EXPECT_NEAR(L[r][c * N + 2], before[r][c * N + 2], 1e-5);  // only the small part goes
        }
    }
    // Node 2 now has two directions exactly, node 0 still three.
    EXPECT_EQ(significantSourceDirections(before, N, 2, 1e-14, nullptr), 3);
    // The tolerance of 1e-14 lies far below the 1e-6 part, which therefore counted as a third
    // direction before the projection, yet above the rounding left behind by it.
    EXPECT_EQ(significantSourceDirections(L, N, 2, 1e-14, nullptr), 2);
    EXPECT_EQ(significantSourceDirections(L, N, 0, 1e-14, nullptr), 3);
    testing::internal::CaptureStdout();
    meg.calcMEGTransformationMatrix(3, 2, L, unused, 1e-6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sLoreta MEG started ... eliminate radial component part \nno 3d source space\n");
}

TEST(MEGDirections, LeadFieldProjectionIsLTTt)
{
    // T: two orthonormal tangential directions of each of two nodes (rows: x, y, z of the
    // nodes, component-major; columns: directions).
    const double s = 1 / std::sqrt(2.0);
    // Rows 0, 2 and 4 are x, y and z of node 0; rows 1, 3 and 5 those of node 1. Columns 0 and 1
    // give node 0 the directions (s, -s, 0) and z, columns 2 and 3 give node 1 the directions y
    // and x. The projection thus removes (s, s, 0) at node 0 and z at node 1.
    const CON_Matrix_t<double> Td = lintest::matrix(
        {{s, 0, 0, 0}, {0, 0, 0, 1}, {-s, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}});
    CON_SparseMatrix_t<float> T;
    T.allocate(6, 4);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) T.insert(unsigned(i), unsigned(j), static_cast<float>(Td[i][j]));
    T.validate();
    const CON_Matrix_t<double> L = lintest::randomMatrix(5, 6, 12);
    // T Tᵀ projects onto the tangential directions and returns to x, y and z, so the result keeps
    // the six columns of L instead of shrinking to four.
    const CON_Matrix_t<double> expected = lintest::product(L, lintest::product(Td, lintest::transposed(Td)));
    lintest::FixedLeadfieldSimulator simulator(L);
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Matrix_t<double> empty, viaLoreta, viaSLoreta;
    WEI_WeighterLoretaMEG_c loreta(simulator, op, empty);
    WEI_WeighterSLoretaMEG_c sloreta(simulator);
    testing::internal::CaptureStdout();
    loreta.transformLeadfield(L, T, viaLoreta);
    sloreta.transformLeadfield(L, T, viaSLoreta);
    testing::internal::GetCapturedStdout();
    // T is stored in float, so s carries a relative error of up to about 6e-8. The bound allows
    // for that and is much wider than double rounding.
    EXPECT_LT(relativeDifference(viaLoreta, expected), 1e-7);
    EXPECT_EQ(relativeDifference(viaSLoreta, viaLoreta), 0.0);
}

TEST(LoretaWeighter, TheLinearAnalyzerFormsTheLoretaEstimator)
{
    // G = W Lᵀ (L W Lᵀ)⁻¹ with an exact inverse, W numpy's block for the lattice.
    const CON_Matrix_t<double>& L = reference("lattice_L");
    // The simulator needs x, y and z columns for every node. L fills the x block and the rest
    // stays zero, so the nodes' direction (1, 0, 0) picks out exactly L.
    CON_Matrix_t<double> free(L.height(), 3 * L.length(), 0.0);
    for (unsigned r = 0; r < L.height(); ++r)
        for (unsigned i = 0; i < L.length(); ++i) free[int(r)][int(i)] = L[int(r)][int(i)];
    lintest::FixedLeadfieldSimulator simulator(free);
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    const CON_Matrix_t<double>& positions = reference("lattice_positions");
    for (unsigned i = 0; i < positions.length(); ++i)
        generator.addSourceSpaceNode(lintest::vector({positions[0][int(i)], positions[1][int(i)], positions[2][int(i)]}),
                                     lintest::vector({1, 0, 0}));
    WEI_LaplaceOperatorRegular3D_c op;
    CON_Matrix_t<double> empty;
    WEI_WeighterLoretaEEG_c weighter(simulator, op, empty);
    // An inverse without regularisation keeps λ out of the result, which can then be compared with
    // the plain formula.
    lintest::ExactInverse inverse;
    const CON_Matrix_t<double> D = lintest::randomMatrix(int(L.height()), 4, 61);
    DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, weighter, inverse);
    testing::internal::CaptureStdout();
    analyzer.run();
    testing::internal::GetCapturedStdout();
    CON_Matrix_t<double> result;
    ASSERT_TRUE(analyzer.getResult(result));

    const CON_Matrix_t<double>& W = reference("lattice_W_eeg");
    const CON_Matrix_t<double> WLt = lintest::product(W, lintest::transposed(L));
    CON_Matrix_t<double> A = lintest::product(L, WLt), unused;
    // The inversion works in place: from here on A holds (L W Lᵀ)⁻¹, which the next product relies
    // on.
    ASSERT_TRUE(Matrixinversion_lapack(A, unused));
    // The analyzer returns the estimator applied to the data, G D, so D enters the expected value
    // as well. It has four columns, and the result has one row per node.
    const CON_Matrix_t<double> expected = lintest::product(WLt, lintest::product(A, D));
    EXPECT_LT(relativeDifference(result, expected), 1e-9);
}
