// The spatio-temporal analyzer over a fixed lead field and scripted weights: a tiny case
// against a dense numpy solve in both modes, μ = 0 against the weighted minimum norm, the
// difference operators, the announced lines, the runs that end without a result, and
// SylvesterSolver's shape checks, refusals and work-array size.
#include "toolbox/inverse/INV_AnalyzerSpatioTemporalInverse_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/tests/LinearTestSupport.h"
#include "toolbox/inverse/tests/SylvesterTestSupport.h"

using lintest::FixedLeadfieldSimulator;
using lintest::relativeDifference;
using lintest::ScriptedWeighter;

namespace {

// Copies a reference array element by element into the matrix type the analyzer and the
// comparisons take. Both sides are indexed row first, so no transposition happens on the way.
CON_Matrix_t<double> toMatrix(const syltest::Dense& d)
{
    CON_Matrix_t<double> M(d.rows, d.cols, 0.0);
    for (int i = 0; i < d.rows; ++i)
        for (int j = 0; j < d.cols; ++j) M[i][j] = d(i, j);
    return M;
}

// Reads row 0 only, so the weights must be stored as a 1×n array; n becomes the length of the
// vector.
CON_Vector_t<double> weightsOf(const syltest::Dense& row)
{
    CON_Vector_t<double> w;
    w.allocate_or_clear(row.cols);
    for (int j = 0; j < row.cols; ++j) w[j] = row(0, j);
    return w;
}

/// The tiny case: 3 channels, 2 nodes without directions (6 components), 5 samples.
struct TinyCase {
    // Must stay declared before the weighter: members are initialised in declaration order, and
    // the weighter is constructed from the simulator.
    FixedLeadfieldSimulator simulator{toMatrix(syltest::reference("str_L"))};
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    ScriptedWeighter weighter{simulator};
    CON_Matrix_t<double> data = toMatrix(syltest::reference("str_Phi"));
    explicit TinyCase(int nodes = 2)
    {
        // Only the node list depends on the argument. TinyCase(0) therefore has an empty source
        // space while lead field, data and weights stay those of the two-node case.
        lintest::addNodes(generator, nodes, {});
        weighter.weights = weightsOf(syltest::reference("str_w"));
    }
};

struct Outcome {
    bool state = false;
    CON_Matrix_t<double> result;
    std::string output;
};

// Builds a fresh analyzer on every call, so nothing carries over between two runs on the same
// case. The run must not throw here, because the stdout capture would stay open and the next one
// would abort; the test that expects an exception drives its own analyzer instead.
Outcome runSTR(TinyCase& c, double lambda, double mue, int degree, int fast)
{
    INV_AnalyzerSpatioTemporalInverse_c analyzer(c.data, c.simulator, c.generator, c.weighter, lambda, mue, degree,
                                                 fast);
    testing::internal::CaptureStdout();
    analyzer.run();
    Outcome o;
    // The capture ends before any expectation is evaluated, otherwise failure messages would land
    // in the captured text.
    o.output = testing::internal::GetCapturedStdout();
    o.state = analyzer.getExecutionState();
    // Checked for every run in both directions: a result is handed out exactly when the execution
    // state is true.
    EXPECT_EQ(analyzer.getResult(o.result), o.state);
    return o;
}

}  // namespace

TEST(SpatioTemporalAnalyzer, TinyCaseEqualsTheDenseSolveInBothModes)
{
    const struct {
        int fast;
        const char* reference;
    } cases[] = {{0, "str_J"}, {1, "str_Jfast"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fast);
        TinyCase c;
        const Outcome o = runSTR(c, 0.5, 0.3, 2, k.fast);
        ASSERT_TRUE(o.state);
        EXPECT_LE(relativeDifference(o.result, toMatrix(syltest::reference(k.reference))), 1e-12);
        // Compares the whole output, so the padding, the order of the lines and the number format
        // are all pinned; a changed or additional line fails the test.
        EXPECT_EQ(o.output, std::string("STR:START\n   lambda: 0.5\n   mue:    0.3\n   degree: 2\n   fast:   ") +
                                std::to_string(k.fast) + "\nSTR:DONE\n");
    }
}

