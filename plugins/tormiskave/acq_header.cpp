/*
 * Reads two binary header layouts into the fixed offsets of one OldHeader, which
 * convert_old_header then turns into a RawHeader. Both readers start at the beginning of the file,
 * judge the byte order by the channel count, copy the scalar fields and build the channel table
 * with one shared template, whose callbacks know where each layout keeps its codes, divisors and
 * exclusion flags. The instrument word at 1512 must be set before the table is built, because the
 * channel records depend on it. The larger layout also moves its magnetic coils into the patient
 * frame, after the table is filled and before the conversion.
 */
#include "plugins/tormiskave/acq_header.h"

#include "plugins/tormiskave/byte_order.h"
#include "plugins/tormiskave/old_header.h"
#include "plugins/tormiskave/sensor_geometry.h"

#include <algorithm>
#include <cstring>

namespace tormiskave {
namespace {

// Channel codes fit 64 entries in the 1536-byte header; the older table holds 256.
constexpr std::int32_t kMaxAcq768Channels = 64;

ByteRecord readWhole(std::FILE* f, std::size_t size) {
    ByteRecord r(size);
    std::rewind(f);
    const std::size_t got = std::fread(r.data(), 1, size, f);
    (void)got;  // a short header keeps zeros where the file ended
    return r;
}

/// Fills the older channel table from the channel codes and counts the kinds.
template <typename CodeOf, typename DivisorOf, typename ExclusionOf>
void fillChannelTable(OldHeader& o, std::int32_t n, float numerator, CodeOf code, DivisorOf divisor,
                      ExclusionOf exclusion) {
    const std::int32_t instrument = o.i32(1512);
    for (std::int32_t i = 0; i < n; ++i) {
        const int c = code(i);
        const int group = c / 100;
        ChannelRecord rec;
        if (group == 2 || group == 3) {
            // Group 3 continues the numbering of group 2: code 247 gives 47 and code 312 gives
            // 112.
            rec = make_channel_record(c % 200, chan::kMagneticKind, instrument);
        } else if (group == 1) {
            rec = make_channel_record(c % 100, chan::kElectricKind, instrument);
        } else {
            // The slot is left as it was, so index i in the table still matches index i in the
            // file.
            continue;
        }
        rec.setF32(chan::kNumerator, numerator);
        rec.setF32(chan::kDivisor, divisor(i));
        exclusion(i, group, rec);
        // The comparison is exact, in single precision. Code 105 with this divisor changes from an
        // electric channel to the auxiliary channel AUX_5.
        if (group == 1 && rec.f32(chan::kDivisor) == 0.001f) {
            rec.setU8(chan::kKind, chan::kAuxiliaryKind);
            rec.setText(chan::kLabel, chan::kLabelWidth, "AUX_" + std::to_string(c % 100));
        }
        o.setChannelRecord(static_cast<std::size_t>(i), rec);
    }
    // Indexed by the bit number of the kind; bit 1 is counted at 404 and bit 2 at 400, so the
    // offsets do not simply ascend. Counting reads the stored records, so channels turned into
    // auxiliary ones are counted as such.
    static constexpr std::size_t kCountOffsets[6] = {396, 404, 400, 408, 412, 416};
    for (int bit = 0; bit < 6; ++bit) {
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < n; ++i)
            if (o.u8(o.channel(static_cast<std::size_t>(i)) + chan::kKind) & (1 << bit)) ++count;
        o.setI32(kCountOffsets[bit], count);
    }
}

/// Moves the coils of the magnetic channels into the patient coordinate system.
void toPatientCoordinates(OldHeader& o, std::int32_t n, const int* groups) {
    const Vec3 origin{o.f32(85484), o.f32(85488), o.f32(85492)};
    // Only the two angles of the spherical form are used; the length of the vector in angles[0]
    // plays no part.
    const Vec3 angles = cartesian_to_spherical({o.f32(85496), o.f32(85500), o.f32(85504)});
    const double twist = o.f32(85516);
    o.setF32(85508, static_cast<float>(angles[1]));
    o.setF32(85512, static_cast<float>(angles[2]));
    for (std::int32_t i = 0; i < n; ++i) {
        if (groups[i] != 2 && groups[i] != 3) continue;
        const std::size_t rec = o.channel(static_cast<std::size_t>(i));
        // The clamp keeps a bad coil count from running past the geometry area of the record.
        const std::int32_t coils = std::clamp<std::int32_t>(o.i32(rec + chan::kCoils), 0, chan::kMaxCoils);
        for (std::int32_t c = 0; c < coils; ++c) {
            // Each coil takes 24 bytes, three floats of position and then three of direction, so
            // coil 2 starts 48 bytes into the geometry.
            const std::size_t at = rec + chan::kCoilGeometry + 24 * static_cast<std::size_t>(c);
            const Vec3 p = rotate_translate({o.f32(at), o.f32(at + 4), o.f32(at + 8)}, origin, angles[1], angles[2], twist);
            // A direction is only rotated, hence the zero origin.
            const Vec3 d = rotate_translate({o.f32(at + 12), o.f32(at + 16), o.f32(at + 20)}, {0, 0, 0}, angles[1],
                                            angles[2], twist);
            for (int j = 0; j < 3; ++j) {
                o.setF32(at + 4 * j, static_cast<float>(p[j]));
                o.setF32(at + 12 + 4 * j, static_cast<float>(d[j]));
            }
        }
    }
}

}  // namespace

