// MEG sensor files: units and counts of the gradiometer file, the default and the
// coil-matching coil models, coil frames, the Weber-to-Tesla factor, the MEG matrix, the
// refused defects, and the FIFF form checked against what mne reads from the same file.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_GradiometerFile.h"
#include "testsupport/FiffTestData.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "testsupport/TempFolder.h"

#include <cmath>
#include <utility>

namespace {

// What one read of a gradiometer file leaves behind: its result, its console text, the coil model,
// the MEG matrix and the noted failure. The tests compare these with each other, for instance a
// refusal with a model that stayed empty.
struct GradRead {
    bool ok = false;
    std::string out;
    UIF_CoilModel model;
    CON_Matrix_t<double> system;
    UIF_FailureNote failure;
};

// Writes the text to g.grad and reads it with the file reader directly, without the procedure
// layer. Repeated calls replace the same file, while the results are returned by value and stay
// independent.
GradRead readGradiometer(const TempFolder& dir, const std::string& text)
{
    writeBytes(dir / "g.grad", text);
    GradRead r;
    r.out = consoleOf([&] { r.ok = uif_readGradiometerFile(dir / "g.grad", r.model, r.system, r.failure); });
    return r;
}

/// Whether the procedure layer reads the MEG sensor file, and the failure it noted.
std::pair<bool, std::string> readMegSensors(const std::string& file, ElectrodeFileType_e type)
{
    UIF2_c layer;
    ReferenceDataSettings_c settings;
    anMEGSensorConfiguration_c sensors;
    CON_Matrix_t<double> system;
    bool ok = false;
    consoleOf([&] { ok = layer.uif2_read_MEGSensorConfiguration(file, settings, sensors, system, type); });
    // The note is taken from the layer that did the read, which is local to this function, so it
    // must be fetched before returning.
    return {ok, layer.failure().take()};
}

// Two channels on the z axis pointing up, one coil definition, one integration point.
const std::string twoChannels = "NumberPositions= 2\nPositions\n0 0 100\n0 0 200\nNumberCoils= 1\n"
                                "NumberIntPoints= 1\nIntPoints\n1 2\nWeights\n1\n";

}  // namespace

TEST(MegSensors, UnitsAndCounts)
{
    // One header variant, with what the first channel's position and the number of points per coil
    // must become.
    struct Case {
        const char* what;
        std::string text;
        double z;          // position z of channel 0 (file value 100)
        int points;        // integration points per coil
    };
    // The expected positions use the float factors widened to double. 100 * 0.001f is about
    // 0.1000000047, which the comparison tells apart from 0.1, so the factor must keep this
    // precision. The last two rows give no usable point count and get seven points per coil.
    const Case cases[] = {
        {"millimetres by default", twoChannels, 100 * static_cast<double>(0.001f), 1},
        {"the key with = decides", "UnitPosition m\nUnitPosition= cm\n" + twoChannels, 100 * static_cast<double>(0.01f), 1},
        {"unknown word keeps millimetres", "UnitPosition inch\n" + twoChannels, 100 * static_cast<double>(0.001f), 1},
        {"metres", "UnitPosition= m\n" + twoChannels, 100.0, 1},
        {"zero integration points give seven",
         "NumberPositions= 1\nPositions\n0 0 100\nNumberIntPoints= 0\nDirections\n0 0 1\n", 100 * static_cast<double>(0.001f), 7},
        {"no integration-point count gives seven", "NumberPositions= 1\nPositions\n0 0 100\nDirections\n0 0 1\n",
         100 * static_cast<double>(0.001f), 7},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        // The shared text has no directions, so two are added here, one per channel. The
        // one-channel texts bring their own and must not get more.
        std::string text = c.text;
        if (text.find("Directions") == std::string::npos) text += "Directions\n0 0 1\n0 0 1\n";
        GradRead r = readGradiometer(dir, text);
        ASSERT_TRUE(r.ok) << c.what << r.out;
        EXPECT_DOUBLE_EQ(r.model.points[0][2], c.z) << c.what;
        EXPECT_EQ(r.model.pointsPerCoil[0], c.points) << c.what;
    }
}

