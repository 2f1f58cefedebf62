// Byte-order helpers, HP 1000 reals, blanks and the word scanner, settings files.
#include "plugins/tormiskave/byte_order.h"
#include "plugins/tormiskave/settings_file.h"
#include "plugins/tormiskave/text_utils.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tormiskave;

// The value is a signed mantissa times a power of two. 0x6000 is 0.75 and the low word 0x0004
// holds exponent 2, so the result is 3.0. The lowest bit of the low word is the sign of the
// exponent: 0x00FF means -1, and 0.5 * 2^-1 is 0.25. A high word of 0x8000 is the mantissa -1.
TEST(ByteOrder, HpRealsConvertToIeee) {
    struct Case {
        std::uint16_t high, low;
        float value;
    } cases[] = {{0x4000, 0x0002, 1.0f}, {0x4000, 0x0000, 0.5f}, {0, 0, 0.0f},
                 {0x6000, 0x0004, 3.0f}, {0x4000, 0x00FF, 0.25f},  // exponent -1
                 {0x8000, 0x0000, -1.0f}, {0x8000, 0x0002, -2.0f}};
    for (const Case& c : cases) EXPECT_EQ(hp_real_to_float(c.high, c.low), c.value) << std::hex << c.high << " " << c.low;
}

TEST(ByteOrder, SwapsAndReads) {
    const std::uint8_t in[4] = {1, 2, 3, 4};
    std::uint8_t out[4] = {};
    // The last argument counts bytes, so 4 swaps two pairs; for swap32_array below, 2 counts
    // words.
    swap16_copy(in, out, 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{2, 1, 4, 3}));
    EXPECT_EQ(swap32(0x01020304u), 0x04030201u);
    EXPECT_EQ(swap16(0x0102), 0x0201);
    EXPECT_EQ(read_be16(in), 0x0102);
    EXPECT_EQ(readLe32(in), 0x04030201u);
    std::uint32_t words[2] = {0x01020304u, 0xA0B0C0D0u};
    swap32_array(words, 2);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
}

TEST(TextUtils, TrimsBlanksOfEveryKind) {
    EXPECT_EQ(trim_blanks("  d:/meg \t\r\n"), "d:/meg");
    EXPECT_EQ(trim_blanks("\xA0x y\xFF"), "x y");  // bytes above 127 count as blanks
    EXPECT_EQ(trim_blanks(" \t "), "");
    EXPECT_EQ(trim_blanks("\x15x"), "\x15x");      // 21 is not below 20
}

TEST(TextUtils, ScansWordsWithinTheBuffer) {
    const char raw[] = "  QX_VOVERA\0002.0\x80rest";
    // The text holds a NUL in the middle, so its length comes from the array; the 1 taken off is
    // the terminator the compiler adds.
    const std::string text(raw, sizeof raw - 1);
    std::vector<std::string> words;
    ASSERT_EQ(scan_tokens(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), "sSs", words), 0);
    EXPECT_EQ(words, (std::vector<std::string>{"QX_VOVERA", "2.0", "rest"}));
    // A buffer without separators ends the word at its end; long words are cut.
    const std::string longWord(400, 'a');
    words.clear();
    scan_tokens(reinterpret_cast<const std::uint8_t*>(longWord.data()), longWord.size(), "ss", words);
    // The word stops at 255 characters, and the 145 letters cut off must not turn up as the second
    // word.
    EXPECT_EQ(words[0].size(), 255u);
    EXPECT_EQ(words[1], "");
    EXPECT_EQ(scan_tokens(nullptr, 3, "s", words), 1);
}

TEST(SettingsFile, LooksUpKeysOfTheirSectionOnly) {
    TempFolder dir;
    writeBytes(dir / "browser.ini",
               "data_root = early\n[other]\ndata_root = wrong\n[paths]\n# comment line\n"
               "  data_root = d:/meg    # root\nraw_data=e:/raw\n[later]\nkey = x\n");
    auto s = ini_open(dir / "browser.ini", SettingsMode::Reading);
    ASSERT_TRUE(s);
    // Two other data_root lines come earlier, one before the first section and one in another
    // section, so a search that ignores sections would return early or wrong. The comment and the
    // blanks around the value are dropped.
    EXPECT_EQ(ini_lookup(*s, "paths", "data_root"), std::optional<std::string>("d:/meg"));
    EXPECT_EQ(ini_lookup(*s, "paths", "raw_data"), std::optional<std::string>("e:/raw"));
    EXPECT_FALSE(ini_lookup(*s, "paths", "key"));      // belongs to the next section
    EXPECT_FALSE(ini_lookup(*s, "Paths", "raw_data")); // section names are case-sensitive
    EXPECT_FALSE(ini_lookup(*s, "", "data_root"));     // a key before every section is never found
    // Reading needs an existing file, whereas Loading also accepts an empty path, as the next test
    // shows.
    EXPECT_FALSE(ini_open("", SettingsMode::Reading));
    EXPECT_FALSE(ini_open(dir / "none.ini", SettingsMode::Reading));
}

TEST(SettingsFile, LoadsAndWritesBackIntoTheHomeFolder) {
    TempFolder dir, home;
    writeBytes(dir / "browser.ini", "[paths]\nkey = 1\nlast without end");
    const char* oldHome = std::getenv("HOME");
    // The value is copied before setenv runs, since that call may invalidate the pointer returned
    // by getenv.
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", (home.path() + "/").c_str(), 1);
    auto s = ini_open(dir / "browser.ini", SettingsMode::Loading);
    // Lines keep their line break, and a last line without one is dropped, so it is also missing
    // from the file written back.
    EXPECT_EQ(s->lines(), (std::vector<std::string>{"[paths]\n", "key = 1\n"}));
    // Closing takes ownership and writes the lines to the folder named by HOME, not to the one
    // they were read from.
    ini_close(std::move(s));
    EXPECT_EQ(readBytes(home / "browser.ini"), "[paths]\nkey = 1\n");
    EXPECT_EQ(ini_open("", SettingsMode::Loading)->path(), "/browser.ini");
    setenv("HOME", saved.c_str(), 1);
}

TEST(SettingsFile, SectionAndKeyLines) {
    EXPECT_EQ(ini_section_name(" [ paths ] # x"), std::optional<std::string>("paths"));
    // An empty name in brackets is no section, just as a key with nothing after the equals sign
    // gives no pair.
    EXPECT_FALSE(ini_section_name("[]"));
    EXPECT_FALSE(ini_key_value("a="));
    EXPECT_FALSE(ini_key_value("no equals sign"));
    EXPECT_EQ(ini_key_value("k = v # c")->second, "v");
}
