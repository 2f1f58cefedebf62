// The configuration file, its tokenizer, the channel-selection text and the number checks.
#include "realtime/acquisition/headset/SignalConfiguration.h"

#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<int, std::string>>;

// Flattens a selection in its stored order, so comparisons cover the order and the zero-based
// index as well as the labels.
Entries entries(const ChannelSelection& sel)
{
    Entries out;
    for (int i = 0; i < sel.getSize(); ++i) out.emplace_back(sel.getIndex(i), sel.getLabel(i));
    return out;
}

// Passes the text through a real file, as parseFile takes a path; the folder object lives until
// the call has returned. The result is the number of bad lines, or -1 for a file that cannot be
// opened.
int parseText(SignalConfiguration& config, const std::string& text)
{
    TempFolder folder;
    writeBytes(folder / "headset.cfg", text);
    return config.parseFile((folder / "headset.cfg").c_str());
}

// Each token carries the separator that follows it, and the last one carries 0 if nothing follows.
// Blanks around '=' or ',' are absorbed, so "downsample = 4" yields '=' and not ' '. An empty
// token, a quote inside a word or an unclosed quote refuses the line.
TEST(Tokenizer, SplitsLinesIntoTokensAndSeparators)
{
    struct Case { const char* line; bool ok; std::vector<std::pair<std::string, char>> tokens; };
    // Two quoted texts that touch count as separated by a blank. A trailing comma stays visible as
    // the separator of the last token, and text after a newline is not read.
    const Case cases[] = {
        {"", true, {}},
        {"   \t ", true, {}},
        {"downsample = 4\n", true, {{"downsample", '='}, {"4", 0}}},
        {"downsample 4", true, {{"downsample", ' '}, {"4", 0}}},
        {"a,b=c", true, {{"a", ','}, {"b", '='}, {"c", 0}}},
        {"2 = \"F 3\"", true, {{"2", '='}, {"F 3", 0}}},
        {"\"x, =y\" z", true, {{"x, =y", ' '}, {"z", 0}}},
        {"\"a\"\"b\"", true, {{"a", ' '}, {"b", 0}}},
        {"bandwidth 4,", true, {{"bandwidth", ' '}, {"4", ','}}},
        {"one two\nthree", true, {{"one", ' '}, {"two", 0}}},
        {"= 4", false, {}},
        {"a,,b", false, {}},
        {"ab\"c\"", false, {}},
        {"\"open", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<TokenAndSep> tokens;
        ASSERT_EQ(tokenizeString(static_cast<int>(std::strlen(c.line)), c.line, tokens), c.ok) << c.line;
        // For a refused line only the return value is checked, so the contents of the tokens are
        // left open.
        if (!c.ok) continue;
        ASSERT_EQ(tokens.size(), c.tokens.size()) << c.line;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].text, c.tokens[i].first) << c.line;
            EXPECT_EQ(tokens[i].separator, c.tokens[i].second) << c.line;
        }
    }
}

TEST(Tokenizer, StopsAtTheGivenLengthAndAtAZeroByte)
{
    std::vector<TokenAndSep> tokens;
    // Five characters cover "abc d"; the unclosed quote right behind them would make the call fail
    // if it were read.
    ASSERT_TRUE(tokenizeString(5, "abc d\"unclosed", tokens));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].text, "d");
    const char withZero[] = "ab\0\"";
    // The size passed is 5 and includes the quote behind the zero byte, so success shows that
    // reading ended at the zero. The vector still held two tokens, and a count of one shows that
    // they were replaced.
    ASSERT_TRUE(tokenizeString(sizeof withZero, withZero, tokens));
    ASSERT_EQ(tokens.size(), 1u);
}

TEST(Numbers, ConvertWholeTextsOnly)
{
    struct Case { const char* text; bool asInt; int i; bool asDouble; double d; };
    const Case cases[] = {
        {"12", true, 12, true, 12},
        {"-3", true, -3, true, -3},
        {"12x", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"1.5", false, 0, true, 1.5},
        {"99999999999", false, 0, true, 99999999999.0},
    };
    for (const Case& c : cases) {
        // The value -77 is a sentinel: a failed conversion must leave the caller's variable as it
        // was. That lets a caller convert straight into a field that holds a default. The text
        // "1.5" is refused as an integer, not cut to 1.
        int i = -77;
        double d = -77;
        EXPECT_EQ(convertToInt(c.text, i), c.asInt) << c.text;
        EXPECT_EQ(i, c.asInt ? c.i : -77) << c.text;
        EXPECT_EQ(convertToDouble(c.text, d), c.asDouble) << c.text;
        EXPECT_EQ(d, c.asDouble ? c.d : -77) << c.text;
    }
}

