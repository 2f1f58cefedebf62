// Beamformer coefficients of one node: the vector beamformer against a numpy LCMV oracle,
// the orientation estimate against mne's max-power orientation, the scalar beamformer's
// power, weights and noise projection, numerical trouble and the fatal reports.
#include "toolbox/inverse/beamf/tests/BeamformerReference.h"
#include "toolbox/inverse/beamf/INV_BeamfCoeffs.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

/// Node i's lead field (channels x 3) from the grouped reference lead field.
CON_Matrix_t<double> nodeLeadField(int i)
{
    const CON_Matrix_t<double>& G = reference("leadfield");
    // Columns are grouped by direction: first x of all nodes, then y, then z. With N = 50, node 7
    // would take columns 7, 57 and 107.
    const int N = static_cast<int>(G.length()) / 3;
    CON_Matrix_t<double> L(G.height(), 3, 0.0);
    for (unsigned r = 0; r < G.height(); ++r)
        for (int k = 0; k < 3; ++k) L[r][k] = G[r][k * N + i];
    return L;
}

int numberOfNodes()
{
    // Three columns belong to each node, one per direction.
    return static_cast<int>(reference("leadfield").length()) / 3;
}

CON_Vector_t<double> vector3(double x, double y, double z)
{
    CON_Vector_t<double> v(3, 0.0);
    v[0] = x, v[1] = y, v[2] = z;
    return v;
}

// A covariance object already filled with the second moment of the reference data, ready to be
// passed to the coefficient classes.
struct ReferenceNode {
    ReferenceNode() : cov(INV_DataCov_c::second_moment) { cov.add_data(reference("data")); }
    INV_DataCov_c cov;
};

// Feeds a square matrix with the given diagonal straight into the covariance, without any data.
// {1, -1, 1} gives a 3 x 3 matrix with a negative eigenvalue, which no real data could produce.
void addMatrix(INV_DataCov_c& cov, std::initializer_list<double> diagonal)
{
    CON_Matrix_t<double> M(static_cast<long>(diagonal.size()), static_cast<long>(diagonal.size()), 0.0);
    int i = 0;
    for (double d : diagonal) M[i][i] = d, ++i;
    cov.add_cov(&M, true, 1, -1, -1);
}

}  // namespace

TEST(BeamformerCoefficients, VectorBeamformerEqualsTheNumpyOracle)
{
    ReferenceNode r;
    INV_SingleLeadFieldManager_c holder;
    INV_VecBeamfCoeffs_c vec(r.cov);
    for (int i = 0; i < numberOfNodes(); ++i) {
        const CON_Matrix_t<double> L = nodeLeadField(i);
        holder.set(L);
        // The same address means the holder passes on the caller's matrix and not a copy, so L
        // must live as long as the holder is used with it.
        EXPECT_EQ(&holder.lf(), &L);  // no rank reduction with the built-in threshold
        vec.set_leadField(holder);
        const double expected = reference("trace_invq")[0][i];
        EXPECT_NEAR(vec.trace_invQ(), expected, 1e-9 * expected) << "node " << i;
        // The flag is read after trace_invQ(), so that it covers that computation.
        EXPECT_FALSE(vec.numeric_error());
    }
}

// Each node goes through the usual chain: the holder takes the lead field, the vector coefficients
// feed the orientation estimate, and the scalar coefficients are then checked on their own.
TEST(BeamformerCoefficients, OrientationIsMnesMaxPowerOrientationAndPowerTheUnitGainOracle)
{
    ReferenceNode r;
    INV_SingleLeadFieldManager_c holder;
    INV_VecBeamfCoeffs_c vec(r.cov);
    INV_ScalarBeamfCoeffs_c scalar(r.cov);
    INV_BeamfEstimateDipDir_c estimator;
    const CON_Matrix_t<double>& s = reference("scalar");
    for (int i = 0; i < numberOfNodes(); ++i) {
        const CON_Matrix_t<double> L = nodeLeadField(i);
        holder.set(L);
        vec.set_leadField(holder);
        ASSERT_TRUE(estimator.estimate(vec));
        const CON_Vector_t<double>& d = estimator.get_dipDir();
        // Row 0 of the "scalar" block is the expected power and rows 1 to 3 the orientation. An
        // orientation and its negative are equivalent, so the dot product may be 1 or -1.
        const double dot = d[0] * s[1][i] + d[1] * s[2][i] + d[2] * s[3][i];
        EXPECT_NEAR(std::abs(dot), 1.0, 1e-7) << "node " << i;
        scalar.set_leadField(holder);
        // The oracle's orientation is used here, not the estimated one, so an error of the
        // estimate cannot show up as an error of the power.
        scalar.set_dipoleDir(vector3(s[1][i], s[2][i], s[3][i]));
        EXPECT_NEAR(scalar.invQ(), s[0][i], 1e-9 * s[0][i]) << "node " << i;
        // Unit gain: W^T h = 1, and the noise projection agrees whichever way it is formed.
        const double q2BeforeW = scalar.calc_Q2();
        // Q2 was requested before the weights, so it had to be formed without a prior get_W()
        // call. It is compared below with the noise variance times the sum of the squared weights.
        const CON_Vector_t<double>& W = scalar.get_W();
        const CON_Vector_t<double>& h = scalar.get_h();
        double gain = 0.0, w2 = 0.0;
        for (unsigned c = 0; c < W.length(); ++c) gain += W[c] * h[c], w2 += W[c] * W[c];
        EXPECT_NEAR(gain, 1.0, 1e-9);
        EXPECT_NEAR(q2BeforeW, r.cov.noise_variance() * w2, 1e-9 * q2BeforeW);
    }
}

