/*
 * Checks two computations of a single MEG sensor record: the placing of integration points around
 * each coil, and the effective area that converts flux to field. A helper builds the record from a
 * centre, a normal and coil offsets along that normal. The first tests recover the coil's in-plane
 * axes from the returned points and check them as a frame; the last compares areas with values
 * worked out by hand from windings and offsets.
 */
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using V3 = std::array<double, 3>;

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// One sensor at centre c with normal n; coils at the given offsets; the in-plane table
/// starts with (1, 0) and (0, 1) so that points 0 and 1 show the frame's u and v.
anMEGSensor_s sensor(const V3& c, const V3& n, const std::vector<double>& offsets)
{
    // The normal is stored as given, without scaling it to length 1. Areas and windings just get
    // their size here, so a test that depends on them must fill them first.
    anMEGSensor_s s;
    s.positions.allocate(3, 1);
    s.directions.allocate(3, 1);
    for (int i = 0; i < 3; ++i) {
        s.positions[i][0] = c[i];
        s.directions[i][0] = n[i];
    }
    const int L = int(offsets.size());
    s.offsets.allocate(L);
    s.areas.allocate(L);
    s.windings.allocate(L);
    for (int j = 0; j < L; ++j) s.offsets[j] = offsets[j];
    const double table[7][2] = {{1, 0}, {0, 1}, {0, 0}, {0.5, 0.5}, {-0.3, 0.2}, {0.1, -0.7}, {-1, -1}};
    s.inPlane.allocate(7, 2);
    for (int k = 0; k < 7; ++k) {
        s.inPlane[k][0] = table[k][0];
        s.inPlane[k][1] = table[k][1];
    }
    return s;
}

} // namespace

TEST(MEGSensorRecord, CoilFramesAreOrthonormalAroundTheNormal)
{
    std::mt19937 rng(1234);
    std::normal_distribution<double> gauss;
    // Covers normals along the axes, one of length 2, and one almost on the y axis, where building
    // a frame by a cross product with that axis would break down. The fixed seed makes the 200
    // random normals the same in each run with the same library.
    std::vector<V3> normals = {{0, 1, 0}, {0, -2, 0}, {1, 0, 0}, {0, 0, -1}, {1e-20, 1, 0}};
    for (int i = 0; i < 200; ++i) normals.push_back({gauss(rng), gauss(rng), gauss(rng)});
    const V3 c = {0.01, -0.02, 0.09};
    const std::vector<double> offsets = {0.0, 0.05};
    for (const V3& raw : normals) {
        anMEGSensor_s s = sensor(c, raw, offsets);
        CON_Block_t<double> points = s.computeIntegrationPoints(0);
        ASSERT_EQ(points.getLayers(), 2u);
        const double len = std::sqrt(dot(raw, raw));
        const V3 n = {raw[0] / len, raw[1] / len, raw[2] / len};
        for (int j = 0; j < 2; ++j) {
            V3 u, v;
            for (int i = 0; i < 3; ++i) {
                // Point 0 has in-plane coordinates (1, 0), so it lies at centre + offset * n + u;
                // subtracting the first two parts leaves u. Point 1 gives v in the same way.
                u[i] = points[j][0][i] - c[i] - offsets[j] * n[i];
                v[i] = points[j][1][i] - c[i] - offsets[j] * n[i];
                EXPECT_NEAR(points[j][2][i], c[i] + offsets[j] * n[i], 1e-15);
                EXPECT_NEAR(points[j][3][i], c[i] + 0.5 * (u[i] + v[i]) + offsets[j] * n[i], 1e-15);
            }
            EXPECT_NEAR(dot(u, u), 1.0, 1e-12);
            EXPECT_NEAR(dot(v, v), 1.0, 1e-12);
            EXPECT_NEAR(dot(u, v), 0.0, 1e-12);
            EXPECT_NEAR(dot(u, n), 0.0, 1e-12);
            EXPECT_NEAR(dot(v, n), 0.0, 1e-12);
            // Unit length and right angles would also hold for a mirrored frame; u x v = n fixes
            // the handedness too.
            const V3 w = cross(u, v);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], n[i], 1e-12);
        }
    }
}

// A zero normal has no direction to scale to length 1, so the result has no layers instead of
// points that are not numbers.
TEST(MEGSensorRecord, ZeroNormalOrNoCoilsGiveAnEmptyBlock)
{
    EXPECT_EQ(sensor({0, 0, 0}, {0, 0, 0}, {0.0}).computeIntegrationPoints(0).getLayers(), 0u);
    EXPECT_EQ(sensor({0, 0, 0}, {0, 0, 1}, {}).computeIntegrationPoints(0).getLayers(), 0u);
}

TEST(MEGSensorRecord, EffectiveAreaMatchesTheClosedForm)
{
    const double a = 3.1e-4, b = 0.05;
    struct Case {
        const char* what;
        std::vector<double> offsets;
        std::vector<int> windings;
        std::vector<double> areas;
        double expected;
    };
    // The expected areas sum winding times area over the positive coils that lie nearer than the
    // negative ones: with windings 1, 2 at 0 and 0.01 and -3 at b, that is a + 2 * 2a = 5a. Where
    // no positive coil lies nearer, the absolute products of all coils are summed, as in a + 2a =
    // 3a for the reversed pair. Offsets 1e-10 apart count as equal, so that row takes the second
    // way.
    const Case cases[] = {
        {"no coils", {}, {}, {}, 0.0},
        {"magnetometer", {0}, {3}, {a}, 3 * a},
        {"first-order gradiometer", {0, b}, {1, -1}, {a, a}, a},
        {"gradiometer listed far coil first", {b, 0}, {-1, 2}, {a, 2 * a}, 4 * a},
        {"second-order gradiometer", {0, b, 2 * b}, {1, -2, 1}, {a, a, a}, a},
        {"two near positive coils", {0, 0.01, b}, {1, 2, -3}, {a, 2 * a, a}, 5 * a},
        {"reversed gradiometer falls back to |w a|", {0, b}, {-1, 1}, {a, 2 * a}, 3 * a},
        {"only negative coils", {0, b}, {-2, -1}, {a, a}, 3 * a},
        {"offsets equal in single precision", {b - 1e-10, b}, {1, -1}, {a, a}, 2 * a},
    };
    for (const Case& c : cases) {
        anMEGSensor_s s = sensor({0, 0, 0}, {0, 0, 1}, c.offsets);
        for (size_t j = 0; j < c.offsets.size(); ++j) {
            s.windings[int(j)] = c.windings[j];
            s.areas[int(j)] = c.areas[j];
        }
        // The areas are near 1e-4, so this tolerance leaves room for rounding and nothing more.
        EXPECT_NEAR(s.WeberToTesla(), c.expected, 1e-18) << c.what;
    }
}
