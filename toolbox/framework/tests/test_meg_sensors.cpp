/*
 * Tests how a MEG sensor set turns the flat matrices given to setMatrices into channels and coils,
 * and how it answers questions about them. A default input describes two gradiometer channels with
 * four coils; each test changes the parts it needs, builds a set and reads it back. Points and
 * polygons arrive as one list for the whole set and must be divided among the coils. Other tests
 * cover bad indices, missing points, and copies that share one coil array.
 */
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// Takes the width from the first row, so no later row may be longer. No rows, or an empty first
// row, gives a default matrix without allocation, which is how a test leaves an input out.
CON_Matrix_t<double> mat(const Rows& rows)
{
    CON_Matrix_t<double> m;
    if (rows.empty() || rows[0].empty()) return m;
    m.allocate(static_cast<long>(rows.size()), static_cast<long>(rows[0].size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) m[int(r)][int(c)] = rows[r][c];
    return m;
}

template <class T>
CON_Vector_t<T> vec(const std::vector<T>& v)
{
    CON_Vector_t<T> out;
    out.allocate(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out[int(i)] = v[i];
    return out;
}

// Turns a vector into a type that EXPECT_EQ can compare and print, with its length included.
std::vector<double> values(const CON_Vector_t<double>& v)
{
    return std::vector<double>(v.getdata(), v.getdata() + v.length());
}

/// The arguments of setMatrices for a two-channel, four-coil gradiometer set; tests change
/// the parts they look at.
struct MegInput {
    // One row per channel and one column per coil; a nonzero entry makes the coil part of the
    // channel. Here coils 0 and 1 form the first channel, 2 and 3 the second.
    Rows channelCoil = {{1, -1, 0, 0}, {0, 0, 1, -1}};
    Rows correction;
    Rows positions = {{0, 0, 0.1}, {0, 0, 0.15}, {0.1, 0, 0}, {0.15, 0, 0}};
    Rows normals = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    // A single entry for areas or windings stands for all four coils.
    std::vector<double> areas = {2e-4};
    std::vector<int> windings = {1};
    std::vector<std::vector<int>> polygonRows;
    // Says how many rows of points belong to each coil, taken in order, so the counts should add
    // up to the number of rows in points.
    std::vector<int> pointsPerCoil = {1, 1, 1, 1};
    Rows points = {{0, 0, 0.1}, {0, 0, 0.15}, {0.1, 0, 0}, {0.15, 0, 0}};
    Rows weights = {{1}, {1}, {1}, {1}};
    std::vector<double> weber = {1e-3, 2e-3};
    Rows polygonPoints;
    std::vector<int> polygonCoil;

    // Returns the set by value, so a test may drop the input straight away and keep the set.
    anMEGSensorConfiguration_c build() const
    {
        anMEGSensorConfiguration_c set;
        fill(set);
        return set;
    }
    // Separate from build so that a set that already holds data can be filled a second time, which
    // the test of shared coils needs.
    void fill(anMEGSensorConfiguration_c& set) const
    {
        CON_Matrix_t<double> a1 = mat(channelCoil), a2 = mat(correction), a3 = mat(positions), a4 = mat(normals);
        CON_Vector_t<double> a5 = vec(areas);
        CON_Vector_t<int> a6 = vec(windings);
        CON_Matrix_t<int> a7;
        // Each polygon row has two numbers. Without rows the matrix stays unallocated, which marks
        // a set with no polygons.
        if (!polygonRows.empty()) {
            a7.allocate(long(polygonRows.size()), 2);
            for (size_t r = 0; r < polygonRows.size(); ++r)
                for (int c = 0; c < 2; ++c) a7[int(r)][c] = polygonRows[r][c];
        }
        CON_Vector_t<int> a8 = vec(pointsPerCoil);
        CON_Matrix_t<double> a9 = mat(points), a10 = mat(weights);
        CON_Vector_t<double> a11;
        CON_Matrix_t<double> a12, a14 = mat(polygonPoints);
        CON_Vector_t<int> a15 = vec(polygonCoil);
        EXPECT_TRUE(set.setMatrices(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, vec(weber), a14, a15));
    }
};

Rows rowsOf(const CON_Matrix_t<double>& m)
{
    Rows out(m.height());
    for (unsigned r = 0; r < m.height(); ++r) out[r] = values(m[int(r)]);
    return out;
}

} // namespace

TEST(MEGSensors, NewSetIsEmpty)
{
    anMEGSensorConfiguration_c set;
    EXPECT_EQ(set.getNumberOfChannels(), 0);
    EXPECT_EQ(set.getNumberOfCoils(), 0);
    EXPECT_EQ(set.m_weber2tesla.length(), 0u);
    // Joined with ||, so one check fails if any of the three integration flags starts as true.
    EXPECT_FALSE(set.m_PointIntegration || set.m_CircleIntegration || set.m_PolygonIntegration);
    EXPECT_EQ(set.coils(), nullptr);
    EXPECT_EQ(set.getPositionMatrix().height(), 0u);
}

TEST(MEGSensors, ChannelsListTheirCoilsInIncreasingOrder)
{
    MegInput in;
    // The third channel shows that any entry other than zero counts: 0.5 does, and so does NaN,
    // which compares unequal to zero. It also reuses coils 1 and 2, so a coil can belong to more
    // than one channel.
    in.channelCoil = {{1, -1, 0, 0}, {0, 0, 1, -1}, {0, 0.5, std::numeric_limits<double>::quiet_NaN(), 0}};
    in.weber = {1, 1, 1};
    anMEGSensorConfiguration_c set = in.build();
    EXPECT_EQ(set.getNumberOfChannels(), 3);
    EXPECT_EQ(set.getNumberOfCoils(), 4);
    const std::vector<std::vector<int>> expected = {{0, 1}, {2, 3}, {1, 2}};
    for (int c = 0; c < 3; ++c) {
        // Starts with seven nines, so the call has to resize the vector to the number of coils and
        // overwrite what was there.
        CON_Vector_t<int> coils(7, 9);
        ASSERT_EQ(set.getNumberCoilsPerChannel(c, coils), int(expected[c].size()));
        EXPECT_EQ(std::vector<int>(coils.getdata(), coils.getdata() + coils.length()), expected[c]);
    }
}

TEST(MEGSensors, CorrectionMatrixIsCopiedOnlyWhenSquareOfTheChannelCount)
{
    struct Case {
        Rows given;
        Rows expected;
    };
    // The set has two channels, so a 2x2 matrix alone is taken over. No matrix, a 3x3 one and a
    // 2x3 one each lead to the 2x2 identity, which means no correction.
    const Case cases[] = {
        {{}, {{1, 0}, {0, 1}}},
        {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {{1, 0}, {0, 1}}},
        {{{1, 2, 3}, {4, 5, 6}}, {{1, 0}, {0, 1}}},
        {{{1, 0.5}, {-0.25, 1}}, {{1, 0.5}, {-0.25, 1}}},
    };
    for (const Case& c : cases) {
        MegInput in;
        in.correction = c.given;
        EXPECT_EQ(rowsOf(in.build().getCorrectionMatrix()), c.expected);
    }
}

TEST(MEGSensors, ASingleAreaOrWindingAppliesToAllCoils)
{
    struct Case {
        std::vector<double> areas;
        std::vector<int> windings;
        std::vector<double> expectedAreas;
        std::vector<double> expectedWindings;
    };
    // The first case spreads one value over four coils; the second gives each coil its own value,
    // with signs kept on the windings.
    const Case cases[] = {
        {{3e-4}, {2}, {3e-4, 3e-4, 3e-4, 3e-4}, {2, 2, 2, 2}},
        {{1, 2, 3, 4}, {1, -1, 5, -5}, {1, 2, 3, 4}, {1, -1, 5, -5}},
    };
    for (const Case& c : cases) {
        MegInput in;
        in.areas = c.areas;
        in.windings = c.windings;
        anMEGSensorConfiguration_c set = in.build();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(set.getCoilArea(k), c.expectedAreas[k]);
            EXPECT_EQ(set.getCoilWindings(k), c.expectedWindings[k]);
        }
    }
}

