// The Fortran-style text layer against gfortran's own bytes: output edit descriptors and
// numeric input fields (fixtures written by data/fortran/make_format_fixtures.f90), cards,
// formatted records and unformatted sequential records.
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace fek;

namespace {

// Holds the text layer to bytes and values that gfortran produced. The first two tests walk
// through tab-separated fixture lines: parseDescriptor splits the edit descriptor, bracketed
// uncovers the field, and the result of the matching edit or parse function is compared with the
// fixture. The card test covers fixed-width text of 80 columns. The UnitFiles tests connect a
// numbered unit to a file, read or write records through it and disconnect it again, with the unit
// table reset after each test. Fixture paths are relative, so the tests depend on the working
// directory.
struct Descriptor {
    char letter;
    int w, d;
};

// Splits a descriptor such as f12.5 into letter f, width 12 and 5 decimals. Without a dot, as in
// i6, the decimals stay 0. The text must hold at least the letter.
Descriptor parseDescriptor(const std::string& text)
{
    Descriptor desc{text[0], 0, 0};
    // atoi stops at the dot, so 12.5 yields the width 12.
    desc.w = std::atoi(text.c_str() + 1);
    const size_t dot = text.find('.');
    if (dot != std::string::npos) desc.d = std::atoi(text.c_str() + dot + 1);
    return desc;
}

// Lines "descriptor <TAB> value <TAB> [field]" or "descriptor <TAB> [field] <TAB> value".
std::vector<std::vector<std::string>> tabbedLines(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened is reported here, but the function goes on and returns no
    // lines; the line counts asserted by the callers then end the test.
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line)) {
        // getline yields no part for an empty last column, so such a line fails the callers' check
        // for three parts.
        std::vector<std::string> parts;
        std::stringstream split(line);
        std::string part;
        while (std::getline(split, part, '\t')) parts.push_back(part);
        lines.push_back(parts);
    }
    return lines;
}

// Drops the first and the last character, so that [  42] becomes the field with its leading blanks
// and [] an empty field. The text needs both brackets.
std::string bracketed(const std::string& text) { return text.substr(1, text.size() - 2); }

}  // namespace

TEST(TextLayer, EditDescriptorsMatchGfortran)
{
    const auto lines = tabbedLines("data/fortran/edit_output.txt");
    // Without a lower limit, an empty or shortened fixture would let the loop pass with little or
    // nothing compared.
    ASSERT_GT(lines.size(), 500u);
    for (const auto& parts : lines) {
        ASSERT_EQ(parts.size(), 3u);
        const Descriptor desc = parseDescriptor(parts[0]);
        const std::string expected = bracketed(parts[2]);
        // Stays empty for a letter that none of the branches knows, which then shows up as a
        // mismatch with the expected field.
        std::string written;
        if (desc.letter == 'i') {
            written = editI(std::atoll(parts[1].c_str()), desc.w);
        } else {
            const double value = std::strtod(parts[1].c_str(), nullptr);
            if (desc.letter == 'f') written = editF(value, desc.w, desc.d);
            if (desc.letter == 'e') written = editE(value, desc.w, desc.d);
            if (desc.letter == 'g') written = editG(value, desc.w, desc.d);
        }
        EXPECT_EQ(written, expected) << parts[0] << " of " << parts[1];
    }
}

TEST(TextLayer, FieldsReadAsGfortranReadsThem)
{
    const auto lines = tabbedLines("data/fortran/field_input.txt");
    ASSERT_GT(lines.size(), 200u);
    for (const auto& parts : lines) {
        ASSERT_EQ(parts.size(), 3u);
        const Descriptor desc = parseDescriptor(parts[0]);
        const std::string field = bracketed(parts[1]);
        // The last column holds either the value gfortran read or the word error where it rejected
        // the field.
        const bool refused = parts[2] == "error";
        if (desc.letter == 'i') {
            int32_t value = -99;
            ASSERT_EQ(parseIntegerField(field, value), !refused) << parts[0] << " [" << field << "]";
            if (!refused) {
                EXPECT_EQ(value, std::atoi(parts[2].c_str())) << parts[0] << " [" << field << "]";
            }
        } else {
            double value = -99;
            // In Fortran input the decimals of the descriptor apply when the field has no point:
            // 12345 under e10.3 means 12.345. Only e descriptors pass them on here; the other
            // letters pass 0.
            const int implied = desc.letter == 'e' ? desc.d : 0;
            ASSERT_EQ(parseRealField(field, implied, value), !refused) << parts[0] << " [" << field << "]";
            if (refused) continue;
            const double expected = std::strtod(parts[2].c_str(), nullptr);
            // NaN is unequal to itself, so it needs its own test; other values must agree to the
            // last bit.
            if (std::isnan(expected)) EXPECT_TRUE(std::isnan(value));
            else EXPECT_EQ(value, expected) << parts[0] << " [" << field << "]";
        }
    }
}