TEST(MegSensors, DefaultFormPlacesEveryDefinitionOnEveryChannel)
{
    // Both definitions are placed on both channels without any matching table. NumberDirections= 0
    // is accepted too, and the two directions that follow are still used.
    TempFolder dir;
    // NC = 2, n = 2, P = 1; definition 1 sits 50 mm above definition 0.
    GradRead r = readGradiometer(dir, "UnitPosition= m\nNumberPositions= 2\nPositions\n0 0 1\n0 0 2\n"
                                      "NumberDirections= 0\nDirections\n0 0 2\n0 1 0\nNumberCoils= 2\nNumberIntPoints= 1\n"
                                      "IntPoints\n0.1 0.2\nWeights\n1\n0.5\nPositionCoils\n0 0.05\nWindings\n1 -1\n"
                                      "AreaCoils\n1e6 1e6\n");
    ASSERT_TRUE(r.ok) << r.out;
    // Worked from position + u * x + v * y + offset * normal, with the point (0.1, 0.2). Channel 0
    // has its frame along the axes, so the definitions land at z = 1.0 and 1.05. Channel 1 points
    // along y and its frame has y = (0, 0, -1), so 0.2 lowers z from 2 to 1.8 and the 0.05 offset
    // shows up in the second coordinate.
    const double expected[4][3] = {{0.1, 0.2, 1.0}, {0.1, 0.2, 1.05}, {0.1, 0.0, 1.8}, {0.1, 0.05, 1.8}};
    ASSERT_EQ(r.model.integrationPoints.height(), 4u);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.model.integrationPoints[i][k], expected[i][k], 1e-12) << i << k;
    // Rows are channels and columns are placed coils, numbered channel * 2 + definition. Channel 0
    // owns coils 0 and 1, channel 1 owns 2 and 3.
    EXPECT_EQ(r.model.matrix.height(), 2u);
    EXPECT_EQ(r.model.matrix.length(), 4u);
    // Adding the four entries that link a channel to its own coils gives 4 when each of them is 1.
    EXPECT_EQ(r.model.matrix[1][2] + r.model.matrix[1][3] + r.model.matrix[0][0] + r.model.matrix[0][1], 4.0);
    EXPECT_EQ(r.model.matrix[0][2], 0.0);
    // Coil 3 is definition 1 on channel 1, so the windings are repeated for each channel.
    EXPECT_EQ(r.model.windings[3], -1);
    EXPECT_DOUBLE_EQ(r.model.weights[1][0], 0.5);
    EXPECT_EQ(r.model.directions[0][2], 2.0);  // as read, not normalised
    EXPECT_EQ(r.model.weberToTesla.length(), 2u);
    EXPECT_DOUBLE_EQ(r.model.weberToTesla[0], 1.0);  // windings of definition 0 are 1
    // A file without a MEG matrix is reported on the console but still read successfully.
    EXPECT_NE(r.out.find("\nNO MEG Matrix in gradiometer file!!\n\n\n\n"), std::string::npos);
}

TEST(MegSensors, CoilFrames)
{
    struct Case {
        double normal[3], x[3], y[3];
    };
    // Each expected pair is right-handed, x cross y giving the normal: (1, 0, 0) x (0, 0, -1) =
    // (0, 1, 0) in the second case. The last normal has length 3 and gives the same axes as a unit
    // one, so the frame does not depend on its length.
    const Case cases[] = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
                          {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 0, 3}, {1, 0, 0}, {0, 1, 0}}};
    for (const Case& c : cases) {
        double x[3], y[3], z[3];
        ASSERT_TRUE(uif_coilFrame(c.normal, nullptr, x, y, z));
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(x[k], c.x[k]);
            EXPECT_DOUBLE_EQ(y[k], c.y[k]);
        }
    }
    // A zero normal has no direction to build a frame from, and the function says so through its
    // return value.
    const double zero[3] = {0, 0, 0};
    double x[3], y[3], z[3];
    EXPECT_FALSE(uif_coilFrame(zero, nullptr, x, y, z));
}

