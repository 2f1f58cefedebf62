// The run-file, tagged and sectioned text headers and their token helpers.
#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/tests/raw_file.h"
#include "plugins/tormiskave/runfile_header.h"
#include "plugins/tormiskave/sectioned_header.h"
#include "plugins/tormiskave/tagged_header.h"

#include <gtest/gtest.h>

using namespace tormiskave;
using namespace tormiskave_test;

TEST(TokenHelpers, ValuesFollowTheirToken) {
    const std::string text = "POSITION: 1.5 -2 3e1\nNAME:MAG_1 rest\nCOUNT: x";
    float p[3] = {0, 0, 0};
    // The pointer types choose how each word is parsed, and the result counts the values stored.
    // 3e1 shows that exponents are accepted.
    EXPECT_EQ(read_token_values(text, "POSITION:", {&p[0], &p[1], &p[2]}), 3);
    EXPECT_EQ(p[2], 30.0f);
    std::string name;
    int n = 7;
    // A value may follow its token without a space. The text takes one word, then reading stops at
    // "rest", so the count is 1 and n keeps its 7.
    EXPECT_EQ(read_token_values(text, "NAME:", {&name, &n}), 1);  // "rest" is no number
    EXPECT_EQ(name, "MAG_1");
    EXPECT_EQ(read_token_values(text, "MISSING:", {&n}), 0);
    EXPECT_EQ(n, 7);
    // Skips the rest of the current word and then the blanks: "ab" fills 0 and 1, the spaces 2 and
    // 3, so the next word starts at 4.
    EXPECT_EQ(next_word("ab  cd", 0), 4u);
}

namespace {

// Builds a small but complete header followed by two data bytes. The packet size and the
// three-label slot map stay fixed whatever magnetic says, so the count can be varied to test the
// instrument choice alone. The extra text lands between the slot map and START_DATA, where the
// channel descriptions belong.
std::string runfile(const std::string& date, int magnetic, const std::string& extra = "") {
    return "VOVERA_RUNFILE\nDATE: " + date + "\nSTORED_PACKET_SIZE: 3\nSTORED_MAG_CHANNELS: " +
           std::to_string(magnetic) +
           "\nSTORED_AUX_CHANNELS: 1\nNUMBER_OF_SEGMENTS: 1\nTOTAL_OUTPUT_PACKETS: 12\n"
           "START_STORED_SLOT_MAP\nMAG_1 TRIGGER MAG_REF_3\nEND_STORED_SLOT_MAP\n" +
           extra + "START_DATA\n\x01\x02";
}

RawHeader parseRunfile(const std::string& text) {
    auto f = fileWith(text);
    return qx_read_runfile_header(f.get());
}

}  // namespace

TEST(RunfileHeader, DatesAndInstrumentCodes) {
    // Three-digit years count from 1900, so 103 is stored as 2003. With 148 channels the year
    // decides the instrument: 2001 gives 153, 2002 gives 154. In 2003 the counts 40 and 100 give
    // 153 while 101 gives 154. The year 97 is widened to 1997, but 96 is stored as written.
    struct Case {
        std::string date;
        int magnetic;
        const char* stored;
        int instrument;
    } cases[] = {
        {"12 MAR 103", 148, "12 MAR 2003", 154}, {"12 MAR 2003", 148, "12 MAR 2003", 154},
        {"12 MAR 101", 148, "12 MAR 2001", 153}, {"1 JAN 102", 148, "1 JAN 2002", 154},
        {"12 MAR 97", 55, "12 MAR 1997", 55},    {"12 MAR 96", 30, "12 MAR 96", 153},
        {"12 MAR 2003", 100, "12 MAR 2003", 153},
        // Both sides of each magnetic-count boundary: 41 to 99 channels is the 55-channel instrument.
        {"12 MAR 2003", 40, "12 MAR 2003", 153}, {"12 MAR 2003", 41, "12 MAR 2003", 55},
        {"12 MAR 2003", 99, "12 MAR 2003", 55},  {"12 MAR 2003", 101, "12 MAR 2003", 154},
    };
    for (const Case& c : cases) {
        const RawHeader h = parseRunfile(runfile(c.date, c.magnetic));
        EXPECT_EQ(h.text(raw::kDate, raw::kDateWidth), c.stored);
        EXPECT_EQ(h.i32(raw::kInstrument), c.instrument) << c.date << " " << c.magnetic;
    }
}

