// The least-squares criterion, the dipole goal-function base (penalties, directions,
// Jacobian) and the rotating- and fixed-dipole goal functions.
#include "toolbox/inverse/tests/DipoleTestSupport.h"

#include <Eigen/Dense>

using namespace diptest;

namespace {

/// Data of one dipole at (0.01, 0.02, 0.05) with moment (1, -0.5, 0.3) nAm-scale, three samples.
struct OneDipoleEEG {
    // Members are initialised in declaration order, so the head and the true position must stay
    // above the data, whose initialiser reads both.
    EEGHead head;
    CON_Matrix_t<double> truth = matrix({{0.01}, {0.02}, {0.05}});
    // One moment scaled by three amplitudes, one column per sample. The negative second amplitude
    // turns the dipole round, which lets a test tell a flipped orientation from a negative
    // magnitude.
    CON_Matrix_t<double> data =
        dipoleData(*head.simulator, truth, matrix({{1e-8}, {-0.5e-8}, {0.3e-8}}), {1.0, -0.4, 0.7});
};

// Reads what the last evaluation left in the goal function, so computeGoalFunction must run first
// for the point of interest. For T samples the tests below expect 2T + 2 entries: the criterion
// without penalties, the norm of all data, T percentages explained and T sample norms.
std::vector<double> entriesOf(DV_GOA_AbstractGoalFunction_c& goal)
{
    CON_Vector_t<double> values;
    goal.getAdditionalGoalFunctionValues(values);
    return lintest::entries(values);
}

}  // namespace

TEST(LeastSquaresCriterion, SumOfSquaredDifferencesOrMinusOneOnShapeMismatch)
{
    struct Case {
        CON_Matrix_t<double> a, b;
        double expected;
    };
    // Worked values: six differences of 1 give 6; 2 x 3 against 3 x 2 is a mismatch although both
    // hold six entries; two empty matrices agree with sum 0; and 0.5² + (-2)² = 4.25. A sum of
    // squares cannot be negative, so -1 cannot be mistaken for a result.
    const Case cases[] = {
        {matrix({{1, 2, 3}, {4, 5, 6}}), matrix({{0, 1, 2}, {3, 4, 5}}), 6.0},
        {matrix({{1, 2, 3}, {4, 5, 6}}), matrix({{1, 2}, {3, 4}, {5, 6}}), -1.0},
        {CON_Matrix_t<double>(), CON_Matrix_t<double>(), 0.0},
        {matrix({{0.5, -1}}), matrix({{0, 1}}), 4.25},
    };
    DV_BRE_CriteriaMinimumSquareError_c criterion;
    EXPECT_TRUE(criterion.isValidCriteria());
    for (const Case& c : cases) {
        // A separate copy is handed over so that the comparison with c.a below can show whether
        // the criterion changed its first argument.
        CON_Matrix_t<double> a = c.a;
        EXPECT_DOUBLE_EQ(criterion.computeCriteria(a, c.b), c.expected);
        EXPECT_EQ(lintest::relativeDifference(a, c.a), 0.0);
    }
}

TEST(DipoleGoalBase, SearchVolumePenaltyOfSignedDistances)
{
    OneDipoleEEG f;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
    // The expected values follow 10^(1000 d) up to the boundary d = 0 and 1 + 2300 d + 10^6 d²
    // beyond it. Both give 1 at d = 0, and 2300 is close to the exponential's slope there, 1000 ln
    // 10 = 2302.6, so the penalty has no jump and hardly a kink. Far inside, at -1e36, the power
    // underflows to 0.
    const std::pair<double, double> cases[] = {
        {0.0, 1.0}, {1.0, 1.0 + 2300.0 + 1e6}, {-0.001, 0.1}, {-0.01, 1e-10}, {-1e36, 0.0}, {0.001, 1.0 + 2.3 + 1.0}};
    for (auto c : cases) {
        double d = c.first;
        // The tolerance is relative for values above 1 and stays at 1e-12 below, which is still
        // fine enough to tell the expected 1e-10 from 0.
        EXPECT_NEAR(rig.goal.computePenaltySearchVolume(d), c.second, 1e-12 * std::max(1.0, c.second)) << d;
    }
}