TEST(MegSensors, WeberToTeslaFactor)
{
    struct Case {
        const char* what;
        const char* windings;
        const char* areas;  // square millimetres; empty: no key
        const char* offsets;
        double factor;  // in square metres
    };
    // 100 square millimetres in square metres, the area of the first coil wherever areas are
    // given.
    const double A = 100e-6;
    // A first winding of 1 gives the factor 1 whatever the areas. Otherwise winding times area is
    // summed: with a negative coil, over the coils at a smaller offset, as in 2 * A for offsets 0
    // and 50. If there is no negative coil, or nothing lies below it, the sum runs over both coils
    // by absolute winding, 2 * A + 2 * A = 4 * A in the last case. Missing areas give 0.
    const Case cases[] = {
        {"first winding 1", "1 -1", "100 300", "0 0", 1.0},
        {"gradiometer below its negative coil", "2 -2", "100 100", "0 50", 2 * A},
        {"no negative coil", "2 2", "100 300", "0 0", 2 * A + 2 * 3 * A},
        {"no areas", "2 -2", "", "0 50", 0.0},
        {"nothing below the negative coil", "2 -2", "100 100", "50 0", 4 * A},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        std::string text = "NumberPositions= 1\nPositions\n0 0 0\nDirections\n0 0 1\nNumberCoils= 2\nNumberIntPoints= 1\n"
                           "Weights\n1\n1\nWindings\n" + std::string(c.windings) + "\nPositionCoils\n" + c.offsets + "\n";
        // An empty string leaves the key out of the file altogether, which differs from giving
        // areas of zero.
        if (*c.areas) text += "AreaCoils\n" + std::string(c.areas) + "\n";
        GradRead r = readGradiometer(dir, text);
        ASSERT_TRUE(r.ok) << c.what;
        // The tolerance scales with the factor, because the values are around 1e-4. For the
        // expected 0 it becomes 0 and the result must match exactly.
        EXPECT_NEAR(r.model.weberToTesla[0], c.factor, 1e-6 * c.factor) << c.what;
    }
}

TEST(MegSensors, CoilMatchingForm)
{
    TempFolder dir;
    // Three parts per channel, so the matching tables have three columns. Direction numbers count
    // from 1: part 2 of channel 1 uses direction 2, the one along x.
    const std::string head = "UnitPosition= m\nNumberPositions= 2\nPositions\n0 0 1\n0 0 2\nDirections\n0 0 1\n1 0 0\n"
                             "NumberCoils= 2\nNumberIntPoints= 3\nIntPoints\n1 0\n2 0\n3 0\nNumberChannelParts= 3\n"
                             "ChannelDirectionMatching\n1 2 1\n1 1 1\n";
    // Coil numbers also count from 1, and 0 means that the part carries no coil. The first channel
    // gets definitions 1 and 2, the second channel none, which leaves two placed coils in total.
    GradRead r = readGradiometer(dir, head + "ChannelCoilMatching\n1 2 0\n0 0 0\nWeights\n0.5 0.75 0.25\n1 0 1\n"
                                             "PositionCoils\n0 0.1\n");
    ASSERT_TRUE(r.ok) << r.out;
    // Both channels keep a row, although the second has no coil. Its row is zero, while the first
    // row links to both coils.
    EXPECT_EQ(r.model.matrix.height(), 2u);
    EXPECT_EQ(r.model.matrix.length(), 2u);
    EXPECT_EQ(r.model.matrix[0][0] + r.model.matrix[0][1], 2.0);
    EXPECT_EQ(r.model.matrix[1][0] + r.model.matrix[1][1], 0.0);
    // Instance 0: definition 0 uses list points 0..2.
    EXPECT_EQ(r.model.pointsPerCoil[0], 3);
    EXPECT_DOUBLE_EQ(r.model.weights[0][1], 0.75);
    // Point 1 of the list is (2, 0), and the first coil's x axis is (1, 0, 0), so it lies at x =
    // 2.
    EXPECT_DOUBLE_EQ(r.model.integrationPoints[1][0], 2.0);
    // Instance 1: definition 1 (two non-zero weights, kept in order) would start at list
    // point 3 = P: it takes points 0 and 1, with its frame from direction row 2 (normal
    // along x) and offset 0.1.
    EXPECT_EQ(r.model.pointsPerCoil[1], 2);
    // Definition 2 has the weights 1 0 1. The zero is dropped and the two that remain close up, so
    // the second stored weight is 1, not 0.
    EXPECT_DOUBLE_EQ(r.model.weights[1][1], 1.0);
    EXPECT_NE(r.out.find("Considering that integration points are equal for the 2 coils \n"), std::string::npos);
    const double first[3] = {0.1, 0.0, 0.0};  // p + 1 * (0, 0, -1) + 0.1 * (1, 0, 0), p = (0, 0, 1)
    // Points are stacked coil after coil without gaps: the first coil takes rows 0 to 2, so row 3
    // is the first point of the second coil.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.model.integrationPoints[3][k], first[k], 1e-12);
    EXPECT_EQ(r.model.directions[1][0], 1.0);
    EXPECT_EQ(r.model.weberToTesla.length(), 2u);

    struct Refusal {
        const char* what;
        std::string text;
        const char* message;
    };
    // These cover table entries that point outside their lists, missing tables and impossible
    // counts. The texts that give seven weights do so because a file without NumberIntPoints gets
    // seven points per coil, so the weights are complete and the intended defect is the one
    // reported.
    const Refusal refusals[] = {
        {"no weights", head + "ChannelCoilMatching\n1 2 0\n0 0 0\n", "Error: No Integration Points ? \n"},
        {"coil not defined", head + "ChannelCoilMatching\n3 0 0\n0 0 0\nWeights\n1 1 1\n1 1 1\n", "Error: coil 3 is not defined!"},
        {"direction outside", "NumberPositions= 1\nPositions\n0 0 1\nDirections\n0 0 1\nNumberChannelParts= 1\n"
                              "ChannelCoilMatching\n1\nChannelDirectionMatching\n2\nWeights\n1 1 1 1 1 1 1\n",
         "Error: direction 2 of channel 1 is not defined!\n"},
        {"no direction matching",
         "NumberPositions= 1\nPositions\n0 0 1\nDirections\n0 0 1\nChannelCoilMatching\n1\nWeights\n1 1 1 1 1 1 1\n",
         "Please specify ''DirMatching'' in gradiometerfile - each coil needs a certain defined direction normal !\n"},
        {"no channel parts", "NumberPositions= 1\nPositions\n0 0 1\nNumberChannelParts= 0\nChannelCoilMatching\n"
                             "ChannelDirectionMatching\n",
         "Error: No. of Channel or NumberChannelParts is 0 !\n"},
        {"zero direction", "NumberPositions= 1\nPositions\n0 0 1\nDirections\n0 0 0\nWeights\n1\n", "has length 0"},
        {"no channel count", "Positions\n0 0 1\n", "no NumberPositions="},
        {"negative count", "NumberPositions= -1\n", "negative"},
        {"huge count", "NumberPositions= 2000000000\n", "exceeds"},
    };
    for (const Refusal& c : refusals) {
        GradRead bad = readGradiometer(dir, c.text);
        EXPECT_FALSE(bad.ok) << c.what;
        // The message is searched for within the console text, so other output around it does not
        // matter.
        EXPECT_NE(bad.out.find(c.message), std::string::npos) << c.what << ": " << bad.out;
    }
}

