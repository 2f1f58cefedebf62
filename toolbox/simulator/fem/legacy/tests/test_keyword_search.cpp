// Keyword searches over setting lines and the text helpers.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the keyword searches lsuch_, isuch_, dsuch_ and chsuch_ on 80-character lines held in
// memory, and the helpers textae_ and cmpvek_. The search tests build a card with line(), pass the
// key with its length and col by address, and give the lengths of the character arguments by value
// at the end. A search returns 1 or 0 for found or not found and puts the value into an output
// argument. Outputs start with a value no correct result has wherever an unwritten result has to
// show up.
const int32_t col = 30;

// A line with value in columns 1..29 and keyword from column keyColumn.
std::string line(const std::string& value, const std::string& keyword, int keyColumn = 31)
{
    // The card is padded with blanks to the full 80 characters, since the searches get 80 as its
    // length and there is no line end. A value longer than 29 characters would reach into the
    // keyword column and be partly overwritten.
    std::string text(80, ' ');
    text.replace(0, value.size(), value);
    text.replace(static_cast<size_t>(keyColumn - 1), keyword.size(), keyword);
    return text;
}

int32_t len(const std::string& s) { return static_cast<int32_t>(s.size()); }

}  // namespace

TEST(KeywordSearch, SwitchValues)
{
    struct Case { const char* value; int32_t expected; };
    // The expected switch follows the letters, not a number or an English meaning: "on" gives 0
    // and "0" gives 1. The four values that give 0 contain an n, the others do not; a blank value
    // switches on.
    const Case cases[] = {{"nein", 0}, {"no", 0}, {"n", 0}, {"on", 0}, {"ja", 1}, {"yes", 1}, {"1", 1}, {"0", 1}, {"", 1}};
    for (const Case& c : cases) {
        const std::string text = line(c.value, "dipole sources");
        const std::string key = "dipole sources";
        const int32_t keylen = len(key);
        int32_t value = -7;
        EXPECT_EQ(lsuch_(text.data(), key.data(), &keylen, &col, &value, 80, keylen), 1) << c.value;
        EXPECT_EQ(value, c.expected) << c.value;
    }
}

TEST(KeywordSearch, KeywordOnlyCountsFromTheKeywordColumn)
{
    const std::string key = "solver method";
    const int32_t keylen = len(key);
    struct Case { int keyColumn; int32_t found; };
    // Column 30 is the first that counts, so 29 is one too early. From column 67 the 13 characters
    // of the key end in column 79, still inside the line.
    for (const Case& c : {Case{29, 0}, Case{20, 0}, Case{30, 1}, Case{67, 1}}) {
        const std::string text = line("3", key, c.keyColumn);
        int32_t value = -7;
        EXPECT_EQ(isuch_(text.data(), key.data(), &keylen, &col, &value, 80, keylen), c.found) << c.keyColumn;
        // A keyword that is not found must leave the output alone, so -7 has to survive.
        EXPECT_EQ(value, c.found ? 3 : -7);
    }
    // only the first keylen characters of the key count
    const std::string longer = "solver methodXYZ";
    const std::string text = line("4", key);
    int32_t value = 0;
    // keylen is 13 while the character length at the end is 16. The search must go by keylen,
    // because XYZ is not in the line.
    EXPECT_EQ(isuch_(text.data(), longer.data(), &keylen, &col, &value, 80, len(longer)), 1);
    EXPECT_EQ(value, 4);
}

