/*
 * Builds channel records from a sensor number and an instrument code. make_channel_record takes
 * the coils from sensor_geometry, then adds kind, number, label and unit. sensor_geometry picks
 * the source by code: 28 to 36 are computed from ring angles on a sphere, codes with a position
 * file are looked up there, and others print an error and give a blank record. The channel
 * selection and the vector helpers stand apart from this path.
 */
#include "plugins/tormiskave/sensor_geometry.h"

#include "plugins/tormiskave/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tormiskave {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kOuterTheta = 0.48888889f;
constexpr float kTiltTheta = 0.38888889f;

struct Coil {
    float p[3], o[3];
};

// The shift by -r puts the origin at the top of the sphere: theta 0 gives position (0, 0, 0) and
// orientation (0, 0, 1), while r = 135 and theta = 0.48888889 give z of about -15.8. The
// orientation points radially outwards.
Coil onSphere(float r, float theta, float phi) {
    const float d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    return {{r * d[0], r * d[1], r * d[2] - r}, {d[0], d[1], d[2]}};
}

void setMagnetometer(ChannelRecord& rec, const Coil& c) {
    rec.setI32(chan::kCoils, 1);
    rec.setF32(chan::kWeights, 1.0f);
    rec.setCoil(0, c.p[0], c.p[1], c.p[2], c.o[0], c.o[1], c.o[2]);
}

// The second coil sits baseline mm further along the coil's own axis with weight -1, so a field
// equal at both coils cancels out.
void setGradiometer(ChannelRecord& rec, const Coil& c, float baseline) {
    rec.setI32(chan::kCoils, 2);
    rec.setF32(chan::kWeights, 1.0f);
    rec.setF32(chan::kWeights + 4, -1.0f);
    rec.setCoil(0, c.p[0], c.p[1], c.p[2], c.o[0], c.o[1], c.o[2]);
    rec.setCoil(1, c.p[0] + baseline * c.o[0], c.p[1] + baseline * c.o[1], c.p[2] + baseline * c.o[2],
                c.o[0], c.o[1], c.o[2]);
}

void setTwoCoils(ChannelRecord& rec, const Coil& a, const Coil& b) {
    rec.setI32(chan::kCoils, 2);
    rec.setF32(chan::kWeights, 1.0f);
    rec.setF32(chan::kWeights + 4, -1.0f);
    rec.setCoil(0, a.p[0], a.p[1], a.p[2], a.o[0], a.o[1], a.o[2]);
    rec.setCoil(1, b.p[0], b.p[1], b.p[2], b.o[0], b.o[1], b.o[2]);
}