// Channel numbers in the text start at 1 and are stored from 0, so "1=a 3=\"b c\"" gives the
// indices 0 and 2. Blanks next to '=' are refused here, though the configuration file accepts "2 =
// ...". Entries read before a malformed one remain, as the case with the open quote shows.
TEST(ChannelSelectionText, ParsesEntriesAndRefusesMalformedOnes)
{
    struct Case { const char* text; bool ok; Entries entries; };
    const Case cases[] = {
        {"", true, {}},
        {"  ", true, {}},
        {"1=a 3=\"b c\"", true, {{0, "a"}, {2, "b c"}}},
        {"7=last\t2=x", true, {{6, "last"}, {1, "x"}}},
        {"1=", false, {}},
        {"1=\"\"", false, {}},
        {"1=a 2=\"open", false, {{0, "a"}}},
        {"0=a", false, {}},
        {"8=a", false, {}},   // the headset has seven channels
        {"99999999999=a", false, {}},
        {"1", false, {}},
        {"1 =a", false, {}},
        {"x=a", false, {}},
        {"1= a", false, {}},
    };
    for (const Case& c : cases) {
        ChannelSelection sel;
        // The old entry must be gone after each case, so parseString clears the selection even
        // when the text is empty or refused.
        sel.add(5, "stale");
        EXPECT_EQ(sel.parseString(static_cast<int>(std::strlen(c.text)), c.text), c.ok) << c.text;
        EXPECT_EQ(entries(sel), c.entries) << c.text;
    }
}

TEST(ChannelSelectionText, MaxIndex)
{
    ChannelSelection sel;
    // An empty selection gives -1, so that adding one to the highest index yields 0 channels.
    EXPECT_EQ(sel.getMaxIndex(), -1);
    sel.add(4, "a");
    sel.add(1, "b");
    // The maximum goes by index and not by the order of adding: 4 was added before 1.
    EXPECT_EQ(sel.getMaxIndex(), 4);
}

TEST(ConfigurationFile, KeysAndSections)
{
    SignalConfiguration config;
    // Sets downsampling for the second file below, which does not name that key.
    ASSERT_EQ(parseText(config, "downsample = 4\n"), 0);
    EXPECT_EQ(config.getDownsampling(), 4);
    EXPECT_EQ(config.getStreamingSelection().getSize(), 0);
    EXPECT_EQ(config.getSavingSelection().getSize(), 0);

    // Channels ahead of a section go to both selections, [STREAM] and [save] to one each, and
    // [Select] to both again. Section names match in upper, lower or mixed case. A key may be
    // followed by a blank, '=' or a comma.
    ASSERT_EQ(parseText(config,
                  "# channels for both\n"
                  "1=Fp1\n"
                  "\n"
                  "2 = \"F 3\"\n"
                  "[STREAM]\n"
                  "5=O1\n"
                  "[save]\n"
                  "3=C3\n"
                  "[Select]\n"
                  "4=Cz\n"
                  "bworder 4\n"
                  "bandwidth=30.5\n"
                  "samplerate, 128\n"
                  "batteryrefresh 0\n"
                  "statusrefresh 7\n"
                  "splittrigger low, high\n"),
        0);
    // Entries keep the order of the file, so O1 with index 4 stands before Cz with index 3.
    EXPECT_EQ(entries(config.getStreamingSelection()), (Entries{{0, "Fp1"}, {1, "F 3"}, {4, "O1"}, {3, "Cz"}}));
    EXPECT_EQ(entries(config.getSavingSelection()), (Entries{{0, "Fp1"}, {1, "F 3"}, {2, "C3"}, {3, "Cz"}}));
    // This is the highest index plus one, not the number of entries: four channels are streamed,
    // but O1 has index 4, which gives 5.
    EXPECT_EQ(config.getMaxChanStream(), 5);
    EXPECT_EQ(config.getMaxChanSave(), 4);
    EXPECT_EQ(config.getDownsampling(), 4);   // kept from the earlier file
    EXPECT_EQ(config.getOrder(), 4);
    EXPECT_EQ(config.getBandwidth(), 30.5);
    EXPECT_EQ(config.getSampleRate(), 128);
    EXPECT_EQ(config.getBatteryRefresh(), 0);
    EXPECT_EQ(config.getStatusRefresh(), 7);
    // Naming the two triggers is what switches the split on; it has no key of its own.
    EXPECT_TRUE(config.getSplitTrigger());
    EXPECT_EQ(config.getLowTriggerName(), "low");
    EXPECT_EQ(config.getHighTriggerName(), "high");
}

