// The MEG BEM coefficient matrix and simulator: the analytic triangle integral against
// quadrature, the coefficient rules, the simulator's validity, conductivities and terms,
// and the whole model on concentric spheres against the Sarvas formula.
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerMagSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"
#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/tests/MEGTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

using Analyzer = DV_SIM_AnalyzerMagSystemMatrixComputation_c;

CON_Vector_t<double> v3(const V3& v) { return vec({v[0], v[1], v[2]}); }

CON_Vector_t<float> vec2f(const std::vector<float>& v)
{
    CON_Vector_t<float> out(static_cast<int>(v.size()), 0.0f);
    for (size_t i = 0; i < v.size(); ++i) out[int(i)] = v[i];
    return out;
}

/// The integral of 1 / |r - r'| over the triangle by a midpoint rule on n^2 sub-triangles.
double quadrature(const V3& a, const V3& b, const V3& c, const V3& r, int n)
{
    const V3 ab = sub(b, a), ac = sub(c, a), normal = cross(ab, ac);
    // The cross product of two edges has twice the triangle's area as its length, and the n^2
    // equal sub-triangles share that area.
    const double area = 0.5 * std::sqrt(dot(normal, normal)) / (double(n) * n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j) {
            // the upward sub-triangle (i, j) and, where it exists, the downward one beside it
            const double cu[2][2] = {{(i + 1.0 / 3) / n, (j + 1.0 / 3) / n}, {(i + 2.0 / 3) / n, (j + 2.0 / 3) / n}};
            // Downward sub-triangles are missing where i + j = n - 1. For n = 2 the loop visits
            // (0,0), (0,1) and (1,0), and only (0,0) has both kinds, which gives 3 + 1 = 4 = n^2
            // sub-triangles.
            for (int k = 0; k < (i + j + 1 < n ? 2 : 1); ++k) {
                V3 p;
                for (int d = 0; d < 3; ++d) p[d] = a[d] + cu[k][0] * ab[d] + cu[k][1] * ac[d];
                const V3 diff = sub(p, r);
                sum += area / std::sqrt(dot(diff, diff));
            }
        }
    return sum;
}

// The closed form is checked against a numeric integral S of the inverse distance. The expected
// coefficient of a vertex is the edge opposite to it times S over twice the triangle's area, so
// one S serves all three vertices.
TEST(MEGBEMCoefficients, VertexCoefficientsAreEdgesTimesTheInverseDistanceIntegral)
{
    const V3 a = {0.1, 0.0, 0.0}, b = {1.0, 0.2, 0.1}, c = {0.3, 0.9, -0.2};
    const V3 n = cross(sub(b, a), sub(c, a));
    const double twiceArea = std::sqrt(dot(n, n));
    const struct {
        const char* name;
        V3 r;
    } points[] = {{"above the centroid", {0.45, 0.35, 0.5}}, {"far off", {3.0, -2.0, 4.0}},
                  {"beside an edge", {1.2, 1.0, 0.05}},      {"below a vertex", {0.1, 0.05, -0.3}}};
    for (const auto& p : points) {
        CON_Vector_t<double> ca(3, 0.0), cb(3, 0.0), cc(3, 0.0);
        // The vertex whose coefficient is wanted comes first. The other two follow in cyclic
        // order, which keeps the orientation of the triangle; swapping them would reverse the edge
        // and with it the sign.
        Analyzer::CompIndCoeff(v3(a), v3(b), v3(c), v3(p.r), ca);
        Analyzer::CompIndCoeff(v3(b), v3(c), v3(a), v3(p.r), cb);
        Analyzer::CompIndCoeff(v3(c), v3(a), v3(b), v3(p.r), cc);
        // 400 divisions per edge mean 160000 sample points. The midpoint rule is still
        // approximate, hence the tolerance of 2e-5 of S below instead of rounding level.
        const double S = quadrature(a, b, c, p.r, 400);
        const V3 edges[3] = {sub(b, c), sub(c, a), sub(a, b)};
        const CON_Vector_t<double>* coefficient[3] = {&ca, &cb, &cc};
        for (int v = 0; v < 3; ++v)
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR((*coefficient[v])[d], edges[v][d] * S / twiceArea, 2e-5 * S) << p.name << v << d;
        // The three edges form a closed loop, so the coefficients cancel. This holds without the
        // quadrature and is tested down to rounding.
        for (int d = 0; d < 3; ++d) EXPECT_NEAR(ca[d] + cb[d] + cc[d], 0.0, 1e-14) << p.name << d;
    }
    // A triangle without area has no coefficient.
    CON_Vector_t<double> out(3, 7.0);
    // Passing b twice collapses the triangle to a line. The output starts at 7, so the zeros must
    // have been written by the call.
    Analyzer::CompIndCoeff(v3(a), v3(b), v3(b), v3({0, 0, 1}), out);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(out[d], 0.0);
}

