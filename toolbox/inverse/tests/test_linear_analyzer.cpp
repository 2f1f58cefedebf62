// The linear analyzer over a fixed lead field: both branches and the covariance mode
// against numpy, the branch rule, the weighting forms, the kept lead field, general
// inverse and resolution kernel, repeated runs, and runs the weighter stops.
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include "toolbox/inverse/tests/LinearTestSupport.h"

using lintest::addNodes;
using lintest::FixedLeadfieldSimulator;
using lintest::matrix;
using lintest::product;
using lintest::reference;
using lintest::relativeDifference;
using lintest::ScriptedWeighter;
using lintest::transposed;
using lintest::vector;
using lintest::ExactInverse;

namespace {

CON_Matrix_t<double> resultOf(const DV_INV_AnalyzerInverseLinear_c& analyzer)
{
    CON_Matrix_t<double> result;
    EXPECT_TRUE(analyzer.getResult(result));
    return result;
}

CON_Matrix_t<double> diagonal(const CON_Vector_t<double>& w)
{
    CON_Matrix_t<double> D(w.length(), w.length(), 0.0);
    for (unsigned i = 0; i < w.length(); ++i) D[int(i)][int(i)] = w[int(i)];
    return D;
}

/// The two-node grid of the least-squares reference, with numpy's directions.
void addReferenceDipoles(DV_GRI_GridGeneratorSingleDipoles_c& generator)
{
    const CON_Matrix_t<double>& dirs = reference("ls_directions");
    for (int i = 0; i < 2; ++i)
        generator.addSourceSpaceNode(vector({0.01 * i, 0, 0}), vector({dirs[0][i], dirs[1][i], dirs[2][i]}));
}

}  // namespace

TEST(LinearAnalyzer, MinimumNormWithDepthWeightsAndTikhonovEqualsNumpy)
{
    FixedLeadfieldSimulator simulator(reference("mn_L"));  // 8 channels, 5 nodes
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 5, {});
    const CON_Matrix_t<double>& D = reference("mn_D");
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(D, 2.5);
    DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, weighter, tikhonov);

    EXPECT_FALSE(analyzer.getExecutionState());
    analyzer.run();
    const CON_Matrix_t<double> result = resultOf(analyzer);
    EXPECT_LT(relativeDifference(result, reference("mn_estimate")), 1e-10);
    EXPECT_EQ(relativeDifference(analyzer.getLeadfieldMatrix(), reference("mn_L")), 0.0);
    const CON_Matrix_t<double> G = analyzer.getGeneralInverse();
    EXPECT_EQ(G.height(), 15u);
    EXPECT_EQ(G.length(), 8u);
    EXPECT_LT(relativeDifference(product(G, D), result), 1e-12);

    // The resolution kernel G·L, symmetric by construction.
    const CON_Matrix_t<double> K = analyzer.getResolutionKernel();
    const CON_Matrix_t<double> GL = product(G, reference("mn_L"));
    ASSERT_EQ(K.height(), 15u);
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 15; ++j) {
            EXPECT_EQ(K[i][j], K[j][i]);
            if (i <= j) {
                EXPECT_EQ(K[i][j], GL[i][j]);
            }
        }

    // A second run with the same data gives the same result, lead field and inverse.
    analyzer.run();
    EXPECT_EQ(relativeDifference(resultOf(analyzer), result), 0.0);
    EXPECT_EQ(relativeDifference(analyzer.getGeneralInverse(), G), 0.0);
    EXPECT_EQ(relativeDifference(analyzer.getLeadfieldMatrix(), reference("mn_L")), 0.0);
}

TEST(LinearAnalyzer, UnitWeightsAndAnExactInverseGiveTheMinimumNormFormula)
{
    FixedLeadfieldSimulator simulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 5, {});
    DV_WEI_UnaryWeighter_c unary(simulator);
    ExactInverse exact;
    DV_INV_AnalyzerInverseLinear_c analyzer(reference("mn_D"), simulator, generator, unary, exact);
    analyzer.run();
    EXPECT_LT(relativeDifference(resultOf(analyzer), reference("mn_exact")), 1e-12);
    EXPECT_EQ(exact.flags, std::vector<bool>{true});
}