TEST(MegSensors, CountsAskForNoMoreThanTheFileDescribes)
{
    // A count whose table the file does not give would ask for a table of zeros: up to the
    // larger of the file's bytes and 1024 values it is made, beyond it refused before
    // anything is allocated. "B" in a reason stands for the bytes of the file.
    const std::string channels = "NumberPositions= 2\nPositions\n0 0 100\n0 0 200\nDirections\n0 0 1\n0 0 1\n";
    // The padding is a comment line that describes nothing, yet its bytes raise the limit. With
    // the channels and the count line the file has 2092 bytes, so 1000 points of two values fit
    // and 1100 do not.
    const std::string padding = "#" + std::string(2000, 'x') + "\n";  // a file of about 2100 bytes
    // A minimal outline with one point and one polygon. It makes the unit count the thing under
    // test: two channels with one coil each carry 2 coils, so 2 units pass and 3 are refused.
    const std::string outline = "NumberIntPoints= 1\nIntPoints\n0 0\nWeights\n1\nNumberPolygonPoints= 1\n"
                                "PolygonPoints\n0 0 0\nNumberPolygonDefinition= 1\nPolygons\n0 0\n";
    const struct {
        const char* what;
        std::string text;
        std::string reason;  // empty: read
    } cases[] = {
        {"1024 zeros of integration points", channels + "NumberIntPoints= 512\n", ""},
        {"1026 zeros of integration points", channels + "NumberIntPoints= 513\n",
         "NumberIntPoints= 513 is more integration points than the B bytes of the file can describe (no line begins "
         "with 'IntPoints')"},
        {"2000 zeros in a larger file", channels + padding + "NumberIntPoints= 1000\n", ""},
        {"2200 zeros in that file", channels + padding + "NumberIntPoints= 1100\n",
         "NumberIntPoints= 1100 is more integration points than the B bytes of the file can describe (no line begins "
         "with 'IntPoints')"},
        {"weights of many coils", channels + "NumberCoils= 250\nNumberIntPoints= 99999\n",
         "NumberCoils= 250 x NumberIntPoints= 99999 is more weights than the B bytes of the file can describe (no "
         "line begins with 'Weights')"},
        {"channels without positions", "NumberPositions= 99999\nNumberChannelParts= 99999\n",
         "NumberPositions= 99999 is more channels than the B bytes of the file can describe (no line begins with "
         "'Positions')"},
        {"outline units of every coil", channels + outline + "NumberPolygonUnits= 2\n", ""},
        {"outline units beyond the coils", channels + outline + "NumberPolygonUnits= 3\n",
         "NumberPolygonUnits= 3 is more units than the 2 coils that the channels carry (NumberPositions= 2 x "
         "NumberCoils= 1)"},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        GradRead r = readGradiometer(dir, c.text);
        std::string reason = c.reason;
        // The reason quotes the exact size of the file, which is the length of the text written to
        // it, so the number is filled in here instead of being kept by hand in the table.
        if (reason.find(" B bytes") != std::string::npos)
            reason.replace(reason.find(" B bytes"), 8, " " + std::to_string(c.text.size()) + " bytes");
        EXPECT_EQ(r.ok, reason.empty()) << c.what << r.out;
        EXPECT_EQ(r.failure.take(), reason) << c.what;
        if (!reason.empty()) {
            // An empty point table shows that the refusal came before the allocation.
            EXPECT_EQ(r.model.integrationPoints.height(), 0u) << c.what;
        }
    }
    // The first refusal ends the read: the directions, whose count defaults to the refused
    // channel count, are not refused in their turn with a count the file does not hold.
    GradRead refused = readGradiometer(dir, "NumberPositions= 99999\n");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.out.find("Error: NumberPositions= 99999 is more channels"), std::string::npos) << refused.out;
    // No message about the directions may follow, since their count was not in the file.
    EXPECT_EQ(refused.out.find("NumberDirections="), std::string::npos) << refused.out;
}