// The ranges leave out text and single bytes, which have no byte order: 60 + 4 * 2580 = 10380 is
// exactly where the one-byte exclusion flags begin.
void swap_acq_header(ByteRecord& h) {
    h.swapWords(60, 2580);
    h.swapWords(10636, 7);
    h.swapWords(10792, 712);
}

RawHeader read_acq_header(std::FILE* f) {
    ByteRecord h = readWhole(f, kAcqHeaderSize);
    // This must come before any other field is read, since all later accesses expect words in
    // native order.
    if (countNeedsSwap(h.i32(60))) swap_acq_header(h);
    OldHeader o;
    o.copyFrom(10, h, 0, 16);
    o.copyFrom(42, h, 16, 16);
    o.copyFrom(362, h, 36, 10);
    o.setU8(373, 0);
    o.copyFrom(374, h, 46, 14);
    o.setU8(389, 0);
    o.copyFrom(392, h, 60, 4);
    o.copyFrom(87396, h, 72, 4);
    o.copyFrom(424, h, 76, 4);
    o.setF32(428, static_cast<float>(h.i32(80)));
    o.copyFrom(440, h, 84, 8);
    // The product is formed in 64 bits, because two large 32-bit factors would overflow a signed
    // int before the result is narrowed.
    o.setI32(448, static_cast<std::int32_t>(static_cast<std::int64_t>(h.i32(84)) * h.i32(88)));
    o.copyFrom(432, h, 100, 8);
    o.copyFrom(87400, h, 108, 16);
    o.copyFrom(1484, h, 124, 4);
    o.copyFrom(1496, h, 124, 4);
    o.copyFrom(1500, h, 128, 4);
    const std::int32_t v = h.i32(132);
    o.setI32(1504, v);
    // The two flags derived from v overlap: 0 and 7 set both this one and the one at 420, 6 sets
    // only this one, and 1 to 5 set neither.
    o.setI32(1508, (v == 0 || v == 6 || v == 7) ? 1 : 0);
    o.copyFrom(1512, h, 136, 4);
    o.setI32(420, (v <= 0 || v >= 7) ? 1 : 0);
    o.copyFrom(87364, h, 10636, 28);
    o.copyFrom(85484, h, 10792, 12);
    o.copyFrom(85496, h, 10804, 12);
    o.copyFrom(85516, h, 10816, 4);
    o.copyFrom(85520, h, 10820, 36);
    o.copyFrom(169928, h, 10856, 16);
    o.copyFrom(169800, h, 10872, 128);
    // The point table of the file holds 20 identifiers.
    const std::int32_t points = std::clamp<std::int32_t>(h.i32(11272), 0, 20);
    o.setI32(85560, points);
    o.copyFrom(85564, h, 11276, 4 * static_cast<std::size_t>(points));
    // Entries are 32 bytes apart in the file but 24 in the older header, so the last 8 bytes of
    // each are dropped. Point 2 goes from 11420 to 85868.
    for (std::int32_t i = 0; i < points; ++i) o.copyFrom(85820 + 24 * static_cast<std::size_t>(i), h, 11356 + 32 * static_cast<std::size_t>(i), 24);
    o.copyFrom(87356, h, 13364, 4);
    o.copyFrom(87360, h, 13380, 4);
    o.copyFrom(87672, h, 13368, 12);
    o.copyFrom(169944, h, 13384, 256);

    // The clamp bounds the writes to groups and to the channel table; a negative count becomes 0.
    const std::int32_t n = std::clamp<std::int32_t>(h.i32(60), 0, old::kMaxChannels);
    int groups[old::kMaxChannels] = {};
    for (std::int32_t i = 0; i < n; ++i) groups[i] = h.i32(140 + 4 * static_cast<std::size_t>(i)) / 100;
    fillChannelTable(
        o, n, h.f32(92), [&](std::int32_t i) { return h.i32(140 + 4 * static_cast<std::size_t>(i)); },
        [&](std::int32_t i) { return h.f32(9356 + 4 * static_cast<std::size_t>(i)); },
        [&](std::int32_t i, int, ChannelRecord& rec) { rec.setU8(chan::kExcluded, h.u8(10380 + static_cast<std::size_t>(i))); });
    toPatientCoordinates(o, n, groups);

    RawHeader r = convert_old_header(o);
    const std::int32_t length = h.i32(124);
    // A length of zero or less falls back to the fixed header size, so the data then start at byte
    // 15340.
    r.setI32(raw::kDataOffset, length > 0 ? length : static_cast<std::int32_t>(kAcqHeaderSize));
    return r;
}