TEST(SpatioTemporalAnalyzer, WithoutTemporalPenaltyBothModesGiveTheWeightedMinimumNorm)
{
    // With mue = 0 the temporal term drops out, so neither degree nor mode may influence the
    // estimate and one reference serves all eight runs. Degree 4 is the largest that 5 samples
    // allow.
    const CON_Matrix_t<double> minimumNorm = toMatrix(syltest::reference("str_Jmn"));
    for (int degree : {1, 2, 3, 4}) {
        for (int fast : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "degree " << degree << " fast " << fast);
            TinyCase c;
            const Outcome o = runSTR(c, 0.5, 0.0, degree, fast);
            ASSERT_TRUE(o.state);
            EXPECT_LE(relativeDifference(o.result, minimumNorm), 1e-12);
        }
    }
}

TEST(SpatioTemporalAnalyzer, FastAndNormalModesAgree)
{
    // Without a temporal penalty for any weighting; with one only for unit weights, where
    // the normal mode's weighted temporal term equals the fast mode's.
    const CON_Matrix_t<double> R = lintest::randomMatrix(6, 6, 5);
    // R times its transpose is symmetric with no negative eigenvalue; adding 1 to the diagonal
    // lifts every eigenvalue to at least 1, which makes the matrix positive definite. Its order 6
    // matches the six components.
    CON_Matrix_t<double> spd = lintest::product(R, lintest::transposed(R));
    for (int i = 0; i < 6; ++i) spd[i][i] += 1.0;
    const struct {
        const char* name;
        bool fullMatrix, unitWeights;
        double lambda, mue;
        int degree;
    } cases[] = {
        {"weighting matrix, mu 0", true, false, 0.8, 0.0, 1},
        {"weight vector, mu 0", false, false, 0.3, 0.0, 2},
        {"unit weights, mu 2", false, true, 0.5, 2.0, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TinyCase c;
        if (k.fullMatrix) c.weighter.weightingMatrix = spd;
        if (k.unitWeights) c.weighter.weights = lintest::vector({1, 1, 1, 1, 1, 1});
        const Outcome normal = runSTR(c, k.lambda, k.mue, k.degree, 0);
        const Outcome fast = runSTR(c, k.lambda, k.mue, k.degree, 1);
        ASSERT_TRUE(normal.state);
        ASSERT_TRUE(fast.state);
        EXPECT_LE(relativeDifference(normal.result, fast.result), 1e-10);
    }
}

TEST(SpatioTemporalAnalyzer, DifferenceOperatorsByDegree)
{
    const struct {
        int samples, degree;
        // The degree + 1 entries of a row, starting on the diagonal. For 5 samples and degree 2
        // there are 3 rows, and row 1 reads 0, -1, 2, -1, 0. Degrees 4 and 6 are expected to hold
        // the first difference 1, -1 followed by zeros, yet still give only samples - degree rows.
        std::vector<double> stencil;
    } cases[] = {{5, 1, {1, -1}},        {5, 2, {-1, 2, -1}},          {6, 3, {1, -3, 3, -1}},
                 {7, 4, {1, -1, 0, 0, 0}}, {7, 6, {1, -1, 0, 0, 0, 0, 0}}, {3, 2, {-1, 2, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.samples << " samples, degree " << c.degree);
        const CON_Matrix_t<double> D = temporalDifferenceOperator(c.samples, c.degree);
        ASSERT_EQ(D.height(), static_cast<unsigned>(c.samples - c.degree));
        ASSERT_EQ(D.length(), static_cast<unsigned>(c.samples));
        for (int r = 0; r < c.samples - c.degree; ++r)
            for (int j = 0; j < c.samples; ++j) {
                const int k = j - r;
                // k is the offset from the diagonal; the range check keeps the stencil access
                // within its degree + 1 entries and demands zeros everywhere else.
                const double expected = k >= 0 && k <= c.degree ? c.stencil[static_cast<size_t>(k)] : 0.0;
                EXPECT_EQ(D[r][j], expected) << r << "," << j;
            }
    }
    // A usable degree lies between 1 and samples - 1. Outside that range, negative values
    // included, the operator comes back with no rows, which is how callers can recognise it.
    for (auto [samples, degree] : {std::pair{1, 1}, {4, 4}, {4, 0}, {4, -2}})
        EXPECT_EQ(temporalDifferenceOperator(samples, degree).height(), 0u) << samples << " " << degree;
}

TEST(SpatioTemporalAnalyzer, RunsThatEndWithoutAResult)
{
    const struct {
        const char* name;
        int samples, degree, fast;
        bool refuse;
        // Six fit the two nodes; 5 and 7 are one too few and one too many.
        int weights;  // number of weights handed out
        int channels;
        int matrixOrder = 0;  // a weighting matrix of this order when nonzero
    } cases[] = {
        {"one sample with order 1", 1, 1, 1, false, 6, 3},
        {"order equal to the samples", 4, 4, 0, false, 6, 3},
        {"order 0", 4, 0, 1, false, 6, 3},
        {"weighter refuses", 5, 1, 1, true, 6, 3},
        {"weights do not fit (normal mode)", 5, 1, 0, false, 5, 3},
        {"weights do not fit (fast mode)", 5, 1, 1, false, 7, 3},
        {"weighting matrix does not fit (normal mode)", 5, 1, 0, false, 6, 3, 5},
        {"weighting matrix does not fit (fast mode)", 5, 1, 1, false, 6, 3, 7},
        {"data rows do not fit (fast mode)", 5, 1, 1, false, 6, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TinyCase c;
        // Three rows fit the lead field. The sample count is set together with the degree, so 1
        // sample with degree 1 and 4 samples with degree 4 both leave no row for the difference
        // operator.
        c.data = lintest::randomMatrix(k.channels, k.samples, 3);
        c.weighter.answer = !k.refuse;
        c.weighter.weights = lintest::vector(std::vector<double>(static_cast<size_t>(k.weights), 1.0));
        if (k.matrixOrder > 0) c.weighter.weightingMatrix = lintest::randomMatrix(k.matrixOrder, k.matrixOrder, 4);
        const Outcome o = runSTR(c, 1.0, 1.0, k.degree, k.fast);
        EXPECT_FALSE(o.state);
        EXPECT_EQ(o.output.find("STR:DONE"), std::string::npos);
        // Searching backwards from position 0 can only match at the very beginning, so the start
        // line must be the first output even when the run is given up.
        EXPECT_EQ(o.output.rfind("STR:START", 0), 0u);
    }
}

TEST(SpatioTemporalAnalyzer, ASourceSpaceWithoutNodesIsNamedAsTheReason)
{
    TinyCase c(0);
    const Outcome o = runSTR(c, 1.0, 1.0, 1, 1);
    EXPECT_FALSE(o.state);
    EXPECT_NE(o.output.find("the source space has no nodes; no estimate."), std::string::npos) << o.output;
}

TEST(SpatioTemporalAnalyzer, AFailedRunAfterASuccessfulOneLeavesNoResult)
{
    TinyCase c;
    INV_AnalyzerSpatioTemporalInverse_c analyzer(c.data, c.simulator, c.generator, c.weighter, 1.0, 1.0, 1, 1);
    testing::internal::CaptureStdout();
    analyzer.run();
    ASSERT_TRUE(analyzer.getExecutionState());
    // The same analyzer is run again with a weighter that now refuses, so the estimate of the
    // first run must be dropped rather than handed out as current.
    c.weighter.answer = false;
    analyzer.run();
    testing::internal::GetCapturedStdout();
    CON_Matrix_t<double> result;
    EXPECT_FALSE(analyzer.getResult(result));
}

TEST(SpatioTemporalAnalyzer, DataThatDoNotFitInNormalModeRaiseTheDimensionError)
{
    TinyCase c;
    // Four data rows against three channels. Fast mode ends such a run quietly without a result,
    // whereas normal mode lets the Error reach the caller, and the state must still be false
    // afterwards.
    c.data = lintest::randomMatrix(4, 5, 3);
    INV_AnalyzerSpatioTemporalInverse_c analyzer(c.data, c.simulator, c.generator, c.weighter, 1.0, 1.0, 1, 0);
    testing::internal::CaptureStdout();
    EXPECT_THROW(analyzer.run(), Error);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(analyzer.getExecutionState());
}

// The solver finds X in A·X·Bᵀ + C·X·Dᵀ = E and overwrites E with it. A and C are n×n, B and D are
// m×m, E is n×m. On refusal E must keep its contents.
TEST(SylvesterSolverFunction, SolvesOrRefusesAndLeavesEUntouched)
{
    auto random = [](int r, int c, unsigned seed) { return lintest::randomMatrix(r, c, seed); };
    const struct {
        const char* name;
        int n, m;               // orders of A and B
        int cRows, dRows;       // orders of C and D
        int eRows, eCols;
        // The shapes fit in this case, so the refusal has to come from the solving itself: with A
        // = C = 0 the left side vanishes for every X.
        bool zeroAC;            // A = C = 0: ill-conditioned
        bool solved;
    } cases[] = {
        // Order 1 with order 10 and the reverse: the work array must follow the solver.
        {"order 1 with order 10", 1, 10, 1, 10, 1, 10, false, true},
        {"order 10 with order 1", 10, 1, 10, 1, 10, 1, false, true},
        {"square orders", 6, 6, 6, 6, 6, 6, false, true},
        {"C of another order", 4, 3, 3, 3, 4, 3, false, false},
        {"D of another order", 4, 3, 4, 2, 4, 3, false, false},
        {"E with other rows", 4, 3, 4, 3, 5, 3, false, false},
        {"E with other columns", 4, 3, 4, 3, 4, 2, false, false},
        {"A and C zero", 3, 2, 3, 2, 3, 2, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CON_Matrix_t<double> A = random(k.n, k.n, 1), B = random(k.m, k.m, 2), C = random(k.cRows, k.cRows, 3),
                             D = random(k.dRows, k.dRows, 4);
        if (k.zeroAC) {
            A = CON_Matrix_t<double>(k.n, k.n, 0.0);
            C = A;
        }
        // Kept because a successful call replaces E; it serves as the right-hand side for the
        // residual and as the proof that a refused call changed nothing.
        const CON_Matrix_t<double> E0 = random(k.eRows, k.eCols, 5);
        CON_Matrix_t<double> E = E0;
        EXPECT_EQ(SylvesterSolver(A, B, C, D, E), k.solved);
        if (!k.solved) {
            EXPECT_EQ(relativeDifference(E, E0), 0.0);
            continue;
        }
        // E holds the solution here. It is put back into the equation instead of being compared
        // with a stored answer, so random coefficients of any order can be used.
        CON_Matrix_t<double> lhs = lintest::product(lintest::product(A, E), lintest::transposed(B));
        const CON_Matrix_t<double> second = lintest::product(lintest::product(C, E), lintest::transposed(D));
        for (int i = 0; i < k.n; ++i)
            for (int j = 0; j < k.m; ++j) lhs[i][j] += second[i][j];
        EXPECT_LE(relativeDifference(lhs, E0), 1e-11);
    }
    // A 3×2 matrix is passed once as A and once as B while the other arguments are all 3×3, so the
    // missing squareness is the only reason to refuse.
    CON_Matrix_t<double> notSquare = random(3, 2, 1), E = random(3, 3, 2), I(3, 3, 0.0);
    setupUnityMatrix(I);
    EXPECT_FALSE(SylvesterSolver(notSquare, I, I, I, E));
    EXPECT_FALSE(SylvesterSolver(I, notSquare, I, I, E));
}

TEST(SylvesterSolverFunction, UnityMatrix)
{
    // Prefilled with 7 so that the test notices if the function sets only the diagonal and leaves
    // the other entries as they were.
    CON_Matrix_t<double> M(3, 3, 7.0);
    setupUnityMatrix(M);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(M[i][j], i == j ? 1.0 : 0.0);
}