TEST(MegSensors, MegMatrixBesideTheGradiometerFile)
{
    TempFolder dir;
    // Six doubles, which fill 2 channels x 3 vertices row by row, so element (1, 0) is the fourth
    // value, 4.
    const double values[6] = {1, 2, 3, 4, 5, 6};
    writeBytes(dir / "meg.bin", std::string(reinterpret_cast<const char*>(values), sizeof values));
    GradRead r = readGradiometer(dir, twoChannels + "Directions\n0 0 1\n0 0 1\nMagMatrix meg.bin\nNumberVertices= 3\n");
    ASSERT_TRUE(r.ok) << r.out;
    ASSERT_EQ(r.system.height(), 2u);
    EXPECT_EQ(r.system[1][0], 4.0);
    // The file names the matrix as meg.bin without a folder. The printed path shows that it was
    // looked up beside the gradiometer file.
    EXPECT_NE(r.out.find("\n  Matrix present " + (dir / "meg.bin") + " \n NumberVertices 3\n"), std::string::npos);

    // The same body read for 4 vertices would need 8 values and has 6, so the whole read fails.
    GradRead shortBody = readGradiometer(dir, twoChannels + "Directions\n0 0 1\n0 0 1\nMagMatrix meg.bin\nNumberVertices= 4\n");
    EXPECT_FALSE(shortBody.ok);
    // A body of 4 values for 2 channels x 4 vertices: refused for its size, before the
    // matrix is allocated, not by a read that fails after allocating.
    writeBytes(dir / "four.bin", std::string(reinterpret_cast<const char*>(values), 4 * sizeof(double)));
    GradRead four = readGradiometer(dir, twoChannels + "Directions\n0 0 1\n0 0 1\nMagMatrix four.bin\nNumberVertices= 4\n");
    EXPECT_FALSE(four.ok);
    EXPECT_EQ(four.failure.take(), "the MEG matrix file " + (dir / "four.bin") + " is shorter than 2 x 4 values");
    EXPECT_EQ(four.system.height(), 0u);
    // A matrix file that does not exist is treated differently from one that is too short: the
    // sensors are still read, and the matrix stays empty.
    GradRead missing = readGradiometer(dir, twoChannels + "Directions\n0 0 1\n0 0 1\nMagMatrix none.bin\nNumberVertices= 3\n");
    EXPECT_TRUE(missing.ok);
    EXPECT_EQ(missing.system.height(), 0u);
}