// k counts from 0. Index 0 is the top, 1 to 5 the inner ring (steps of 1/5 turn), 6 to 15 the
// middle ring (1/10 turn, starting at -1/20) and 16 to 27 the outer ring (1/12 turn). For example,
// k = 19 gives phi = -3/12 turn, or -90 degrees. An index outside 0 to 27 gives a blank record.
ChannelRecord builtInLayout(int k, int code) {
    ChannelRecord rec;
    if (k < 0 || k > 27) return rec;
    const float radius = code == 28 ? 135.0f : 136.0f;
    const float innerBaseline = code == 28 ? 79.5f : 79.6f;
    float theta, phi;
    if (k == 0) theta = 0, phi = 0;
    else if (k <= 5) theta = 0.17037037f, phi = (1 - k) * 0.2f * kTwoPi;
    else if (k <= 15) theta = 0.32592592f, phi = (-0.05f - (k - 6) * 0.1f) * kTwoPi;
    else theta = kOuterTheta, phi = (16 - k) * 0.083333336f * kTwoPi;
    Coil c = onSphere(radius, theta, phi);

    // From code 33 on, sensor 0 leaves the top for the outer ring at -60 degrees. That is the
    // place the ring formula gives k = 18, whose first coil is therefore overwritten at the end.
    if (k == 0 && code >= 33) {
        c = onSphere(radius, code == 33 || code == 34 ? 0.4888889f : kOuterTheta, -1.0471976f);
        if (code == 35 || code == 36) c.p[2] += 1.0f;
        if (code == 36) setMagnetometer(rec, c);
        else setGradiometer(rec, c, code == 35 ? 150.0f : 79.6f);
    } else if (k <= 15) {
        setGradiometer(rec, c, innerBaseline);
    } else if (code == 28) {
        // Code 28 has its outer coil pairs side by side on the ring, about 14.4 mm apart, instead
        // of one above the other. Both take the orientation of the point midway between them;
        // their own radial directions would differ.
        Coil a = onSphere(radius, theta, phi - 0.11363637f), b = onSphere(radius, theta, phi + 0.11363636f);
        for (int i = 0; i < 3; ++i) a.o[i] = b.o[i] = c.o[i];
        setTwoCoils(rec, a, b);
    } else if (code == 29 || code == 30 || code == 31 || code == 32) {
        // Only the direction of this point is used, so its radius does not matter. The coil stays
        // at theta 0.489 but its axis leans 0.1 rad closer to z than the radial direction.
        const Coil tilt = onSphere(1.0f, kTiltTheta, phi);
        for (int i = 0; i < 3; ++i) c.o[i] = tilt.o[i];
        if (code == 31) setMagnetometer(rec, c);
        else setGradiometer(rec, c, (k == 20 || k == 21) ? 190.0f : 150.0f);
    } else if (code == 34 || code == 36) {
        setMagnetometer(rec, c);
    } else {
        setGradiometer(rec, c, code == 33 && (k == 20 || k == 21) ? 190.0f : 150.0f);
    }

    // Measured coil-1 values of a few sensors replace the computed ones.
    if (code == 33 || code == 34) {
        if (k == 22) rec.setCoil(0, 18.66f, 6.37f, 99.38f, 0.7492f, 0.6422f, -0.1623f);
        if (k == 26) rec.setCoil(0, 19.99f, 22.66f, 109.4f, 0.6496f, -0.7534f, -0.1023f);
    }
    if (code >= 33 && k == 18) rec.setCoil(0, 27.49f, 11.83f, 123.6f, -0.0805f, 0.1359f, -0.9874f);
    return rec;
}

// A null result also tells sensor_geometry that the code has no position file.
const char* positionFileName(int code) {
    switch (code) {
    case 55: return "config/chpos_55a.dat";
    case 153: return "config/chpos_153.dat";
    case 154: return "config/chpos_154.dat";
    default: return nullptr;
    }
}

ChannelRecord fromPositionFile(int k, int code) {
    ChannelRecord rec;
    const std::string path = configRoot() + "/" + positionFileName(code);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "\n ERROR ! Can't open file %s\n", path.c_str());
        return rec;
    }
    char line[256];
    int number = 0;
    float v[6] = {0, 0, 0, 0, 0, 0};
    bool found = false;
    // Lines that do not start with an integer are skipped, and the search ends after 256 lines. An
    // index of -1 accepts the first line that has a number.
    for (int i = 0; i < 256 && std::fgets(line, sizeof line, f); ++i) {
        if (std::sscanf(line, "%d %f %f %f %f %f %f", &number, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 1)
            continue;
        if (k == -1 || number == k) {
            found = true;
            break;
        }
    }
    std::fclose(f);
    if (!found) {
        std::fprintf(stderr, "\n ERROR ! Channel no. %d not found in file.\n", k + 1);
        return rec;
    }
    rec.setI32(chan::kCoils, 1);
    rec.setF32(chan::kWeights, 1.0f);
    rec.setCoil(0, v[0] * 10, v[1] * 10, v[2] * 10, v[3], v[4], v[5]);
    return rec;
}

}  // namespace

