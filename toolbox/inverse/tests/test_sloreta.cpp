// sLORETA and FOCUSS: the unit weighters, the standardisation by the resolution kernel's
// diagonal blocks (worked cases, singular blocks, shapes), agreement with mne's MNE and
// sLORETA estimates (data/make_sloreta_reference.py), localisation of single dipoles, and
// the FOCUSS re-weighting pass.
#include "toolbox/inverse/tests/DipoleTestSupport.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseLinearFocuss_c.h"
#include "toolbox/inverse/WEI_WeighterResolutionKernelPartial_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaEEG_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaMEG_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/tests/LinearTestSupport.h"

#include <cmath>
#include <memory>
#include <string>

using lintest::ExactInverse;
using lintest::FixedLeadfieldSimulator;
using lintest::matrix;
using lintest::product;
using lintest::reference;
using lintest::relativeDifference;
using lintest::transposed;

namespace {

// Runs the kernel and returns its standardised estimate. The capture swallows the message about
// singular blocks, so callers that care have to ask getSingularNodes. Here k is the number of
// components per node, and the columns of L are ordered by component first and node second.
CON_Matrix_t<double> standardised(const CON_Matrix_t<double>& L, const CON_Matrix_t<double>& G, int k,
                                  const CON_Matrix_t<double>& X, WEI_WeighterResolutionKernelPartial_c& kernel)
{
    testing::internal::CaptureStdout();
    kernel.run(L, G, k, X);
    testing::internal::GetCapturedStdout();
    CON_Matrix_t<double> result;
    kernel.getResult(result);
    return result;
}

/// The sLORETA estimate of the data through the linear analyzer with the unit weighter
/// and the kernel: {minimum norm, standardised}.
struct SLoreta {
    CON_Matrix_t<double> L, G, estimate, standardised;
};

// Feeds a lead field with one column per source through an analyzer that works with a grid and
// three columns per node. The unit weighter leaves the minimum norm as it is, and the kernel then
// standardises it with k = 1.
SLoreta sloreta(const CON_Matrix_t<double>& fixedLeadfield, const CON_Matrix_t<double>& D,
                DV_REG_AbstractRegularizer_c& regularizer)
{
    // Fixed orientations through the grid: direction (1, 0, 0) on the x columns.
    const int nodes = static_cast<int>(fixedLeadfield.length());
    // Column i is the x component of node i, and the y and z columns stay 0. With the direction
    // (1, 0, 0) at each node, the gain of node i is again column i of the fixed lead field.
    CON_Matrix_t<double> free(fixedLeadfield.height(), 3 * nodes, 0.0);
    for (unsigned r = 0; r < free.height(); ++r)
        for (int i = 0; i < nodes; ++i) free[int(r)][i] = fixedLeadfield[int(r)][i];
    FixedLeadfieldSimulator simulator(free);
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    lintest::addNodes(generator, nodes, {1, 0, 0});
    WEI_WeighterSLoretaMEG_c weighter(simulator);
    DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, weighter, regularizer);
    testing::internal::CaptureStdout();
    analyzer.run();
    testing::internal::GetCapturedStdout();
    SLoreta s;
    EXPECT_TRUE(analyzer.getResult(s.estimate));
    // The kernel must get the lead field and the inverse that produced this estimate, because it
    // forms the resolution matrix as their product G L. Matrices from another run would
    // standardise by the wrong blocks.
    s.L = analyzer.getLeadfieldMatrix();
    s.G = analyzer.getGeneralInverse();
    WEI_WeighterResolutionKernelPartial_c kernel;
    s.standardised = standardised(s.L, s.G, 1, s.estimate, kernel);
    EXPECT_TRUE(kernel.getSingularNodes().empty());
    return s;
}

}  // namespace