// With the identity as covariance, Q is the lead field's transpose times itself, here diag(2, 4,
// 8). Its inverse is diag(0.5, 0.25, 0.125), with trace 0.875, so the expected numbers can be
// checked by hand.
TEST(BeamformerCoefficients, ExplicitInverseOfQ)
{
    INV_DataCov_c cov(INV_DataCov_c::covariance);
    addMatrix(cov, {1, 1, 1});
    CON_Matrix_t<double> L(3, 3, 0.0);
    L[0][0] = std::sqrt(2.0), L[1][1] = 2.0, L[2][2] = std::sqrt(8.0);
    INV_SingleLeadFieldManager_c holder;
    holder.set(L);
    INV_VecBeamfCoeffs_c vec(cov);
    vec.set_leadField(holder);
    const double expected[3] = {0.5, 0.25, 0.125};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(vec.invQ()[i][j], i == j ? expected[i] : 0.0, 1e-15);
    EXPECT_NEAR(vec.trace_invQ(), 0.875, 1e-15);
}

// Two different causes, a covariance that is not positive definite and a Q without an inverse,
// must end the same way: zeros as results and the error flag set, with the program still running.
TEST(BeamformerCoefficients, InvalidCovarianceInverseAndSingularQGiveZerosAndTheFlag)
{
    INV_DataCov_c notPositive(INV_DataCov_c::covariance), identity(INV_DataCov_c::covariance);
    addMatrix(notPositive, {1, -1, 1});
    addMatrix(identity, {1, 1, 1});
    CON_Matrix_t<double> L(3, 3, 0.0), zeroColumn(3, 3, 0.0);
    // For example, L[1][2] = 1 + 3 + 4 = 8. This lead field is paired with the bad covariance.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) L[i][j] = 1.0 + i * 3 + j * j;
    // The third column stays zero, so Q has a zero row and column and is singular although the
    // covariance is the identity.
    for (int i = 0; i < 3; ++i) zeroColumn[i][0] = 1.0 + i, zeroColumn[i][1] = 2.0 - i;
    struct Case {
        INV_DataCov_c* cov;
        const CON_Matrix_t<double>* lf;
    } cases[] = {{&notPositive, &L}, {&identity, &zeroColumn}};
    for (const Case& k : cases) {
        INV_SingleLeadFieldManager_c holder;
        holder.set(*k.lf);
        INV_VecBeamfCoeffs_c vec(*k.cov);
        vec.set_leadField(holder);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ(vec.invQ()[i][j], 0.0);
        EXPECT_EQ(vec.trace_invQ(), 0.0);
        EXPECT_TRUE(vec.numeric_error());
    }
    INV_SingleLeadFieldManager_c holder;
    holder.set(L);
    INV_VecBeamfCoeffs_c vec(notPositive);
    vec.set_leadField(holder);
    // With the bad covariance, Q and Q2 themselves must read as zeros, not just the inverse.
    for (const CON_Matrix_t<double>* R : {&vec.Q(), &vec.Q2()})
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_EQ((*R)[i][j], 0.0);
    INV_BeamfEstimateDipDir_c estimator;
    // The estimator reports failure by its return value and leaves a zero direction, so a caller
    // has to test the result before using the orientation.
    EXPECT_FALSE(estimator.estimate(vec));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(estimator.get_dipDir()[k], 0.0);
    INV_ScalarBeamfCoeffs_c scalar(notPositive);
    scalar.set_leadField(holder);
    // No dipole direction was set, so the built-in one is in use; the zeros come from the
    // covariance.
    EXPECT_EQ(scalar.invQ(), 0.0);
    EXPECT_EQ(scalar.calc_Q2(), 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(scalar.get_W()[k], 0.0);
    EXPECT_TRUE(scalar.numeric_error());
}

// An orientation's length is kept, not normalised. Doubling it doubles h, so Q grows by 4 and its
// inverse falls to 1/4. The weights are proportional to h / Q and therefore halve, which keeps the
// gain at one.
TEST(BeamformerCoefficients, OrientationLengthScalesTheScalarQuantities)
{
    ReferenceNode r;
    const CON_Matrix_t<double> L = nodeLeadField(7);
    INV_SingleLeadFieldManager_c holder;
    holder.set(L);
    INV_ScalarBeamfCoeffs_c unit(r.cov), twice(r.cov);
    unit.set_leadField(holder);
    twice.set_leadField(holder);
    unit.set_dipoleDir(vector3(0.6, 0.0, 0.8));
    twice.set_dipoleDir(vector3(1.2, 0.0, 1.6));
    EXPECT_NEAR(twice.get_Q(), 4 * unit.get_Q(), 1e-12 * twice.get_Q());
    EXPECT_NEAR(twice.invQ(), unit.invQ() / 4, 1e-12 * unit.invQ());
    for (unsigned c = 0; c < L.height(); ++c)
        EXPECT_NEAR(twice.get_W()[c], unit.get_W()[c] / 2, 1e-12 * std::abs(unit.get_W()[c]) + 1e-300);
}

// Coefficients computed for one node must not survive the change to another. Objects that have
// already worked on node 3 are compared at node 40 with new ones that never saw node 3.
TEST(BeamformerCoefficients, RebindingDropsThePreviousNodesResults)
{
    ReferenceNode r;
    const CON_Matrix_t<double> A = nodeLeadField(3), B = nodeLeadField(40);
    INV_SingleLeadFieldManager_c holder, fresh;
    INV_VecBeamfCoeffs_c vec(r.cov), vecFresh(r.cov);
    INV_ScalarBeamfCoeffs_c scalar(r.cov), scalarFresh(r.cov);
    holder.set(A);
    vec.set_leadField(holder);
    scalar.set_leadField(holder);
    // The return values are dropped on purpose: the calls make the objects hold results of the
    // first node, which a missing reset would then hand out again.
    vec.trace_invQ(), vec.Q2(), scalar.get_W(), scalar.calc_Q2();
    // The holder is the same object as before, so its address does not reveal the change;
    // set_leadField() has to discard the old results.
    holder.set(B);
    vec.set_leadField(holder);
    scalar.set_leadField(holder);
    fresh.set(B);
    vecFresh.set_leadField(fresh);
    scalarFresh.set_leadField(fresh);
    // Both sides do the same arithmetic on the same input, so exact equality is expected, without
    // a tolerance.
    EXPECT_EQ(vec.trace_invQ(), vecFresh.trace_invQ());
    EXPECT_EQ(relativeDifference(vec.Q2(), vecFresh.Q2()), 0.0);
    EXPECT_EQ(scalar.invQ(), scalarFresh.invQ());
    EXPECT_EQ(scalar.calc_Q2(), scalarFresh.calc_Q2());
}

TEST(BeamformerCoefficients, SourceTimeCourseIsTheWeightedSum)
{
    ReferenceNode r;
    const CON_Matrix_t<double>& data = reference("data");
    const CON_Matrix_t<double> L = nodeLeadField(11);
    INV_SingleLeadFieldManager_c holder;
    holder.set(L);
    INV_ScalarBeamfCoeffs_c scalar(r.cov);
    scalar.set_leadField(holder);
    CON_Vector_t<double> s;
    // The output vector starts out without a size; mapAccu() has to give it one entry per sample.
    scalar.mapAccu(data, s);
    ASSERT_EQ(s.length(), data.length());
    const CON_Vector_t<double>& W = scalar.get_W();
    // Every 37th sample is enough to find a wrong weight or a shifted index.
    for (unsigned t = 0; t < data.length(); t += 37) {
        double expected = 0.0;
        for (unsigned i = 0; i < data.height(); ++i) expected += W[i] * data[i][t];
        // The small absolute term keeps the bound usable where the weighted terms nearly cancel.
        EXPECT_NEAR(s[t], expected, 1e-12 * std::abs(expected) + 1e-20);
    }
}

// A broken precondition ends the program with a fixed message. Each case names the function that
// must report it, the exact text, and a call that provokes it.
TEST(BeamformerCoefficients, ContractViolationsEndTheProgram)
{
    // twoColumns has too few rows as well, yet the column message is expected for it, so the
    // column count must be checked before the row count.
    const CON_Matrix_t<double> twoRows(2, 3, 1.0), twoColumns(2, 2, 1.0), fourRows(4, 3, 1.0), threeRows(3, 3, 1.0);
    struct Case {
        const char* function;
        const char* message;
        std::function<void()> call;
    } cases[] = {
        {"INV_SingleLeadFieldManager_c::set()", "lf must have at least 3 rows",
         [&] { INV_SingleLeadFieldManager_c().set(twoRows); }},
        {"INV_SingleLeadFieldManager_c::set()", "lf must have exactly 3 columns",
         [&] { INV_SingleLeadFieldManager_c().set(twoColumns); }},
        {"INV_SingleLeadFieldManager_c::calc_svd()", "no lead field specified",
         [&] { INV_SingleLeadFieldManager_c().calc_svd(); }},
        {"INV_VecBeamfCoeffs_c::calc_Q()", "lead field not set",
         [&] {
             INV_DataCov_c cov(INV_DataCov_c::covariance);
             // Q() is called without a lead field; the report must come from calc_Q(), which does
             // the work behind it.
             INV_VecBeamfCoeffs_c(cov).Q();
         }},
        {"INV_VecBeamfCoeffs_c::calc_Q2()", "H and C are incompatible.",
         [&] {
             INV_DataCov_c cov(INV_DataCov_c::covariance);
             addMatrix(cov, {1, 1, 1});
             INV_SingleLeadFieldManager_c holder;
             holder.set(fourRows);
             INV_VecBeamfCoeffs_c vec(cov);
             vec.set_leadField(holder);
             // Four lead field rows meet a covariance of three channels. Binding them is accepted,
             // and the mismatch is reported once Q2 is computed.
             vec.Q2();
         }},
        {"INV_ScalarBeamfCoeffs_c::calc_h()", "Lead field not set.",
         [&] {
             INV_DataCov_c cov(INV_DataCov_c::covariance);
             INV_ScalarBeamfCoeffs_c(cov).calc_h();
         }},
        {"INV_ScalarBeamfCoeffs_c::calc_Q()", "H and C are incompatible.",
         [&] {
             // A covariance that was given no data has no channels, so even a valid lead field of
             // three rows cannot fit it.
             INV_DataCov_c empty(INV_DataCov_c::covariance);
             INV_SingleLeadFieldManager_c holder;
             holder.set(threeRows);
             INV_ScalarBeamfCoeffs_c scalar(empty);
             scalar.set_leadField(holder);
             scalar.calc_Q();
         }},
        {"INV_ScalarBeamfCoeffs_c::set_dipoleDir()", "dipDir.length() must be 3.",
         [&] {
             INV_DataCov_c cov(INV_DataCov_c::covariance);
             // The length is checked on entry, so neither a lead field nor covariance data are
             // needed to reach this report.
             INV_ScalarBeamfCoeffs_c(cov).set_dipoleDir(CON_Vector_t<double>(2, 1.0));
         }},
        {"INV_ScalarBeamfCoeffs_c::mapAccu()", "Invalid size: sensorData.",
         [&] {
             INV_DataCov_c cov(INV_DataCov_c::covariance);
             addMatrix(cov, {1, 1, 1});
             INV_SingleLeadFieldManager_c holder;
             holder.set(threeRows);
             INV_ScalarBeamfCoeffs_c scalar(cov);
             scalar.set_leadField(holder);
             CON_Vector_t<double> out;
             // The coefficients are valid for three channels; the sensor data with four rows are
             // what must be refused.
             scalar.mapAccu(fourRows, out);
         }},
    };
    for (const Case& k : cases) {
        // The reports end the process, so each call runs in a child; otherwise the first case
        // would stop the whole test program.
        const ChildOutcome outcome = runInChild(k.call);
        // A regular exit with status 1 is required, so a crash by a signal does not pass as a
        // report.
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 1) << k.message;
        // The whole error output is compared, including the leading bell character, so further
        // text would fail the test.
        EXPECT_EQ(outcome.err, std::string("\aFatal error in ") + k.function + ":\n\t" + k.message + "\n");
    }
}