RawHeader read_acq_header_768(std::FILE* f) {
    ByteRecord h = readWhole(f, kAcq768HeaderSize);
    const std::uint8_t* b = h.data();
    std::int16_t probe;
    std::memcpy(&probe, b + 80, 2);
    const bool swapped = countNeedsSwap(probe);
    // Swaps on access and leaves the buffer unchanged, so text can still be copied from h. The
    // result is sign-extended: 0xFFFF reads as -1.
    auto word = [&](std::size_t off) -> std::int32_t {
        std::uint16_t u;
        std::memcpy(&u, b + off, 2);
        return static_cast<std::int16_t>(swapped ? swap16(u) : u);
    };
    // The casts to uint16_t remove the sign extension of word(), leaving the two raw halves of the
    // number.
    auto hpReal = [&](std::size_t off) {
        return hp_real_to_float(static_cast<std::uint16_t>(word(off)), static_cast<std::uint16_t>(word(off + 2)));
    };

    OldHeader o;
    o.copyFrom(10, h, 0, 15);
    o.copyFrom(42, h, 16, 15);
    o.copyFrom(362, h, 58, 12);
    o.setU8(374, 0);
    o.copyFrom(387, h, 71, 10);
    o.setI32(392, word(80));
    o.setI32(87396, word(86));
    o.setI32(424, word(88));
    o.setF32(428, static_cast<float>(word(90)));
    o.setI32(440, word(92));
    o.setI32(444, word(98));
    // Both factors come from 16 bits, so the product is at most 2^30 and fits an int.
    o.setI32(448, word(92) * word(98));
    o.setI32(87400, word(126));
    o.setI32(87404, word(128));
    o.setI32(87408, word(138));
    o.setI32(87412, word(140));
    o.setI32(1500, word(230));
    o.setI32(1504, word(234));
    o.setI32(1512, word(246));
    o.setF32(432, hpReal(284));
    o.setF32(436, hpReal(288));
    o.setI32(420, 6);
    o.setI32(1484, static_cast<std::int32_t>(kAcq768HeaderSize));
    o.setI32(1496, static_cast<std::int32_t>(kAcq768HeaderSize));
    o.setI32(1508, 1);
    o.setI32(1488, 2);

    // The limit also keeps the tables apart: 64 two-byte codes from 384 end at 512, where the
    // divisors begin.
    const std::int32_t n = std::clamp<std::int32_t>(word(80), 0, kMaxAcq768Channels);
    fillChannelTable(
        o, n, hpReal(100), [&](std::int32_t i) { return word(384 + 2 * static_cast<std::size_t>(i)); },
        [&](std::int32_t i) { return hpReal(512 + 4 * static_cast<std::size_t>(i)); },
        [](std::int32_t, int group, ChannelRecord& rec) {
            // Only electric channels have the flag cleared here; magnetic ones keep what
            // make_channel_record gave them.
            if (group == 1) rec.setU8(chan::kExcluded, 0);
        });

    RawHeader r = convert_old_header(o);
    r.setI32(raw::kDataOffset, static_cast<std::int32_t>(kAcq768HeaderSize));
    return r;
}

}  // namespace tormiskave