TEST(MEGBEMCoefficients, SolidAngleOfAnOctantTriangle)
{
    double omega = 0.0;
    // Seen from the origin the three unit axes span one of eight equal octants, so the angle is pi
    // / 2, about 1.5708.
    Analyzer::SolidAngle(omega, v3({1, 0, 0}), v3({0, 1, 0}), v3({0, 0, 1}));
    EXPECT_NEAR(omega, 4 * M_PI / 8, 1e-14);
    // With a vertex at the origin itself the result is exactly 1e-30, not zero.
    Analyzer::SolidAngle(omega, v3({0, 0, 0}), v3({0, 1, 0}), v3({0, 0, 1}));
    EXPECT_EQ(omega, 1e-30);
}

/// Two small shells and a few channels; coil c of the sensor set sits above the shells.
struct SmallModel {
    // Each shell has 42 nodes, so matrix columns 0 to 41 belong to surface 0 (radius 1.0) and 42
    // to 83 to surface 1 (radius 0.9). The sizes of 84 in the tests rest on this numbering.
    SmallModel() : unit(readIcosphere(42)), generator(shells(unit, {1.0, 0.9}))
    {
        for (int i = 0; i < 4; ++i) {
            const double phi = 0.7 * i;
            // Since 0.6^2 + 0.8^2 = 1, each coil lies at distance 1.2 from the origin, outside the
            // outer shell. Areas 1, 2, 3, 4 and windings 1, 2, 1, 2 differ, so a factor taken from
            // the wrong coil changes the result. The normals are not unit vectors, and the
            // expected fluxes use them at their full length.
            coils.points.push_back({1.2 * std::cos(phi) * 0.6, 1.2 * std::sin(phi) * 0.6, 1.2 * 0.8});
            coils.normals.push_back({0.1 * i, 0.2, 1.0});
            coils.areas.push_back(1.0 + i);
            coils.windings.push_back(1 + i % 2);
            coils.weber.push_back(1.0);
        }
        // A unit correction leaves the channels unmixed.
        coils.correction = CON_Matrix_t<double>(4, 4, 0.0);
        for (int k = 0; k < 4; ++k) coils.correction[k][k] = 1.0;
    }
    // Used in place of the EEG system matrix, the identity passes the raw coefficients through
    // unchanged.
    CON_Matrix_t<double> identity() const
    {
        CON_Matrix_t<double> I(84, 84, 0.0);
        for (int k = 0; k < 84; ++k) I[k][k] = 1.0;
        return I;
    }
    // unit must stay declared before generator: members are initialised in declaration order, and
    // the generator is built from it.
    Icosphere unit;
    SurfaceGenerator generator;
    PointCoils coils;
};