TEST(TextLayer, Cards)
{
    // 81 characters: the Z in column 81 is cut off. Columns count from 1, so column 80 is the Y.
    const Card longCard(std::string(79, 'x') + "YZ");
    EXPECT_EQ(longCard.text().size(), 80u);
    EXPECT_EQ(longCard.column(80), 'Y');
    const Card shortCard("BOI - Koordinatenkarte");
    EXPECT_EQ(shortCard.text().size(), 80u);
    EXPECT_EQ(shortCard.column(80), ' ');
    EXPECT_FALSE(shortCard.holds("boi - koordinatenkarte"));
    EXPECT_TRUE(shortCard.lowered().holds("boi - koordinatenkarte"));
    EXPECT_TRUE(Card("").isBlank());
    // A tab is not a blank on a card. In the same way, meaningfulLength below cuts trailing blanks
    // only and counts a, b, blank and tab as 4.
    EXPECT_FALSE(Card("\t").isBlank());

    EXPECT_EQ(meaningfulLength("ab \t  ", 6), 4);
    EXPECT_EQ(meaningfulLength("      ", 6), 0);
    // storePadded fills exactly the given length and adds no terminating zero, hence the explicit
    // length when the field is read back.
    char field[6];
    storePadded(field, 6, "abcdefgh");
    EXPECT_EQ(std::string(field, 6), "abcdef");
    storePadded(field, 6, "ab");
    EXPECT_EQ(std::string(field, 6), "ab    ");
}

class UnitFiles : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the units are reset while the temporary folder
    // still exists.
    void TearDown() override { resetUnits(); }
    TempFolder folder;
    const int32_t unit = 20;
};

TEST_F(UnitFiles, FormattedRecordsEndAtLineEnds)
{
    // gfortran drops a carriage return before the line end and reads a last line
    // without one.
    writeBytes(folder / "cards.txt", "abc\r\ndef\n\nlast");
    ASSERT_EQ(connectUnit(unit, folder / "cards.txt", OpenStatus::Old, true, OpenAccess::ReadOnly), 0);
    std::vector<std::string> records;
    std::string record;
    while (readRecord(unit, record)) records.push_back(record);
    // An empty line is a record of its own and does not end the reading.
    EXPECT_EQ(records, (std::vector<std::string>{"abc", "def", "", "last"}));
}

TEST_F(UnitFiles, UnformattedRecordsMatchGfortran)
{
    const std::string path = folder / "records.bin";
    ASSERT_EQ(connectUnit(unit, path, OpenStatus::Unknown, false, OpenAccess::ReadWrite), 0);
    const int32_t answer = 42;
    unsigned char pair[12];
    const double onePointFive = 1.5;
    const int32_t minusSeven = -7;
    // Packed by hand because a struct of a double and an int32_t would usually be padded to 16
    // bytes, while the record holds 12.
    std::memcpy(pair, &onePointFive, 8);
    std::memcpy(pair + 8, &minusSeven, 4);
    ASSERT_TRUE(writeUnformattedRecord(unit, &answer, 4));
    // A record without data is still a record and must leave its length markers in the file.
    ASSERT_TRUE(writeUnformattedRecord(unit, nullptr, 0));
    ASSERT_TRUE(writeUnformattedRecord(unit, pair, 12));
    // Disconnected before the comparison, so that the file is complete when its bytes are read.
    disconnectUnit(unit, false);
    EXPECT_EQ(readBytes(path), readBytes("data/fortran/records.bin"));

    // The reading half uses gfortran's file, not the one just written, so it does not depend on
    // the writer.
    ASSERT_EQ(connectUnit(unit, "data/fortran/records.bin", OpenStatus::Old, false, OpenAccess::ReadOnly), 0);
    std::vector<unsigned char> data;
    ASSERT_EQ(readUnformattedRecord(unit, data), RecordRead::Record);
    EXPECT_EQ(data, (std::vector<unsigned char>{42, 0, 0, 0}));
    ASSERT_EQ(readUnformattedRecord(unit, data), RecordRead::Record);
    // An empty record is reported as Record with no data, which keeps it apart from the EndOfFile
    // expected at the end.
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(readUnformattedRecord(unit, data), RecordRead::Record);
    EXPECT_EQ(data, std::vector<unsigned char>(pair, pair + 12));
    EXPECT_EQ(readUnformattedRecord(unit, data), RecordRead::EndOfFile);
}

