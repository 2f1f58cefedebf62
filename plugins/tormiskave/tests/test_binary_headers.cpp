// Version-2.0 records and their byte order, the older header and its conversion, the
// untagged acquisition headers, and the header kind detection.
#include "plugins/tormiskave/acq_header.h"
#include "plugins/tormiskave/header_detection.h"
#include "plugins/tormiskave/master_header.h"
#include "plugins/tormiskave/old_header.h"
#include "plugins/tormiskave/tests/raw_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tormiskave;
using namespace tormiskave_test;

namespace {

/// Reverses every 4-byte word of [off, off + 4 * count) of a byte string.
void reverseWords(std::string& s, std::size_t off, std::size_t count) {
    // The offset counts bytes while the loop counts words. The range must lie inside the string,
    // because the iterators are not checked. A second run over the same range restores the bytes.
    for (std::size_t w = 0; w < count; ++w) std::reverse(s.begin() + off + 4 * w, s.begin() + off + 4 * w + 4);
}

// The channel count is stored as given, but only the first 640 channels get a number and a
// divisor. That lets a test store 1025 as a count without filling that many records.
RawHeader version2(std::int32_t channels) {
    RawHeader h;
    h.setText(raw::kTag, raw::kTagWidth, "QX_VOVERA");
    h.setText(raw::kVersion, raw::kVersionWidth, "2.0");
    h.setI32(raw::kChannels, channels);
    h.setI32(raw::kDataType, 3);
    for (std::int32_t i = 0; i < std::min(channels, 640); ++i) {
        h.setI32(h.channel(i) + chan::kNumber, i + 1);
        h.setF32(h.channel(i) + chan::kDivisor, 0.5f);
    }
    // A marker that the byte order test reads back. Like 0.5 it has an exact float value, so it
    // can be compared with EXPECT_EQ.
    h.setF32(295388, 1.25f);
    return h;
}

/// The same record as it lies in a file of the other byte order.
std::string otherByteOrder(const RawHeader& h, std::int32_t swappedRecords) {
    std::string s = bytesOf(h);
    // Only the listed word ranges are turned. The bytes between them, the tag and version text
    // among them, stay in their order, so the record can still be recognised before anything is
    // swapped.
    reverseWords(s, 636, 5);
    reverseWords(s, raw::kChannels, 21168);
    reverseWords(s, raw::kTextLength, 6);
    // Offsets come from h, which keeps this machine's order, so turning the count word in s does
    // not disturb the loop. In each channel record the word at 4, two words at 28 and 71 words
    // from 44 up to 328 are turned, while bytes 0 to 3, 8 to 27 and 36 to 43 keep their order.
    for (std::int32_t i = 0; i < swappedRecords; ++i) {
        reverseWords(s, h.channel(i) + 4, 1);
        reverseWords(s, h.channel(i) + 28, 2);
        reverseWords(s, h.channel(i) + 44, 71);
    }
    reverseWords(s, raw::kPatient, 766);
    return s;
}

}  // namespace

TEST(Version2Record, ChannelCountDecidesTheByteOrder) {
    // 1024 channels is a count of this byte order; 1025 is taken for the other one.
    auto f = fileWith(bytesOf(version2(1024)));
    EXPECT_EQ(readVersion2Record(f.get()).i32(raw::kChannels), 1024);
    auto g = fileWith(bytesOf(version2(1025)));
    // 1025 is 0x00000401; with its four bytes reversed it reads 0x01040000. The value shows that
    // the whole record was swapped because of its count, although it was written in this machine's
    // order.
    EXPECT_EQ(readVersion2Record(g.get()).i32(raw::kChannels), 0x01040000);
}