TEST(MegSensors, OutlinesArePlacedInTheCoilFrames)
{
    TempFolder dir;
    // Two channels with one coil each, and an outline of two points and two polygons that is
    // placed once for each of the two units.
    GradRead r = readGradiometer(
        dir, "UnitPosition= m\nNumberPositions= 2\nPositions\n0 0 1\n0 0 2\nDirections\n0 0 1\n0 1 0\nNumberCoils= 1\n"
             "NumberIntPoints= 1\nWeights\n1\nNumberChannelParts= 1\nChannelCoilMatching\n1\n1\n"
             "ChannelDirectionMatching\n1\n2\nNumberPolygonPoints= 2\nPolygonPoints\n1 0 0\n0 1 0.5\n"
             "NumberPolygonUnits= 2\nNumberPolygonDefinition= 2\nPolygons\n0 1\n1 0\nNumberDifferentPolygons= 1\n"
             "DifferentPolygons\n2\n");
    ASSERT_TRUE(r.ok) << r.out;
    // Two polygons for each of two units. Row 2 is the first polygon of the second unit and still
    // starts with point 0, so the indices count within a unit and are not shifted by the points of
    // the units before.
    ASSERT_EQ(r.model.polygons.height(), 4u);
    EXPECT_EQ(r.model.polygons[2][0], 0);
    ASSERT_EQ(r.model.polygonPoints.height(), 4u);
    // Channel 1: normal (0, 1, 0), x = (1, 0, 0), y = (0, 0, -1); point (0, 1, 0.5) lies
    // at (0, 0, 2) + 1 * y + 0.5 * normal.
    const double expected[3] = {0.0, 0.5, 1.0};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.model.polygonPoints[3][k], expected[k], 1e-12);
    ASSERT_EQ(r.model.polygonCoilMatch.length(), 4u);
    // Each polygon row names the coil it belongs to: rows 0 and 1 the first coil, row 2 the
    // second.
    EXPECT_EQ(r.model.polygonCoilMatch[0], 0);
    EXPECT_EQ(r.model.polygonCoilMatch[1], 0);
    EXPECT_EQ(r.model.polygonCoilMatch[2], 1);
}