// Both weighters must give one weight of 1 per lead-field column, whatever the vector held before,
// even if it had another length. They differ in the printed line and in isEEGWeighter.
TEST(SLoretaWeighters, UnitWeightPerLeadFieldColumn)
{
    FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    WEI_WeighterSLoretaEEG_c eeg(simulator);
    WEI_WeighterSLoretaMEG_c meg(simulator);
    EXPECT_TRUE(eeg.isValidWeighter());
    EXPECT_TRUE(meg.isValidWeighter());
    EXPECT_TRUE(eeg.isEEGWeighter());
    EXPECT_FALSE(meg.isEEGWeighter());
    const struct {
        const char* what;
        int columns;
        std::vector<double> weightsBefore;
    } cases[] = {
        {"no columns", 0, {}},
        {"weights of the right length are overwritten", 3, {5, 6, 7}},
        {"weights of another length are replaced", 4, {5, 6}},
    };
    for (const auto& c : cases) {
        for (bool isMeg : {false, true}) {
            Grid_c grid = lintest::gridOf(2, {});
            CON_Matrix_t<double> L = c.columns ? lintest::randomMatrix(3, c.columns, 2) : CON_Matrix_t<double>();
            const CON_Matrix_t<double> Lbefore = L;
            // The 9 is a marker: it must still be there afterwards, which shows that the weight
            // matrix is left alone and only the vector is filled.
            CON_Matrix_t<double> W = matrix({{9}});
            CON_Vector_t<double> weights = lintest::vector(c.weightsBefore);
            testing::internal::CaptureStdout();
            const bool ok = isMeg ? meg.computeWeights(grid, weights, W, L) : eeg.computeWeights(grid, weights, W, L);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), isMeg ? "sLoreta MEG started ...  \n" : "sloreta eeg started. \n");
            EXPECT_TRUE(ok);
            EXPECT_EQ(lintest::entries(weights), std::vector<double>(size_t(c.columns), 1.0)) << c.what;
            EXPECT_EQ(relativeDifference(W, matrix({{9}})), 0.0) << c.what;
            // Without columns there is no lead field to compare, so the check is left out.
            if (c.columns) {
                EXPECT_EQ(relativeDifference(L, Lbefore), 0.0) << c.what;
            }
        }
    }
}

