// Built-in helmet layouts, channel position files, channel records and selections.
#include "plugins/tormiskave/sensor_geometry.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace tormiskave;

namespace {

// Checks the six values of one coil: indices 0 to 2 are the position, 3 to 5 the orientation. The
// default tolerance of 1e-3 suits the rounded figures that the tests quote.
void expectCoil(const ChannelRecord& r, int coil, std::array<float, 6> v, float tol = 1e-3f) {
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.coil(coil, i), v[i], tol) << "coil " << coil << " value " << i;
}

}  // namespace

TEST(SensorGeometry, TopSensorIsAGradiometerAtTheOrigin) {
    // Number 1 is the top sensor. Its second coil has weight -1, so the pair measures a
    // difference, and kWeights + 4 is the byte offset of that second 32-bit weight.
    const ChannelRecord r = sensor_geometry(1, 32);
    EXPECT_EQ(r.i32(chan::kCoils), 2);
    EXPECT_EQ(r.f32(chan::kWeights), 1.0f);
    EXPECT_EQ(r.f32(chan::kWeights + 4), -1.0f);
    expectCoil(r, 0, {0, 0, 0, 0, 0, 1});
    expectCoil(r, 1, {0, 0, 79.6f, 0, 0, 1});
}

TEST(SensorGeometry, BaselinesAndOrientationsByCode) {
    // Neither number nor code fixes the layout alone: 21 has baseline 190 under codes 32 and 33
    // but 150 under 35, and 20 has two coils under 32 but one under 31 and 34. A baseline of 0
    // marks a one-coil case.
    struct Case {
        int number, code, coils;
        float baseline;
    } cases[] = {{21, 32, 2, 190}, {20, 32, 2, 150}, {21, 33, 2, 190}, {21, 35, 2, 150},
                 {5, 28, 2, 79.5f}, {20, 31, 1, 0}, {20, 34, 1, 0}, {1, 36, 1, 0}, {1, 35, 2, 150}};
    for (const Case& c : cases) {
        const ChannelRecord r = sensor_geometry(c.number, c.code);
        EXPECT_EQ(r.i32(chan::kCoils), c.coils) << c.number << " " << c.code;
        // A one-coil record has no second position to measure to, so its baseline entry is never
        // compared.
        if (c.coils == 2) {
            const float d = std::hypot(r.coil(1, 0) - r.coil(0, 0), r.coil(1, 1) - r.coil(0, 1), r.coil(1, 2) - r.coil(0, 2));
            EXPECT_NEAR(d, c.baseline, 1e-3) << c.number << " " << c.code;
        }
    }
    // Outer sensors of code 32 are tilted: their orientation leans 0.38888889 from z.
    EXPECT_NEAR(sensor_geometry(21, 32).coil(0, 5), std::cos(0.38888889), 1e-6);
    // Code 36's first sensor is raised by 1 mm.
    const float theta = 0.48888889f;
    // Height at angle theta on a sphere of radius 136 whose top is at z = 0, plus the 1 mm: 136 *
    // 0.8829 - 136 + 1, about -14.93.
    EXPECT_NEAR(sensor_geometry(1, 36).coil(0, 2), 136 * std::cos(theta) - 136 + 1, 1e-3);
    // Code 28's outer coils sit on both sides of the sensor's azimuth.
    const ChannelRecord outer = sensor_geometry(17, 28);
    // Equal heights with a clear horizontal gap show that this pair is separated sideways, not
    // along z as in the top sensor of code 32.
    EXPECT_NEAR(outer.coil(0, 2), outer.coil(1, 2), 1e-3);
    EXPECT_GT(std::hypot(outer.coil(1, 0) - outer.coil(0, 0), outer.coil(1, 1) - outer.coil(0, 1)), 10);
}

TEST(SensorGeometry, MeasuredCoilsReplaceComputedOnes) {
    expectCoil(sensor_geometry(23, 33), 0, {18.66f, 6.37f, 99.38f, 0.7492f, 0.6422f, -0.1623f});
    expectCoil(sensor_geometry(27, 34), 0, {19.99f, 22.66f, 109.4f, 0.6496f, -0.7534f, -0.1023f});
    expectCoil(sensor_geometry(19, 36), 0, {27.49f, 11.83f, 123.6f, -0.0805f, 0.1359f, -0.9874f});
    // A measured coil belongs to one code: sensor 19 under code 32 must not pick up the position
    // measured for code 36.
    EXPECT_NE(sensor_geometry(19, 32).coil(0, 0), 27.49f);
    // A sensor number past the layout and an unknown code both give a record with zero coils.
    EXPECT_EQ(sensor_geometry(29, 32).i32(chan::kCoils), 0);
    EXPECT_EQ(sensor_geometry(1, 99).i32(chan::kCoils), 0);
}

