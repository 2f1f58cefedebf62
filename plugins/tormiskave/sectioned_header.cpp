/*
 * Builds a RawHeader from a text header made of bracketed sections, with the samples behind
 * "[DATA]". General fields and channel counts come first, since their sum gives the packet size,
 * and that in turn the number of packets and of channel records. Two passes then fill the records:
 * the first takes kind, label, number, unit and scale from the acquired channels, the second works
 * in the amplifier gains and the coil geometry. The second pass depends on the kind and divisor
 * that the first one stored.
 */
#include "plugins/tormiskave/sectioned_header.h"

#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/sensor_geometry.h"
#include "plugins/tormiskave/text_utils.h"

#include <algorithm>

namespace tormiskave {
namespace {

/// The text of a section, from its bracketed name to the next "[".
std::string sectionText(const std::string& text, const std::string& name) {
    const std::size_t begin = qx_parse_runfile(text, name);
    // A missing section gives an empty text, so its keys find nothing.
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find('[', begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// numbered("Channel", 1) gives "Channel1="; the closing "=" keeps it from matching "Channel10=".
std::string numbered(const char* key, int c) { return key + std::to_string(c) + "="; }

}  // namespace

// Changes the caller's text to upper case, then compares whole names: "mag" gives 2, and an
// unlisted name gives -1, which differs from the 0 of "NONE".
int channel_kind_bits(std::string& name) {
    toUpper(name);
    static const std::pair<const char*, int> kKinds[] = {
        {"NONE", 0}, {"ELE", 1}, {"ELEC", 1}, {"MAG", 2}, {"ELEREF", 4}, {"MAGREF", 8},
        {"AUX", 16}, {"PAR", 32}, {"DIG", 64}, {"FLAG", 128}};
    for (const auto& k : kKinds)
        if (name == k.first) return k.second;
    return -1;
}

RawHeader read_sectioned_header(std::FILE* f) {
    RawHeader h;
    const std::int64_t dataOffset = positionAfterLine(f, "[DATA]");
    h.setI32(raw::kDataOffset, static_cast<std::int32_t>(dataOffset));
    h.setI32(raw::kTextLength, static_cast<std::int32_t>(dataOffset));
    const std::string text = readHeaderText(f, dataOffset);

    // The two names start with fallback texts, which stay when the header has no such key.
    std::string first = "FirstName", last = "LastName", time, date, format, model;
    read_token_values(text, "Name=", {&first});
    read_token_values(text, "Surname=", {&last});
    read_token_values(text, "Time=", {&time});
    read_token_values(text, "Date=", {&date});
    h.setText(raw::kFirstName, raw::kNameWidth, first);
    h.setText(raw::kLastName, raw::kNameWidth, last);
    h.setText(raw::kTime, raw::kTimeWidth, time);
    h.setText(raw::kDate, raw::kDateWidth, date);
    float rate = 0, lsb = 0;
    read_token_values(text, "SamplingRate=", {&rate});
    h.setF32(raw::kSampleRate, rate);
    readIntegerFields(h, text,
                      {{"num_mag_channels=", raw::kMagnetic}, {"num_magref_channels=", raw::kMagneticRef},
                       {"num_ele_channels=", raw::kElectric}, {"num_eleref_channels=", raw::kElectricRef},
                       {"num_aux_channels=", raw::kAuxiliary}, {"num_param_channels=", raw::kParameter}});
    // Digital, flag and unused channels are added to the parameter count, so that the packet size
    // below includes them: 2 parameter, 1 digital and 1 flag channel are stored as 4. The
    // parameter count must already be in the record.
    for (const char* key : {"num_digit_channels=", "num_flag_channels=", "num_none_channels="}) {
        int v = 0;
        read_token_values(text, key, {&v});
        h.setI32(raw::kParameter, h.i32(raw::kParameter) + v);
    }
    read_token_values(text, "DataFormat=", {&format});
    read_token_values(text, "SensorModel=", {&model});
    read_token_values(text, "LSB_to_mV=", {&lsb});
    const std::int32_t perPacket = h.i32(raw::kParameter) + h.i32(raw::kAuxiliary) + h.i32(raw::kElectricRef) +
                                   h.i32(raw::kElectric) + h.i32(raw::kMagneticRef) + h.i32(raw::kMagnetic);
    h.setI32(raw::kChannels, perPacket);

    const std::int64_t end = positionAfterLine(f, "[ENDDATA]", -1, dataOffset);
    // Samples take 2 bytes (data type 0): 12000 bytes with 30 channels make 200 packets. The test
    // on perPacket also prevents a division by zero.
    if (end > 0 && perPacket > 0) h.setI32(raw::kTotalPackets, static_cast<std::int32_t>((end - dataOffset) / 2 / perPacket));
    h.setI32(raw::kDataType, 0);
    h.setI32(raw::kTrigger, 0);
    setCalibratedMultiplexed(h, 41);
    const std::int32_t instrument = model == "28Canali" ? 36 : 33;
    h.setI32(raw::kInstrument, instrument);

    // Missing keys keep the value read last, as the header format has always meant.
    const std::string acquired = sectionText(text, "[AcquiredChannels]");
    const std::string amplifiers = sectionText(text, "[Amplifiers]");
    // These variables live outside the loops so that values carry over. As word serves kind, label
    // and unit in turn, a channel without a label key gets its own kind name in upper case.
    std::string word;
    int number = 0, ampFirst = 0, ampSecond = 0;
    float divisor = 0;
    const int channels = std::min<int>(std::max(perPacket, 0), raw::kMaxChannels);
    for (int c = 0; c < channels; ++c) {
        const std::size_t rec = h.channel(static_cast<std::size_t>(c));
        read_token_values(acquired, numbered("Channel", c), {&word});
        const int kind = channel_kind_bits(word);
        h.setU8(rec + chan::kKind, static_cast<std::uint8_t>(kind < 0 ? chan::kUnknownKind : kind));
        read_token_values(acquired, numbered("Label", c), {&word});
        h.setText(rec + chan::kLabel, chan::kLabelWidth, word);
        read_token_values(acquired, numbered("Number", c), {&number});
        h.setI32(rec + chan::kNumber, number);
        read_token_values(acquired, numbered("Unit", c), {&word});
        h.setText(rec + chan::kUnit, chan::kUnitWidth, word.substr(0, 6));
        read_token_values(acquired, numbered("mV_to_Unit", c), {&divisor});
        h.setF32(rec + chan::kDivisor, divisor);
        h.setF32(rec + chan::kNumerator, lsb);
    }
    for (int c = 0; c < channels; ++c) {
        const std::size_t rec = h.channel(static_cast<std::size_t>(c));
        read_token_values(amplifiers, numbered("AmpFirst", c), {&ampFirst});
        read_token_values(amplifiers, numbered("AmpSecond", c), {&ampSecond});
        // Both gains and the channel's scale end up in the divisor: gains 10 and 20 with
        // mV_to_Unit 0.5 give 100, so with LSB_to_mV 0.25 one stored step counts 0.0025 units.
        float product = static_cast<float>(ampSecond) * static_cast<float>(ampFirst) * h.f32(rec + chan::kDivisor);
        // A missing gain or scale would otherwise make the calibration divide by zero.
        if (product == 0) product = 1;
        h.setF32(rec + chan::kDivisor, product);
        const std::uint8_t kind = h.u8(rec + chan::kKind);
        if (kind == chan::kMagneticKind || kind == chan::kMagneticRefKind) {
            const ChannelRecord g = sensor_geometry(c + 1, instrument);
            // Only the part from the coil count on is copied; label, number, unit and scale in
            // front of it keep what was read from the header.
            h.copyFrom(rec + chan::kCoils, g, chan::kCoils, chan::kSize - chan::kCoils);
        } else {
            // Channels of other kinds get a single coil at the origin that points along x.
            const float zero[3] = {0, 0, 0}, x[3] = {1, 0, 0};
            setSingleCoil(h, rec, zero, x, false);
        }
    }
    return h;
}

}  // namespace tormiskave
