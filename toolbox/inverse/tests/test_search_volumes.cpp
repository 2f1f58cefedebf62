// The unbounded and the spherical search volume: inside tests, signed distances, bounding
// cubes and the settings that are taken or refused.
#include "toolbox/inverse/DV_SEA_SearchVolumeInfinite_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeSphere_c.h"

#include "toolbox/inverse/tests/LinearTestSupport.h"

#include <array>

using lintest::vector;

namespace {

// The array starts as zeros, so if the volume gives no cube the check here fails and the caller
// still compares defined values. Entries 0 to 2 are the lower corner and 3 to 5 the upper one:
// centre (1, 2, 3) with radius 0.5 gives 0.5, 1.5, 2.5, 1.5, 2.5, 3.5.
std::array<double, 6> cubeOf(DV_SEA_AbstractSearchVolume_c& volume)
{
    std::array<double, 6> c{};
    EXPECT_TRUE(volume.getBoundingCube(c[0], c[1], c[2], c[3], c[4], c[5]));
    return c;
}

}  // namespace

// Settings are the radius followed by the centre's x, y and z. The expected distance is |point -
// centre| - radius, negative inside: radius 0.5 around (0, 0, 0.25) gives 0.75 - 0.5 = 0.25 for
// the point (0, 0, 1).
TEST(SearchVolumeSphere, InsideAndDistance)
{
    const struct {
        std::vector<double> settings;  // empty: the default sphere
        std::vector<double> point;
        bool inside;
        double distance;
    } cases[] = {
        {{}, {1, 0, 0}, true, 1.0 - 1e35},
        {{0.5, 0, 0, 0.25}, {0, 0, 0.75}, true, 0.0},   // on the surface counts as inside
        {{0.5, 0, 0, 0.25}, {0, 0, 1.0}, false, 0.25},
        {{0.5, 0, 0, 0.25}, {0, 0, 0.25}, true, -0.5},  // the centre
        {{0, 1, 2, 3}, {1, 2, 3}, true, 0.0},           // radius 0: only the centre
        {{0, 1, 2, 3}, {1, 2, 3.001}, false, 0.001},
        {{2, 1, 1, 1}, {1, 1, 1, 99}, true, -2.0},      // entries after the third are not read
        {{2, 1, 0, 0}, {4}, false, 1.0},                // missing entries count as 0
    };
    for (const auto& c : cases) {
        DV_SEA_SearchVolumeSphere_c sphere;
        // An empty list means the sphere stays as constructed. It can't be passed on, because
        // setSettings refuses a list without entries.
        if (!c.settings.empty()) {
            ASSERT_TRUE(sphere.setSettings(vector(c.settings)));
        }
        EXPECT_TRUE(sphere.isValidSearchVolume());
        EXPECT_EQ(sphere.isInsideSearchVolume(vector(c.point)), c.inside) << c.point[2];
        // The tolerance grows with the distance, because near 1e35 neighbouring doubles lie far
        // more than 1e-12 apart.
        EXPECT_NEAR(sphere.DistanceToSurface(vector(c.point)), c.distance, 1e-12 * std::max(1.0, std::fabs(c.distance)));
    }
}

TEST(SearchVolumeSphere, RefusedSettingsChangeNothing)
{
    // Four entries are required and the radius must not be negative, so lists of 3, 5 and 0
    // entries and a radius of -0.01 are turned down.
    const std::vector<double> refused[] = {{1, 2, 3}, {1, 2, 3, 4, 5}, {-0.01, 0, 0, 0}, {}};
    for (const auto& settings : refused) {
        DV_SEA_SearchVolumeSphere_c sphere(vector({1, 2, 3}), 0.5);
        EXPECT_FALSE(sphere.setSettings(vector(settings)));
        EXPECT_EQ(cubeOf(sphere), (std::array<double, 6>{0.5, 1.5, 2.5, 1.5, 2.5, 3.5}));
    }
}