TEST(MegSensors, FiffSensorsAgreeWithMneInMetres)
{
    UIF2_c layer;
    ReferenceDataSettings_c settings;
    anMEGSensorConfiguration_c sensors;
    CON_Matrix_t<double> system;
    bool ok = false;
    consoleOf([&] { ok = layer.uif2_read_MEGSensorConfiguration(fixture("evoked.fif"), settings, sensors, system, FIFElec); });
    ASSERT_TRUE(ok);
    const RefTables ref(fixture("evoked.ref.txt"));
    const auto& positions = ref["meg_positions"];  // millimetres, from mne
    // The channel count is asserted first, because the loop indexes the sensors by the rows of the
    // reference table.
    ASSERT_EQ(sensors.getNumberOfChannels(), positions.rows);
    for (int i = 0; i < positions.rows; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sensors.getPositionOfCoil(i)[k], positions.at(i, k) / 1000.0, 1e-9) << i << k;
    // Six channels: two complete triplets, all with unit windings and areas.
    EXPECT_EQ(sensors.getCoilWindings(5), 1);
    EXPECT_EQ(sensors.getCoilArea(5), 1.0);
    EXPECT_EQ(system.height(), 0u);  // no companion file

    // An unsupported type is refused with a message. The name "x" does not matter here, as the
    // output is the format message and nothing about a file.
    anMEGSensorConfiguration_c untouched;
    const std::string out = consoleOf([&] { ok = layer.uif2_read_MEGSensorConfiguration("x", settings, untouched, system, VistaElec); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "format not supported\n");
}

TEST(MegSensors, ASensorGivenTwiceIsRefused)
{
    // Channels on the z axis; a channel is the same sensor as another when all its coils
    // are: place, normal and, in the coil-matching form, the coil definitions.
    const std::string head = "NumberCoils= 2\nNumberIntPoints= 1\nIntPoints\n0 0\nWeights\n1\n1\n"
                             "PositionCoils\n0 50\nWindings\n1 -1\n";
    // One coil per channel. The first channel uses direction row 1 and the second row 2, so a case
    // can give both rows the same vector.
    const std::string matching = "NumberChannelParts= 1\nChannelDirectionMatching\n1\n2\n";
    // The common end of the expected reasons. The place is given in millimetres with one decimal,
    // as in the files, and the cases put the channel numbers in front.
    const std::string twice = "the same sensor at (0.0, 0.0, 100.0) mm (the same coils in the same places): give "
                              "every channel once";
    // A place alone is not enough for a duplicate: another normal or another coil definition makes
    // a second sensor. Channels need not be neighbours to be compared, as 1 and 3 show. In the
    // last case the two channels name different direction rows with equal vectors and are still
    // refused, so the vectors are compared and not the row numbers.
    const struct {
        const char* what;
        std::string text;
        std::string reason;  // empty: read
    } cases[] = {
        {"two places", head + "NumberPositions= 2\nPositions\n0 0 100\n0 0 101\nDirections\n0 0 1\n0 0 1\n", ""},
        {"one place, two normals", head + "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nDirections\n0 0 1\n0 1 0\n",
         ""},
        {"a point magnetometer at one place, two normals",
         "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nDirections\n0 0 1\n0 1 0\nNumberIntPoints= 1\nWeights\n1\n", ""},
        {"one place and normal", head + "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nDirections\n0 0 1\n0 0 1\n",
         "channels 1 and 2 are " + twice},
        {"a third channel as the first",
         head + "NumberPositions= 3\nPositions\n0 0 100\n0 0 120\n0 0 100\nDirections\n0 0 1\n0 0 1\n0 0 1\n",
         "channels 1 and 3 are " + twice},
        {"one place, other coils", head + "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nNumberDirections= 2\n"
                                          "Directions\n0 0 1\n0 0 1\n" + matching + "ChannelCoilMatching\n1\n2\n",
         ""},
        {"one place, the same coils", head + "NumberPositions= 2\nPositions\n0 0 100\n0 0 100\nNumberDirections= 2\n"
                                             "Directions\n0 0 1\n0 0 1\n" + matching + "ChannelCoilMatching\n1\n1\n",
         "channels 1 and 2 are " + twice},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        writeBytes(dir / "g.grad", c.text);
        // This goes through the procedure layer, so what is compared is the reason a caller of the
        // layer gets.
        const auto read = readMegSensors(dir / "g.grad", EzuElec);
        EXPECT_EQ(read.first, c.reason.empty()) << c.what;
        EXPECT_EQ(read.second, c.reason) << c.what;
    }
    // The FIFF form, files written by mne: two triplets whose gradiometers share their place
    // but not their frames, and the same file with the second triplet the first again.
    for (const auto& c : {std::pair<std::string, std::string>{"meg_distinct-ave.fif", ""},
                          {"meg_twice-ave.fif", "channels 1 and 4 are the same sensor at (31.9, 6.5, 105.1) mm (the "
                                                "same coils in the same places): give every channel once"}}) {
        const auto read = readMegSensors(std::string(DATAFILE_TEST_DATA) + "/" + c.first, FIFElec);
        EXPECT_EQ(read.first, c.second.empty()) << c.first;
        // With three channels to a triplet, channel 4 is the first of the second triplet, the
        // first one to repeat an earlier sensor.
        EXPECT_EQ(read.second, c.second) << c.first;
    }
}

TEST(MegSensors, CompanionNamesChangeOnlyTheLastExtension)
{
    // The same name passed to both functions: one writes the new extension over the old
    // characters, the other removes the old extension first.
    struct Case {
        const char* name;
        const char* overwritten;
        const char* swapped;
    };
    // The two differ when the old extension is longer than the new one: writing .mat over .fiff
    // leaves the last f, giving meas.matf, while the swap gives meas.mab. A name without an
    // extension gets one appended. Dots in front of the last slash or backslash belong to folders
    // and are left alone, as in run.d/lf.
    const Case cases[] = {{"meas.fif", "meas.mat", "meas.mab"},       {"meas.fiff", "meas.matf", "meas.mab"},
                          {"grid.v", "grid.mat", "grid.mab"},         {"../head", "../head.mat", "../head.mab"},
                          {"run.d/lf", "run.d/lf.mat", "run.d/lf.mab"}, {"a\\b.c\\grid", "a\\b.c\\grid.mat", "a\\b.c\\grid.mab"}};
    for (const Case& c : cases) {
        EXPECT_EQ(uif_overwriteExtension(c.name, ".mat"), c.overwritten) << c.name;
        EXPECT_EQ(uif_swapExtension(c.name, ".mab"), c.swapped) << c.name;
    }
}