ChannelRecord sensor_geometry(int sensorNumber, int instrument) {
    // Codes up to 50 use a 0-based index, the others the sensor number as written in the position
    // file: sensor 21 becomes k = 20 for code 33, but is looked up as 21 for code 154.
    const int k = instrument <= 50 ? sensorNumber - 1 : sensorNumber;
    if (instrument >= 28 && instrument <= 36) return builtInLayout(k, instrument);
    if (positionFileName(instrument)) return fromPositionFile(k, instrument);
    std::fprintf(stderr, "\n ERROR!  Instrument not defined. Sensor code %d\n", instrument);
    return ChannelRecord();
}

ChannelRecord make_channel_record(int sensorNumber, int kind, int instrument) {
    ChannelRecord rec = sensor_geometry(sensorNumber, instrument);
    rec.setU8(chan::kKind, static_cast<std::uint8_t>(kind));
    rec.setI32(chan::kNumber, sensorNumber);
    const std::string number = std::to_string(sensorNumber);
    if (kind == chan::kMagneticKind) {
        const bool reference = (sensorNumber == 19 && instrument >= 29 && instrument <= 39) ||
                               ((sensorNumber == 23 || sensorNumber == 27) && instrument >= 29 && instrument <= 33);
        if (reference) {
            rec.setText(chan::kLabel, chan::kLabelWidth, "MAG_REF_" + number);
            rec.setU8(chan::kKind, chan::kMagneticRefKind);
            // select_channels_by_kind drops only the value 1, so reference channels marked 2 stay
            // selectable.
            rec.setU8(chan::kExcluded, 2);
        } else {
            rec.setText(chan::kLabel, chan::kLabelWidth, "MAG_" + number);
        }
        rec.setText(chan::kUnit, chan::kUnitWidth, "fT");
    } else if (kind == chan::kElectricKind) {
        rec.setText(chan::kLabel, chan::kLabelWidth, "ELE_" + number);
        rec.setText(chan::kUnit, chan::kUnitWidth, "uV");
    }
    return rec;
}

std::vector<int> select_channels_by_kind(const OldHeader& h, int mask) {
    std::vector<int> out;
    // The clamp keeps a negative or too large channel count in the header from leading the loop
    // past the channel records.
    const int n = std::min<int>(std::max(h.i32(old::kChannels), 0), old::kMaxChannels);
    for (int i = 0; i < n; ++i) {
        const std::size_t rec = h.channel(static_cast<std::size_t>(i));
        if (!(h.u8(rec + chan::kKind) & (mask & 0xFF))) continue;
        // A mask of 257 selects kind bit 1 with excluded records included; 256 alone has no low
        // bits and selects nothing.
        if (h.u8(rec + chan::kExcluded) == 1 && mask <= 256) continue;
        out.push_back(i + 1);
    }
    return out;
}

Vec3 cartesian_to_spherical(const Vec3& v) {
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (r == 0) return {0, 0, 0};
    return {r, std::acos(v[2] / r), v[1] == 0 ? 0.0 : std::atan2(v[1], v[0])};
}

Vec3 rotate_translate(const Vec3& p, const Vec3& t, double a, double b, double c) {
    auto rz = [](const Vec3& v, double g) {
        return Vec3{std::cos(g) * v[0] - std::sin(g) * v[1], std::sin(g) * v[0] + std::cos(g) * v[1], v[2]};
    };
    auto ry = [](const Vec3& v, double g) {
        return Vec3{std::cos(g) * v[0] + std::sin(g) * v[2], v[1], -std::sin(g) * v[0] + std::cos(g) * v[2]};
    };
    // The turns apply from the inside out: c about z, a about y, then b about z. With a = pi/2 and
    // b = c = 0, the point (0, 0, 1) goes to (1, 0, 0) before t is added.
    const Vec3 q = rz(ry(rz(p, c), a), b);
    return {q[0] + t[0], q[1] + t[1], q[2] + t[2]};
}

}  // namespace tormiskave