TEST(MEGBEMCoefficients, IdentitySystemMatrixGivesTheCoefficientsAndChannelsSumTheirCoils)
{
    SmallModel m;
    anMEGSensorConfiguration_c single = m.coils.build();
    CON_Matrix_t<double> T = m.identity(), R, F;
    // Conductivities 1 and 2 give a jump of 1 - 0 = 1 at surface 0 and 2 - 1 = 1 at surface 1, so
    // the weighting drops out.
    const CON_Vector_t<float> unitJumps = vec2f({1.0f, 2.0f});
    Analyzer analyzer(m.generator, single, T, unitJumps);
    // Before run() there is no result, which getResult reports by returning false.
    EXPECT_FALSE(analyzer.getResult(R));
    analyzer.run();
    ASSERT_TRUE(analyzer.getResult(R));
    F = analyzer.coefficients();
    ASSERT_EQ(R.height(), 4u);
    ASSERT_EQ(R.length(), 84u);
    for (int k = 0; k < 4; ++k)
        for (int g = 0; g < 84; ++g) EXPECT_NEAR(R[k][g], F[k][g], 1e-15 * (1 + std::fabs(F[k][g])));

    // Channel 0 a gradiometer of coils 0 (+1) and 1 (-1), channel 1 coil 2 with a
    // Weber-to-tesla factor of 4, channel 2 no coil.
    PointCoils grad = m.coils;
    grad.channels = CON_Matrix_t<double>(3, 4, 0.0);
    grad.channels[0][0] = 1.0, grad.channels[0][1] = -1.0, grad.channels[1][2] = 0.5;
    grad.weber = {1.0, 4.0, 1.0};
    // This correction is all zero, yet the rows expected below are not: the analyzer's result is
    // free of the correction, which enters only with the gain.
    grad.correction = CON_Matrix_t<double>(3, 3, 0.0);
    anMEGSensorConfiguration_c gradiometer = grad.build();
    Analyzer second(m.generator, gradiometer, T, unitJumps);
    second.run();
    CON_Matrix_t<double> G;
    ASSERT_TRUE(second.getResult(G));
    ASSERT_EQ(G.height(), 3u);
    double largest = 0.0;
    for (int g = 0; g < 84; ++g) {
        largest = std::max(largest, std::fabs(F[0][g]));
        // Neither the sign nor the size of a channel-coil entry counts here: the -1 of coil 1
        // still adds F[1], and the 0.5 of coil 2 gives F[2] / 4, not F[2] / 8.
        EXPECT_NEAR(G[0][g], F[0][g] + F[1][g], 1e-12) << g;
        EXPECT_NEAR(G[1][g], F[2][g] / 4.0, 1e-12) << g;
        EXPECT_EQ(G[2][g], 0.0) << g;
    }
    // The comparisons above would also hold for a matrix of zeros; this rules that out.
    EXPECT_GT(largest, 1e-3);
    // Every triangle's coefficients sum to zero, so does every row.
    for (int k = 0; k < 4; ++k) {
        // The sum is measured against the sum of magnitudes, because cancelling 84 terms leaves a
        // rounding error in proportion to their size.
        double sum = 0.0, size = 0.0;
        for (int g = 0; g < 84; ++g) sum += F[k][g], size += std::fabs(F[k][g]);
        EXPECT_LT(std::fabs(sum), 1e-13 * size) << k;
    }
}

TEST(MEGBEMCoefficients, ModelsThatDoNotFitAreRefused)
{
    SmallModel m;
    anMEGSensorConfiguration_c sensors = m.coils.build();
    // One row fewer than the 84 nodes of the model. The mismatch surfaces as an error from run(),
    // not from the constructor, and leaves no result behind.
    CON_Matrix_t<double> T(83, 84, 0.0), R;
    const CON_Vector_t<float> sigma = vec2f({0.33f, 0.0042f});
    Analyzer wrongSize(m.generator, sensors, T, sigma);
    try {
        wrongSize.run();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, wq_error_array_dimmatch);
    }
    EXPECT_FALSE(wrongSize.getResult(R));

    // A triangle naming a node its surface does not have.
    Triangles broken = m.unit.triangles;
    // Valid node numbers are 0 to 41, so 42 is the first one out of range. Unlike the wrong matrix
    // size this does not throw: run() returns, and getResult reports that there is nothing to
    // fetch.
    broken[5][1] = 42;
    SurfaceGenerator bad({makeSurface(m.unit.vertices, m.unit.triangles), makeSurface(m.unit.vertices, broken, 0.9)});
    CON_Matrix_t<double> I = m.identity();
    Analyzer unusable(bad, sensors, I, sigma);
    unusable.run();
    EXPECT_FALSE(unusable.getResult(R));
}