TEST(DipoleGoalBase, ConstructionDefaultsAndNotRadialSwitch)
{
    OneDipoleEEG f;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
    EXPECT_FALSE(rig.goal.isPenalty_NotRadialUsed());
    EXPECT_EQ(rig.goal.getPenalty_NotRadialCenter().length(), 0u);
    EXPECT_DOUBLE_EQ(rig.goal.getJacobiStepWidth(), 1e-5);
    // The reference data length counts samples, that is columns of the data, not channels.
    EXPECT_EQ(rig.goal.GetReferenceDataLength(), 3);
    EXPECT_TRUE(rig.goal.hasJacobiMatrix());

    CON_Vector_t<double> twoEntries = vector({1.0, 2.0});
    // A centre needs three entries. With two, the switch still goes on but the stored centre stays
    // empty, so the flag alone does not tell whether a centre is there.
    rig.goal.usePenalty_NotRadial(true, twoEntries);
    EXPECT_TRUE(rig.goal.isPenalty_NotRadialUsed());
    EXPECT_EQ(rig.goal.getPenalty_NotRadialCenter().length(), 0u);
    CON_Vector_t<double> centre = vector({0.0, 0.0, 40.0});
    // Switch and centre are independent in this direction too: a valid centre is stored even while
    // the penalty is being turned off.
    rig.goal.usePenalty_NotRadial(false, centre);
    EXPECT_FALSE(rig.goal.isPenalty_NotRadialUsed());
    EXPECT_EQ(lintest::entries(rig.goal.getPenalty_NotRadialCenter()), (std::vector<double>{0.0, 0.0, 40.0}));

    rig.goal.setJacobiStepWidth(0.01);
    EXPECT_DOUBLE_EQ(rig.goal.getJacobiStepWidth(), 0.01);
    rig.goal.setDefaultJacobiStepWidth();
    EXPECT_DOUBLE_EQ(rig.goal.getJacobiStepWidth(), 1e-5);
}

TEST(DipoleGoalBase, DirectionsFromAStoredCentre)
{
    OneDipoleEEG f;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
    CON_Vector_t<double> centre = vector({0.0, 0.0, 40.0}), radial, tangential;
    rig.goal.usePenalty_NotRadial(true, centre);
    // With a centre stored, the radial direction is position minus centre, (10, 0, 40) - (0, 0,
    // 40) = (10, 0, 0). It is not normalised, and the tangential vector is perpendicular with the
    // same length 10.
    rig.goal.RadialDirection(vector({10.0, 0.0, 40.0}), radial);
    rig.goal.TangentialDirection(vector({10.0, 0.0, 40.0}), tangential);
    EXPECT_EQ(lintest::entries(radial), (std::vector<double>{10.0, 0.0, 0.0}));
    EXPECT_EQ(lintest::entries(tangential), (std::vector<double>{0.0, -10.0, 0.0}));
}

TEST(DipoleGoalBase, DirectionsFromTheSimulatorOnTheMEGSphere)
{
    // The sphere's MEG is blind to radial dipoles: the weakest orientation is radial and
    // the best seen one is tangential.
    MEGHead head;
    // No centre is stored here, so the directions must come from the gain. The zero data only
    // supply the shape of 60 channels by one sample.
    CON_Matrix_t<double> data(60, 1, 0.0);
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, data);
    const std::vector<std::vector<double>> positions = {{0.01, 0.02, 0.05}, {-0.03, 0.01, 0.04}, {0.02, -0.04, 0.0}};
    for (const auto& p : positions) {
        CON_Vector_t<double> radial, tangential;
        rig.goal.RadialDirection(vector(p), radial);
        rig.goal.TangentialDirection(vector(p), tangential);
        const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        double along = 0.0, across = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Projects both directions on the unit position vector, which is the outward normal of
            // a sphere centred at the origin.
            along += radial[k] * p[k] / length;
            across += tangential[k] * p[k] / length;
        }
        // A weakest orientation is defined only up to its sign, so the magnitude of the projection
        // is checked. The tangential projection is near 0 whatever its sign.
        EXPECT_NEAR(std::fabs(along), 1.0, 1e-6);
        EXPECT_NEAR(across, 0.0, 1e-6);
        EXPECT_NEAR(tangential.norm(), 1.0, 1e-12);
    }
}