TEST(LinearAnalyzer, CovarianceModeGivesTheSourceCovariance)
{
    FixedLeadfieldSimulator simulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 5, {});
    const CON_Matrix_t<double>& D = reference("mn_D");
    const CON_Matrix_t<double> covariance = product(D, transposed(D));  // 8 x 8
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(D, 2.5);
    DV_INV_AnalyzerInverseLinear_c analyzer(covariance, simulator, generator, weighter, tikhonov);
    analyzer.setCovMode(true);
    analyzer.run();
    const CON_Matrix_t<double> result = resultOf(analyzer);
    EXPECT_EQ(result.height(), 15u);
    EXPECT_EQ(result.length(), 15u);
    EXPECT_LT(relativeDifference(result, reference("mn_covariance")), 1e-10);
}

TEST(LinearAnalyzer, LeastSquaresOnDipolesWithDirectionsEqualsNumpy)
{
    FixedLeadfieldSimulator simulator(reference("ls_Lfree"));  // 12 channels, 2 nodes
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addReferenceDipoles(generator);
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_REG_RegularizerTruncSVD_c tsvd;
    DV_INV_AnalyzerInverseLinear_c analyzer(reference("ls_D"), simulator, generator, unary, tsvd);
    analyzer.run();
    const CON_Matrix_t<double> result = resultOf(analyzer);
    EXPECT_EQ(analyzer.getLeadfieldMatrix().length(), 2u);  // one column per node
    EXPECT_LT(relativeDifference(result, reference("ls_estimate")), 1e-10);

    // The kept general inverse maps the data onto the estimate; its kernel is 2 x 2.
    const CON_Matrix_t<double> G = analyzer.getGeneralInverse();
    EXPECT_EQ(G.height(), 2u);
    EXPECT_EQ(G.length(), 12u);
    EXPECT_LT(relativeDifference(product(G, reference("ls_D")), result), 1e-12);
    const CON_Matrix_t<double> K = analyzer.getResolutionKernel();
    EXPECT_LT(relativeDifference(K, matrix({{1, 0}, {0, 1}})), 1e-12);  // full rank: the identity
}