/// A MEG BEM simulator on the small model with an identity EEG matrix.
struct SmallSimulator {
    // sim is built while conductivities still holds zeros; the body fills in the values before the
    // analyzer reads them. The coefficients are computed but not handed over, so a test starts
    // with a simulator that has no system matrix and calls setSystemMatrix itself.
    explicit SmallSimulator(SmallModel& m, std::vector<float> sigma = {0.33f, 0.0042f})
        : sensors(m.coils.build()), conductivities(static_cast<int>(sigma.size()), 0.0f), sim(sensors, m.generator, conductivities)
    {
        for (size_t i = 0; i < sigma.size(); ++i) conductivities[int(i)] = sigma[i];
        CON_Matrix_t<double> T = m.identity();
        Analyzer analyzer(m.generator, sensors, T, conductivities);
        analyzer.run();
        analyzer.getResult(coefficients);
    }
    anMEGSensorConfiguration_c sensors;
    CON_Vector_t<float> conductivities;
    // Constructed from the two members above it, so their order matters.
    DV_SIM_SimulatorMEGBEM_c sim;
    CON_Matrix_t<double> coefficients;
};

TEST(MEGBEMSimulator, ValidOnlyWithACoefficientMatrixOfEveryChannelAndNode)
{
    SmallModel m;
    SmallSimulator s(m);
    EXPECT_FALSE(s.sim.isValidSimulator());
    EXPECT_EQ(s.sim.getNumberofParameters(), 0);
    EXPECT_FALSE(s.sim.DoSetParameterValues());
    CON_Matrix_t<double> gain;
    EXPECT_THROW(s.sim.computeGainMatrix(1, columns({{0.1, 0.2, 0.3}}), CON_Matrix_t<double>(), gain), Error);
    EXPECT_EQ(gain.height(), 0u);
    const struct {
        int rows, columns;
        bool valid;
    } cases[] = {{4, 84, true}, {3, 84, false}, {4, 83, false}, {5, 84, false}, {4, 85, false}};
    // The fitting matrix comes first, so the next case also shows that a misfit replaces an
    // accepted matrix and makes the simulator invalid again.
    for (const auto& c : cases) {
        s.sim.setSystemMatrix(CON_Matrix_t<double>(c.rows, c.columns, 0.0));
        EXPECT_EQ(s.sim.isValidSimulator(), c.valid) << c.rows << " x " << c.columns;
    }
}

TEST(MEGBEMCoefficients, ColumnsAreWeightedWithTheConductivityJumpOfTheirSurface)
{
    SmallModel m;
    anMEGSensorConfiguration_c sensors = m.coils.build();
    CON_Matrix_t<double> T = m.identity();
    const CON_Vector_t<float> unitJumps = vec2f({1.0f, 2.0f});
    // The reference has a jump of 1 on both surfaces, so other conductivities must scale its
    // columns by their own jumps. coefficients() needs no run() before it.
    const CON_Matrix_t<double> unweighted = Analyzer(m.generator, sensors, T, unitJumps).coefficients();
    // A jump is the conductivity inside a surface minus the one outside it, with 0 outside the
    // head and for a missing entry. {0.33, 0.0042} gives 0.33 - 0 and 0.0042 - 0.33 = -0.3258.
    // Equal neighbours give 0, and the columns of that surface vanish.
    const struct {
        std::vector<float> sigma;
        float jump[2];
    } cases[] = {
        {{0.33f, 0.0042f}, {0.33f, 0.0042f - 0.33f}},
        {{0.33f, 0.0042f, 0.5f}, {0.33f, 0.0042f - 0.33f}},  // a compartment without surface
        {{0.2f}, {0.2f, -0.2f}},                              // no conductivity inside surface 1
        {{0.33f, 0.33f}, {0.33f, 0.0f}},
    };
    for (const auto& c : cases) {
        const CON_Vector_t<float> sigma = vec2f(c.sigma);
        Analyzer analyzer(m.generator, sensors, T, sigma);
        const CON_Matrix_t<double> F = analyzer.coefficients();
        for (int l = 0; l < 2; ++l) EXPECT_EQ(analyzer.conductivityJump(l), c.jump[l]) << c.sigma.size() << l;
        // g / 42 turns a column into its surface: 41 gives 0, 42 gives 1.
        for (int k = 0; k < 4; ++k)
            for (int g = 0; g < 84; ++g)
                EXPECT_NEAR(F[k][g], c.jump[g / 42] * unweighted[k][g], 1e-14)
                    << c.sigma.size() << k << g;
    }
}