// Compares the kernel with values worked out directly from R = G L. The transposed lead field
// serves as the inverse, so R = LᵀL is symmetric, and with at least as many rows as columns in the
// first two cases its diagonal blocks are regular for these random matrices.
TEST(ResolutionKernel, StandardisesByTheDiagonalBlocks)
{
    const int N = 3, M = 5;
    const CON_Matrix_t<double> L1 = lintest::randomMatrix(M, N, 21);
    const CON_Matrix_t<double> G1 = transposed(L1);
    const CON_Matrix_t<double> X1 = lintest::randomMatrix(N, 2, 22);
    WEI_WeighterResolutionKernelPartial_c kernel;

    // k = 1: F = x² / R_ii with R = G L; every sample with the same blocks.
    const CON_Matrix_t<double> R1 = product(G1, L1);
    const CON_Matrix_t<double> F1 = standardised(L1, G1, 1, X1, kernel);
    for (int i = 0; i < N; ++i)
        for (int t = 0; t < 2; ++t) EXPECT_NEAR(F1[i][t], X1[i][t] * X1[i][t] / R1[i][i], 1e-14);

    // k = 3, one sample: F = xᵀ R_ii⁻¹ x, the same value in the node's three rows.
    const CON_Matrix_t<double> L3 = lintest::randomMatrix(M + 4, 3 * N, 23);
    // The lead field is 9 x 9 here: 5 + 4 channels and 3 nodes with 3 components each.
    const CON_Matrix_t<double> G3 = transposed(L3);
    const CON_Matrix_t<double> X3 = lintest::randomMatrix(3 * N, 1, 24);
    const CON_Matrix_t<double> R3 = product(G3, L3);
    const CON_Matrix_t<double> F3 = standardised(L3, G3, 3, X3, kernel);
    for (int i = 0; i < N; ++i) {
        CON_Matrix_t<double> block(3, 3, 0.0), unused, x(3, 1, 0.0);
        // Component a of node i sits in row a * N + i, so node 1 of 3 owns rows 1, 4 and 7. Its
        // block is gathered from these rows and the same columns of R, which are not next to each
        // other.
        for (int a = 0; a < 3; ++a) {
            x[a][0] = X3[a * N + i][0];
            for (int c = 0; c < 3; ++c) block[a][c] = R3[a * N + i][c * N + i];
        }
        // The inverse replaces the block itself, so the product below already uses the inverted
        // block.
        ASSERT_TRUE(Matrixinversion_lapack(block, unused));
        const double F = product(transposed(x), product(block, x))[0][0];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(F3[c * N + i][0], F, 1e-12 * std::fabs(F)) << i;
    }

    // Seven columns with k = 3: two nodes; column 6 and row 6 of X are not read.
    const CON_Matrix_t<double> L7 = lintest::randomMatrix(M + 4, 7, 25);
    const CON_Matrix_t<double> X7 = lintest::randomMatrix(7, 1, 26);
    const CON_Matrix_t<double> F7 = standardised(L7, transposed(L7), 3, X7, kernel);
    EXPECT_EQ(F7.height(), 7u);
    EXPECT_EQ(F7[6][0], X7[6][0]);
    EXPECT_EQ(F7[0][0], F7[2][0]);
    EXPECT_EQ(F7[3][0], F7[5][0]);

    // A later run of the same shape on the same kernel gives what a fresh kernel gives.
    const CON_Matrix_t<double> Y7 = lintest::randomMatrix(7, 1, 27);
    // The reused kernel still carries what the runs above left in it. An exact match with a new
    // kernel shows that none of that enters the next result.
    WEI_WeighterResolutionKernelPartial_c fresh;
    EXPECT_EQ(relativeDifference(standardised(L7, transposed(L7), 3, Y7, kernel),
                                 standardised(L7, transposed(L7), 3, Y7, fresh)),
              0.0);
}

// With G = Lᵀ a zero column of L makes row and column 1 of R zero as well, so dividing by the
// block would mean 0 division. The values of that node become 0 and the other nodes keep their
// normal result.
TEST(ResolutionKernel, SingularBlocksAreFlaggedNotUsed)
{
    // Node 1's lead-field column is zero: its block is 0.
    const int N = 4;
    CON_Matrix_t<double> L = lintest::randomMatrix(6, N, 31);
    for (int r = 0; r < 6; ++r) L[r][1] = 0.0;
    const CON_Matrix_t<double> X = lintest::randomMatrix(N, 2, 32);
    WEI_WeighterResolutionKernelPartial_c kernel;
    // The kernel is run directly here, since the helper above would throw the message away.
    testing::internal::CaptureStdout();
    kernel.run(L, transposed(L), 1, X);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WEI_WeighterResolutionKernelPartial_c::run(): the resolution block of node 2 is singular; its values "
              "are set to 0.\n");
    CON_Matrix_t<double> F;
    kernel.getResult(F);
    // The list counts nodes from 0 while the message counts from 1, so the same node is 1 here and
    // 2 in the text.
    EXPECT_EQ(kernel.getSingularNodes(), std::vector<int>{1});
    const CON_Matrix_t<double> R = product(transposed(L), L);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(F[1][t], 0.0);
        for (int i : {0, 2, 3}) EXPECT_NEAR(F[i][t], X[i][t] * X[i][t] / R[i][i], 1e-14);
    }
    // A later run without singular blocks clears the list.
    standardised(lintest::randomMatrix(6, N, 33), transposed(lintest::randomMatrix(6, N, 33)), 1, X, kernel);
    EXPECT_TRUE(kernel.getSingularNodes().empty());
}