TEST(LinearAnalyzer, LeastSquaresAfterAMinimumNormRunOnTheSameRegularizer)
{
    // A minimum-norm run leaves the regularizer's invert flag set; the least-squares branch
    // still needs the regularised matrix itself.
    DV_REG_RegularizerTruncSVD_c tsvd;
    FixedLeadfieldSimulator mnSimulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c mnGenerator;
    addNodes(mnGenerator, 5, {});
    DV_WEI_UnaryWeighter_c mnUnary(mnSimulator);
    DV_INV_AnalyzerInverseLinear_c minimumNorm(reference("mn_D"), mnSimulator, mnGenerator, mnUnary, tsvd);
    minimumNorm.run();
    EXPECT_LT(relativeDifference(resultOf(minimumNorm), reference("mn_exact")), 1e-10);

    FixedLeadfieldSimulator simulator(reference("ls_Lfree"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addReferenceDipoles(generator);
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_INV_AnalyzerInverseLinear_c leastSquares(reference("ls_D"), simulator, generator, unary, tsvd);
    leastSquares.run();
    EXPECT_LT(relativeDifference(resultOf(leastSquares), reference("ls_estimate")), 1e-10);
}

TEST(LinearAnalyzer, BranchFollowsChannelsAgainstSourceComponents)
{
    // Source components count nodes: 3N without directions, N with them, whatever the
    // number of directions per node.
    const struct {
        int channels, nodes;
        std::vector<double> direction;
        unsigned columns;
        bool minimumNorm;
    } cases[] = {
        {3, 1, {}, 3, false},                  // m = u: least squares
        {2, 1, {}, 3, true},                   // m < u
        {5, 2, {}, 6, true},
        {6, 2, {}, 6, false},
        {2, 2, {0, 0, 1}, 2, false},           // m = u = N
        {1, 2, {0, 0, 1}, 2, true},
        {2, 2, {1, 0, 0, 0, 1, 0}, 4, false},  // 2N columns, yet u = N = 2 = m
    };
    for (const auto& c : cases) {
        const CON_Matrix_t<double> free = lintest::randomMatrix(c.channels, 3 * c.nodes, 11);
        const CON_Matrix_t<double> D = lintest::randomMatrix(c.channels, 2, 12);
        FixedLeadfieldSimulator simulator(free);
        DV_GRI_GridGeneratorSingleDipoles_c generator;
        addNodes(generator, c.nodes, c.direction);
        DV_WEI_UnaryWeighter_c unary(simulator);
        ExactInverse regularizer;
        DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, unary, regularizer);
        analyzer.run();
        const CON_Matrix_t<double> result = resultOf(analyzer);
        EXPECT_EQ(analyzer.getLeadfieldMatrix().length(), c.columns) << c.channels << " " << c.nodes;
        EXPECT_EQ(result.height(), c.columns);
        EXPECT_EQ(result.length(), 2u);
        EXPECT_EQ(regularizer.flags, std::vector<bool>{c.minimumNorm}) << c.channels << " " << c.nodes;
    }
}

TEST(LinearAnalyzer, WeightingMatrixOrWeightVector)
{
    const CON_Vector_t<double> w = vector({0.5, 2, 1, 3, 0.25, 1.5});
    const struct {
        const char* what;
        CON_Vector_t<double> weights;
        CON_Matrix_t<double> weightingMatrix;
    } cases[] = {
        {"vector with an empty matrix", w, CON_Matrix_t<double>()},
        {"full matrix; the vector is ignored", vector({9, 9}), diagonal(w)},
    };
    // 4 channels and 2 nodes without directions: minimum norm. 7 channels: least squares.
    for (int channels : {4, 7}) {
        const CON_Matrix_t<double> free = lintest::randomMatrix(channels, 6, 21);
        const CON_Matrix_t<double> D = lintest::randomMatrix(channels, 3, 22);
        // W Lᵀ (L W Lᵀ)⁻¹ D and W (Lᵀ L W)⁻¹ Lᵀ D, which is (Lᵀ L)⁻¹ Lᵀ D whatever the weights.
        const CON_Matrix_t<double> W = diagonal(w), Lt = transposed(free);
        CON_Matrix_t<double> inner = channels < 6 ? product(free, product(W, Lt)) : product(Lt, product(free, W)), unused;
        ASSERT_TRUE(Matrixinversion_lapack(inner, unused));
        const CON_Matrix_t<double> expected = channels < 6 ? product(W, product(Lt, product(inner, D)))
                                                           : product(W, product(inner, product(Lt, D)));
        for (const auto& c : cases) {
            FixedLeadfieldSimulator simulator(free);
            DV_GRI_GridGeneratorSingleDipoles_c generator;
            addNodes(generator, 2, {});
            ScriptedWeighter weighter(simulator);
            weighter.weights = c.weights;
            weighter.weightingMatrix = c.weightingMatrix;
            DV_REG_RegularizerTruncSVD_c tsvd;  // exact for these well-conditioned matrices
            DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, weighter, tsvd);
            analyzer.run();
            EXPECT_LT(relativeDifference(resultOf(analyzer), expected), 1e-10) << c.what << ", " << channels;
        }
    }
}

TEST(LinearAnalyzer, RunStoppedByTheWeighterGivesNoResult)
{
    FixedLeadfieldSimulator simulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 5, {});
    ScriptedWeighter weighter(simulator);
    weighter.answer = false;
    DV_REG_RegularizerTruncSVD_c tsvd;
    DV_INV_AnalyzerInverseLinear_c analyzer(reference("mn_D"), simulator, generator, weighter, tsvd);

    // Stopped before any result: no result, an empty kernel; the lead field is kept.
    analyzer.run();
    CON_Matrix_t<double> target(1, 1, 7.0);
    EXPECT_FALSE(analyzer.getResult(target));
    EXPECT_EQ(target[0][0], 7.0);
    EXPECT_EQ(analyzer.getResolutionKernel().height(), 0u);
    EXPECT_EQ(analyzer.getLeadfieldMatrix().length(), 15u);

    weighter.answer = true;
    weighter.weights = CON_Vector_t<double>(15, 1.0);
    analyzer.run();
    const CON_Matrix_t<double> first = resultOf(analyzer);

    EXPECT_GT(first.height(), 0u);

    // A later run stopped by the weighter (refusal, or weights of the wrong count) gives no
    // result: the earlier run's result is never handed out as this run's.
    CON_Matrix_t<double> otherData(reference("mn_D"));
    otherData[0][0] += 1.0;
    analyzer.setReferenceData(otherData);
    weighter.answer = false;
    analyzer.run();
    EXPECT_FALSE(analyzer.getExecutionState());
    EXPECT_FALSE(analyzer.getResult(target));

    weighter.answer = true;
    weighter.weights = CON_Vector_t<double>(15, 1.0);
    analyzer.run();
    EXPECT_TRUE(analyzer.getExecutionState());

    weighter.weights = CON_Vector_t<double>(14, 1.0);
    testing::internal::CaptureStdout();
    analyzer.run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no weights for the 15 lead-field columns"), std::string::npos) << out;
    EXPECT_FALSE(analyzer.getExecutionState());
    EXPECT_FALSE(analyzer.getResult(target));
}