TEST(RunfileHeader, FixedFieldsAndOffsets) {
    const std::string text = runfile("1 JAN 2003", 2);
    const RawHeader h = parseRunfile(text);
    // The data starts right after the newline of START_DATA, so the offset is the text length less
    // the two data bytes.
    EXPECT_EQ(h.i32(raw::kDataOffset), static_cast<std::int32_t>(text.size() - 2));
    EXPECT_EQ(h.i32(raw::kTextLength), h.i32(raw::kDataOffset));
    EXPECT_EQ(h.i32(raw::kTotalPackets), 12);
    EXPECT_EQ(h.i32(raw::kChannels), 3);
    EXPECT_EQ(h.i32(raw::kCalibration), 1);
    EXPECT_EQ(h.i32(raw::kLayout), 1);
    EXPECT_EQ(h.i32(raw::kFormatA), 3);
    // The header text names no patient, so the field holds a placeholder.
    EXPECT_EQ(h.text(raw::kLastName, 32), "LastName");
}

TEST(RunfileHeader, ChannelDescriptions) {
    // The descriptions come in another order than the slot map, which lists MAG_1, TRIGGER,
    // MAG_REF_3. Each one must be placed by its name, so the first described channel ends up in
    // the third slot.
    const std::string words =
        "START_DATA_WORD\nNAME: MAG_REF_3\nUNITS: T/cm\nPOSITION: 1 2 3\nORIENTATION: 0 0 2\n"
        "GAIN: 2\nCONVERSION_FACTOR: 4\nEND_DATA_WORD\n"
        "START_DATA_WORD\nNAME: ELC_9\nEND_DATA_WORD\n"
        "START_DATA_WORD\nNAME: TRIGGER\nUNITS: V\nEND_DATA_WORD\n";
    const RawHeader h = parseRunfile(runfile("1 JAN 2003", 2, words));
    const std::size_t ref = h.channel(2), trig = h.channel(1);
    EXPECT_EQ(h.u8(ref + chan::kKind), chan::kMagneticRefKind);
    EXPECT_EQ(h.i32(ref + chan::kNumber), 3);
    // The unit is cut at the slash.
    EXPECT_EQ(h.text(ref + chan::kUnit, 8), "T");
    // The scale is kept as a fraction: numerator 1 over divisor 1 / (gain * factor), here 1 / (2 *
    // 4) = 0.125.
    EXPECT_EQ(h.f32(ref + chan::kDivisor), 0.125f);
    EXPECT_EQ(h.f32(ref + chan::kNumerator), 1.0f);
    // Byte 8 is the third float of the coil, its z position, and byte 20 is the sixth, its z
    // orientation. The orientation 0 0 2 is divided by its length 2.
    EXPECT_EQ(h.f32(ref + chan::kCoilGeometry + 8), 30.0f);   // cm to mm
    EXPECT_EQ(h.f32(ref + chan::kCoilGeometry + 20), 1.0f);   // unit orientation
    // ELC_9 is not in the slot map: skipped, and the next description is still read.
    EXPECT_EQ(h.u8(trig + chan::kKind), chan::kParameterKind);
    // The label carries no digits, so the number falls back to 1.
    EXPECT_EQ(h.i32(trig + chan::kNumber), 1);
    EXPECT_EQ(h.text(trig + chan::kUnit, 8), "");             // parameter channels have none
    EXPECT_EQ(h.f32(trig + chan::kDivisor), 1.0f);            // gain and factor default to 1
    // The trigger is stored as a 1-based channel number: slot index 1 becomes 2.
    EXPECT_EQ(h.i32(raw::kTrigger), 2);
    // MAG_1 is in the slot map but has no description, so its kind stays 0.
    EXPECT_EQ(h.u8(h.channel(0) + chan::kKind), 0);
}