TEST(KeywordSearch, NumbersAndBlankValues)
{
    const std::string key = "key";
    const int32_t keylen = 3;
    struct Case { const char* value; double real; int32_t integer; };
    // An integer of -1 marks a value that isuch_ is not asked to read, here 1.5e-3. A blank value
    // counts as found and reads as zero.
    const Case cases[] = {{"1.5e-3", 0.0015, -1}, {"12", 12.0, 12}, {"", 0.0, 0}, {"   -42   ", -42.0, -42}};
    for (const Case& c : cases) {
        const std::string text = line(c.value, key);
        double real = -1;
        EXPECT_EQ(dsuch_(text.data(), key.data(), &keylen, &col, &real, 80, keylen), 1);
        EXPECT_DOUBLE_EQ(real, c.real) << c.value;
        if (c.integer != -1) {
            int32_t integer = -1;
            EXPECT_EQ(isuch_(text.data(), key.data(), &keylen, &col, &integer, 80, keylen), 1);
            EXPECT_EQ(integer, c.integer) << c.value;
        }
    }
    // not found: outputs unchanged
    const std::string other = line("5", "other");
    double real = 9.0;
    EXPECT_EQ(dsuch_(other.data(), key.data(), &keylen, &col, &real, 80, keylen), 0);
    EXPECT_EQ(real, 9.0);
}

TEST(KeywordSearch, MalformedNumberEndsTheRunWithAReadError)
{
    const std::string key = "key";
    const int32_t keylen = 3;
    const std::string text = line("abc", key);
    for (bool integer : {true, false}) {
        // The failed read ends the process, so each call runs in a child and the test goes on to
        // check how it ended.
        const ChildOutcome outcome = runInChild([&] {
            int32_t i = 0;
            double d = 0;
            if (integer) isuch_(text.data(), key.data(), &keylen, &col, &i, 80, keylen);
            else dsuch_(text.data(), key.data(), &keylen, &col, &d, 80, keylen);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_NE(outcome.exitStatus, 0);
    }
}

TEST(KeywordSearch, TextValueReplacesTheWholeField)
{
    const std::string key = "geometry file";
    const int32_t keylen = len(key);
    char text[80];
    std::string old(80, 'x');
    // The buffer has no terminating zero and is filled only once. The x characters, and later the
    // head.geo of the first case, must be gone after the next call, which shows that the field is
    // blanked up to its end.
    std::copy(old.begin(), old.end(), text);
    struct Case { const char* value; const char* expected; int32_t length; };
    // Outer blanks are dropped and inner ones stay: "a b" has length 3.
    const Case cases[] = {{"  head.geo  ", "head.geo", 8}, {"", "", 0}, {"a b", "a b", 3}};
    for (const Case& c : cases) {
        const std::string card = line(c.value, key);
        int32_t length = -1;
        EXPECT_EQ(chsuch_(card.data(), key.data(), &keylen, &col, text, &length, 80, keylen, 80), 1);
        std::string expected = c.expected;
        expected.resize(80, ' ');
        EXPECT_EQ(std::string(text, 80), expected);
        EXPECT_EQ(length, c.length);
    }
}

TEST(TextHelpers, NonBlankPartAndVectorComparison)
{
    struct Case { std::string text; int32_t first, last, length; };
    // Positions count from 1: in "  ab c  " the text runs from 3 to 6, so the length is 6 - 3 + 1
    // = 4. Blank and empty texts give 1, 1 and length 0, so the length cannot be worked out from
    // the positions there.
    const Case cases[] = {{"  ab c  ", 3, 6, 4}, {"     ", 1, 1, 0}, {"", 1, 1, 0}, {"x", 1, 1, 1}};
    for (const Case& c : cases) {
        int32_t first = 0, last = 0, length = -1;
        textae_(c.text.data(), &first, &last, &length, len(c.text));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(length, c.length);
    }
    const int32_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    struct VCase { int32_t n, flag; };
    // The vectors differ only in the third element, so n = 3 sets the flag and n = 2 does not. A
    // count of zero or below compares nothing and gives 0.
    for (VCase c : {VCase{3, 1}, VCase{2, 0}, VCase{0, 0}, VCase{-1, 0}}) {
        int32_t flag = -1;
        cmpvek_(a, b, &c.n, &flag);
        EXPECT_EQ(flag, c.flag) << c.n;
    }
}