TEST(DipoleGoalBase, DirectionsOfAGainWithoutAClearlyWeakOrientation)
{
    // Equal sensitivity in every orientation: no radial direction; a zero gain has no
    // tangential one either.
    CON_Matrix_t<double> equal(4, 3, 0.0), zero(4, 3, 0.0);
    // Three orthogonal columns of length 2: any unit moment q gives |Gq| = 2, so no orientation is
    // weaker than another.
    for (int k = 0; k < 3; ++k) equal[k][k] = 2.0;
    CON_Matrix_t<double> data(4, 1, 1.0);
    // Each pair holds a gain and the tangential length expected from it. The equal gain still
    // yields a unit vector, while the zero gain must yield the zero vector instead of a division
    // by a zero length.
    for (const auto& [lead, tangentialNorm] : {std::pair{equal, 1.0}, std::pair{zero, 0.0}}) {
        lintest::FixedLeadfieldSimulator simulator(lead);
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(simulator, data);
        CON_Vector_t<double> radial, tangential;
        rig.goal.RadialDirection(vector({0.0, 0.0, 0.05}), radial);
        rig.goal.TangentialDirection(vector({0.0, 0.0, 0.05}), tangential);
        EXPECT_EQ(lintest::entries(radial), (std::vector<double>{0.0, 0.0, 0.0}));
        EXPECT_NEAR(tangential.norm(), tangentialNorm, 1e-12);
    }
}

namespace {

/// The residual D - G (GᵀG)⁻¹ Gᵀ D of rotating dipoles, computed apart from the library.
Eigen::VectorXd independentResidual(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& data,
                                    const Eigen::MatrixXd& P)
{
    CON_Matrix_t<double> positions(3, P.cols(), 0.0), noDirections, gain;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < P.cols(); ++i) positions[k][i] = P(k, i);
    // The empty direction matrix asks for the full gain with three columns per dipole, as a
    // rotating dipole needs.
    simulator.computeGainMatrix(static_cast<int>(P.cols()), positions, noDirections, gain);
    Eigen::MatrixXd G(gain.height(), gain.length()), D(data.height(), data.length());
    for (int r = 0; r < G.rows(); ++r)
        for (int c = 0; c < G.cols(); ++c) G(r, c) = gain[r][c];
    for (int r = 0; r < D.rows(); ++r)
        for (int c = 0; c < D.cols(); ++c) D(r, c) = data[r][c];
    // Solving for the moments by pivoted QR avoids forming GᵀG. The moments drop out this way, so
    // the residual depends on the positions alone.
    const Eigen::MatrixXd residual = D - G * G.colPivHouseholderQr().solve(D);
    // Eigen stores matrices by column, so the storage of the transpose reads the residual row by
    // row. It has to be a named matrix because the Map below points into it until the returned
    // vector has copied the values.
    Eigen::MatrixXd rowMajor = residual.transpose();  // flattened row by row
    return Eigen::Map<Eigen::VectorXd>(rowMajor.data(), rowMajor.size());
}

}  // namespace

TEST(DipoleGoalBase, JacobianEqualsAnIndependentCentralDifference)
{
    OneDipoleEEG f;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data);
    // Two dipoles away from the truth, so that the residual is not small.
    CON_Matrix_t<double> P = matrix({{0.0, 0.03}, {0.01, -0.02}, {0.04, 0.03}});
    CON_Matrix_t<double> normal;
    CON_Vector_t<double> gradient;
    // An empty mask means that all six position coordinates are varied.
    EXPECT_TRUE(rig.goal.computeJacobiMatrix(P, normal, gradient, CON_Matrix_t<bool>()));

    Eigen::MatrixXd E(3, 2);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 2; ++i) E(k, i) = P[k][i];
    // This step is chosen apart from the library's, which for a largest entry of 0.04 is about
    // 1e-5 · 0.04 = 4e-7. Central differences have errors of second order in the step, so both
    // agree within the tolerance below.
    const double h = 1e-6;
    Eigen::MatrixXd J(f.data.height() * f.data.length(), 6);
    for (int k = 0; k < 6; ++k) {
        Eigen::MatrixXd plus = E, minus = E;
        // Parameters are numbered row by row: k = 0, 1 are the x of both dipoles and k = 3 is (1,
        // 1), the y of dipole 1. The library's normal matrix uses the same order, so changing one
        // side alone breaks the comparison.
        plus(k / 2, k % 2) += h;
        minus(k / 2, k % 2) -= h;
        // The minus sign makes J the derivative of the fitted data rather than of the residual.
        // Then Jᵀr points downhill and the optimizer adds its step instead of subtracting it.
        J.col(k) = -(independentResidual(*f.head.simulator, f.data, plus) -
                     independentResidual(*f.head.simulator, f.data, minus)) / (2 * h);
    }
    const Eigen::MatrixXd A = J.transpose() * J;
    const Eigen::VectorXd g = J.transpose() * independentResidual(*f.head.simulator, f.data, E);
    ASSERT_EQ(normal.height(), 6u);
    ASSERT_EQ(gradient.length(), 6u);
    for (int a = 0; a < 6; ++a) {
        // Errors are measured against the largest entry, since a small entry carries about the
        // same absolute difference error as a large one.
        EXPECT_NEAR(gradient[a], g(a), 1e-5 * g.cwiseAbs().maxCoeff()) << a;
        for (int b = 0; b < 6; ++b) EXPECT_NEAR(normal[a][b], A(a, b), 1e-5 * A.cwiseAbs().maxCoeff()) << a << b;
    }
}