TEST(RunfileHeader, LongTextsAreCutToTheirFields) {
    const std::string words = "START_DATA_WORD\nNAME: MAG_1\nUNITS: " + std::string(40, 'u') + "\nEND_DATA_WORD\n";
    const RawHeader h = parseRunfile(runfile("1 JAN " + std::string(30, '9'), 2, words));
    // The field is 8 bytes wide and its last byte is kept for the NUL, so 7 of the 40 characters
    // remain.
    EXPECT_EQ(h.text(h.channel(0) + chan::kUnit, 8), std::string(7, 'u'));
    EXPECT_EQ(h.text(raw::kDate, raw::kDateWidth).size(), 15u);
    EXPECT_EQ(h.u8(h.channel(0) + chan::kUnit + 7), 0);  // the field keeps its NUL
}

TEST(RunfileHeader, ChannelKindsFromLabels) {
    // The reference labels also begin with the plain prefix, so MAG_REF_3 must not be taken for a
    // MAG_ channel. The kinds are single bits, which lets a selection combine them.
    struct Case {
        const char* label;
        int kind, number;
    } cases[] = {{"MAG_REF_3", 8, 3}, {"MAG_12", 2, 12}, {"ELC_REF_2", 4, 2},
                 {"ELC_5", 1, 5},     {"AUX_0", 16, 0},  {"TRIGGER", 32, 1}};
    for (const Case& c : cases) {
        const auto k = runfileChannelKind(c.label);
        EXPECT_EQ(k.first, c.kind) << c.label;
        EXPECT_EQ(k.second, c.number) << c.label;
    }
}

TEST(RunfileHeader, NoSegmentsStopsEarly) {
    std::string text = runfile("1 JAN 2003", 2);
    // The search also matches the end of NUMBER_OF_SEGMENTS: 1. The new text is as long as the 11
    // characters replaced, so nothing after it moves.
    text.replace(text.find("SEGMENTS: 1"), 11, "SEGMENTS: 0");
    const RawHeader h = parseRunfile(text);
    // Parsing ends before the calibration flag is set, but the channel count read earlier is kept.
    EXPECT_EQ(h.i32(raw::kCalibration), 0);
    EXPECT_EQ(h.i32(raw::kChannels), 3);
}

namespace {

// Builds a tagged header whose slots are a packet counter, magnetic sensor 7 and digital channel
// 4. Sensor 8 is described without having a slot, and one digital description is named by a word
// instead of a number, so the parser has to cope with both.
std::string tagged(const std::string& type, int magnetic) {
    return "FORMAT: ZOD-VOVERADATA\nSTORED_PKT_SIZE: 3\nSTORED_MAG_CHANNELS: " + std::to_string(magnetic) +
           "\nNO_OF_SEGMENTS: 1\nSTORED_DATA_TYPE: " + type +
           "\nTOTAL_NO_OF_PACKET: 9\nSTART_STORED_SLOT_MAP\nPACKET_ID_UPPER MAG_007 DIGDAT_004\nEND_STORED_SLOT_MAP\n"
           "START_MAGNETIC_SENSOR_DESCRIPTION\nCALIBRATION_UNITS: fT\nNO_OF_SENSORS: 2\n"
           "START_DESCRIPTION_SENSOR: 7\nSENSOR_POSITION: 1 2 3\nSENSOR_ORIENTATION: 0 3 4\nSENSOR_CALIBRATION: 0.5\n"
           "START_DESCRIPTION_SENSOR: 8\nSENSOR_CALIBRATION: 2\n"
           "END_MAGNETIC_SENSOR_DESCRIPTION\n"
           "START_DIGITAL_DATA_CHANNEL_DESCRIPTION\nNO_OF_SENSORS: 2\nSTART_DESCRIPTION_SENSOR: PACKET_ID_UPPER\n"
           "START_DESCRIPTION_SENSOR: 4\nEND_DIGITAL_DATA_CHANNEL_DESCRIPTION\nSTART_DATA\n";
}

RawHeader parseTagged(const std::string& text) {
    auto f = fileWith(text);
    return read_tagged_header(f.get());
}

}  // namespace