TEST(MEGBEMSimulator, GainIsPrimaryFluxPlusTheVolumeTerm)
{
    SmallModel m;
    SmallSimulator s(m);
    s.sim.setSystemMatrix(s.coefficients);
    ASSERT_TRUE(s.sim.isValidSimulator());
    const std::vector<std::vector<double>> dipoles = {{0.1, -0.2, 0.3}, {-0.3, 0.1, 0.2}};
    CON_Matrix_t<double> gain;
    // An empty direction matrix asks for the three unit axes, so two dipoles fill 3 * 2 = 6
    // columns. They are grouped by axis: the y axis of dipole 1 is column 1 * 2 + 1 = 3.
    s.sim.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), gain);
    ASSERT_EQ(gain.height(), 4u);
    ASSERT_EQ(gain.length(), 6u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            V3 q = {0, 0, 0};
            q[j] = 1.0;
            // Receives one potential per node, which a row of the coefficients turns into the
            // volume currents' share of that channel.
            CON_Vector_t<double> primary;
            s.sim.PrimaryPotential(vec(dipoles[i]), v3(q), primary);
            for (int k = 0; k < 4; ++k) {
                const V3 R = sub(m.coils.points[k], {dipoles[i][0], dipoles[i][1], dipoles[i][2]});
                const double length = std::sqrt(dot(R, R));
                // Biot-Savart field of a current dipole with mu0 / (4 pi) = 1e-7, projected on the
                // coil normal and multiplied by area and windings.
                const double flux = 1e-7 * dot(cross(q, R), m.coils.normals[k]) / (length * length * length) *
                                    m.coils.areas[k] * m.coils.windings[k];
                double volume = 0.0;
                // The coefficients already carry the conductivity jumps and the coil factors, so
                // only the constant 1e-7 is applied here.
                for (int g = 0; g < 84; ++g) volume += 1e-7 * s.coefficients[k][g] * primary[g];
                EXPECT_NEAR(gain[k][j * 2 + i], flux + volume, 1e-12 * std::fabs(flux)) << j << i << k;
            }
        }
    // A gradiometer channel (channel-coil entries +1 and -1) sums the fluxes of both coils,
    // each with its own area and windings; with zero coefficients only the fluxes remain.
    PointCoils pair = m.coils;
    pair.channels = CON_Matrix_t<double>(1, 4, 0.0);
    pair.channels[0][0] = 1.0, pair.channels[0][1] = -1.0;
    pair.weber = {1.0};
    pair.correction = CON_Matrix_t<double>(1, 1, 1.0);
    anMEGSensorConfiguration_c gradiometer = pair.build();
    CON_Vector_t<float> conductivities(2, 0.33f);
    DV_SIM_SimulatorMEGBEM_c sumsCoils(gradiometer, m.generator, conductivities);
    sumsCoils.setSystemMatrix(CON_Matrix_t<double>(1, 84, 0.0));
    CON_Matrix_t<double> g1;
    sumsCoils.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), g1);
    ASSERT_EQ(g1.height(), 1u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) {
            V3 q = {0, 0, 0};
            q[j] = 1.0;
            double flux = 0.0;
            // Both coils add with a plus sign, although the entry of coil 1 is -1.
            for (int k = 0; k < 2; ++k) {
                const V3 R = sub(m.coils.points[k], {dipoles[i][0], dipoles[i][1], dipoles[i][2]});
                const double length = std::sqrt(dot(R, R));
                flux += 1e-7 * dot(cross(q, R), m.coils.normals[k]) / (length * length * length) * m.coils.areas[k] *
                        m.coils.windings[k];
            }
            EXPECT_NEAR(g1[0][j * 2 + i], flux, 1e-12 * std::fabs(flux)) << j << i;
        }

    // A correction matrix mixes the channels; one of the wrong size is refused.
    PointCoils corrected = m.coils;
    // Row 0 of the correction is now (1, 0.5, 0, 0), so channel 0 gains half of channel 1 while
    // the other channels stay as they were.
    corrected.correction[0][1] = 0.5;
    anMEGSensorConfiguration_c mixing = corrected.build();
    CON_Vector_t<float> sigma(2, 0.33f);
    sigma[1] = 0.0042f;
    DV_SIM_SimulatorMEGBEM_c mixed(mixing, m.generator, sigma);
    mixed.setSystemMatrix(s.coefficients);
    CON_Matrix_t<double> g2;
    mixed.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), g2);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(g2[0][c], gain[0][c] + 0.5 * gain[1][c], 1e-12 * std::fabs(gain[0][c]));
    anMEGSensorConfiguration_c wrong = corrected.build();
    // Three columns cannot be multiplied with four channel rows. The system matrix itself fits, so
    // the error appears only when the gain is computed.
    wrong.m_correctionMatrix = CON_Matrix_t<double>(4, 3, 0.0);
    DV_SIM_SimulatorMEGBEM_c refused(wrong, m.generator, sigma);
    refused.setSystemMatrix(s.coefficients);
    try {
        refused.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), g2);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, wq_error_array_dimmatch);
    }
}