namespace {

/// A goal function whose residual is the parameter matrix's first entries times fixed
/// columns; it records every parameter matrix it is asked for.
class LinearResidualGoal : public DV_GOA_AbstractGoalFunctionEEGMEG_c {
public:
    LinearResidualGoal(const CON_Matrix_t<double>& data, DV_SIM_AbstractSimulatorEEGMEG_c& s, DV_BRE_AbstractCriteria_c& c,
                       DV_SEA_AbstractSearchVolume_c& v, DV_INV_AnalyzerInverseLinear_c& l)
        : DV_GOA_AbstractGoalFunctionEEGMEG_c(data, s, c, v, l)
    {
    }
    bool isValidGoalFunction() override { return true; }
    const std::string& getTypeName() const override
    {
        static const std::string name = "linear residual";
        return name;
    }
    // The goal value and the linear estimate are stubs; the Jacobian under test is built from
    // ProjectionMatrix calls alone, which the count of recorded matrices confirms.
    double computeGoalFunction(CON_Matrix_t<double>&) override { return 0.0; }
    void linearEstimation(CON_Matrix_t<double>&, CON_Matrix_t<double>&) override {}
    int GetNumberOfParametersPerDip() override { return 2; }
    bool isValidGoalFunctionEEGMEG() override { return true; }
    /// residual (2 x 1) = (3 P00 + P10, -2 P10); P01 and P11 have no influence.
    void ProjectionMatrix(const CON_Matrix_t<double>& P, CON_Matrix_t<double>& residual) override
    {
        // The order of this record matters: the test reads the first entry as the first upward
        // trial and the last one as the unchanged point.
        asked.push_back(P);
        residual = matrix({{3 * P[0][0] + P[1][0]}, {-2 * P[1][0]}});
    }
    double computePenalty_NotRadial(const CON_Matrix_t<double>&, const CON_Matrix_t<double>&) override { return 0.0; }
    std::vector<CON_Matrix_t<double>> asked;
};

}  // namespace