TEST(ConfigurationFile, DefaultsHoldForKeysTheFileDoesNotName)
{
    SignalConfiguration config;
    ASSERT_EQ(parseText(config, "; nothing but a comment\n"), 0);
    EXPECT_EQ(config.getDownsampling(), 1);
    EXPECT_EQ(config.getOrder(), 0);
    // The default of -1 cannot be mistaken for a bandwidth from a file, where a line such as
    // "bandwidth -2" is refused.
    EXPECT_EQ(config.getBandwidth(), -1);
    EXPECT_EQ(config.getSampleRate(), 0);
    EXPECT_EQ(config.getBatteryRefresh(), 10);
    EXPECT_EQ(config.getStatusRefresh(), 2);
    EXPECT_FALSE(config.getSplitTrigger());
}

TEST(ConfigurationFile, EachBadLineCountsOnceAndLeavesTheFieldAlone)
{
    // A channel line needs '=' and a whole number from 1 to 7, so "1,x" and "1 x" fail. The two
    // trigger names need a comma between them and nothing after. A range check for bandwidth has
    // to treat nan with care, because every ordered comparison with it is false.
    const char* badLines[] = {
        "0=zero",
        "8=beyond",   // the headset has seven channels
        "1.5=x",
        "1,x",
        "1 x",
        "downsample 0",
        "bworder -1",
        "bworder 9",   // above the highest order the filter is built for
        "bandwidth fast",
        "bandwidth -2",
        "bandwidth nan",
        "samplerate 128,",
        "downsample=",
        "splittrigger low high",
        "splittrigger low, high, extra",
        "trigger low, high",
        "colour blue",
        "[other]",
        "a b c d",
        "\"unclosed",
        "= 3",
    };
    for (const char* line : badLines) {
        // A fresh object for each line means that the default values checked below prove that the
        // bad line changed nothing.
        SignalConfiguration config;
        testing::internal::CaptureStderr();
        EXPECT_EQ(parseText(config, std::string(line) + "\n"), 1) << line;
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, "Could not parse line 1:\n" + std::string(line) + "\n\n") << line;
        EXPECT_EQ(config.getDownsampling(), 1) << line;
        EXPECT_EQ(config.getOrder(), 0) << line;
        EXPECT_EQ(config.getBandwidth(), -1) << line;
        EXPECT_FALSE(config.getSplitTrigger()) << line;
        EXPECT_EQ(config.getStreamingSelection().getSize(), 0) << line;
    }
}

TEST(ConfigurationFile, LineNumbersCountCommentsAndGoodLinesStillApply)
{
    SignalConfiguration config;
    testing::internal::CaptureStderr();
    EXPECT_EQ(parseText(config, "# comment\n\n0=x\n1=a\nbworder -1\n"), 2);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Could not parse line 3:\n0=x\n\nCould not parse line 5:\nbworder -1\n\n");
    EXPECT_EQ(entries(config.getSavingSelection()), (Entries{{0, "a"}}));
}

// Selections start empty with each file, unlike a value such as downsampling, which carries over.
// Had 7=a survived, the channel count would be 7 and not 2.
TEST(ConfigurationFile, ReadingAgainReplacesTheSelections)
{
    SignalConfiguration config;
    ASSERT_EQ(parseText(config, "7=a\n"), 0);
    ASSERT_EQ(parseText(config, "2=b\n"), 0);
    EXPECT_EQ(entries(config.getStreamingSelection()), (Entries{{1, "b"}}));
    EXPECT_EQ(config.getMaxChanStream(), 2);
}

TEST(ConfigurationFile, MissingFile)
{
    SignalConfiguration config;
    // A missing file gives -1, which no count of bad lines can equal.
    EXPECT_EQ(config.parseFile("/nonexistent/headset.cfg"), -1);
}

} // namespace