TEST_F(UnitFiles, UnformattedSubrecordsAndDamage)
{
    // A record in two subrecords ("abc", "de"), then files cut or with unequal markers.
    const std::string split = std::string("\xfd\xff\xff\xff", 4) + "abc" + std::string("\x03\0\0\0", 4) +
                              std::string("\x02\0\0\0", 4) + "de" + std::string("\xfe\xff\xff\xff", 4);
    // Markers are 4-byte little-endian lengths. In split the leading -3 announces 3 bytes with
    // more to follow, and the trailing -2 marks the 2 bytes before it as a continuation, so the
    // reader joins both into abcde.
    struct Case {
        // The strings are built with explicit lengths because their zero bytes would end a plain
        // literal early.
        std::string bytes;
        RecordRead result;
        std::string data;
    } cases[] = {
        {split, RecordRead::Record, "abcde"},
        {std::string("\x04\0\0\0", 4) + "ab", RecordRead::Corrupt, ""},
        {std::string("\x02\0\0\0", 4) + "ab" + std::string("\x03\0\0\0", 4), RecordRead::Corrupt, ""},
        {std::string("\xff\xff\xff\x7f", 4) + "ab", RecordRead::Corrupt, ""},
        {std::string("\x01\0", 2), RecordRead::Corrupt, ""},
    };
    // The damaged cases announce 4 bytes but hold 2, close 2 bytes with a marker of 3, announce
    // 2147483647 bytes, or stop inside the first marker. The last must count as damage and not as
    // a normal end of file.
    for (const Case& c : cases) {
        writeBytes(folder / "damaged.bin", c.bytes);
        ASSERT_EQ(connectUnit(unit, folder / "damaged.bin", OpenStatus::Old, false, OpenAccess::ReadOnly), 0);
        std::vector<unsigned char> data;
        EXPECT_EQ(readUnformattedRecord(unit, data), c.result);
        if (c.result == RecordRead::Record) {
            EXPECT_EQ(std::string(data.begin(), data.end()), c.data);
        }
        // Frees the unit and the file, since the next round writes and connects the same ones.
        disconnectUnit(unit, false);
    }
}

TEST_F(UnitFiles, OpenRefusals)
{
    EXPECT_EQ(connectUnit(unit, folder / "absent", OpenStatus::Old, true, OpenAccess::ReadWrite), ENOENT);
    // With Unknown a missing file can be created when writing is allowed, as in the record test
    // above, but not for read-only access.
    EXPECT_EQ(connectUnit(unit, folder / "absent", OpenStatus::Unknown, true, OpenAccess::ReadOnly), ENOENT);
    // Neither refused attempt may leave an empty file behind.
    EXPECT_FALSE(std::ifstream(folder / "absent").good());
    EXPECT_EQ(connectUnit(unit, folder.path(), OpenStatus::Old, true, OpenAccess::ReadOnly), EISDIR);
    writeBytes(folder / "there", "x");
    EXPECT_EQ(connectUnit(unit, folder / "there", OpenStatus::New, true, OpenAccess::ReadWrite), EEXIST);
    // The file exists, so the refusal comes from the unit number alone; 0 and 1001 both lie
    // outside the accepted range.
    EXPECT_EQ(connectUnit(0, folder / "there", OpenStatus::Old, true, OpenAccess::ReadOnly), EBADF);
    EXPECT_EQ(connectUnit(1001, folder / "there", OpenStatus::Old, true, OpenAccess::ReadOnly), EBADF);
}