TEST(Version2Record, OtherByteOrderIsSwappedBack) {
    // 148 is 0x94, which reads as 0x94000000 in the other order, a negative number. The reader
    // therefore has to take negative counts, and not only those above 1024, as a sign of the other
    // byte order.
    const RawHeader h = version2(148);
    // The extra bytes stand for sample data after the header, so the reader has to work on a file
    // that goes on beyond the record.
    auto f = fileWith(otherByteOrder(h, 148) + "samples");
    const RawHeader back = read_raw_header(f.get(), "x.raw");
    EXPECT_EQ(back.i32(raw::kChannels), 148);
    EXPECT_EQ(back.i32(back.channel(147) + chan::kNumber), 148);
    EXPECT_EQ(back.f32(back.channel(0) + chan::kDivisor), 0.5f);
    EXPECT_EQ(back.f32(295388), 1.25f);
    EXPECT_EQ(back.text(raw::kByteOrder, 4), "");  // only the older path marks it
    auto g = fileWith(bytesOf(h));
    // A record already in this machine's order has to come back byte for byte, which rules out a
    // stray swap of a range that the single field checks do not touch.
    EXPECT_EQ(bytesOf(read_raw_header(g.get(), "x.raw")), bytesOf(h));
}

TEST(Version2Record, ShortRecordKeepsWhatWasRead) {
    // The tag, the channel count and the data type lie within the first 1000 bytes, so a record
    // cut there must still deliver them instead of coming back empty.
    std::string s = bytesOf(version2(3)).substr(0, 1000);
    auto f = fileWith(s);
    const RawHeader h = read_raw_header(f.get(), "x.raw");
    EXPECT_EQ(h.i32(raw::kChannels), 3);
    EXPECT_EQ(h.i32(raw::kDataType), 3);
    EXPECT_EQ(h.tag(), "QX_VOVERA");
}

namespace {

// Builds an older record through bare byte offsets: 374 is the date, 392 the channel count, 448
// the packets, 1488 the generation, 1508 the mode, and 87684 the number of entries in the table
// that starts at 87688. The tests follow these values into the converted record.
OldHeader older(std::int32_t magnetic, std::int32_t generation, const std::string& date, const std::string& label) {
    OldHeader o;
    o.setText(0, 10, "QX_VOVERA");
    o.setText(10, 8, "1.0");
    o.setText(374, 16, date);
    o.setI32(392, 4);
    o.setI32(404, magnetic);
    o.setI32(448, 777);
    o.setI32(1488, generation);
    o.setI32(1508, 1);
    o.setI32(87684, 2);
    o.setI32(87688 + 20, 42);
    // Only the first channel gets the label, so a format code that depends on a label has to find
    // it there.
    o.setText(o.channel(0) + chan::kLabel, chan::kLabelWidth, label);
    // The four numbers match the count stored at 392.
    for (int i = 0; i < 4; ++i) o.setI32(o.channel(i) + chan::kNumber, i + 1);
    return o;
}

}  // namespace

