/*
 * Checks the EEG simulator on top of a system matrix: projection of the electrodes onto the outer
 * surface, the conditions under which it is valid, the layout and values of the gain matrix, and
 * the change of the skull conductivity. A test builds surfaces and an electrode set, constructs
 * the simulator on both and hands over a matrix with setSystemMatrix; the simulator is not valid
 * before that. It works on the caller's electrode set and keeps just the matrix rows that the
 * electrodes need. Hand-made matrices serve where bookkeeping is examined, computed ones where the
 * gain itself matters.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"
#include "dorvane_toolbox/simulator/bem/tests/SphereTestSupport.h"
#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/utilities/Error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Simulator = DV_SIM_SimulatorEEGBEM_c;

CON_Vector_t<double> point(const std::array<double, 3>& p)
{
    CON_Vector_t<double> v(3, 0.0);
    for (int c = 0; c < 3; ++c) v[c] = p[c];
    return v;
}

// The matrix may be rectangular: ones run along the diagonal as far as the shorter side, the rest
// is zero. This gives matrices of any wanted shape for the size checks.
CON_Matrix_t<float> identity(int rows, int columns)
{
    CON_Matrix_t<float> m(rows, columns, 0.0f);
    for (int i = 0; i < std::min(rows, columns); ++i) m[i][i] = 1.0f;
    return m;
}

// The unit square in z = 0 as triangles (0, 1, 2) and (0, 2, 3), and a node 4 of no triangle.
const Points square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {10, 10, 9}};

TEST(EegBemProjection, ElectrodesMoveOntoTheirNearestTriangle)
{
    struct Case {
        const char* what;
        Triangles triangles;
        std::array<double, 3> electrode;
        std::array<float, 3> record;  // triangle, u, v
        std::array<double, 3> moved;
    };
    const Triangles both = {{0, 1, 2}, {0, 2, 3}};
    // u and v run along p1 - p0 and p2 - p0. In the first case (0.7, 0.2) = 0.5 * (1, 0) + 0.2 *
    // (1, 1), hence u = 0.5 and v = 0.2. In the last case the record is all zeros, the same as for
    // an electrode on the first corner of triangle 0, so the position must be checked as well.
    const Case cases[] = {
        {"above the interior: orthogonal projection", both, {0.7, 0.2, 0.5}, {0, 0.5f, 0.2f}, {0.7, 0.2, 0}},
        {"beside: edge p0-p1, v = 0", both, {1.5, -0.5, 0.1}, {0, 1.0f, 0.0f}, {1, 0, 0}},
        {"beside: edge p1-p2, u + v = 1; equal nodes, the lower wins", both, {1.5, 0.5, 0.0}, {0, 0.5f, 0.5f}, {1, 0.5, 0}},
        {"beside: edge p0-p2, u = 0; node 0 ties node 3", {{0, 1, 2}}, {0.3, 0.5, 0.3}, {0, 0.0f, 0.4f}, {0.4, 0.4, 0}},
        {"two triangles equally near: the first wins", both, {0.5, 0.5, 1.0}, {0, 0.0f, 0.5f}, {0.5, 0.5, 0}},
        {"nearest node of no triangle: unchanged", both, {10, 10, 10}, {0, 0.0f, 0.0f}, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        SurfaceGenerator generator({makeSurface(square, c.triangles)});
        anEEGSensorConfiguration_c electrodes;
        electrodes.addEEGElectrode("A", point(c.electrode));
        Simulator simulator(electrodes, generator);
        simulator.setSystemMatrix(identity(5, 5));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(simulator.m_ElectrodeProjection[0][k], c.record[k], 1e-6) << c.what;
        // The position is read from the test's own electrode set, as the simulator moves the
        // electrodes there and not in a private copy.
        const CON_Vector_t<double> moved = electrodes.getEEGElectrodePosition(0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], c.moved[k], 1e-6) << c.what;
    }
}

TEST(EegBemProjection, OnlyTheRowsOfUsedNodesAreKept)
{
    SurfaceGenerator generator({makeSurface(square, {{0, 1, 2}, {0, 2, 3}})});
    anEEGSensorConfiguration_c electrodes;
    electrodes.addEEGElectrode("A", point({0.7, 0.2, 0.5}));
    Simulator simulator(electrodes, generator);
    // Each entry tells where it came from: 24 is row 2, column 4. This shows that rows are dropped
    // while the columns stay complete.
    CON_Matrix_t<float> full(5, 5, 0.0f);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) full[r][c] = float(10 * r + c);
    simulator.setSystemMatrix(full);
    ASSERT_TRUE(simulator.isValidSimulator());
    EXPECT_EQ(simulator.m_NumberUsedNodes, 3);
    // The electrode lies in triangle (0, 1, 2), so nodes 3 and 4 contribute to no electrode. The
    // flags keep the original node numbers, whereas the kept rows are packed without gaps.
    const bool used[] = {true, true, true, false, false};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(simulator.m_bNodeUsed[n], used[n]) << n;
    ASSERT_EQ(simulator.m_SystemMatrix.height(), 3u);
    EXPECT_EQ(simulator.m_SystemMatrix[2][4], 24.0f);
}

TEST(EegBemSimulator, ValidOnlyWithAGeneratorAndAMatrixThatFits)
{
    struct Case {
        const char* what;
        bool generatorValid;
        int rows, columns;
        bool valid;
        bool missingNode = false;
    };
    // One surface of five nodes (T = N0 = 5).
    const Case cases[] = {
        {"fits", true, 5, 5, true},
        {"more than needed", true, 6, 7, true},
        {"empty matrix", true, 0, 0, false},
        {"too few rows", true, 4, 5, false},
        {"too few columns", true, 5, 4, false},
        {"invalid generator", false, 5, 5, false},
        {"a triangle names node 5 of 5", true, 6, 6, false, true},
    };
    for (const Case& c : cases) {
        // For the missing node the matrix is 6 x 6, so its size would do and the refusal must come
        // from the triangle.
        SurfaceGenerator generator({makeSurface(square, {{0, 1, 2}, {0, 2, c.missingNode ? 5 : 3}})}, c.generatorValid);
        anEEGSensorConfiguration_c electrodes;
        electrodes.addEEGElectrode("A", point({0.7, 0.2, 0.5}));
        Simulator simulator(electrodes, generator);
        EXPECT_FALSE(simulator.isValidSimulator());
        // Zero rows stand for a default-constructed matrix, one that was never allocated.
        simulator.setSystemMatrix(c.rows ? identity(c.rows, c.columns) : CON_Matrix_t<float>());
        EXPECT_EQ(simulator.isValidSimulator(), c.valid) << c.what;
    }
}

/// One sphere of radius 1 and conductivity 0.33 with electrodes at some of its vertices.
struct OneShell {
    // The simulator is constructed while the electrode set is still empty. That works because it
    // refers to the set and the electrodes are added before setSystemMatrix, which needs them.
    OneShell() : unit(readIcosphere(162)), generator(shells(unit, {1.0}))
    {
        // Steps of 7 from 0 to 161 give 24 electrodes, each exactly on a vertex.
        for (int i = 0; i < 162; i += 7) electrodes.addEEGElectrode("E", point(unit.vertices[i]));
        CON_Vector_t<float> sigma(1, 0.33f);
        CON_Matrix_t<float> single;
        EXPECT_TRUE(singleSystemMatrix(generator, sigma, single));
        simulator.setSystemMatrix(single);
    }
    Icosphere unit;
    SurfaceGenerator generator;
    anEEGSensorConfiguration_c electrodes;
    // Declared last, since its initialiser uses the generator and the electrode set, which must
    // exist by then.
    Simulator simulator{electrodes, generator};
};

TEST(EegBemSimulator, GainLayoutAndAverageReference)
{
    OneShell m;
    ASSERT_TRUE(m.simulator.isValidSimulator());
    const int E = m.electrodes.getNumberEEGElectrodes();
    const CON_Matrix_t<double> positions = columns({{0.1, 0.2, 0.3}, {-0.4, 0.0, 0.2}});
    CON_Matrix_t<double> axes;
    m.simulator.computeGainMatrix(2, positions, CON_Matrix_t<double>(), axes);
    ASSERT_EQ(axes.height(), unsigned(E));
    ASSERT_EQ(axes.length(), 6u);
    for (int column = 0; column < 6; ++column) {
        double sum = 0.0, size = 0.0;
        // The average reference makes each column sum to zero. Rounding grows with the size of the
        // potentials, so the bound is scaled by the sum of their absolute values.
        for (int e = 0; e < E; ++e) sum += axes[e][column], size += std::fabs(axes[e][column]);
        EXPECT_NEAR(sum, 0.0, 1e-12 * size) << column;
        EXPECT_GT(size, 0.0);
    }

    struct Case {
        int directionRows, directionColumns, columns;
    };
    const double q[2][3] = {{0.6, 0.0, 0.8}, {0.0, -2.0, 1.0}};
    // Three rows make one direction per dipole, six make two, nine three; a single column applies
    // to both dipoles. Four rows are no multiple of three, and the gain must come back without
    // columns.
    const Case cases[] = {{3, 1, 2}, {6, 2, 4}, {9, 2, 6}, {4, 1, 0}};
    for (const Case& c : cases) {
        CON_Matrix_t<double> directions(c.directionRows, c.directionColumns, 0.0), gain;
        for (int k = 0; 3 * k + 2 < c.directionRows; ++k)
            for (int j = 0; j < c.directionColumns; ++j)
                for (int x = 0; x < 3; ++x) directions[3 * k + x][j] = (k + 1) * q[j][x];
        m.simulator.computeGainMatrix(2, positions, directions, gain);
        EXPECT_EQ(gain.length(), unsigned(c.columns)) << c.directionRows;
        // Column k * 2 + j is the moment-weighted sum of the axis columns of dipole j.
        for (int column = 0; column < c.columns; ++column) {
            // Columns are grouped by direction, then by dipole: column 3 is direction 1 of dipole
            // 1.
            const int k = column / 2, j = column % 2;
            const double* moment = q[c.directionColumns == 1 ? 0 : j];
            for (int e = 0; e < E; ++e) {
                double expected = 0.0;
                // The potential is linear in the moment, so a column for any moment follows from
                // the three axis columns of the same dipole, which lie two apart.
                for (int x = 0; x < 3; ++x) expected += (k + 1) * moment[x] * axes[e][x * 2 + j];
                EXPECT_NEAR(gain[e][column], expected, 1e-9 * std::fabs(axes[e][j]) + 1e-12) << column;
            }
        }
    }
}

/// The gain as the simulator's single-column steps give it: the infinite-medium terms, the
/// reduced system matrix, the interpolation at the electrodes, the average reference.
CON_Matrix_t<double> gainColumnByColumn(Simulator& simulator, int n, const CON_Matrix_t<double>& positions,
                                        const CON_Matrix_t<double>& directions, int D, int E)
{
    CON_Matrix_t<double> gain(E, D * n, 0.0);
    // The last three vectors start empty; each step sizes its own output.
    CON_Vector_t<double> position(3, 0.0), moment(3, 0.0), primary, surface, values;
    for (int j = 0; j < D; ++j)
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 3; ++c) {
                position[c] = positions[c][i];
                // Without directions the moment is the unit vector of axis j, the same default as
                // in computeGainMatrix.
                moment[c] = directions.height() ? directions[3 * j + c][i] : double(c == j);
            }
            simulator.PrimaryPotential(position, moment, primary);
            simulator.NumericalPotentials(primary, surface);
            simulator.PotentialsAtElectrodes(surface, values);
            double mean = 0.0;
            for (int e = 0; e < E; ++e) mean += values[e];
            // Subtracting the mean over the electrodes is the average reference. For n = 150,
            // direction 1 of dipole 2 goes to column 1 * 150 + 2 = 152.
            for (int e = 0; e < E; ++e) gain[e][j * n + i] = values[e] - mean / E;
        }
    return gain;
}

TEST(EegBemSimulator, BlockedGainEqualsTheColumnStepsForEveryThreadCountAndSkullConductivity)
{
    // Three shells of 162 vertices with their computed system matrix; electrodes off the
    // vertices, so that every one interpolates in its triangle; 150 dipoles, which make
    // blocks of 64, 64 and 22.
    const Icosphere unit = readIcosphere(162);
    SurfaceGenerator generator(shells(unit, {1.0, 0.92, 0.87}));
    anEEGSensorConfiguration_c electrodes;
    for (int i = 0; i < 20; ++i) {
        // The points wind around the z axis from z = 0.9675 down to -0.2675. The factor 1.02 puts
        // them just outside the outer surface, onto which they are then projected.
        const double z = 1.0 - 1.3 * (i + 0.5) / 20, r = std::sqrt(1.0 - z * z), a = 2.4 * i;
        electrodes.addEEGElectrode("E", point({1.02 * r * std::cos(a), 1.02 * r * std::sin(a), 1.02 * z}));
    }
    CON_Vector_t<float> sigma(3, 0.33f);
    sigma[1] = 0.0042f;
    CON_Matrix_t<float> single;
    ASSERT_TRUE(singleSystemMatrix(generator, sigma, single));
    Simulator simulator(electrodes, generator);
    simulator.setSystemMatrix(single);
    ASSERT_TRUE(simulator.isValidSimulator());

    const int n = 150, E = 20;
    CON_Matrix_t<double> positions(3, n, 0.0), twoDirections(6, n, 0.0);
    for (int i = 0; i < n; ++i) {
        // Dipoles spread over all directions at depths from 0.2 to just under 0.8, so they stay
        // inside the innermost surface of radius 0.87 and clear of its nodes.
        const double z = 1.0 - 2.0 * (i + 0.5) / n, r = std::sqrt(1.0 - z * z), a = 2.4 * i, depth = 0.2 + 0.6 * i / n;
        const double p[3] = {depth * r * std::cos(a), depth * r * std::sin(a), depth * z};
        for (int c = 0; c < 3; ++c) {
            positions[c][i] = p[c];
            twoDirections[c][i] = (1.0 + 0.01 * i) * p[c];        // radial, of growing length
            twoDirections[3 + c][i] = std::sin(0.3 * i + 1.7 * c);  // arbitrary
        }
    }
    // The empty matrix is a temporary bound to a reference member. Brace initialisation of the
    // aggregate keeps it alive as long as requests; a constructor taking the reference would not.
    const struct {
        const char* what;
        const CON_Matrix_t<double>& directions;
        int D;
    } requests[] = {{"the three axes", CON_Matrix_t<double>(), 3}, {"two directions per dipole", twoDirections, 2}};
    // The first value belongs to the matrix handed over, the second makes the simulator compute
    // another one, the third switches back.
    const double skulls[] = {0.0042, 0.022, 0.0042};
    for (double skull : skulls) {
        ASSERT_TRUE(simulator.ParameterNsetValue(0, skull));
        for (const auto& request : requests) {
            // The reference is taken after the switch, because the column steps use whichever
            // matrix is active.
            const CON_Matrix_t<double> expected =
                gainColumnByColumn(simulator, n, positions, request.directions, request.D, E);
            CON_Matrix_t<double> serial, threaded;
            con_set_kernel_threads(1);
            simulator.computeGainMatrix(n, positions, request.directions, serial);
            con_set_kernel_threads(3);
            simulator.computeGainMatrix(n, positions, request.directions, threaded);
            // The thread setting is global. It is put back before the ASSERT lines, which leave
            // the test on failure and would otherwise pass the three threads on to later tests.
            con_set_kernel_threads(0);
            ASSERT_EQ(serial.height(), unsigned(E));
            ASSERT_EQ(serial.length(), unsigned(request.D * n));
            // Blocked products add in a different order than the column steps, so small rounding
            // differences are allowed here. The number of threads must not change a single bit,
            // hence the exact zero below.
            EXPECT_LT(largestColumnError(serial, expected), 1e-13) << request.what << ", skull " << skull;
            EXPECT_EQ(largestColumnError(threaded, serial), 0.0) << request.what << ", skull " << skull;
        }
    }
    // An electrode set that grew after the matrix was handed over has no transfer rows.
    electrodes.addEEGElectrode("F", point({0.0, 0.0, 1.0}));
    CON_Matrix_t<double> gain;
    EXPECT_THROW(simulator.computeGainMatrix(n, positions, CON_Matrix_t<double>(), gain), Error);
    EXPECT_EQ(gain.height(), 0u);
}

TEST(EegBemSimulator, ADipoleOnASurfaceNodeIsRefused)
{
    OneShell m;
    const auto& node = m.unit.vertices[5];
    const CON_Matrix_t<double> positions = columns({{0.0, 0.0, 0.1}, {node[0], node[1], node[2]}});
    // The first dipole is a valid one, yet nothing is returned for it either: the call throws and
    // empties the gain, which starts as 2 x 2.
    CON_Matrix_t<double> gain(2, 2, 1.0);
    EXPECT_THROW(m.simulator.computeGainMatrix(2, positions, CON_Matrix_t<double>(), gain), Error);
    EXPECT_EQ(gain.height(), 0u);
}

TEST(EegBemSimulator, PrimaryTermOfADipoleOnANode)
{
    OneShell m;
    const auto& node = m.unit.vertices[0];
    CON_Vector_t<double> primary, moment = point({0.0, 0.0, 1.0});
    m.simulator.PrimaryPotential(point(node), moment, primary);
    ASSERT_EQ(primary.length(), 162u);
    // The step itself does not throw on a node; it gives zero there, and the refusal belongs to
    // computeGainMatrix.
    EXPECT_EQ(primary[0], 0.0);
    // A difference below 1e-25 divides by 1e-18 instead of its cube.
    const CON_Vector_t<double> tiny = point({0.0, 0.0, 1e-26});
    EXPECT_DOUBLE_EQ(m.simulator.PrimPhi(moment, tiny), 0.1591549431 * 1e-26 / 9.999999999999999e-19);
    // The constant is 1 / (2 pi). For a unit moment along a difference of length 2 the term is 2 /
    // 2^3 = 1 / 4 times that.
    EXPECT_DOUBLE_EQ(m.simulator.PrimPhi(moment, point({0.0, 0.0, 2.0})), 0.1591549431 / 4.0);
}

TEST(EegBemSimulator, OneMatrixPerSkullConductivity)
{
    const Icosphere unit = readIcosphere(42);
    SurfaceGenerator generator(shells(unit, {1.0, 0.92, 0.87}));
    anEEGSensorConfiguration_c electrodes;
    for (int i = 0; i < 42; i += 3) electrodes.addEEGElectrode("E", point(unit.vertices[i]));
    Simulator simulator(electrodes, generator);
    // The matrix handed over: any distinguishable one of the right shape.
    CON_Matrix_t<float> given = identity(126, 126);
    simulator.setSystemMatrix(given);
    ASSERT_TRUE(simulator.isValidSimulator());
    // A copy of the reduced matrix, because the member is replaced when the conductivity changes.
    const CON_Matrix_t<float> handed = simulator.m_SystemMatrix;

    // Computes the full matrix independently for a given skull value. The outer and inner 0.33
    // must equal what the simulator uses, as the entries are compared exactly; the fourth entry is
    // not used with three surfaces.
    auto expectedFor = [&](float skull) {
        CON_Vector_t<float> sigma(4, 0.0f);
        sigma[0] = 0.33f, sigma[1] = skull, sigma[2] = 0.33f;
        DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(generator, sigma);
        analyzer.run();
        CON_Matrix_t<double> full;
        EXPECT_TRUE(analyzer.getResult(full));
        return full;
    };
    auto active = [&] { return CON_Matrix_t<float>(simulator.m_SystemMatrix); };
    auto equal = [](const CON_Matrix_t<float>& a, const CON_Matrix_t<float>& b) {
        if (a.height() != b.height() || a.length() != b.length()) return false;
        for (unsigned r = 0; r < a.height(); ++r)
            for (unsigned c = 0; c < a.length(); ++c)
                if (a[int(r)][int(c)] != b[int(r)][int(c)]) return false;
        return true;
    };

    // 0.0042 is the value for which the handed matrix counts. As that one is an identity, a matrix
    // computed in its place would be noticed at once.
    EXPECT_TRUE(simulator.ParameterNsetValue(0, 0.0042));
    EXPECT_TRUE(equal(active(), handed));
    EXPECT_TRUE(simulator.ParameterNsetValue(0, 0.022));
    const CON_Matrix_t<float> first = active();
    const CON_Matrix_t<double> reference = expectedFor(0.022f);
    int row = 0;
    for (int n = 0; n < 42; ++n) {
        // The simulator's rows are packed: row moves on for used nodes only, while n counts
        // through all 42 nodes of the outer surface.
        if (!simulator.m_bNodeUsed[n]) continue;
        for (int c = 0; c < 126; ++c) ASSERT_EQ(first[row][c], float(reference[n][c]));
        ++row;
    }
    EXPECT_TRUE(simulator.ParameterNsetValue(0, 0.05));
    const CON_Matrix_t<float> second = active();
    EXPECT_FALSE(equal(second, first));
    EXPECT_TRUE(simulator.ParameterNsetValue(0, 0.022));
    EXPECT_TRUE(equal(active(), first));
    // 0.022 and 0.05 have one kept matrix each. Asking for 0.022 again reuses the first, and the
    // standard matrix is stored apart.
    EXPECT_EQ(simulator.m_SystemMatrixDeviant.size(), 2u);
    EXPECT_TRUE(simulator.ParameterNsetValue(0, 0.0042));
    EXPECT_TRUE(equal(active(), handed));
    // A value for which no matrix can be computed: refused, the active matrix unchanged.
    EXPECT_FALSE(simulator.ParameterNsetValue(0, 0.0));
    EXPECT_TRUE(equal(active(), handed));
    // A new matrix drops those kept for the previous one.
    simulator.setSystemMatrix(given);
    EXPECT_TRUE(simulator.m_SystemMatrixDeviant.empty());
    EXPECT_EQ(simulator.m_SystemMatrixStandard.height(), 0u);
}

} // namespace