TEST(MEGBEMSimulator, ADipoleOnASurfaceNodeIsRefused)
{
    SmallModel m;
    SmallSimulator s(m);
    s.sim.setSystemMatrix(s.coefficients);
    const V3 node = m.unit.vertices[7];
    // The second dipole sits on node 7 of the inner shell, where its potential is singular. The
    // first one is usable, yet a single bad dipole refuses the whole call and gain stays empty.
    const std::vector<std::vector<double>> dipoles = {{0.0, 0.0, 0.1}, {0.9 * node[0], 0.9 * node[1], 0.9 * node[2]}};
    CON_Matrix_t<double> gain;
    try {
        s.sim.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), gain);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, wq_error_wrongmodel);
    }
    EXPECT_EQ(gain.height(), 0u);
}

/// Three concentric shells of one refinement, their EEG matrix with the scalp at 0.33 S/m,
/// and a helmet of magnetometers with tilted normals at 1.15 of the outer radius.
struct SphereModel {
    // The constructor runs the chain in the order of its dependencies: the sensors, the EEG system
    // matrix T, the magnetic coefficients derived from T, and last the simulator that receives
    // them.
    explicit SphereModel(int vertices)
        : unit(readIcosphere(vertices)), generator(shells(unit, {1.0, 0.92, 0.87})), sigma(3, 0.33f)
    {
        sigma[1] = 0.0042f;
        // A fixed seed keeps the normals, and so the errors, the same from run to run.
        std::mt19937 rng(3);
        std::normal_distribution<double> gauss;
        const int channels = 60;
        const double golden = M_PI * (3.0 - std::sqrt(5.0));
        for (int k = 0; k < channels; ++k) {
            // z falls evenly from about 0.991 to -0.091, so the helmet reaches slightly below the
            // equator and the square root stays real. Turning each point by the golden angle,
            // about 2.4 radians, spreads the channels evenly.
            const double z = 1.0 - 1.1 * (k + 0.5) / channels, r = std::sqrt(1.0 - z * z);
            const V3 d = {r * std::cos(golden * k), r * std::sin(golden * k), z};
            coils.points.push_back({1.15 * d[0], 1.15 * d[1], 1.15 * d[2]});
            // In a sphere, volume currents add nothing to the radial field. Tilting the normals
            // lets them reach the channels, so the comparison covers the coefficients and not just
            // the primary flux.
            V3 n = {d[0] + 0.3 * gauss(rng), d[1] + 0.3 * gauss(rng), d[2] + 0.3 * gauss(rng)};
            const double l = std::sqrt(dot(n, n));
            coils.normals.push_back({n[0] / l, n[1] / l, n[2] / l});
            coils.areas.push_back(1.0);
            coils.windings.push_back(1);
            coils.weber.push_back(1.0);
        }
        coils.correction = CON_Matrix_t<double>(channels, channels, 0.0);
        for (int k = 0; k < channels; ++k) coils.correction[k][k] = 1.0;
        sensors = coils.build();

        CON_Vector_t<float> eegSigma = sigma;
        DV_SIM_AnalyzerSystemMatrixComputation_c eeg(generator, eegSigma);
        eeg.run();
        CON_Matrix_t<double> T;
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(eeg.getResult(T));
        Analyzer analyzer(generator, sensors, T, sigma);
        analyzer.run();
        CON_Matrix_t<double> coefficients;
        EXPECT_TRUE(analyzer.getResult(coefficients));
        simulator = std::make_unique<DV_SIM_SimulatorMEGBEM_c>(sensors, generator, sigma);
        simulator->setSystemMatrix(coefficients);
        EXPECT_TRUE(simulator->isValidSimulator());
    }
    Icosphere unit;
    SurfaceGenerator generator;
    CON_Vector_t<float> sigma;
    PointCoils coils;
    anMEGSensorConfiguration_c sensors;
    // Held by pointer because it is created in the constructor body, once the sensors are built.
    std::unique_ptr<DV_SIM_SimulatorMEGBEM_c> simulator;
};