TEST(OlderHeader, FormatCodesFromGenerationDateAndLabel) {
    // Generations 0 and 1 give format B 10 and 11, and format A then depends on more fields. With
    // a 2001 date and 148 magnetic channels, MAG_000 gives 31 but MAG_REF_1 gives 3; a 2003 date
    // gives 41, written with two or four year digits. Generations 2 to 5 carry no date or label
    // here and give the same code twice, for example 31 and 31 for generation 4.
    struct Case {
        std::int32_t magnetic, generation;
        const char* date;
        const char* label;
        std::int32_t a, b;
    } cases[] = {
        {148, 0, "12/03/2001", "MAG_000", 31, 10}, {148, 0, "12/03/2001", "MAG_REF_1", 3, 10},
        {148, 1, "12/03/2001", "MAG_001", 0, 11},  {20, 1, "12/03/2001", "MAG_000", 2, 11},
        {20, 0, "12/03/2003", "x", 41, 10},        {20, 1, "12/1/03", "x", 41, 11},
        {20, 2, "", "", 2, 2},                     {20, 3, "", "", 3, 3},
        {20, 4, "", "", 31, 31},                   {20, 5, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        const RawHeader h = convert_old_header(older(c.magnetic, c.generation, c.date, c.label));
        EXPECT_EQ(h.i32(raw::kFormatA), c.a) << c.generation << " " << c.date << " " << c.label;
        EXPECT_EQ(h.i32(raw::kFormatB), c.b) << c.generation << " " << c.date;
    }
}

TEST(OlderHeader, ConversionFixesLayoutAndCarriesFields) {
    const RawHeader h = convert_old_header(older(148, 0, "12/03/2001", "MAG_000"));
    EXPECT_EQ(h.i32(raw::kDataType), 6);
    EXPECT_EQ(h.i32(raw::kLayout), 1);
    EXPECT_EQ(h.i32(raw::kCalibration), 1);
    // The samples of a converted file still lie behind the older record, so the offset has to be
    // given in terms of the file and not of the larger layout in memory.
    EXPECT_EQ(h.i32(raw::kDataOffset), 170200);
    // The packet count stored at byte 448 of the older record has to arrive in two places, here
    // and at byte 760.
    EXPECT_EQ(h.i32(raw::kTotalPackets), 777);
    EXPECT_EQ(h.i32(760), 777);
    EXPECT_EQ(h.i32(raw::kSegments), 1);
    EXPECT_EQ(h.i32(raw::kRounding), 1);
    EXPECT_EQ(h.i32(raw::kTableCount2), 2);
    // The marker sits 20 bytes into the table on both sides, so the table has to be moved as a
    // block without shifting its entries.
    EXPECT_EQ(h.i32(raw::kTable + 20), 42);
    EXPECT_EQ(h.text(raw::kVersion, 8), "2.0");
    EXPECT_EQ(h.text(raw::kDate, 16), "12/03/2001");
    EXPECT_EQ(h.i32(h.channel(3) + chan::kNumber), 4);
    // The mode word picks the sample type: 0 gives 2, 1 gives 6, and 5 gives 0.
    for (auto [mode, type] : {std::pair{0, 2}, {1, 6}, {5, 0}}) {
        OldHeader o = older(20, 2, "", "");
        o.setI32(1508, mode);
        EXPECT_EQ(convert_old_header(o).i32(raw::kDataType), type);
    }
}

TEST(OlderHeader, OtherByteOrderSwapsRecordsUpToTheCount) {
    OldHeader o = older(148, 0, "12/03/2001", "MAG_000");
    o.setI32(o.channel(5) + chan::kNumber, 0x01000000);  // beyond the count: left as stored
    std::string s = bytesOf(o);
    // 281 words from 392 end at byte 1516, so the range takes in the generation at 1488 and the
    // mode at 1508.
    reverseWords(s, 392, 281);
    for (int i = 0; i < 4; ++i) {
        reverseWords(s, o.channel(i) + 4, 1);
        reverseWords(s, o.channel(i) + 28, 2);
        reverseWords(s, o.channel(i) + 44, 71);
    }
    reverseWords(s, 85484, 21031);
    // These 100 words end at byte 170200, the same number that the conversion gives as data
    // offset.
    reverseWords(s, 169800, 100);
    auto f = fileWith(s);
    const RawHeader h = read_raw_header(f.get(), "x.raw");
    EXPECT_EQ(h.i32(raw::kChannels), 4);
    EXPECT_EQ(h.i32(h.channel(3) + chan::kNumber), 4);
    // Had the swap run past the four counted records, this word would read 1 instead of
    // 0x01000000.
    EXPECT_EQ(h.i32(h.channel(5) + chan::kNumber), 0x01000000);
    EXPECT_EQ(h.i32(raw::kFormatA), 31);
    // The mark does not tell how the file was stored: this one was stored the other way round, yet
    // it gets the same LE as a master header written in this machine's order.
    EXPECT_EQ(h.text(raw::kByteOrder, 4), "LE");
}

TEST(OlderHeader, CountsFromTheFileStayWithinTheirTables) {
    OldHeader o = older(20, 2, "", "");
    o.setI32(392, 1000);      // a count the older table (256 records) cannot hold
    o.setI32(87684, 999999);  // more entries than the 20-byte table holds
    // After the first call the count 1000, which is 0x000003E8, reads as 0xE8030000, a negative
    // number. The second call starts from that form, so the limit on the loops has to hold for
    // both.
    swap_old_header(o);         // and back: neither loop may leave the record
    swap_old_header(o);
    const RawHeader h = convert_old_header(o);
    // The 999999 entries claimed by the record are cut to 4096 in the converted header.
    EXPECT_EQ(h.i32(raw::kTableCount), 4096);
}

namespace {

/// A 1536-byte untagged header with big-endian 16-bit fields.
std::string acq768(const std::vector<int>& codes, int count) {
    std::string s(1536, '\0');
    // Replacing two bytes by two keeps the length at 1536, so later offsets stay valid.
    auto put = [&s](std::size_t off, int v) { s.replace(off, 2, be16(v)); };
    put(80, count);
    // The words at 92 and 98 are multiplied into the packet count: 10 * 3 gives the 30 expected
    // below.
    put(92, 10);
    put(98, 3);
    // Together with the next word this is the HP 1000 real 1.0: mantissa 0.5 and exponent 1.
    put(100, 0x4000);
    put(102, 0x0002);
    // The 768 at byte 148 is what makes the detection choose this parser.
    put(148, 768);
    put(246, 32);
    // Codes take two bytes each from 384 and their reals four bytes each from 512, so at most 64
    // codes fit before the two tables would overlap.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        put(384 + 2 * i, codes[i]);
        put(512 + 4 * i, 0x4000);
        put(514 + 4 * i, 0x0002);
    }
    return s;
}

}  // namespace