// For a 5 x 6 lead field the inverse must be 6 x 5, the estimate needs 6 rows, and there must be
// at least one component per node. Each case breaks one of these rules.
TEST(ResolutionKernel, InputsThatDoNotFitThrow)
{
    const CON_Matrix_t<double> L = lintest::randomMatrix(5, 6, 41);
    const struct {
        const char* what;
        CON_Matrix_t<double> G, X;
        int k;
    } cases[] = {
        {"general inverse with too few rows", lintest::randomMatrix(5, 5, 1), lintest::randomMatrix(6, 1, 2), 1},
        {"general inverse with other columns", lintest::randomMatrix(6, 4, 1), lintest::randomMatrix(6, 1, 2), 1},
        {"estimate with too few rows", lintest::randomMatrix(6, 5, 1), lintest::randomMatrix(5, 1, 2), 3},
        {"no components", lintest::randomMatrix(6, 5, 1), lintest::randomMatrix(6, 1, 2), 0},
    };
    for (const auto& c : cases) {
        WEI_WeighterResolutionKernelPartial_c kernel;
        try {
            kernel.run(L, c.G, c.k, c.X);
            // Reached only if run() came back without throwing.
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 4u) << c.what;
        }
        CON_Matrix_t<double> result;
        kernel.getResult(result);
        // After a refused run the kernel holds no estimate, so a caller that catches the error
        // gets an empty matrix and not a partly filled one.
        EXPECT_EQ(result.height(), 0u) << c.what;
    }
}

TEST(SLoreta, MinimumNormAndSLoretaEqualMne)
{
    // mne's fixed-orientation lead field of 32 magnetometers and 60 sources, identity noise
    // covariance, regularisation matched to our Tikhonov λ. mne divides its sLORETA value
    // by sqrt(λ) on top: its square over λ is the standardised value.
    const CON_Matrix_t<double>& D = reference("sl_D");
    DV_REG_RegularizerTikhonov_c tikhonov(D, reference("sl_snr")[0][0]);
    const SLoreta s = sloreta(reference("sl_L"), D, tikhonov);
    EXPECT_LT(relativeDifference(s.estimate, reference("sl_mne_estimate")), 1e-8);
    // This is a copy, because the reference matrix is squared and divided by λ in place below.
    CON_Matrix_t<double> mneSquared = reference("sl_mne_sloreta");
    const double lambda = reference("sl_lambda")[0][0];
    for (unsigned i = 0; i < mneSquared.height(); ++i)
        for (unsigned t = 0; t < mneSquared.length(); ++t) mneSquared[int(i)][int(t)] *= mneSquared[int(i)][int(t)] / lambda;
    EXPECT_LT(relativeDifference(s.standardised, mneSquared), 1e-8);
}

// The node index steps by 7 through the 60 sources. As 7 and 60 share no factor, the 20 values of
// p hit 20 different nodes: p = 0 gives 3 and p = 9 gives 66 - 60 = 6.
TEST(SLoreta, LocalisesEveryNoiselessSingleDipole)
{
    const CON_Matrix_t<double>& L = reference("sl_L");
    const int nodes = static_cast<int>(L.length());
    for (int p = 0; p < 20; ++p) {
        const int node = (7 * p + 3) % nodes;
        CON_Matrix_t<double> d(L.height(), 1, 0.0);
        // The data are one lead-field column times a strength of 2e-8, without noise, so the
        // largest standardised value has to be at that very column.
        for (unsigned r = 0; r < L.height(); ++r) d[int(r)][0] = 2e-8 * L[int(r)][node];
        // The regularizer is constructed from the data, so each dipole needs its own.
        DV_REG_RegularizerTikhonov_c tikhonov(d, 3.0);
        const SLoreta s = sloreta(L, d, tikhonov);
        int best = 0;
        for (int i = 1; i < nodes; ++i)
            if (s.standardised[i][0] > s.standardised[best][0]) best = i;
        EXPECT_EQ(best, node);
    }
}

