/*
 * Turns a tagged text header into a RawHeader. read_tagged_header first finds where the text ends,
 * then fills the global fields and checks the segment count and data type. It reads the slot map
 * last, because the section readers need it: they build a name for each sensor block and look it
 * up in the slots to find the channel record to fill. A failed check returns the header with only
 * the global fields read so far.
 */
#include "plugins/tormiskave/tagged_header.h"

#include "plugins/tormiskave/header_text.h"

#include <cstdlib>

namespace tormiskave {
namespace {

// Describes how one kind of sensor section is read. units and orientation say whether the
// section's calibration unit and the sensors' orientations are looked for; without them the unit
// stays empty and the orientation zero.
struct SensorSection {
    const char* start;
    const char* end;
    const char* labelFormat;
    std::uint8_t kind;
    bool units, orientation;
};

// The label formats must give the names used in the slot map, or the sensors find no slot. "%.3d"
// pads with zeros: sensor 7 becomes "MAG_007".
constexpr SensorSection kSections[] = {
    {"START_MAGNETIC_SENSOR_DESCRIPTION", "END_MAGNETIC_SENSOR_DESCRIPTION", "MAG_%.3d", chan::kMagneticKind, true, true},
    {"START_MAGNETIC_REFERENCE_DESCRIPTION", "END_MAGNETIC_REFERENCE_DESCRIPTION", "REF_%.3d", chan::kMagneticRefKind, true, true},
    {"START_ELECTRIC_SENSOR_DESCRIPTION", "END_ELECTRIC_SENSOR_DESCRIPTION", "ELEC_%.3d", chan::kElectricKind, true, false},
    {"START_AUXILIARY_CHANNEL_DESCRIPTION", "END_AUXILIARY_CHANNEL_DESCRIPTION", "AUX_%.3d", chan::kAuxiliaryKind, false, true},
};

std::string label(const char* format, int number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, number);
    return buf;
}

/// The text of sensor block k: from its marker to the next one, or to the section end.
std::string sensorBlock(const std::string& section, std::size_t& pos) {
    // pos moves on to the next marker, so repeated calls walk through the blocks in order. An
    // empty result means that no block is left.
    const std::size_t start = section.find("START_DESCRIPTION_SENSOR", pos);
    if (start == std::string::npos) return {};
    // Searching from start + 1 keeps the marker just found from being found again.
    std::size_t next = section.find("START_DESCRIPTION_SENSOR", start + 1);
    if (next == std::string::npos) next = section.size();
    pos = next;
    return section.substr(start, next - start);
}

void readSensorSection(RawHeader& h, const std::string& text, const SensorSection& s,
                       const std::vector<std::string>& slots) {
    const std::size_t begin = qx_parse_runfile(text, s.start);
    if (begin == std::string::npos) return;
    std::size_t end = text.find(s.end, begin);
    // A section without its end marker runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    const std::string section = text.substr(begin, end - begin);
    std::string units;
    if (s.units) read_token_values(section, "CALIBRATION_UNITS:", {&units});
    int sensors = 0;
    read_token_values(section, "NO_OF_SENSORS:", {&sensors});
    std::size_t pos = 0;
    for (int k = 0; k < sensors; ++k) {
        const std::string block = sensorBlock(section, pos);
        // The stated count is only an upper limit: with 10 sensors announced and 3 blocks present,
        // the loop stops after the third.
        if (block.empty()) break;
        int number = 0;
        read_token_values(block, "START_DESCRIPTION_SENSOR:", {&number});
        const std::string name = label(s.labelFormat, number);
        const int slot = slotOf(slots, name);
        // The record index comes from the slot map, not from the order of the blocks. A sensor
        // without a slot is not stored in this data and is left out.
        if (slot < 0) continue;
        const std::size_t rec = h.channel(static_cast<std::size_t>(slot));
        h.setU8(rec + chan::kKind, s.kind);
        h.setI32(rec + chan::kNumber, number);
        h.setText(rec + chan::kLabel, chan::kLabelWidth, name);
        h.setText(rec + chan::kUnit, chan::kUnitWidth, units);
        float position[3] = {0, 0, 0}, orientation[3] = {0, 0, 0};
        read_token_values(block, "SENSOR_POSITION:", {&position[0], &position[1], &position[2]});
        if (s.orientation) read_token_values(block, "SENSOR_ORIENTATION:", {&orientation[0], &orientation[1], &orientation[2]});
        setSingleCoil(h, rec, position, orientation, s.orientation);
        // A block without a calibration keeps the value 1. The factor is stored as numerator over
        // divisor, so a calibration of 0.5 becomes 1 / 2.
        float calibration = 1;
        read_token_values(block, "SENSOR_CALIBRATION:", {&calibration});
        float divisor = 1 / calibration;
        if (divisor == 0) divisor = 1;
        h.setF32(rec + chan::kDivisor, divisor);
        h.setF32(rec + chan::kNumerator, 1.0f);
        h.setU8(rec + chan::kExcluded, 0);
    }
}

void readDigitalSection(RawHeader& h, const std::string& text, const std::vector<std::string>& slots) {
    const std::size_t begin = qx_parse_runfile(text, "START_DIGITAL_DATA_CHANNEL_DESCRIPTION");
    if (begin == std::string::npos) return;
    std::size_t end = text.find("END_DIGITAL_DATA_CHANNEL_DESCRIPTION", begin);
    if (end == std::string::npos) end = text.size();
    const std::string section = text.substr(begin, end - begin);
    int sensors = 0;
    read_token_values(section, "NO_OF_SENSORS:", {&sensors});
    std::size_t pos = 0;
    // This lives outside the loop: a packet ID block has no number of its own and takes the last
    // one read, or 0 before the first.
    int number = 0;
    for (int k = 0; k < sensors; ++k) {
        const std::string block = sensorBlock(section, pos);
        if (block.empty()) break;
        std::string word;
        read_token_values(block, "START_DESCRIPTION_SENSOR:", {&word});
        std::string slotName, name;
        // The packet ID words have separate names for lookup and label: the slot is searched as
        // "PACKET_ID_UPPER", but the channel is labelled "ID_UPPER". Other words are read as
        // numbers and use one name for both, so "5" gives "DIGDAT_005".
        if (word == "PACKET_ID_UPPER" || word == "PACKET_ID_LOWER") {
            slotName = word;
            name = word == "PACKET_ID_UPPER" ? "ID_UPPER" : "ID_LOWER";
        } else {
            number = std::atoi(word.c_str());
            slotName = name = label("DIGDAT_%.3d", number);
        }
        const int slot = slotOf(slots, slotName);
        if (slot < 0) continue;
        const std::size_t rec = h.channel(static_cast<std::size_t>(slot));
        h.setU8(rec + chan::kKind, chan::kDigitalKind);
        h.setI32(rec + chan::kNumber, number);
        h.setText(rec + chan::kLabel, chan::kLabelWidth, name);
        h.setU8(rec + chan::kExcluded, 0);
        // The header gives digital channels no calibration: factor 1, not 1 / 0.
        h.setF32(rec + chan::kNumerator, 1.0f);
        h.setF32(rec + chan::kDivisor, 1.0f);
    }
}

}  // namespace