TEST(AcqHeader768, ChannelCodesGiveKindsAndNumbers) {
    std::vector<int> codes(32, 0);
    // The hundreds of a code choose the kind and the rest gives the number: 215 is magnetic 15,
    // 315 is magnetic 115 and 107 is electric 7. 455 belongs to neither range and leaves kind,
    // number and label empty.
    codes[0] = 215, codes[1] = 315, codes[2] = 107, codes[3] = 455;
    auto f = fileWith(acq768(codes, 32));  // 32 big-endian reads as 8192 here
    const RawHeader h = read_raw_header(f.get(), "x.raw");
    EXPECT_EQ(h.i32(raw::kChannels), 32);
    struct Expect {
        int index, kind, number;
        const char* label;
    } expects[] = {{0, 2, 15, "MAG_15"}, {1, 2, 115, "MAG_115"}, {2, 1, 7, "ELE_7"}, {3, 0, 0, ""}};
    for (const Expect& e : expects) {
        EXPECT_EQ(h.u8(h.channel(e.index) + chan::kKind), e.kind) << e.index;
        EXPECT_EQ(h.i32(h.channel(e.index) + chan::kNumber), e.number) << e.index;
        EXPECT_EQ(h.text(h.channel(e.index) + chan::kLabel, 16), e.label) << e.index;
    }
    EXPECT_EQ(h.f32(h.channel(0) + chan::kNumerator), 1.0f);
    // The 28 channels with code 0 count towards the 32 channels but not towards the magnetic or
    // electric ones.
    EXPECT_EQ(h.i32(raw::kMagnetic), 2);
    EXPECT_EQ(h.i32(raw::kElectric), 1);
    EXPECT_EQ(h.i32(raw::kTotalPackets), 30);
    EXPECT_EQ(h.i32(raw::kFormatA), 2);
    EXPECT_EQ(h.i32(raw::kDataType), 6);
    EXPECT_EQ(h.i32(raw::kDataOffset), 1536);
}

TEST(AcqHeader768, CountBeyondTheCodeTableIsBounded) {
    // The header claims 32767 channels, while 1536 bytes could hold no more than 768 codes of 16
    // bits. Only one code is set, so a count of one magnetic channel shows that the words behind
    // the table were not taken for codes.
    auto f = fileWith(acq768({201}, 0x7FFF));
    const RawHeader h = read_acq_header_768(f.get());
    EXPECT_EQ(h.i32(raw::kMagnetic), 1);
}