TEST(SLoreta, FreeOrientationsFindEveryDipoleOnMEGAndKeepEEG)
{
    // 40 nodes with free orientation (three components each); 20 noise-free tangential
    // dipoles, each at a node. Over the MEG sphere (64 radial magnetometers, mne's lead field
    // and ours) a node's x, y, z columns span two directions, so one eigenvalue of its
    // resolution block is rounding: the standardised value must still peak at the dipole's
    // node and be nowhere negative. On the EEG sphere the blocks are regular and the value
    // is xᵀ R_ii⁻¹ x with the LU inverse.
    const CON_Matrix_t<double>& nodes = reference("slf_nodes");
    const int N = static_cast<int>(nodes.height());
    CON_Matrix_t<double> positions(3, N, 0.0), noDirections;
    // The reference stores one node per row, but the gain computation takes one node per column.
    for (int i = 0; i < N; ++i)
        for (int k = 0; k < 3; ++k) positions[k][i] = nodes[i][k];
    const auto rowsOf = [](const CON_Matrix_t<double>& M) {
        std::vector<std::array<double, 3>> rows;
        for (unsigned r = 0; r < M.height(); ++r) rows.push_back({M[int(r)][0], M[int(r)][1], M[int(r)][2]});
        return rows;
    };
    anMEGSensorConfiguration_c magnetometers;
    diptest::setPointMagnetometers(magnetometers, rowsOf(reference("slf_sensors")), rowsOf(reference("slf_normals")));
    CON_Vector_t<double> centre = lintest::vector({0.0, 0.0, 0.0});
    DV_SIM_SimulatorMEGSpheres_c megSphere(magnetometers, centre);
    diptest::EEGHead eegHead;
    CON_Matrix_t<double> ourMEG, ourEEG;
    megSphere.computeGainMatrix(N, positions, noDirections, ourMEG);
    eegHead.simulator->computeGainMatrix(N, positions, noDirections, ourEEG);

    const struct {
        const char* name;
        const CON_Matrix_t<double>& L;
        bool eeg;
    } cases[] = {{"mne MEG", reference("slf_mne_L"), false}, {"our MEG", ourMEG, false}, {"our EEG", ourEEG, true}};
    for (const auto& c : cases) {
        int found = 0, negative = 0;
        double eegDifference = 0.0;
        for (int p = 0; p < 20; ++p) {
            // Steps of 3 through 40 nodes share no factor with 40, so the 20 dipoles sit at 20
            // different nodes.
            const int node = (3 * p + 1) % N;
            // Tangential: the node's position crossed with the z axis (or the x axis).
            const double x = nodes[node][0], y = nodes[node][1], z = nodes[node][2];
            // The cross product with the z axis is (y, -x, 0), which shrinks to nothing near that
            // axis. There the x axis is used and gives (0, z, -y): the position (0.01, 0, 0.06)
            // has 0.01 < 0.2 * 0.06 and gets (0, 0.06, 0).
            double q[3] = {y, -x, 0.0};
            if (std::hypot(x, y) < 0.2 * std::fabs(z)) q[0] = 0.0, q[1] = z, q[2] = -y;
            const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            CON_Matrix_t<double> d(c.L.height(), 1, 0.0);
            // The three columns of a node lie N apart, one per component. Dividing q by its length
            // gives each dipole the same strength of 2e-8, whatever its distance from the centre.
            for (unsigned r = 0; r < c.L.height(); ++r)
                for (int k = 0; k < 3; ++k) d[int(r)][0] += 2e-8 * c.L[int(r)][k * N + node] * q[k] / length;

            FixedLeadfieldSimulator simulator(c.L);
            DV_GRI_GridGeneratorSingleDipoles_c generator;
            lintest::addNodes(generator, N, {});
            WEI_WeighterSLoretaMEG_c weighter(simulator);
            DV_REG_RegularizerTikhonov_c tikhonov(d, 3.0);
            DV_INV_AnalyzerInverseLinear_c analyzer(d, simulator, generator, weighter, tikhonov);
            testing::internal::CaptureStdout();
            analyzer.run();
            testing::internal::GetCapturedStdout();
            CON_Matrix_t<double> X;
            ASSERT_TRUE(analyzer.getResult(X)) << c.name;
            const CON_Matrix_t<double> L = analyzer.getLeadfieldMatrix(), G = analyzer.getGeneralInverse();
            WEI_WeighterResolutionKernelPartial_c kernel;
            const CON_Matrix_t<double> F = standardised(L, G, 3, X, kernel);
            // The MEG blocks have an eigenvalue at rounding level, yet the kernel must not report
            // them as singular; a flagged node would get the value 0 and could not be found.
            EXPECT_TRUE(kernel.getSingularNodes().empty()) << c.name;
            int best = 0;
            // With three components the kernel writes the same value to all three rows of a node,
            // so the first N rows are enough for the peak and the sign.
            for (int i = 0; i < N; ++i) {
                if (F[i][0] > F[best][0]) best = i;
                negative += F[i][0] < 0.0;
            }
            found += best == node;
            if (c.eeg) {
                // The value with the LU inverse of each block.
                const CON_Matrix_t<double> R = product(G, L);
                for (int i = 0; i < N; ++i) {
                    CON_Matrix_t<double> block(3, 3, 0.0), unused, xi(3, 1, 0.0);
                    for (int a = 0; a < 3; ++a) {
                        xi[a][0] = X[a * N + i][0];
                        for (int b = 0; b < 3; ++b) block[a][b] = R[a * N + i][b * N + i];
                    }
                    ASSERT_TRUE(Matrixinversion_lapack(block, unused));
                    const double lu = product(transposed(xi), product(block, xi))[0][0];
                    // The difference is measured against the peak value and not against the node's
                    // own, so nodes with values close to 0 don't blow up the ratio.
                    eegDifference = std::max(eegDifference, std::fabs(F[i][0] - lu) / std::fabs(F[best][0]));
                }
            }
        }
        EXPECT_EQ(found, 20) << c.name;
        EXPECT_EQ(negative, 0) << c.name;
        // The difference is gathered for the EEG case alone; in both MEG cases it is still 0 here.
        EXPECT_LT(eegDifference, 1e-10) << c.name;
    }
}