TEST(DipoleGoalBase, JacobianStepMaskAndInfluenceFreeParameters)
{
    struct Case {
        CON_Matrix_t<double> P;
        CON_Matrix_t<bool> used;
        double step;
        int columns;
    };
    // The first mask frees P00 and P10 only. The second has a row too many for a 2 x 2 parameter
    // matrix and must be ignored, which leaves all four parameters free.
    CON_Matrix_t<bool> firstColumn(2, 2, false), wrongShape(3, 2, true);
    firstColumn[0][0] = firstColumn[1][0] = true;
    // The step is 1e-5 times the largest magnitude among the used entries: 4 gives 4e-5, and under
    // the mask the unused -40 does not count, so 2 gives 2e-5. With the mask ignored, 40 gives
    // 4e-4. An all-zero matrix gets 1e-8, because a step of 0 would make the difference quotient
    // undefined.
    const Case cases[] = {
        {matrix({{0, 0}, {0, 0}}), CON_Matrix_t<bool>(), 1e-8, 4},
        {matrix({{2, -4}, {1, 0.5}}), CON_Matrix_t<bool>(), 4e-5, 4},
        {matrix({{2, -40}, {1, 0.5}}), firstColumn, 2e-5, 2},
        {matrix({{2, -40}, {1, 0.5}}), wrongShape, 4e-4, 4},
    };
    CON_Matrix_t<double> data(2, 1, 0.0);
    lintest::FixedLeadfieldSimulator simulator(CON_Matrix_t<double>(2, 3, 1.0));
    for (const Case& c : cases) {
        DV_BRE_CriteriaMinimumSquareError_c criterion;
        DV_SEA_SearchVolumeInfinite_c volume;
        DV_REG_RegularizerTruncSVD_c regularizer;
        DV_WEI_UnaryWeighter_c weighter(simulator);
        DV_GRI_GridGeneratorSingleDipoles_c grid;
        DV_INV_AnalyzerInverseLinear_c linear(data, simulator, grid, weighter, regularizer);
        // The goal takes its collaborators by reference, so they are declared before it and
        // outlive it.
        LinearResidualGoal goal(data, simulator, criterion, volume, linear);
        CON_Matrix_t<double> P = c.P, normal;
        CON_Vector_t<double> gradient;
        goal.computeJacobiMatrix(P, normal, gradient, c.used);
        ASSERT_EQ(normal.height(), static_cast<unsigned>(c.columns));
        // Two evaluations per free parameter for the central difference, plus one at P itself for
        // the residual in the gradient.
        ASSERT_EQ(goal.asked.size(), static_cast<size_t>(2 * c.columns + 1));
        // The first trial moves entry (0, 0) up by the step.
        EXPECT_NEAR(goal.asked[0][0][0] - c.P[0][0], c.step, 1e-9 * c.step);
        // An exact match shows that the trial steps do not pile up in the parameters: the residual
        // for the gradient is taken at the caller's point.
        EXPECT_EQ(lintest::relativeDifference(goal.asked.back(), c.P), 0.0);
        // J columns: entry (0,0) -> (-3, 0), (1,0) -> (-1, 2); the others 1e-50 each.
        const std::vector<std::vector<double>> J4 = {{-3, 0}, {1e-50, 1e-50}, {-1, 2}, {1e-50, 1e-50}};
        const std::vector<std::vector<double>> J2 = {{-3, 0}, {-1, 2}};
        const auto& J = c.columns == 4 ? J4 : J2;
        // For P = (2, -4; 1, 0.5) the residual is (7, -2), so the gradient entry of P00 is -3 · 7
        // = -21 and that of P10 is -7 - 4 = -11.
        const double r[2] = {3 * c.P[0][0] + c.P[1][0], -2 * c.P[1][0]};
        for (int a = 0; a < c.columns; ++a) {
            EXPECT_NEAR(gradient[a], J[a][0] * r[0] + J[a][1] * r[1], 1e-6);
            for (int b = 0; b < c.columns; ++b) EXPECT_NEAR(normal[a][b], J[a][0] * J[b][0] + J[a][1] * J[b][1], 1e-6);
        }
        if (c.columns == 4) {
            // A parameter without influence gets a column of 1e-50 instead of zeros, which keeps
            // its diagonal entry positive: two rows give 2e-100. The tolerance of 1e-6 above could
            // not tell this from 0, hence the exact test. Under the mask, index 1 is P10, so the
            // check is limited to four columns.
            EXPECT_EQ(normal[1][1], 2e-100);
        }
    }
}

TEST(RotatingDipoleGoal, NoiselessDataVanishAtTheTruth)
{
    OneDipoleEEG f;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*f.head.simulator, f.data, 0.08);
    EXPECT_EQ(rig.goal.getTypeName(), "Goal_Function_Dipole_Rotating");
    EXPECT_EQ(rig.goal.GetNumberOfParametersPerDip(), 3);
    // The goal function takes its parameters by non-const reference, so it works on a copy of the
    // true position.
    CON_Matrix_t<double> at = f.truth;
    const double value = rig.goal.computeGoalFunction(at);
    const std::vector<double> extra = entriesOf(rig.goal);
    // Three samples give 2 + 2 · 3 entries; the percentages start at index 2.
    ASSERT_EQ(extra.size(), 8u);
    EXPECT_LT(extra[0], 1e-12);
    // Inside the search sphere the penalty at depth 0.08 - |p| is 10^(-1000 (0.08 - 0.055)).
    EXPECT_LT(value, 1e-12);
    for (int t = 0; t < 3; ++t) EXPECT_NEAR(extra[2 + t], 100.0, 1e-9);

    CON_Matrix_t<double> moments;
    rig.goal.linearEstimation(at, moments);
    // Rows 0 to 2 hold the unit orientation and row 3 the magnitude.
    ASSERT_EQ(moments.height(), 4u);
    ASSERT_EQ(moments.length(), 3u);
    const double amplitudes[3] = {1.0, -0.4, 0.7}, q[3] = {1e-8, -0.5e-8, 0.3e-8};
    const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    for (int t = 0; t < 3; ++t) {
        // Magnitudes are not negative: the sample with amplitude -0.4 comes back as 0.4 |q| with
        // the orientation reversed.
        EXPECT_NEAR(moments[3][t], std::fabs(amplitudes[t]) * qn, 1e-6 * qn);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(moments[k][t], q[k] / qn * (amplitudes[t] > 0 ? 1 : -1), 1e-6);
    }
}