/// RDM of the BEM gain against the Sarvas field for dipoles at the given fractions of the
/// inner radius, each with a tangential and an oblique moment.
std::vector<double> sarvasErrors(SphereModel& m, const std::vector<double>& eccentricities)
{
    std::vector<double> errors;
    for (double e : eccentricities) {
        // A unit vector (0.48^2 + 0.36^2 + 0.8^2 = 1), so r0 lies at e times the innermost radius
        // 0.87; e = 0.8 gives 0.696.
        const V3 dir = {0.48, -0.36, 0.8};
        const V3 r0 = {0.87 * e * dir[0], 0.87 * e * dir[1], 0.87 * e * dir[2]};
        for (const V3& q : {V3{0.8, 0.6, 0.0}, V3{0.3, -0.7, 0.5}}) {
            CON_Matrix_t<double> gain;
            // One dipole with one given moment yields a single column, hence index 0 below.
            m.simulator->computeGainMatrix(1, columns({{r0[0], r0[1], r0[2]}}), columns({{q[0], q[1], q[2]}}), gain);
            std::vector<double> bem, exact;
            for (size_t k = 0; k < m.coils.points.size(); ++k) {
                bem.push_back(gain[int(k)][0]);
                // Areas, windings and Weber factors are 1 in this model, so the field along the
                // normal is directly the channel value.
                exact.push_back(dot(sarvas(m.coils.points[k], r0, q), m.coils.normals[k]));
            }
            errors.push_back(rdm(bem, exact));
        }
    }
    return errors;
}

TEST(MEGBEMAccuracy, ConcentricSpheresAgreeWithTheSarvasFormula)
{
    const std::vector<double> eccentricities = {0.3, 0.6, 0.8};
    // With 162 and 642 nodes per shell the models have 486 and 1926 nodes in total. The fine one
    // must stay below 0.05 and also beat the coarse one for each dipole, so a lucky match at one
    // resolution is not enough.
    SphereModel coarse(162), fine(642);
    const std::vector<double> c = sarvasErrors(coarse, eccentricities), f = sarvasErrors(fine, eccentricities);
    std::printf("eccentricity moment   RDM 162  RDM 642\n");
    for (size_t i = 0; i < f.size(); ++i) {
        // Errors come in pairs per eccentricity: index 5 is eccentricities[2] = 0.8 with the
        // second moment.
        std::printf("%.1f          %-8s %7.4f  %7.4f\n", eccentricities[i / 2], i % 2 ? "oblique" : "tangent", c[i], f[i]);
        EXPECT_LT(f[i], 0.05) << i;
        EXPECT_LT(f[i], c[i]) << i;
    }
}

} // namespace