RawHeader read_tagged_header(std::FILE* f) {
    RawHeader h;
    const std::int64_t dataOffset = positionAfterLine(f, "START_DATA");
    const std::int64_t reference = positionAfterLine(f, "START_REFERENCE_DATA", dataOffset);
    h.setI32(raw::kDataOffset, static_cast<std::int32_t>(dataOffset));
    h.setI32(raw::kTextLength, static_cast<std::int32_t>(dataOffset));
    // Reference data may come before the main data. The text then ends there, so that samples are
    // not searched for keywords: with reference data at 4000 and data at 9000, 4000 bytes are
    // read.
    const std::int64_t length = (reference > 0 && reference < dataOffset) ? reference : dataOffset;
    h.setI32(raw::kTotalPackets, std::atoi(lineAfterPrefix(f, "TOTAL_NO_OF_PACKET:").c_str()));
    if (reference > 0)
        h.setI32(raw::kTotalRefPackets, std::atoi(lineAfterPrefix(f, "TOTAL_REFERENCE_PACKETS:").c_str()));

    const std::string text = readHeaderText(f, length);
    // These are fixed words; no names are taken from the file.
    h.setText(raw::kLastName, raw::kNameWidth, "LastName");
    h.setText(raw::kFirstName, raw::kNameWidth, "FirstName");
    int packets = h.i32(raw::kTotalPackets);
    // The value parsed from the header text replaces the one set above, but only if it could be
    // read.
    if (read_token_values(text, "TOTAL_NO_OF_PACKET:", {&packets}) == 1) h.setI32(raw::kTotalPackets, packets);
    std::string time, date, type;
    read_token_values(text, "TIME:", {&time});
    read_token_values(text, "DATE:", {&date});
    h.setText(raw::kTime, raw::kTimeWidth, time);
    h.setText(raw::kDate, raw::kDateWidth, date);
    float rate = 0;
    read_token_values(text, "STORED_SAMPLING_RATE:", {&rate});
    h.setF32(raw::kSampleRate, rate);
    readIntegerFields(h, text,
                      {{"STORED_PKT_SIZE:", raw::kChannels}, {"STORED_ELEC_CHANNELS:", raw::kElectric},
                       {"STORED_MAG_CHANNELS:", raw::kMagnetic}, {"STORED_MAG_REF_CHANNELS:", raw::kMagneticRef},
                       {"STORED_AUX_CHANNELS:", raw::kAuxiliary}, {"STORED_DIGITAL_DATA:", raw::kDigital},
                       {"STORED_FLAG_CHANNELS:", raw::kFlag}, {"NO_OF_SEGMENTS:", raw::kSegments}});
    read_token_values(text, "STORED_DATA_TYPE:", {&type});
    warnChannelSum(h.i32(raw::kElectric) + h.i32(raw::kMagnetic) + h.i32(raw::kMagneticRef) + h.i32(raw::kAuxiliary) +
                       h.i32(raw::kDigital) + h.i32(raw::kFlag),
                   h.i32(raw::kChannels));
    const std::int32_t segments = h.i32(raw::kSegments);
    // Exactly one segment is accepted. Both error returns come before the data type, the
    // instrument code and the channel records are set.
    if (segments <= 0) {
        std::fprintf(stderr, "\n ERROR! At least one data segment must be present %d", segments);
        return h;
    }
    if (segments > 1) {
        std::fprintf(stderr, "\n ERROR! Only one data segment must be present %d", segments);
        return h;
    }
    // Pairs each type word with the code stored in the data type field. The comparison is exact,
    // so a word in another case or with extra characters counts as unknown.
    static const std::pair<const char*, std::int32_t> kTypes[] = {{"PC16", 3}, {"PC32", 4}, {"HP16", 0}, {"HP32", 1}};
    bool known = false;
    for (const auto& t : kTypes)
        if (type == t.first) {
            h.setI32(raw::kDataType, t.second);
            known = true;
        }
    if (!known) {
        std::fprintf(stderr, "\n ERROR! Unknown data format: %s", type.c_str());
        return h;
    }
    setCalibratedMultiplexed(h, 31);
    // The instrument code follows from the number of magnetic channels: 100 still gives 55, 101
    // gives 154.
    h.setI32(raw::kInstrument, h.i32(raw::kMagnetic) > 100 ? 154 : 55);

    std::size_t slotWords = 0;
    const std::vector<std::string> slots = readSlotMap(text, slotWords);
    // A mismatch is only reported; the channels that have a slot are still filled.
    if (static_cast<std::int64_t>(slotWords) != h.i32(raw::kChannels))
        std::fprintf(stderr, "\n ERROR. Number of channels in slot map and packet size do not match");
    // Each section is searched for in the whole text, so their order in the file does not matter.
    for (const SensorSection& s : kSections) readSensorSection(h, text, s, slots);
    readDigitalSection(h, text, slots);
    return h;
}

}  // namespace tormiskave