namespace {

// Creates an analyzer that starts from a given lead field and estimate, without running the linear
// analysis first. The caller owns the returned object; the tests put it into a unique_ptr at once.
INV_AnalyzerInverseLinearFocuss_c* focussOf(const CON_Matrix_t<double>& D, FixedLeadfieldSimulator& simulator,
                                            DV_GRI_GridGeneratorSingleDipoles_c& generator,
                                            DV_WEI_AbstractWeighter_c& weighter, DV_REG_AbstractRegularizer_c& regularizer,
                                            CON_Matrix_t<double> L, CON_Matrix_t<double> start)
{
    auto* focuss = new INV_AnalyzerInverseLinearFocuss_c(D, simulator, generator, weighter, regularizer);
    focuss->setLeadfieldMatrix(L);
    focuss->setResult(start);
    return focuss;
}

/// w ∘ Lᵀ (L diag(w) Lᵀ)⁻¹ d for every sample, w the column of `start`.
CON_Matrix_t<double> focussFormula(const CON_Matrix_t<double>& L, const CON_Matrix_t<double>& D,
                                   const CON_Matrix_t<double>& start)
{
    // The copy supplies the shape; the loops then overwrite the entries sample by sample.
    CON_Matrix_t<double> X(start);
    for (unsigned t = 0; t < D.length(); ++t) {
        CON_Vector_t<double> w = start.column(int(t));
        CON_Matrix_t<double> WLt, unused;
        transposed(L).multiplyleftdiagonal(w, WLt);
        // This is L diag(w) Lᵀ, a channels x channels matrix that the next line inverts in place.
        // It differs from sample to sample, as each has its own weight column.
        CON_Matrix_t<double> M = product(L, WLt);
        EXPECT_TRUE(Matrixinversion_lapack(M, unused));
        CON_Matrix_t<double> d(D.height(), 1, 0.0);
        for (unsigned r = 0; r < D.height(); ++r) d[int(r)][0] = D[int(r)][int(t)];
        const CON_Matrix_t<double> v = product(transposed(L), product(M, d));
        for (unsigned i = 0; i < L.length(); ++i) X[int(i)][int(t)] = w[int(i)] * v[int(i)][0];
    }
    return X;
}

}  // namespace