namespace {

std::string acq15340(std::int32_t mode, const std::vector<std::int32_t>& codes, float electricDivisor) {
    ByteRecord r(kAcqHeaderSize);
    r.setI32(60, static_cast<std::int32_t>(codes.size()));
    // The words at 84 and 88 are multiplied into the packet count, 4 * 5 = 20.
    r.setI32(84, 4);
    r.setI32(88, 5);
    // This becomes the numerator of the magnetic channel.
    r.setF32(92, 2.0f);
    // The parser takes the data offset from this word.
    r.setI32(124, 15340);
    r.setI32(132, mode);
    r.setI32(136, 32);
    r.setF32(10804, 1.0f);  // patient z axis along x: polar angle pi/2, azimuth 0
    for (std::size_t i = 0; i < codes.size(); ++i) {
        r.setI32(140 + 4 * i, codes[i]);
        r.setF32(9356 + 4 * i, electricDivisor);
    }
    // One byte per channel from 10380; a 1 here marks the second channel as excluded.
    r.setU8(10380 + 1, 1);
    r.setI32(11272, 1000);  // far more points than the file's table holds
    return bytesOf(r);
}

}  // namespace

TEST(AcqHeader, ModeWordChoosesTypeLayoutAndCalibration) {
    // Modes 0, 6 and 7 lead to multiplexed 16-bit samples that still need calibration. Mode 3
    // leads to type 2, floats in channel blocks, with calibration off.
    struct Case {
        std::int32_t mode, type, layout, calibration;
    } cases[] = {{6, 6, 1, 1}, {0, 6, 1, 1}, {7, 6, 1, 1}, {3, 2, 0, 0}};
    for (const Case& c : cases) {
        auto f = fileWith(acq15340(c.mode, {101}, 1.0f));
        const RawHeader h = read_acq_header(f.get());
        EXPECT_EQ(h.i32(raw::kDataType), c.type) << c.mode;
        EXPECT_EQ(h.i32(raw::kLayout), c.layout) << c.mode;
        EXPECT_EQ(h.i32(raw::kCalibration), c.calibration) << c.mode;
        EXPECT_EQ(h.i32(raw::kDataOffset), 15340);
        EXPECT_EQ(h.i32(raw::kTotalPackets), 20);
    }
}

TEST(AcqHeader, ChannelsOfEachKindAndThePatientFrame) {
    // The tiny divisor turns codes 101 and 102 from electric into auxiliary channels; with a
    // divisor of 1.0, code 101 stays electric in the byte order test below.
    auto f = fileWith(acq15340(3, {201, 101, 102}, 0.001f));
    const RawHeader h = read_acq_header(f.get());
    EXPECT_EQ(h.u8(h.channel(1) + chan::kKind), chan::kAuxiliaryKind);
    EXPECT_EQ(h.text(h.channel(1) + chan::kLabel, 16), "AUX_1");
    EXPECT_EQ(h.u8(h.channel(1) + chan::kExcluded), 1);
    EXPECT_EQ(h.i32(raw::kAuxiliary), 2);
    EXPECT_EQ(h.i32(raw::kMagnetic), 1);
    EXPECT_EQ(h.f32(h.channel(0) + chan::kNumerator), 2.0f);
    // Sensor 1 of the 32 layout points along z; the patient frame turns z onto x.
    const std::size_t coil = h.channel(0) + chan::kCoilGeometry;
    // The direction starts at byte 12 of the coil geometry, so this is its x part and byte 20 its
    // z part. The rotation by pi/2 is not exact in floating point, hence the tolerances.
    EXPECT_NEAR(h.f32(coil + 12), 1.0, 1e-6);
    EXPECT_NEAR(h.f32(coil + 20), 0.0, 1e-6);
    EXPECT_NEAR(h.f32(coil + 24), 79.6, 1e-4);  // coil 2 moved along x
}