TEST(RotatingDipoleGoal, ValuesPenaltiesAndPerSampleEntries)
{
    OneDipoleEEG f;
    // A zero sample: its percentage and norm stay 0.
    CON_Matrix_t<double> data = f.data | CON_Matrix_t<double>(f.data.height(), 1, 0.0);
    // Without a radius the search volume adds no penalty, so the second rig shows the criterion on
    // its own.
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> bounded(*f.head.simulator, data, 0.08), unbounded(*f.head.simulator, data);
    // The first point lies 1.08 from the origin, exactly 1 beyond the radius of 0.08, so its
    // penalty is 1 + 2300 + 10^6 = 1002301. The second is merely a wrong position.
    CON_Matrix_t<double> outside = matrix({{0.0}, {0.0}, {1.08}}), wrong = matrix({{-0.03}, {0.0}, {0.02}});

    const double penalised = bounded.goal.computeGoalFunction(outside);
    const std::vector<double> extra = entriesOf(bounded.goal);
    ASSERT_EQ(extra.size(), 10u);
    EXPECT_GE(penalised, 1.0 + 2300.0 + 1e6);
    // The penalty is added to the criterion, while entry 0 keeps the criterion alone. The looser
    // tolerance allows for the digits lost when two numbers near 10^6 are subtracted.
    EXPECT_NEAR(penalised - extra[0], 1.0 + 2300.0 + 1e6, 1e-6);
    EXPECT_GT(extra[0], 0.0);
    // The criterion is relative to the power of the data, and a least-squares fit cannot leave
    // more than it started with, so 1 is the upper bound.
    EXPECT_LE(extra[0], 1.0);

    const double free = unbounded.goal.computeGoalFunction(wrong);
    const std::vector<double> e = entriesOf(unbounded.goal);
    EXPECT_EQ(free, e[0]);
    EXPECT_GT(free, 1e-3);
    double total = 0.0;
    for (int t = 0; t < 4; ++t) {
        double power = 0.0;
        for (unsigned c = 0; c < data.height(); ++c) power += data[int(c)][t] * data[int(c)][t];
        total += power;
        // Sample norms start at index 2 + 4 = 6. The added 1e-300 keeps the tolerance above 0 for
        // the zero sample.
        EXPECT_NEAR(e[6 + t], std::sqrt(power), 1e-12 * std::sqrt(power) + 1e-300);
    }
    EXPECT_NEAR(e[1], std::sqrt(total), 1e-12 * std::sqrt(total));
    // Indices 5 and 9 are the percentage and the norm of the zero sample, 2 + 3 and 6 + 3. Both
    // must be a plain 0, not the outcome of 0/0.
    EXPECT_EQ(e[5], 0.0);
    EXPECT_EQ(e[9], 0.0);
    EXPECT_LT(e[2], 100.0);
}

TEST(RotatingDipoleGoal, ZeroDataGiveThePlainCriterionAndZeroMoments)
{
    EEGHead head;
    CON_Matrix_t<double> zero(64, 2, 0.0);
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, zero);
    CON_Matrix_t<double> P = matrix({{0.01}, {0.0}, {0.03}}), moments;
    // With no power in the data a relative residual would be 0/0, so the undivided sum of squares
    // is returned, here 0.
    EXPECT_EQ(rig.goal.computeGoalFunction(P), 0.0);
    EXPECT_EQ(entriesOf(rig.goal), (std::vector<double>(6, 0.0)));
    rig.goal.linearEstimation(P, moments);
    ASSERT_EQ(moments.height(), 4u);
    // The orientation rows are zero as well: a moment of zero length must not be divided by its
    // length.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(moments[r][c], 0.0);
}