// With all weights 1 the diagonal matrix is the identity, so the re-weighting pass reduces to Lᵀ
// (L Lᵀ)⁻¹ d with the exact inverse, or to its regularised form with Tikhonov.
TEST(Focuss, UnitWeightsGiveTheMinimumNorm)
{
    // With Tikhonov (λ derived anew from L diag(w) Lᵀ = L Lᵀ per sample) and with an exact
    // inverse: the pass equals the linear analyzer's minimum norm.
    const CON_Matrix_t<double>& D = reference("sl_D");
    const CON_Matrix_t<double>& L = reference("sl_L");
    // The gains of this simulator have nothing to do with the test. The lead field is set by
    // focussOf, and the 2 x 3 matrix would not even fit the data.
    FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    DV_WEI_UnaryWeighter_c unary(simulator);
    const CON_Matrix_t<double> ones(L.length(), D.length(), 1.0);
    for (bool exact : {false, true}) {
        DV_REG_RegularizerTikhonov_c tikhonov(D, reference("sl_snr")[0][0]);
        ExactInverse inverse;
        // The cast gives both branches the same base type, so the reference binds to the
        // regularizer itself.
        DV_REG_AbstractRegularizer_c& regularizer = exact ? static_cast<DV_REG_AbstractRegularizer_c&>(inverse) : tikhonov;
        std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(
            focussOf(D, simulator, generator, unary, regularizer, L, ones));
        focuss->run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(focuss->getResult(result));

        // The comparison run gets regularizers of its own, so nothing the first pass stored in
        // them can influence it.
        DV_REG_RegularizerTikhonov_c tikhonov2(D, reference("sl_snr")[0][0]);
        ExactInverse inverse2;
        DV_REG_AbstractRegularizer_c& regularizer2 =
            exact ? static_cast<DV_REG_AbstractRegularizer_c&>(inverse2) : tikhonov2;
        const SLoreta s = sloreta(L, D, regularizer2);
        EXPECT_LT(relativeDifference(result, s.estimate), 1e-10) << (exact ? "exact" : "Tikhonov");
        if (!exact) {
            EXPECT_LT(relativeDifference(result, reference("sl_mne_estimate")), 1e-8);
        }
    }
}

// The start estimate holds negative values and two zeros. Taking absolute values or squares of the
// weights would give another result than the formula, and the zeros must come back as exact zeros.
TEST(Focuss, StartWeightsEnterWithTheirSigns)
{
    const CON_Matrix_t<double> L = lintest::randomMatrix(4, 9, 51);
    const CON_Matrix_t<double> D = lintest::randomMatrix(4, 3, 52);
    CON_Matrix_t<double> start = lintest::randomMatrix(9, 3, 53);  // negative values too
    start[2][0] = 0.0;
    start[5][1] = 0.0;
    FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    DV_WEI_UnaryWeighter_c unary(simulator);
    ExactInverse inverse;
    std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(focussOf(D, simulator, generator, unary, inverse, L, start));
    focuss->run();
    CON_Matrix_t<double> result;
    ASSERT_TRUE(focuss->getResult(result));
    EXPECT_LT(relativeDifference(result, focussFormula(L, D, start)), 1e-10);
    EXPECT_EQ(result[2][0], 0.0);
    EXPECT_EQ(result[5][1], 0.0);
    // One entry per sample: the regularizer is called anew for each of the three, with the flag
    // set in this case of 4 channels and 9 components.
    EXPECT_EQ(inverse.flags, std::vector<bool>(3, true));
}