TEST(LinearAnalyzer, DataOfAnotherChannelCountThrowsAndChangesNothing)
{
    for (int nodes : {5, 1}) {  // 8 channels: minimum norm, then least squares
        FixedLeadfieldSimulator simulator(reference("mn_L"));
        DV_GRI_GridGeneratorSingleDipoles_c generator;
        addNodes(generator, nodes, {});
        ScriptedWeighter weighter(simulator);
        weighter.weights = CON_Vector_t<double>(3 * nodes, 1.0);
        DV_REG_RegularizerTruncSVD_c tsvd;
        DV_INV_AnalyzerInverseLinear_c analyzer(CON_Matrix_t<double>(7, 2, 1.0), simulator, generator, weighter, tsvd);
        for (bool earlierRun : {false, true}) {
            if (earlierRun) {
                CON_Matrix_t<double> data(reference("mn_D")), wrong(7, 2, 1.0);
                analyzer.setReferenceData(data);
                analyzer.run();
                // The failing run would find another general inverse.
                analyzer.setReferenceData(wrong);
                weighter.weights = CON_Vector_t<double>(3 * nodes, 2.0);
            }
            const CON_Matrix_t<double> G = analyzer.getGeneralInverse();
            try {
                analyzer.run();
                ADD_FAILURE() << "no Error for " << nodes << " nodes";
            } catch (const Error& e) {
                EXPECT_EQ(e.code, 4u);
            }
            // The failed run leaves no valid result; what it had not computed stays as it was.
            EXPECT_FALSE(analyzer.getExecutionState());
            EXPECT_EQ(analyzer.getGeneralInverse().height(), G.height());
            if (earlierRun) {
                EXPECT_EQ(relativeDifference(analyzer.getGeneralInverse(), G), 0.0);
            }
        }
    }
}

TEST(LinearAnalyzer, GridIsTakenAnewAtEveryRun)
{
    FixedLeadfieldSimulator simulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator, twoDipoles;
    addNodes(generator, 1, {});
    addNodes(twoDipoles, 2, {});
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_REG_RegularizerTruncSVD_c tsvd;
    DV_INV_AnalyzerInverseLinear_c analyzer(reference("mn_D"), simulator, generator, unary, tsvd);
    analyzer.run();
    EXPECT_EQ(resultOf(analyzer).height(), 3u);
    analyzer.setGridGenerator(twoDipoles);
    analyzer.run();
    EXPECT_EQ(resultOf(analyzer).height(), 6u);
    EXPECT_EQ(analyzer.getLeadfieldMatrix().length(), 6u);
}

TEST(LinearAnalyzer, MinimumNormEqualsMneWithIdentityNoiseCovariance)
{
    // mne's lead field of 24 magnetometers and 10 free sources, its estimate for an identity
    // noise covariance, no depth weighting and the regularisation of our Tikhonov λ.
    FixedLeadfieldSimulator simulator(reference("mne_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 10, {});
    const CON_Matrix_t<double>& D = reference("mne_D");
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(D, reference("mne_snr")[0][0]);
    DV_INV_AnalyzerInverseLinear_c analyzer(D, simulator, generator, unary, tikhonov);
    analyzer.run();
    EXPECT_LT(relativeDifference(resultOf(analyzer), reference("mne_estimate")), 1e-8);
}

TEST(LinearAnalyzer, DirectionsThatDoNotCoverEveryNodeThrow)
{
    // The second node is added without a direction: the direction matrix has one column
    // for two nodes.
    FixedLeadfieldSimulator simulator(reference("mn_L"));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    generator.addSourceSpaceNode(vector({0, 0, 0.01}), vector({0, 0, 1}));
    generator.addSourceSpaceNode(vector({0, 0, 0.02}), vector({}));
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_REG_RegularizerTruncSVD_c tsvd;
    DV_INV_AnalyzerInverseLinear_c analyzer(reference("mn_D"), simulator, generator, unary, tsvd);
    try {
        analyzer.run();
        ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, 4u);
    }
    EXPECT_EQ(simulator.calls, 0);
    EXPECT_FALSE(analyzer.getExecutionState());
}
