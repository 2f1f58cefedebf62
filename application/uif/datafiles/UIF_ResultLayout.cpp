// The rows of the result matrix by model.
#include "application/uif/datafiles/UIF_ResultLayout.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

// Interprets the result matrix according to the model: rows hold quantities, columns hold sources
// and time steps. Rows 0 to 2 are the position; after them come a direction vector and a magnitude
// (7 rows), two angles and a magnitude (6), or a single value (4). The accessors index without a
// check of their own, so valid() has to succeed before finite() or any accessor is used. finite()
// tests the values the accessors return, after scaling.
int UIF_ResultLayout::neededRows() const
{
    switch (model) {
    case Model_Moving:
    case Model_Rotating: return 7;
    case Model_Fixed: return 6;
    default: return 4;
    }
}

bool UIF_ResultLayout::valid() const
{
    // The test for n comes first because it guards the remainder against division by zero; 12
    // columns fit 4 sources, 10 do not.
    if (n <= 0 || m.length() % static_cast<unsigned>(n) != 0) {
        std::printf("Error: a result of %u columns does not hold %d sources\n", m.length(), n);
        return false;
    }
    if (static_cast<int>(m.height()) < neededRows()) {
        std::printf("Error: a result of %u rows does not hold the model's %d rows\n", m.height(), neededRows());
        return false;
    }
    return true;
}

namespace {

/// The component that is no finite number in single precision, else 0.
double worst(const std::array<double, 3>& v)
{
    // A double such as 1e39 is finite yet exceeds FLT_MAX, so both tests are needed; NaN is caught
    // by the first.
    for (double x : v)
        if (!std::isfinite(x) || std::fabs(x) > FLT_MAX) return x;
    return 0.0;
}

}  // namespace

bool UIF_ResultLayout::finite(UIF_FailureNote& failure) const
{
    const bool moving = model == Model_Moving;
    const auto at = [](unsigned t) { return " at time step " + std::to_string(t + 1); };
    const auto name = [&](const char* what, unsigned i, const std::string& when) {
        return std::string("the ") + what + " of source " + std::to_string(i + 1) + when;
    };
    // Relies on n being positive, since a negative count would wrap to a huge unsigned one.
    const unsigned sources = static_cast<unsigned>(n), steps = static_cast<unsigned>(T);
    // Without a moving model the position ignores t, so one step covers it and the message names
    // no time.
    if (!uif_finiteResult(sources, moving ? steps : 1, true,
                          [&](unsigned i, unsigned t) { return worst(positionMm(static_cast<int>(i), static_cast<int>(t))); },
                          [&](unsigned i, unsigned t) { return name("position", i, moving ? at(t) : ""); }, failure))
        return false;
    // The scalar model is skipped because its fourth row is a value, and rows 4 and 5 need not
    // exist.
    if (model != Model_Scalar) {
        const bool perStep = model != Model_Fixed;
        if (!uif_finiteResult(sources, perStep ? steps : 1, true,
                              [&](unsigned i, unsigned t) { return worst(direction(static_cast<int>(i), static_cast<int>(t))); },
                              [&](unsigned i, unsigned t) { return name("moment direction", i, perStep ? at(t) : ""); },
                              failure))
            return false;
    }
    return uif_finiteResult(sources, steps, true,
                            [&](unsigned i, unsigned t) { return magnitude(static_cast<int>(i), static_cast<int>(t)); },
                            [&](unsigned i, unsigned t) {
                                return model == Model_Scalar ? "the value at position " + std::to_string(i + 1) + at(t)
                                                             : name("magnitude", i, at(t));
                            },
                            failure);
}

std::array<double, 3> UIF_ResultLayout::positionMm(int i, int t) const
{
    // A rotating source keeps its place, so its position comes from column i while its direction
    // follows the time step.
    const int c = model == Model_Moving ? column(i, t) : i;
    return {1000.0 * m[0][c], 1000.0 * m[1][c], 1000.0 * m[2][c]};
}

std::array<double, 3> UIF_ResultLayout::direction(int i, int t) const
{
    if (model == Model_Fixed) {
        // Rows 3 and 4 are azimuth and polar angle in radians: phi 0 with theta pi/2 gives (1, 0,
        // 0).
        const double phi = m[3][i];
        double theta = m[4][i];
        // An angle beyond 1000 counts as 0, giving (0, 0, 1) for a finite phi; NaN fails this
        // comparison and stays visible to finite().
        if (std::fabs(theta) > 1000.0) theta = 0.0;
        return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    }
    const int c = column(i, t);
    return {m[3][c], m[4][c], m[5][c]};
}

double UIF_ResultLayout::magnitude(int i, int t) const
{
    // Magnitudes depend on the time step even for a fixed source. Dipole models scale by 1e9, so
    // 2e-8 becomes 20; the scalar value is returned as stored.
    const int c = column(i, t);
    switch (model) {
    case Model_Fixed: return 1e9 * m[5][c];
    case Model_Scalar: return m[3][c];
    default: return 1e9 * m[6][c];
    }
}