TEST(Focuss, EdgeCases)
{
    FixedLeadfieldSimulator simulator(lintest::randomMatrix(2, 3, 1));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    DV_WEI_UnaryWeighter_c unary(simulator);
    ExactInverse inverse;

    // No lead field: a message, no result.
    {
        std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(focussOf(lintest::randomMatrix(3, 2, 1), simulator,
                                                                           generator, unary, inverse, {},
                                                                           lintest::randomMatrix(4, 2, 2)));
        testing::internal::CaptureStdout();
        focuss->run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "error: no weights \n");
        // The value 1 is there to show that a failing getResult leaves its argument untouched.
        CON_Matrix_t<double> result = matrix({{1}});
        EXPECT_FALSE(focuss->getResult(result));
        EXPECT_EQ(result[0][0], 1.0);
    }
    // No samples: the start estimate is the result.
    {
        // Without data there is no sample to work on, so run() must hand back the start estimate
        // bit for bit.
        const CON_Matrix_t<double> start = lintest::randomMatrix(6, 2, 3);
        std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(
            focussOf({}, simulator, generator, unary, inverse, lintest::randomMatrix(3, 6, 4), start));
        focuss->run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(focuss->getResult(result));
        EXPECT_EQ(relativeDifference(result, start), 0.0);
    }
    // Shapes that do not fit the lead field.
    for (const auto& shapes : {std::make_pair(5, 2), std::make_pair(6, 1)}) {
        // The lead field has 6 columns and the data have 2 samples, so the start must be 6 x 2.
        // The shape 5 x 2 lacks a component and 6 x 1 lacks a sample; both throw and leave no
        // result.
        std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(
            focussOf(lintest::randomMatrix(3, 2, 5), simulator, generator, unary, inverse,
                     lintest::randomMatrix(3, 6, 4), lintest::randomMatrix(shapes.first, shapes.second, 6)));
        EXPECT_THROW(focuss->run(), Error);
        CON_Matrix_t<double> result;
        EXPECT_FALSE(focuss->getResult(result));
    }
    // As many channels as source components: the least-squares solution, a component whose
    // start weight is 0 staying 0.
    {
        // With 6 channels and 3 components L diag(w) Lᵀ is 6 x 6 but has rank 3 at most, so it
        // can't be inverted. The comparison therefore uses the 3 x 3 matrix LᵀL.
        const CON_Matrix_t<double> L = lintest::randomMatrix(6, 3, 7), D = lintest::randomMatrix(6, 2, 8);
        CON_Matrix_t<double> start = lintest::randomMatrix(3, 2, 9);
        start[1][1] = 0.0;
        std::unique_ptr<INV_AnalyzerInverseLinearFocuss_c> focuss(
            focussOf(D, simulator, generator, unary, inverse, L, start));
        focuss->run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(focuss->getResult(result));
        CON_Matrix_t<double> LtL = product(transposed(L), L), unused;
        ASSERT_TRUE(Matrixinversion_lapack(LtL, unused));
        const CON_Matrix_t<double> ls = product(LtL, product(transposed(L), D));
        // In sample 0 no weight is 0, so the weights cancel out of the least-squares solution.
        // Sample 1 has a component held at 0, which shifts the others, so there only the zero
        // itself is compared.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(result[i][0], ls[i][0], 1e-10);
        EXPECT_EQ(result[1][1], 0.0);
        // The last call to the shared inverse came from this block, and with more channels than
        // components its flag is false, unlike the true flags in the test above.
        EXPECT_EQ(inverse.flags.back(), false);
    }
}