TEST(RotatingDipoleGoal, MomentColumnsRunDipoleWithinSample)
{
    // Two dipoles, three samples: column t·2 + i belongs to dipole i at sample t.
    EEGHead head;
    CON_Matrix_t<double> positions = matrix({{0.02, -0.03}, {0.0, 0.01}, {0.04, 0.03}});
    CON_Matrix_t<double> q = matrix({{1e-8, 0.0}, {0.0, 0.0}, {0.0, 2e-8}});
    // One call applies a single time course to its dipoles. Two calls are added to give each
    // dipole its own course, (1, 2, 3) and (-1, 0, 1).
    CON_Matrix_t<double> first = dipoleData(*head.simulator, positions, matrix({{1e-8, 0}, {0, 0}, {0, 0}}), {1, 2, 3});
    CON_Matrix_t<double> second = dipoleData(*head.simulator, positions, matrix({{0, 0}, {0, 0}, {0, 2e-8}}), {-1, 0, 1});
    CON_Matrix_t<double> data = first;
    data += second;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, data);
    CON_Matrix_t<double> moments;
    rig.goal.linearEstimation(positions, moments);
    ASSERT_EQ(moments.height(), 4u);
    ASSERT_EQ(moments.length(), 6u);
    // Column 1 is dipole 1 at the first sample: -1 · 2e-8 along z becomes magnitude 2e-8 with
    // orientation (0, 0, -1). Column 3 is the same dipole at the second sample, where its course
    // is 0.
    const double expected[6][4] = {{1, 0, 0, 1e-8}, {0, 0, -1, 2e-8}, {1, 0, 0, 2e-8},
                                   {0, 0, 0, 0},    {1, 0, 0, 3e-8},  {0, 0, 1, 2e-8}};
    for (int c = 0; c < 6; ++c) {
        EXPECT_NEAR(moments[3][c], expected[c][3], 1e-14) << c;
        for (int k = 0; k < 3; ++k)
            if (expected[c][3] > 0) {
                // A vanished moment has no defined direction, so its orientation is left
                // unchecked.
                EXPECT_NEAR(moments[k][c], expected[c][k], 1e-6) << c;
            }
    }
    (void)q;
}

TEST(FixedDipoleGoal, OrientationOfTheAngles)
{
    struct Case {
        double phi, theta;
        std::array<double, 3> orientation;
    };
    // The orientation is (sin θ cos φ, sin θ sin φ, cos θ), also for negative angles and beyond a
    // full turn: θ = 1.5π gives sin θ = -1 and so (-1, 0, 0). The exception is θ = 1001, which is
    // treated like θ = 0 although sin(1001) is about 0.92.
    const Case cases[] = {
        {0.0, 0.0, {0, 0, 1}},          {1.3, 0.0, {0, 0, 1}},          {kPi / 2, kPi / 2, {0, 1, 0}},
        {0.0, -kPi / 2, {-1, 0, 0}},    {0.4, 1001.0, {0, 0, 1}},       {0.0, 2 * kPi + kPi / 2, {1, 0, 0}},
        {0.0, -2 * kPi - 0.5, {-std::sin(0.5), 0, std::cos(0.5)}},     {0.0, 1.5 * kPi, {-1, 0, 0}},
        {kPi, -1.2 * kPi, {-std::sin(0.8 * kPi), 0, std::cos(0.8 * kPi)}},
    };
    for (const Case& c : cases) {
        // The five rows are x, y, z, φ and θ; the position plays no part in the orientation and is
        // left at 0.
        const CON_Matrix_t<double> O =
            DV_GOA_GoalFunctionDipoleFixed_c::orientations(matrix({{0}, {0}, {0}, {c.phi}, {c.theta}}));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(O[k][0], c.orientation[k], 1e-12) << c.phi << " " << c.theta;
    }
}