TEST(TaggedHeader, DataTypesAndInstrumentCodes) {
    // The instrument changes between 100 and 101 magnetic channels. Unlike in the run-file header,
    // a small count such as 1 gives 55 here, not 153.
    struct Case {
        const char* type;
        int magnetic, code, instrument;
    } cases[] = {{"PC16", 153, 3, 154}, {"PC32", 100, 4, 55}, {"HP16", 1, 0, 55}, {"HP32", 101, 1, 154}};
    for (const Case& c : cases) {
        const RawHeader h = parseTagged(tagged(c.type, c.magnetic));
        EXPECT_EQ(h.i32(raw::kDataType), c.code) << c.type;
        EXPECT_EQ(h.i32(raw::kInstrument), c.instrument) << c.type;
    }
    const RawHeader unknown = parseTagged(tagged("IEEE", 1));
    // The code for an unknown type is 0, the same as for HP16, so the type field alone can't tell
    // them apart. The calibration flag of 0 and the unfilled channel record show that parsing
    // stopped.
    EXPECT_EQ(unknown.i32(raw::kDataType), 0);
    EXPECT_EQ(unknown.i32(raw::kCalibration), 0);
    EXPECT_EQ(unknown.u8(unknown.channel(1) + chan::kKind), 0);
}

TEST(TaggedHeader, SensorsFillTheirSlots) {
    const RawHeader h = parseTagged(tagged("PC32", 1));
    // Slot 0 belongs to the packet counter, so sensor 7 sits in slot 1.
    const std::size_t mag = h.channel(1);
    EXPECT_EQ(h.text(mag + chan::kLabel, 16), "MAG_007");
    EXPECT_EQ(h.i32(mag + chan::kNumber), 7);
    EXPECT_EQ(h.text(mag + chan::kUnit, 8), "fT");
    // The divisor is the reciprocal of the calibration, 1 / 0.5 = 2. Had the calibration of the
    // slotless sensor 8 been written here, it would read 0.5.
    EXPECT_EQ(h.f32(mag + chan::kDivisor), 2.0f);
    // Byte 16 is the fifth float, the y orientation: 0 3 4 has length 5, so y becomes 3 / 5 = 0.6.
    EXPECT_FLOAT_EQ(h.f32(mag + chan::kCoilGeometry + 16), 0.6f);
    EXPECT_EQ(h.i32(raw::kFormatA), 31);
    EXPECT_EQ(h.i32(raw::kTotalPackets), 9);
    const std::size_t id = h.channel(0), dig = h.channel(2);
    // The PACKET_ part of the slot name is dropped from the label.
    EXPECT_EQ(h.text(id + chan::kLabel, 16), "ID_UPPER");
    EXPECT_EQ(h.u8(dig + chan::kKind), chan::kDigitalKind);
    EXPECT_EQ(h.i32(dig + chan::kNumber), 4);
    EXPECT_EQ(h.f32(dig + chan::kNumerator), 1.0f);
    EXPECT_EQ(h.f32(dig + chan::kDivisor), 1.0f);  // no calibration: factor 1
}

TEST(TaggedHeader, SegmentCountMustBeOne) {
    // One count below and one above the accepted value, since a check for zero alone would let 2
    // through.
    for (const char* segments : {"0", "2"}) {
        std::string text = tagged("PC16", 1);
        text.replace(text.find("SEGMENTS: 1"), 11, std::string("SEGMENTS: ") + segments);
        EXPECT_EQ(parseTagged(text).i32(raw::kCalibration), 0) << segments;
    }
}