TEST(AcqHeader, OtherByteOrderIsSwapped) {
    ByteRecord r(kAcqHeaderSize);
    const std::string plain = acq15340(6, {201, 101}, 1.0f);
    r.copyFrom(0, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
    // Swapping a plain record once yields the file of the other byte order; the count 2 then reads
    // as 0x02000000, and the reader has to notice this and swap back.
    swap_acq_header(r);
    auto f = fileWith(bytesOf(r));
    const RawHeader h = read_acq_header(f.get());
    EXPECT_EQ(h.i32(raw::kChannels), 2);
    EXPECT_EQ(h.i32(raw::kElectric), 1);
}

TEST(HeaderDetection, FirstWordsChooseTheParser) {
    // The binary starts carry a NUL between tag and version, so their length is given as 13 = 9 +
    // 1 + 3; without it the string would end at the NUL and the version would be lost. Text that
    // matches no known start falls back to Acq, as does the empty one.
    struct Case {
        std::string start;
        HeaderKind kind;
    } cases[] = {
        {"VOVERA_RUNFILE\n", HeaderKind::Runfile},
        {"FORMAT: ZOD-VOVERADATA\n", HeaderKind::Tagged},
        {"FORMAT: OTHER\n", HeaderKind::Acq},
        {"[HeaderType]\nFORMAT=DM1.0\n", HeaderKind::Sectioned},
        {"[HeaderType]\nFORMAT=DM2.0\n", HeaderKind::Acq},
        {std::string("QX_VOVERA\0002.0", 13), HeaderKind::Version2},
        {std::string("QX_VOVERA\0001.0", 13), HeaderKind::Older},
        {"", HeaderKind::Acq},
    };
    for (const Case& c : cases) {
        const std::string probe = c.start + std::string(1536 - c.start.size(), '\0');
        EXPECT_EQ(detectHeaderKind(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()), c.kind) << c.start;
    }
    // The shortest probe that still holds the word at 148, 150 bytes in all.
    std::string acq = std::string(148, '\0') + be16(768);
    EXPECT_EQ(detectHeaderKind(reinterpret_cast<const std::uint8_t*>(acq.data()), acq.size()), HeaderKind::Acq768);
}

TEST(HeaderDetection, FilesCutInsideTheirHeaderAreTold) {
    // Binary headers need their whole size: one byte fewer is a cut.
    struct Binary {
        std::string start;
        std::size_t size;
    } binaries[] = {
        {std::string("QX_VOVERA\0002.0", 13), raw::kSize},
        {std::string("QX_VOVERA\0001.0", 13), old::kSize},
        {std::string(148, '\0') + be16(768), kAcq768HeaderSize},
        {"FORMAT: OTHER\n", kAcqHeaderSize},
    };
    for (const Binary& b : binaries) {
        auto whole = fileWith(b.start + std::string(b.size - b.start.size(), '\0'));
        EXPECT_EQ(headerShortfall(whole.get()), "") << b.size;
        auto cut = fileWith(b.start + std::string(b.size - 1 - b.start.size(), '\0'));
        EXPECT_EQ(headerShortfall(cut.get()),
                  "The header ends at byte " + std::to_string(b.size - 1) + ", expected " + std::to_string(b.size));
    }
    // Text headers need their end line.
    struct Text {
        std::string start, endLine;
    } texts[] = {
        {"VOVERA_RUNFILE\nSTART_DATA_WORD\n", "START_DATA"},
        {"FORMAT: ZOD-VOVERADATA\nTOTAL_NO_OF_PACKET: 3\n", "START_DATA"},
        {"[HeaderType]\nFORMAT=DM1.0\n[DATA]x\n", "[DATA]"},
    };
    for (const Text& t : texts) {
        // Two binary bytes follow the end line, as samples would, and must not disturb the search.
        auto whole = fileWith(t.start + t.endLine + "\n\x01\x02");
        EXPECT_EQ(headerShortfall(whole.get()), "") << t.start;
        auto cut = fileWith(t.start);
        EXPECT_EQ(headerShortfall(cut.get()), "The header ends at byte " + std::to_string(t.start.size()) +
                                                  ", expected a line \"" + t.endLine + "\"");
    }
    auto empty = fileWith("");
    // With no bytes to recognise, the kind falls back to Acq, whose header size of 15340 is then
    // reported as missing.
    EXPECT_EQ(headerShortfall(empty.get()), "The header ends at byte 0, expected 15340");
}