TEST(FixedDipoleGoal, ExactDataVanishAndNotRadialPenaltyIsTheLargestCosine)
{
    // A dipole along y at (0.01, 0.02, 0.05): φ = θ = π/2.
    EEGHead head;
    CON_Matrix_t<double> data = dipoleData(*head.simulator, matrix({{0.01}, {0.02}, {0.05}}), matrix({{0}, {1e-8}, {0}}), {2.0});
    Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
    EXPECT_EQ(rig.goal.getTypeName(), "Goal_Function_Dipole_Fixed");
    EXPECT_EQ(rig.goal.GetNumberOfParametersPerDip(), 5);
    CON_Matrix_t<double> P = matrix({{0.01}, {0.02}, {0.05}, {kPi / 2}, {kPi / 2}});
    EXPECT_LT(rig.goal.computeGoalFunction(P), 1e-12);
    std::vector<double> extra = entriesOf(rig.goal);
    ASSERT_EQ(extra.size(), 4u);
    EXPECT_NEAR(extra[2], 100.0, 1e-9);

    // The radial direction from the centre (0, 0, 0.05 below): a dipole at (0, 0, 0.05)
    // pointing along z is radial (10), one along y tangential (0); two dipoles count by
    // the larger cosine.
    CON_Vector_t<double> centre = vector({0.0, 0.0, 0.0});
    // The penalty goes on only after the exact fit was checked without it, since it would lift
    // that value well above 1e-12.
    rig.goal.usePenalty_NotRadial(true, centre);
    // In the last case dipole 0 lies on the z axis and points along y, cosine 0, while dipole 1
    // lies on the x axis with x component cos 0.5. The larger cosine gives 10 · 0.878 = 8.78,
    // where a sum or mean over more radial dipoles would differ.
    const struct {
        CON_Matrix_t<double> positions, orientations;
        double penalty;
    } cases[] = {
        {matrix({{0}, {0}, {0.05}}), matrix({{0}, {1}, {0}}), 0.0},
        {matrix({{0}, {0}, {0.05}}), matrix({{0}, {0}, {1}}), 10.0},
        {matrix({{0, 0.05}, {0, 0}, {0.05, 0}}), matrix({{0, std::cos(0.5)}, {1, 0}, {0, std::sin(0.5)}}),
         10.0 * std::cos(0.5)},
    };
    for (const auto& c : cases) EXPECT_NEAR(rig.goal.computePenalty_NotRadial(c.positions, c.orientations), c.penalty, 1e-12);

    const double withPenalty = rig.goal.computeGoalFunction(P);
    extra = entriesOf(rig.goal);
    // (0.01, 0.02, 0.05) with orientation y: cos = 0.02 / |p|.
    EXPECT_NEAR(withPenalty - extra[0], 10.0 * 0.02 / std::sqrt(0.01 * 0.01 + 0.02 * 0.02 + 0.05 * 0.05), 1e-12);
}

TEST(FixedDipoleGoal, ZeroGainExplainsNothingAndEstimatesRunSampleMajor)
{
    CON_Matrix_t<double> data = matrix({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {0, 1, 0}});
    lintest::FixedLeadfieldSimulator zero(CON_Matrix_t<double>(4, 6, 0.0));
    Rig<DV_GOA_GoalFunctionDipoleFixed_c> zeroRig(zero, data);
    // With φ = 0, θ = 0 turns dipole 0 along z and θ = π/2 turns dipole 1 along x.
    CON_Matrix_t<double> P = matrix({{0, 0.01}, {0, 0}, {0.05, 0.05}, {0, 0}, {0, kPi / 2}});
    // A zero gain leaves the whole data as residual, a relative value of 1, and must not fail on
    // the singular fit.
    EXPECT_DOUBLE_EQ(zeroRig.goal.computeGoalFunction(P), 1.0);

    // Lead field columns: dipole 0 along z is column (1, 0, 0, 0), dipole 1 along x is (0, 1, 0, 0).
    CON_Matrix_t<double> lead(4, 6, 0.0);
    // Gain columns are grouped by axis and then by dipole, index 2k + i: z of dipole 0 is 2 · 2 +
    // 0 = 4, and x of dipole 1 is 0 · 2 + 1 = 1.
    lead[0][4] = 1.0;
    lead[1][1] = 1.0;
    lintest::FixedLeadfieldSimulator simulator(lead);
    Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(simulator, data);
    CON_Matrix_t<double> moments;
    rig.goal.linearEstimation(P, moments);
    ASSERT_EQ(moments.height(), 1u);
    ASSERT_EQ(moments.length(), 6u);
    // Each dipole reaches one channel with gain 1, so its amplitudes are that data row: 1, 2, 3
    // and 4, 5, 6. Column 2t + i interleaves them. One signed row suffices because the orientation
    // is already fixed by the angles.
    const double expected[6] = {1, 4, 2, 5, 3, 6};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(moments[0][c], expected[c], 1e-9) << c;
}