namespace {

// Builds a sectioned file. dataBytes counts what follows the [DATA] line, including the 11
// characters of the closing marker and its newlines, so it must be at least 11 or the unsigned
// subtraction wraps. Channel 1 has no label, number or unit, and channel 2 no number, to exercise
// the fallbacks.
std::string sectioned(const std::string& model, int magnetic, std::size_t dataBytes) {
    return "[HeaderType]\nFORMAT=DM1.0\n[Patient]\nName=Ada\n[Acquisition]\nnum_mag_channels=" +
           std::to_string(magnetic) + "\nnum_aux_channels=2\nLSB_to_mV=0.001\nSensorModel=" + model +
           "\n[AcquiredChannels]\nChannel0=mag\nLabel0=MAG_1\nNumber0=1\nUnit0=femtotesla\nmV_to_Unit0=2\n"
           "Channel1=EEG\nChannel2=magref\nLabel2=" + std::string(20, 'L') +
           "\n[Amplifiers]\nAmpFirst0=10\nAmpSecond0=5\n[DATA]\n" + std::string(dataBytes - 11, 'd') + "\n[ENDDATA]\n";
}

RawHeader parseSectioned(const std::string& text) {
    auto f = fileWith(text);
    return read_sectioned_header(f.get());
}

}  // namespace

TEST(SectionedHeader, CountsPacketsAndInstrument) {
    const RawHeader h = parseSectioned(sectioned("28Canali", 28, 3000));
    EXPECT_EQ(h.i32(raw::kChannels), 30);
    // 3000 bytes / (30 channels * 2 bytes) = 50 packets. The closing marker is part of the 3000;
    // without its 11 bytes the division would give 49.
    EXPECT_EQ(h.i32(raw::kTotalPackets), 50);
    // The model name decides here: the same 28 channels under another model give instrument 33.
    EXPECT_EQ(h.i32(raw::kInstrument), 36);
    EXPECT_EQ(h.i32(raw::kFormatA), 41);
    EXPECT_EQ(h.text(raw::kFirstName, 32), "Ada");
    EXPECT_EQ(parseSectioned(sectioned("Other", 28, 3000)).i32(raw::kInstrument), 33);
}

TEST(SectionedHeader, ChannelRecords) {
    const RawHeader h = parseSectioned(sectioned("28Canali", 28, 3000));
    const std::size_t c0 = h.channel(0), c1 = h.channel(1), c2 = h.channel(2);
    EXPECT_EQ(h.u8(c0 + chan::kKind), chan::kMagneticKind);
    // The 100 is 2 * 10 * 5, the unit factor times both amplifier gains. The test compares the
    // ratio, so it doesn't fix how the scale is split between numerator and divisor.
    EXPECT_FLOAT_EQ(h.f32(c0 + chan::kNumerator) / h.f32(c0 + chan::kDivisor), 0.001f / 100);
    // This parser keeps six characters of the unit, one fewer than the run-file parser keeps in
    // the same field.
    EXPECT_EQ(h.text(c0 + chan::kUnit, 8), "femtot");
    EXPECT_EQ(h.i32(c0 + chan::kCoils), 1);                  // built-in magnetometer of code 36
    // This channel's number is 1, whose layout has one coil. Two coils show that the geometry is
    // looked up by slot position, index 2 plus 1.
    EXPECT_EQ(h.i32(h.channel(2) + chan::kCoils), 2);        // gradiometer of sensor 3
    EXPECT_EQ(h.u8(c1 + chan::kKind), chan::kUnknownKind);   // EEG is no kind name
    EXPECT_EQ(h.i32(c1 + chan::kCoils), 1);
    // Byte 12 is the fourth float: a channel without built-in geometry still gets one coil,
    // oriented along x.
    EXPECT_EQ(h.f32(c1 + chan::kCoilGeometry + 12), 1.0f);
    EXPECT_EQ(h.u8(c2 + chan::kKind), chan::kMagneticRefKind);
    EXPECT_EQ(h.text(c2 + chan::kLabel, 16), std::string(15, 'L'));
    EXPECT_EQ(h.i32(c2 + chan::kNumber), 1);                  // missing: the last one read
}

TEST(SectionedHeader, KindNames) {
    // Case doesn't matter, and a name that isn't known gives -1, which keeps it apart from "none"
    // with its 0.
    struct Case {
        const char* name;
        int bits;
    } cases[] = {{"none", 0}, {"Ele", 1}, {"ELEC", 1}, {"mag", 2}, {"eleref", 4}, {"MAGREF", 8},
                 {"aux", 16}, {"par", 32}, {"dig", 64}, {"flag", 128}, {"EEG", -1}};
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(channel_kind_bits(name), c.bits) << c.name;
    }
}
