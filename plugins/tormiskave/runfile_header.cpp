/*
 * Turns the text header of a run file into a RawHeader. It first locates the data and the end of
 * the header text, then reads the general fields and channel counts, and from these derives the
 * instrument code. The slot map then decides which record each channel description fills, and the
 * patient coordinate system comes last. The order matters, because later steps read counts and the
 * date back from the record. Mismatched counts are only reported, while a missing segment count
 * ends the parsing early.
 */
#include "plugins/tormiskave/runfile_header.h"

#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/old_header.h"

#include <cmath>
#include <cstdlib>

namespace tormiskave {
namespace {

/// The date words d1 d2 d3 as "d1 d2 year", years 97 to 104 since 1900 written out.
std::string runfileDate(const std::string& d1, const std::string& d2, const std::string& d3) {
    std::string year = d3;
    char* end = nullptr;
    const long n = std::strtol(d3.c_str(), &end, 10);
    // The whole word must be a number in the range: "102" becomes "2002" and "97" becomes "1997",
    // but "105" or "2001" stays as written.
    if (!d3.empty() && *end == '\0' && n >= 97 && n <= 104) year = std::to_string(1900 + n);
    return d1 + " " + d2 + " " + year;
}

int instrumentFor(std::int32_t magnetic, int year) {
    // More than 100 magnetic channels give 154 from 2002 on and 153 before, also when no year was
    // found (0). Counts from 41 to 99 give 55, the rest 153.
    int code = magnetic > 100 ? (year >= 2002 ? 154 : 153) : 153;
    if (magnetic >= 41 && magnetic <= 99) code = 55;
    return code;
}

void readChannelDescriptions(RawHeader& h, const std::string& text, const std::vector<std::string>& slots) {
    // The stored packet size sets how many descriptions are looked for, capped at the size of the
    // record table.
    const std::int32_t descriptions = std::min<std::int32_t>(h.i32(raw::kChannels), raw::kMaxChannels);
    std::size_t pos = 0;
    for (std::int32_t d = 0; d < descriptions; ++d) {
        const std::size_t start = qx_parse_runfile(text, "START_DATA_WORD", pos);
        if (start == std::string::npos) return;
        std::size_t end = text.find("END_DATA_WORD", start);
        if (end == std::string::npos) end = text.size();
        const std::string block = text.substr(start, end - start);
        // Moving on before the label is checked makes the next search start behind this block,
        // even when the block is skipped.
        pos = end;
        std::string label;
        read_token_values(block, "NAME:", {&label});
        const int slot = slotOf(slots, label);
        if (slot < 0) {
            std::fprintf(stderr, "\n ERROR! channel %s is not in slot map", label.c_str());
            continue;
        }
        // The record index is the label's place in the slot map, not the order of the
        // descriptions, so that record i describes the i-th value of a packet.
        const std::size_t rec = h.channel(static_cast<std::size_t>(slot));
        const auto kind = runfileChannelKind(label);
        h.setText(rec + chan::kLabel, chan::kLabelWidth, label);
        h.setU8(rec + chan::kKind, kind.first);
        h.setI32(rec + chan::kNumber, kind.second);
        if (label == "AUX_0" || label == "TRIGGER") h.setI32(raw::kTrigger, d);
        if (kind.first != chan::kParameterKind) {
            std::string unit;
            read_token_values(block, "UNITS:", {&unit});
            // Only the part before "/" is kept, so a unit "T/Bit" is stored as "T"; without a
            // slash the whole text goes in.
            h.setText(rec + chan::kUnit, chan::kUnitWidth, unit.substr(0, unit.find('/')));
        }
        float position[3] = {0, 0, 0}, orientation[3] = {0, 0, 0};
        read_token_values(block, "POSITION:", {&position[0], &position[1], &position[2]});
        read_token_values(block, "ORIENTATION:", {&orientation[0], &orientation[1], &orientation[2]});
        setSingleCoil(h, rec, position, orientation, true);
        float gain = 1, conversion = 1;
        read_token_values(block, "GAIN:", {&gain});
        read_token_values(block, "CONVERSION_FACTOR:", {&conversion});
        // Readers multiply a sample by numerator / divisor, and the numerator is 1, so the divisor
        // holds the inverse of the scale: gain 0.5 and conversion 4 give 0.5, hence a factor of 2.
        float divisor = 1 / (gain * conversion);
        // An infinite product gives 0 and an undefined one NaN; both fall back to 1, so that the
        // later division stays usable.
        if (divisor == 0 || std::isnan(divisor)) divisor = 1;
        h.setF32(rec + chan::kDivisor, divisor);
        h.setF32(rec + chan::kNumerator, 1.0f);
        h.setU8(rec + chan::kExcluded, 0);
    }
}

}  // namespace

std::pair<std::uint8_t, std::int32_t> runfileChannelKind(const std::string& label) {
    // The first matching prefix wins, so each "_REF_" prefix must stand before its shorter form:
    // "MAG_REF_3" also begins with "MAG_". The digits behind the prefix become the sensor number,
    // "MAG_12" giving 12.
    static const std::pair<const char*, std::uint8_t> kPrefixes[] = {
        {"MAG_REF_", chan::kMagneticRefKind}, {"MAG_", chan::kMagneticKind},
        {"ELC_REF_", chan::kElectricRefKind}, {"ELC_", chan::kElectricKind},
        {"AUX_", chan::kAuxiliaryKind}};
    for (const auto& p : kPrefixes) {
        const std::string prefix = p.first;
        if (label.compare(0, prefix.size(), prefix) == 0)
            return {p.second, std::atoi(label.c_str() + prefix.size())};
    }
    // Labels without a known prefix, "TRIGGER" among them, count as parameter channels with number
    // 1.
    return {chan::kParameterKind, 1};
}

RawHeader qx_read_runfile_header(std::FILE* f) {
    RawHeader h;
    const std::int64_t dataOffset = positionAfterLine(f, "START_DATA");
    h.setI32(raw::kDataOffset, static_cast<std::int32_t>(dataOffset));
    const std::int64_t reference = positionAfterLine(f, "START_REFERENCE_DATA", dataOffset);
    const std::int64_t segmentMap = positionAfterLine(f, "START_SEGMENT_MAP", dataOffset);
    // The header text ends at the earliest of the data, the segment map and the reference data.
    // With the data at 5000, the map at 4000 and the reference at 4500, 4000 bytes are taken; a
    // position of 0 does not shorten the text.
    std::int64_t length = (segmentMap == 0 || segmentMap >= dataOffset) ? dataOffset : segmentMap;
    if (reference > 0 && reference < length) length = reference;
    h.setI32(raw::kTotalPackets, std::atoi(lineAfterPrefix(f, "TOTAL_OUTPUT_PACKETS:").c_str()));

    const std::string text = readHeaderText(f, length);
    h.setText(raw::kLastName, raw::kNameWidth, "LastName");
    h.setText(raw::kFirstName, raw::kNameWidth, "FirstName");
    h.setI32(raw::kTextLength, static_cast<std::int32_t>(dataOffset));

    int packets = h.i32(raw::kTotalPackets);
    // The value found in the header text replaces the one taken from the file above, which
    // otherwise stands.
    if (read_token_values(text, "TOTAL_OUTPUT_PACKETS:", {&packets}) == 1) h.setI32(raw::kTotalPackets, packets);
    std::string time, d1, d2, d3;
    read_token_values(text, "TIME:", {&time});
    h.setText(raw::kTime, raw::kTimeWidth, time);
    if (read_token_values(text, "DATE:", {&d1, &d2, &d3}) > 0) h.setText(raw::kDate, raw::kDateWidth, runfileDate(d1, d2, d3));
    float rate = 0;
    read_token_values(text, "STORED_SAMPLE_RATE:", {&rate});
    h.setF32(raw::kSampleRate, rate);
    readIntegerFields(h, text,
                      {{"STORED_PACKET_SIZE:", raw::kChannels},
                       {"STORED_MAG_CHANNELS:", raw::kMagnetic},
                       {"STORED_MAG_REF_CHANNELS:", raw::kMagneticRef},
                       {"STORED_ELECTRICAL_CHANNELS:", raw::kElectric},
                       {"STORED_ELECTRICAL_REF_CHANNELS:", raw::kElectricRef},
                       {"STORED_AUX_CHANNELS:", raw::kAuxiliary},
                       {"STORED_PARAMETER_CHANNELS:", raw::kParameter}});
    warnChannelSum(h.i32(raw::kElectric) + h.i32(raw::kElectricRef) + h.i32(raw::kMagnetic) +
                       h.i32(raw::kMagneticRef) + h.i32(raw::kAuxiliary) + h.i32(raw::kParameter),
                   h.i32(raw::kChannels));
    int segments = 0;
    read_token_values(text, "NUMBER_OF_SEGMENTS:", {&segments});
    if (segments <= 0) {
        std::fprintf(stderr, "\n ERROR! At least one data segment must be present %d", segments);
        // The record goes back with its counts, rate and date filled in, but before the layout,
        // the instrument and the channel records are set.
        return h;
    }
    h.setI32(raw::kDataType, 0);
    h.setI32(raw::kTrigger, 0);
    setCalibratedMultiplexed(h, 3);
    // Needs the magnetic count and the date text, so both must be stored by now.
    h.setI32(raw::kInstrument, instrumentFor(h.i32(raw::kMagnetic), yearOfDate(h.text(raw::kDate, raw::kDateWidth))));

    std::size_t slotWords = 0;
    const std::vector<std::string> slots = readSlotMap(text, slotWords);
    if (static_cast<std::int64_t>(slotWords) != h.i32(raw::kChannels))
        std::fprintf(stderr, "\n ERROR. Number of channels in slot map and packet size do not match");
    readChannelDescriptions(h, text, slots);

    const std::size_t patient = qx_parse_runfile(text, "START_PATIENT_COORDINATE_SYSTEM");
    if (patient != std::string::npos) {
        // Channel blocks use the keys POSITION: and ORIENTATION: too; searching from this section
        // on keeps their values out.
        const std::string rest = text.substr(patient);
        float p[3] = {0, 0, 0}, o[3] = {0, 0, 0}, twist = 0;
        read_token_values(rest, "POSITION:", {&p[0], &p[1], &p[2]});
        read_token_values(rest, "ORIENTATION:", {&o[0], &o[1], &o[2]});
        read_token_values(rest, "TWIST:", {&twist});
        for (int i = 0; i < 3; ++i) {
            h.setF32(raw::kPatient + 4 * static_cast<std::size_t>(i), p[i]);
            h.setF32(raw::kPatient + 12 + 4 * static_cast<std::size_t>(i), o[i]);
        }
        // Lies 32 bytes into the patient block, behind the three position and three orientation
        // floats that fill its first 24 bytes.
        h.setF32(295396, twist);
    }
    return h;
}

}  // namespace tormiskave