TEST(SensorGeometry, PositionFilesByChannelNumber) {
    TempFolder root;
    std::filesystem::create_directories(root / "config");
    // Each row holds channel number, position and orientation. The row for 4 comes first so that a
    // reader taking the first row, not the matching one, would fail.
    writeBytes(root / "config/chpos_154.dat", "4 9 9 9 1 0 0\n5 1.0 2.0 -3.5 0 1 0\n");
    setenv("TORMISKAVE_ROOT", root.path().c_str(), 1);
    const ChannelRecord r = sensor_geometry(5, 154);
    EXPECT_EQ(r.i32(chan::kCoils), 1);
    // Positions are scaled by 10, so 1.0 2.0 -3.5 becomes 10 20 -35, while the orientation is
    // passed on unscaled.
    expectCoil(r, 0, {10, 20, -35, 0, 1, 0});
    EXPECT_EQ(sensor_geometry(6, 154).i32(chan::kCoils), 0);  // not in the file
    EXPECT_EQ(sensor_geometry(5, 153).i32(chan::kCoils), 0);  // no such file
    // The variable is shared by the whole process, so it must not outlive the test. The checks
    // above are EXPECT, not ASSERT, so a failed one still reaches this line.
    unsetenv("TORMISKAVE_ROOT");
}

TEST(ChannelRecords, LabelsUnitsAndReferences) {
    // Being a reference depends on number and instrument together: 23 turns into kind 8 with
    // exclusion 2 under instrument 33, but stays kind 2 under 34.
    struct Case {
        int number, kind, instrument;
        const char* label;
        const char* unit;
        int kindAfter, excluded;
    } cases[] = {{5, 2, 32, "MAG_5", "fT", 2, 0},     {19, 2, 36, "MAG_REF_19", "fT", 8, 2},
                 {23, 2, 33, "MAG_REF_23", "fT", 8, 2}, {23, 2, 34, "MAG_23", "fT", 2, 0},
                 {7, 1, 32, "ELE_7", "uV", 1, 0}};
    for (const Case& c : cases) {
        const ChannelRecord r = make_channel_record(c.number, c.kind, c.instrument);
        EXPECT_EQ(r.text(chan::kLabel, 16), c.label);
        EXPECT_EQ(r.text(chan::kUnit, 8), c.unit);
        EXPECT_EQ(r.u8(chan::kKind), c.kindAfter) << c.label;
        EXPECT_EQ(r.u8(chan::kExcluded), c.excluded) << c.label;
        EXPECT_EQ(r.i32(chan::kNumber), c.number);
    }
}

TEST(ChannelRecords, SelectionByKindHonoursExclusion) {
    OldHeader h;
    h.setI32(old::kChannels, 3);
    h.setU8(h.channel(0) + chan::kKind, 2);
    h.setU8(h.channel(1) + chan::kKind, 2);
    h.setU8(h.channel(1) + chan::kExcluded, 1);
    h.setU8(h.channel(2) + chan::kKind, 1);
    h.setU8(h.channel(3) + chan::kKind, 2);  // beyond the count
    // The result holds 1-based channel numbers. Channel 2 matches the kind but is excluded, and
    // the fourth record lies past the count of 3.
    EXPECT_EQ(select_channels_by_kind(h, 2), (std::vector<int>{1}));
    // The added bit 0x100 lets excluded channels through, so channel 2 appears.
    EXPECT_EQ(select_channels_by_kind(h, 0x102), (std::vector<int>{1, 2}));
    // The kind argument is a bit mask: 3 is 1 | 2 and selects both kinds, still without the
    // excluded channel 2.
    EXPECT_EQ(select_channels_by_kind(h, 3), (std::vector<int>{1, 3}));
}

TEST(VectorHelpers, SphericalAnglesAndRotation) {
    const Vec3 s = cartesian_to_spherical({-1, 0, 0});
    EXPECT_DOUBLE_EQ(s[0], 1);
    EXPECT_DOUBLE_EQ(s[1], M_PI / 2);
    EXPECT_EQ(s[2], 0);
    // The zero vector has no direction, yet it must give plain zeros and not NaN from a division
    // by its length.
    EXPECT_EQ(cartesian_to_spherical({0, 0, 0}), (Vec3{0, 0, 0}));
    EXPECT_NEAR(cartesian_to_spherical({0, 2, 0})[2], M_PI / 2, 1e-12);
    // The middle angle turns x onto y, and the offset then shows up as z = 10.
    const Vec3 r = rotate_translate({1, 0, 0}, {0, 0, 10}, 0, M_PI / 2, 0);
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], 1, 1e-12);
    EXPECT_NEAR(r[2], 10, 1e-12);
    // The first angle tips z onto x.
    const Vec3 y = rotate_translate({0, 0, 1}, {0, 0, 0}, M_PI / 2, 0, 0);
    EXPECT_NEAR(y[0], 1, 1e-12);
}