TEST(SearchVolumeSphere, ValidityIsDecidedByTheConstructor)
{
    const struct {
        std::vector<double> centre;
        double radius;
        bool valid;
    } cases[] = {
        {{1, 2, 3}, 0.5, true},
        {{1, 2}, 0.5, false},
        {{1, 2, 3, 4}, 0.5, false},
        {{1, 2, 3}, 0.0, false},
        {{1, 2, 3}, -1.0, false},
        {{1, 2, 3}, NAN, false},
    };
    for (const auto& c : cases) {
        DV_SEA_SearchVolumeSphere_c sphere(vector(c.centre), c.radius);
        EXPECT_EQ(sphere.isValidSearchVolume(), c.valid) << c.centre.size() << " " << c.radius;
        // Later settings move the sphere but never change its validity.
        EXPECT_TRUE(sphere.setSettings(vector({1, 0, 0, 0})));
        EXPECT_EQ(sphere.isValidSearchVolume(), c.valid);
        EXPECT_TRUE(sphere.isInsideSearchVolume(vector({0.5, 0, 0})));
        EXPECT_EQ(cubeOf(sphere), (std::array<double, 6>{-1, -1, -1, 1, 1, 1}));
    }
    // Radius 0 set through the settings leaves a default sphere valid, whereas the constructor
    // cases above count radius 0 as invalid.
    DV_SEA_SearchVolumeSphere_c sphere;
    ASSERT_TRUE(sphere.setSettings(vector({0, 0, 0, 0})));
    EXPECT_TRUE(sphere.isValidSearchVolume());
}

TEST(SearchVolumeSphere, RadiusAndCentreSetters)
{
    DV_SEA_SearchVolumeSphere_c sphere(vector({1, 2, 3}), 0.5);
    double negative = -1.0, zero = 0.0;
    EXPECT_FALSE(sphere.setRadius(negative));
    CON_Vector_t<double> shortCentre = vector({1, 2}), centre = vector({0, 0, 0});
    EXPECT_FALSE(sphere.setCenter(shortCentre));
    // A refused radius or centre must leave the earlier one in place, so the cube is still the
    // constructed 0.5 around (1, 2, 3).
    EXPECT_EQ(cubeOf(sphere), (std::array<double, 6>{0.5, 1.5, 2.5, 1.5, 2.5, 3.5}));
    EXPECT_TRUE(sphere.setRadius(zero));
    EXPECT_TRUE(sphere.setCenter(centre));
    centre[0] = 7;  // the sphere keeps its own copy
    EXPECT_EQ(cubeOf(sphere), (std::array<double, 6>{0, 0, 0, 0, 0, 0}));
    // A negative radius is only reachable through the constructor; nothing is inside then.
    DV_SEA_SearchVolumeSphere_c inverted(vector({0, 0, 0}), -1.0);
    // At the centre the distance is 0 - (-1) = 1, which is positive and therefore outside; at (2,
    // 0, 0) it is 2 - (-1) = 3.
    EXPECT_FALSE(inverted.isInsideSearchVolume(vector({0, 0, 0})));
    EXPECT_DOUBLE_EQ(inverted.DistanceToSurface(vector({2, 0, 0})), 3.0);
}

TEST(SearchVolumeInfinite, BoundsNothingAndTakesNoSettings)
{
    DV_SEA_SearchVolumeInfinite_c volume;
    EXPECT_TRUE(volume.isValidSearchVolume());
    for (const auto& p : {vector({0, 0, 0}), vector({1e30, -1e30, 5})}) {
        EXPECT_TRUE(volume.isInsideSearchVolume(p));
        EXPECT_EQ(volume.DistanceToSurface(p), -1e36);
    }
    EXPECT_EQ(cubeOf(volume), (std::array<double, 6>{-1e36, -1e36, -1e36, 1e36, 1e36, 1e36}));
    // Four entries that a sphere would accept are refused here, and so is the empty list.
    EXPECT_FALSE(volume.setSettings(vector({1, 0, 0, 0})));
    EXPECT_FALSE(volume.setSettings(vector({})));
}