TEST(MEGSensors, IntegrationPointsAreHandedOutCoilAfterCoil)
{
    MegInput in;
    in.channelCoil = {{1, -1}};
    in.positions = {{0, 0, 1}, {0, 0, 2}};
    in.normals = {{0, 0, 1}, {0, 1, 0}};
    in.weber = {0.5};
    // Coil 0 takes rows 0 and 1 of the points, and coil 1 starts after them and takes rows 2 to 4.
    in.pointsPerCoil = {2, 3};
    in.points = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    // The matrix must be rectangular, so coil 0's row carries a filler 9 in the third column. Coil
    // 0 has two points, and its weights must come back as 0.1 and 0.2 without it.
    in.weights = {{0.1, 0.2, 9}, {0.3, 0.4, 0.5}};
    anMEGSensorConfiguration_c set = in.build();
    EXPECT_TRUE(set.m_PointIntegration);
    EXPECT_EQ(set.getNumberIntegrationPointsCoil(0), 2);
    EXPECT_EQ(set.getNumberIntegrationPointsCoil(1), 3);

    CON_Matrix_t<double> points, normal;
    CON_Vector_t<double> weights;
    // Coil 1 is asked before coil 0, so the answer cannot depend on asking in order. The same
    // output objects are then reused and must shrink from three entries to two.
    EXPECT_TRUE(set.computeIntegrationPointsNonWeighted(1, points, normal, weights));
    EXPECT_EQ(rowsOf(points), (Rows{{2, 2, 2}, {3, 3, 3}, {4, 4, 4}}));
    EXPECT_EQ(rowsOf(normal), (Rows{{0, 1, 0}}));
    EXPECT_EQ(values(weights), (std::vector<double>{0.3, 0.4, 0.5}));
    EXPECT_TRUE(set.computeIntegrationPointsNonWeighted(0, points, normal, weights));
    EXPECT_EQ(rowsOf(points), (Rows{{0, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(values(weights), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(set.getIntegrationPointWeights(1, 2), 0.5);
    EXPECT_EQ(set.WeberToTesla(0), 0.5);
}

TEST(MEGSensors, PolygonRowsGoToTheirCoils)
{
    struct Case {
        std::vector<int> match;
        Rows coil0Points;
        Rows coil1Points;
    };
    // Entry i of match names the coil that gets row i of both polygon lists: {0, 1, 0} sends rows
    // 0 and 2 to coil 0 and row 1 to coil 1. The second case leaves coil 0 with nothing.
    const Case cases[] = {
        {{0, 1, 0}, {{0, 0, 0}, {2, 2, 2}}, {{1, 1, 1}}},
        {{1, 1, 1}, {}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
    };
    for (const Case& c : cases) {
        MegInput in;
        in.channelCoil = {{1, 1}};
        in.weber = {1};
        in.polygonRows = {{10, 11}, {20, 21}, {30, 31}};
        in.polygonPoints = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
        in.polygonCoil = c.match;
        anMEGSensorConfiguration_c set = in.build();
        EXPECT_TRUE(set.m_PolygonIntegration);
        const anCoil_s* coils = set.coils();
        EXPECT_EQ(rowsOf(coils[0].polygons_points), c.coil0Points);
        EXPECT_EQ(rowsOf(coils[1].polygons_points), c.coil1Points);
        const int rows0 = int(coils[0].polygons.height());
        EXPECT_EQ(rows0, int(c.coil0Points.size()));
        // A coil without polygons has a matrix with no columns either, not one of zero rows by
        // two.
        EXPECT_EQ(coils[0].polygons.length(), rows0 ? 2u : 0u);
        // The numbers are checked for the first case alone, since coil 0 has no rows to read in
        // the second. Input row 2, {30, 31}, has become row 1 of coil 0.
        if (c.match[0] == 0) {
            EXPECT_EQ(coils[0].polygons[1][0], 30);
            EXPECT_EQ(coils[0].polygons[1][1], 31);
            EXPECT_EQ(coils[1].polygons[0][0], 20);
        }
    }
    // Outlines the reader could not place come without points (and may name more rows than
    // there are): no coil gets a polygon row that has no point.
    MegInput unplaced;
    unplaced.channelCoil = {{1, 1}};
    unplaced.weber = {1};
    unplaced.polygonRows = {{10, 11}, {20, 21}};
    unplaced.polygonPoints = {{0, 0, 0}};
    unplaced.polygonCoil = {1, 1, 1};
    // There are three coil numbers, two polygon rows and one point, so just index 0 is complete
    // and coil 1 receives a single point.
    anMEGSensorConfiguration_c set = unplaced.build();
    EXPECT_EQ(rowsOf(set.coils()[1].polygons_points), Rows({{0, 0, 0}}));
    EXPECT_EQ(set.coils()[0].polygons.height(), 0u);
}

TEST(MEGSensors, WithoutIntegrationPointsNoFactorsAreKeptAndTheFactorIsOne)
{
    MegInput in;
    in.points = {};
    anMEGSensorConfiguration_c set = in.build();
    EXPECT_FALSE(set.m_PointIntegration);
    // The input still carries two factors; they are dropped because there are no points to go with
    // them.
    EXPECT_EQ(set.m_weber2tesla.length(), 0u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(set.getNumberIntegrationPointsCoil(k), 0);
    // A set without factors must not be read outside its vector: it scales by 1.
    for (long c : {0L, 1L, -1L, 99L}) EXPECT_EQ(set.WeberToTesla(c), 1.0);

    anMEGSensorConfiguration_c with = MegInput().build();
    EXPECT_EQ(with.WeberToTesla(1), 2e-3);
    // Two channels have factors at 0 and 1, so index 2 is the first without one and gives the
    // neutral 1.
    EXPECT_EQ(with.WeberToTesla(2), 1.0);
}

TEST(MEGSensors, BadCoilAndPointIndicesPrintAndAnswerZero)
{
    MegInput in;
    in.areas = {1, 2, 3, 4};
    // Coil 3 has no points, so even its index 0 is out of range. Coil 0 has one point, so index 1
    // is refused although its weight row has two columns: the limit is the coil's own count.
    in.pointsPerCoil = {1, 1, 2, 0};
    in.points = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    in.weights = {{1, 0}, {1, 0}, {1, 1}, {0, 0}};
    anMEGSensorConfiguration_c set = in.build();
    EXPECT_EQ(set.getCoilArea(3), 4.0);

    // The output is compared in full, so the space before the line break is part of the expected
    // text.
    const std::string coil = "Error: coil does not exist! \n";
    const std::string point = "Error: integration point does not exist! \n";
    struct Case {
        std::function<double()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { return set.getCoilArea(4); }, coil},
        {[&] { return set.getCoilArea(-1); }, coil},
        {[&] { return set.getCoilWindings(4); }, coil},
        {[&] { return set.getIntegrationPointWeights(4, 0); }, coil},
        {[&] { return set.getIntegrationPointWeights(0, 1); }, point},
        {[&] { return set.getIntegrationPointWeights(3, 0); }, point},
        {[&] { return set.getIntegrationPointWeights(2, -1); }, point},
    };
    for (const Case& c : cases) {
        // Capturing starts before the call and is read after it, so each case sees its own output
        // and a message printed twice would fail.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 0.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // With a bad index the position comes back as an empty vector, not as three zeros, so the
    // length tells a caller that the coil does not exist.
    EXPECT_EQ(set.getPositionOfCoil(4).length(), 0u);
    EXPECT_EQ(set.getPositionOfCoil(-1).length(), 0u);
}

TEST(MEGSensors, PositionMatrixHasARowPerCoil)
{
    MegInput in;
    // All four coils belong to one channel, so four rows in the answer show that it is ordered by
    // coil and not by channel.
    in.channelCoil = {{1, -1, 1, -1}};
    in.weber = {1};
    EXPECT_EQ(rowsOf(in.build().getPositionMatrix()), in.positions);
}

TEST(MEGSensors, CopiesShareTheCoilsAndOutliveTheirSource)
{
    // Held by pointer so that the source can be destroyed in the middle of the test while the
    // copies live on.
    auto source = std::make_unique<anMEGSensorConfiguration_c>(MegInput().build());
    anMEGSensorConfiguration_c copy(*source);
    anMEGSensorConfiguration_c assigned;
    assigned = *source;
    EXPECT_EQ(copy.coils(), source->coils());
    EXPECT_EQ(assigned.coils(), source->coils());

    // Refilling the source gives it a new array; the copies keep the old one.
    const anCoil_s* old = copy.coils();
    MegInput other;
    other.areas = {7};
    other.fill(*source);
    // The copies still hold the old array, so its memory cannot have been reused and a different
    // address really means a new array.
    EXPECT_NE(source->coils(), old);
    EXPECT_EQ(source->getCoilArea(0), 7.0);
    source.reset();

    // With the source gone, the copies are what keeps the first array alive. The old area 2e-4,
    // not the 7 from refilling, shows that they also missed the later change.
    EXPECT_EQ(copy.getNumberOfChannels(), 2);
    EXPECT_EQ(copy.getCoilArea(3), 2e-4);
    EXPECT_EQ(values(copy.getPositionOfCoil(1)), (std::vector<double>{0, 0, 0.15}));
    EXPECT_EQ(copy.getIntegrationPointWeights(2, 0), 1.0);
    EXPECT_EQ(copy.WeberToTesla(1), 2e-3);
    EXPECT_EQ(assigned.getNumberOfCoils(), 4);
}
