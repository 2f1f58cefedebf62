// Keyword text-file engine: key search, scalar reads, the number scanner, matrix and
// vector reads from text and body files, and the byte-exact writers.
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include "testsupport/TempFolder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

/// An engine open for reading on a file with the given text.
struct KeywordFile {
    // Declared before engine because engine's initializer writes into this folder; it is also
    // destroyed after engine, when the file is no longer in use.
    TempFolder dir;
    FIL_IOEngine_c engine;
    // The comma expression in the initializer writes the file before the engine receives its path,
    // so the file exists by the time openToRead() runs.
    explicit KeywordFile(const std::string& text, const std::string& name = "k.txt")
        : engine((writeBytes(dir / name, text), dir / name))
    {
        // An EXPECT, since the fatal ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(engine.openToRead());
    }
};

// Copies into a std::vector, so that one EXPECT_EQ compares length and values and prints both
// sides on a mismatch.
template <class T> std::vector<T> valuesOf(const CON_Vector_t<T>& v)
{
    return std::vector<T>(v.getdata(), v.getdata() + v.length());
}

// Gives the values row by row in one run; the shape is lost, so tests that care about it check
// height() or length() as well.
template <class T> std::vector<T> valuesOf(const CON_Matrix_t<T>& m)
{
    return std::vector<T>(m.getdata(), m.getdata() + m.height() * m.length());
}

}  // namespace

TEST(KeywordEngine, SearchMatchesWholeFirstTokensOutsideCommentLines)
{
    // "Hidden" is a second token behind an indented '#', and "Position" is just the beginning of
    // other tokens; neither may be found.
    KeywordFile k("# Positions 9\n// Positions 8\nPositions 1\r\nPositionsFixed 2\n  # Hidden 3\n\n   \n"
                  "Positions 4\nNumberPositions=128\nNumberPositions= 129\nNext=\n  130\n");
    const struct {
        const char* key;
        bool found;
        // 0 in a found case means that its value is not read as a number, which is what the '#'
        // line needs.
        int value;
    } cases[] = {
        {"Positions", true, 1},         // the first of two, never the comments
        {"PositionsFixed", true, 2},    {"Position", false, 0},   {"Hidden", false, 0},
        {"#", true, 0},                 // an indented '#' is a token, not a comment
        {"NumberPositions=", true, 129}, // "=128" is glued to the key, so that line is another key
        {"Next=", true, 130},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k.engine.SearchItem(c.key), c.found) << c.key;
        // -1 is no value in the file, so it shows whether a failed read has written to the
        // variable.
        int value = -1;
        if (c.found && c.value) {
            EXPECT_TRUE(k.engine.ReadItem(c.key, &value, Int)) << c.key;
            EXPECT_EQ(value, c.value) << c.key;
            EXPECT_TRUE(k.engine.ReadItem(c.key, &value, Int)) << "every read searches from the start";
        } else if (!c.found) {
            EXPECT_FALSE(k.engine.ReadItem(c.key, &value, Int));
            EXPECT_EQ(value, -1);
        }
    }
    std::string line;
    // SearchItem() leaves the stream at the start of the line it found, so ReadLine() returns that
    // line with its key and line feed.
    ASSERT_TRUE(k.engine.SearchItem("PositionsFixed"));
    EXPECT_TRUE(k.engine.ReadLine(line));
    EXPECT_EQ(line, "PositionsFixed 2\n");
}

TEST(KeywordEngine, AByteOrderMarkStartingTheFileIsPassedOver)
{
    // The UTF-8 byte order mark. Anywhere but at the start of the file it is part of the token, so
    // the key behind it is not recognised.
    const std::string mark = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        std::string text;
        int value;  // of "N=", 0: not found
    } cases[] = {
        {"the first key", mark + "N= 3\n", 3},
        {"a comment after the mark", mark + "# N= 1\nN= 2\n", 2},
        {"a mark that does not start the file", "M= 1\n" + mark + "N= 4\n", 0},
        {"a part of a mark", "\xEF\xBBN= 5\n", 0},
    };
    for (const auto& c : cases) {
        KeywordFile k(c.text);
        // Starts at 0, the marker for "not found", so the comparison below also proves that a
        // failed read leaves it alone.
        int value = 0;
        EXPECT_EQ(k.engine.ReadItem("N=", &value, Int), c.value != 0) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST(KeywordEngine, AnItemIsMeasuredWithoutReadingIt)
{
    // Text rows up to the next key, labels and comments aside; a body file by its size.
    KeywordFile k("V\n1: 1 2 3\n# 9 9\n\n2: 4,5;6\nnan 7 8\nLabels\n1 2\nW\n1 2\n3\nX data.bin\nE01: 5 6\n");
    // Ten bytes are no multiple of four; the two left over are not counted as a value.
    writeBytes(k.dir / "data.bin", std::string(10, '\0'));
    const struct {
        const char* key;
        uint64_t values;
        long rows, perRow;
        bool inBody;
    } cases[] = {
        {"V", 9, 3, 3, false},
        {"W", 3, 2, -1, false},
        {"X", 2, 0, -1, true},  // 10 bytes: two values of 4 bytes
        {"Labels", 2, 1, 2, false},
    };
    for (const auto& c : cases) {
        FIL_IOEngine_c::ItemExtent e;
        // The 4 is the size of one value in bytes. It matters for the body file, 10 / 4 = 2,
        // whereas text values are counted as tokens.
        ASSERT_TRUE(k.engine.MeasureItem(c.key, 4, e)) << c.key;
        EXPECT_EQ(e.values, c.values) << c.key;
        EXPECT_EQ(e.rows, c.rows) << c.key;
        EXPECT_EQ(e.valuesPerRow, c.perRow) << c.key;
        EXPECT_EQ(e.inBody, c.inBody) << c.key;
    }
    FIL_IOEngine_c::ItemExtent none;
    EXPECT_FALSE(k.engine.MeasureItem("Y", 4, none));
}

TEST(KeywordEngine, ScalarReadsConvertOrRefuseWithoutOverflow)
{
    const std::string longToken(300, 'a');
    KeywordFile k("Count 42\nBig 3000000000\nRate 2.5e-3\nHuge 1e300\nName  brain_model.vh more\n"
                  "Long " + longToken + "\nLetter   xyz\nWord abc\nAboveTie 1.0000000596046447753906251\nEmpty\n");
    int i = 0;
    float f = 0;
    double d = 0;
    // One character more than the longest item, for the terminating zero.
    char text[FIL_maxTextItem + 1] = "unchanged";
    EXPECT_TRUE(k.engine.ReadItem("Count", &i, Int));
    EXPECT_EQ(i, 42);
    // 3000000000 exceeds the largest 32-bit int, 2147483647, and i keeps the 42 of the read
    // before.
    EXPECT_FALSE(k.engine.ReadItem("Big", &i, Int));  // beyond int: refused, not wrapped
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(k.engine.ReadItem("Rate", &f, Float));
    EXPECT_FLOAT_EQ(f, 2.5e-3f);
    EXPECT_TRUE(k.engine.ReadItem("Huge", &d, Double));
    EXPECT_EQ(d, 1e300);
    EXPECT_FALSE(k.engine.ReadItem("Huge", &f, Float));  // beyond float
    // Just above the midpoint of 1 and the next float: rounded once, not via double.
    EXPECT_TRUE(k.engine.ReadItem("AboveTie", &f, Float));
    // The midpoint is 1 + 2^-24. Converting to double first would drop the last digit and land
    // exactly on it, and the tie would then round to even, giving 1; the direct conversion gives 1
    // + 2^-23.
    EXPECT_EQ(f, 1.00000011920928955078125f);
    EXPECT_FALSE(k.engine.ReadItem("Word", &i, Int));
    // The text is a valid number; it is the kind Void that is refused.
    EXPECT_FALSE(k.engine.ReadItem("Count", &i, Void));
    EXPECT_TRUE(k.engine.ReadItem("Name", text, String));
    EXPECT_STREQ(text, "brain_model.vh");
    // A text that is too long is refused, not cut, and the buffer keeps the name read before.
    EXPECT_FALSE(k.engine.ReadItem("Long", text, String));  // 300 characters do not fit
    EXPECT_STREQ(text, "brain_model.vh");
    // Char takes the first character after the blanks and does not mind the rest of the token.
    EXPECT_TRUE(k.engine.ReadItem("Letter", text, Char));
    EXPECT_EQ(text[0], 'x');
    // A value may stand on a line below its key, so this read runs on to the end of the file
    // before it gives up.
    EXPECT_FALSE(k.engine.ReadItem("Empty", &i, Int));  // no value before the end of the file

    FIL_IOEngine_c closed("/nonexistent/folder/file.txt");
    EXPECT_FALSE(closed.openToRead());
    EXPECT_FALSE(closed.ReadItem("Count", &i, Int));
    EXPECT_FALSE(closed.SearchItem("Count"));
    // The folder is everything up to and including the last '/' or '\\', and it is known even
    // though the file could not be opened.
    EXPECT_EQ(closed.getPathname(), "/nonexistent/folder/");
    EXPECT_EQ(FIL_IOEngine_c("model.txt").getPathname(), "");
    EXPECT_EQ(FIL_IOEngine_c("a\\b\\model.txt").getPathname(), "a\\b\\");
}

TEST(KeywordEngine, NumberScannerTakesSeparatorsLabelsAndSkipsWhatItCannotRead)
{
    // An unreadable word such as "abc" is skipped alone, but a lone "e" also costs the 2.0 behind
    // it, so that reading resumes with the 3 on the next line.
    const struct {
        const char* text;
        std::vector<double> values;
        bool ok;
    } cases[] = {
        {"V\n1,2,3\n4 5 6\n", {1, 2, 3, 4, 5, 6}, true},
        {"V\n3: 0.5 0.7 0.9\n", {0.5, 0.7, 0.9}, true},
        {"V\nx=1.5\n", {1.5}, true},
        {"V\n1.0 abc 2.0\n", {1.0, 2.0}, true},
        {"V\n1.0 e 2.0\n3\n", {1.0, 3.0}, true},
        {"V\n# 7 8\n// 9\n\t1;2\r\n[3]\n", {1, 2, 3}, true},
        {"V\n2,1: 4 5\n", {4, 5}, true},  // a block's layer and row label
        {"V\n1 2\n", {1, 2, 0, 0}, false},  // ends early: the rest stay zero after reallocation
    };
    for (const auto& c : cases) {
        KeywordFile k(c.text);
        // Starts with one element of 9, so a request for more values must reallocate, and the
        // values that are never read show up as zeros.
        CON_Vector_t<double> v(1, 9.0);
        EXPECT_EQ(k.engine.ReadItem("V", v, static_cast<long>(c.values.size()), Double), c.ok) << c.text;
        EXPECT_EQ(valuesOf(v), c.values) << c.text;
    }
    KeywordFile k("V\n1 2\n");
    // Already of the requested length, so there is no reallocation and the last two elements keep
    // their 7.
    CON_Vector_t<float> same(4, 7.0f);
    EXPECT_FALSE(k.engine.ReadItem("V", same, 4, Float));
    EXPECT_EQ(valuesOf(same), (std::vector<float>{1, 2, 7, 7}));  // same size: old values stay
    CON_Vector_t<int> ints;
    EXPECT_FALSE(k.engine.ReadItem("V", ints, -1, Int));
    // Refused before any storage is taken: the vector is still empty afterwards.
    EXPECT_FALSE(k.engine.ReadItem("V", ints, 1L << 40, Int));  // more values than the file has bytes
    EXPECT_EQ(ints.length(), 0u);
}

TEST(KeywordEngine, MatrixRowsStartOnNewLinesAndLabelRowsAreTokens)
{
    // The first row of M holds one value too many. The 4 is dropped, because the second row of the
    // matrix starts on the next line.
    KeywordFile k("M\n1 2 3 4\n5 6 7\nL\nabcdefghijklmnopqrstuvwxy short\nU\n1 -2\n");
    CON_Matrix_t<int> m;
    ASSERT_TRUE(k.engine.ReadItem("M", m, 2, 3, Int));
    EXPECT_EQ(valuesOf(m), (std::vector<int>{1, 2, 3, 5, 6, 7}));

    CON_Matrix_t<char> labels;
    // A width of 20 holds 19 characters and the terminating zero. The token of 25 letters fills
    // one row with 19 and passes its other 6 on to the next row.
    ASSERT_TRUE(k.engine.ReadItem("L", labels, 3, 20, String));
    EXPECT_STREQ(labels.rowdata(0), "abcdefghijklmnopqrs");
    EXPECT_STREQ(labels.rowdata(1), "tuvwxy");
    EXPECT_STREQ(labels.rowdata(2), "short");
    // The six tokens are the two parts of the long one, "short", "U", "1" and "-2"; a following
    // key does not end a label matrix.
    EXPECT_TRUE(k.engine.ReadItem("L", labels, 6, 20, String));  // later tokens, keys included
    EXPECT_STREQ(labels.rowdata(3), "U");
    EXPECT_FALSE(k.engine.ReadItem("L", labels, 7, 20, String));  // end of file before row 7
    EXPECT_FALSE(k.engine.ReadItem("L", labels, 1, 1, Char));

    CON_Matrix_t<unsigned int> u;
    // The kind is still Int for an unsigned matrix; the element type decides that a negative value
    // is out of range.
    EXPECT_FALSE(k.engine.ReadItem("U", u, 1, 2, Int));  // -2 is no unsigned value
    CON_Matrix_t<float> none(2, 2, 5.0f);
    // Zero rows count as success and a negative number as failure; both leave the 2 x 2 matrix as
    // it was.
    EXPECT_TRUE(k.engine.ReadItem("M", none, 0, 2, Float));
    EXPECT_FALSE(k.engine.ReadItem("M", none, -1, 2, Float));
    EXPECT_EQ(none.height(), 2u);
}

TEST(KeywordEngine, BodyFilesAreReadBesideTheKeywordFileAndNeverOutsideIt)
{
    // The keyword file's folder lies inside a private one, which holds the "../up.bin" it
    // must not read.
    TempFolder outer;
    const std::string dir = outer / "keywords";
    std::filesystem::create_directory(dir);
    writeBytes(dir + "/k.txt", "Near near.bin\nSub sub/m.bin\nAbs /etc/passwd\nUp ../up.bin\nDeep sub/../../up.bin\n"
                              "Short near.bin\nComment # trailing comment\nMissing none.bin\n");
    // Opened before the body files exist: they are looked up when an item is read, not when the
    // keyword file is opened.
    FIL_IOEngine_c engine(dir + "/k.txt");
    ASSERT_TRUE(engine.openToRead());
    const float values[6] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    writeBytes(dir + "/near.bin", std::string(reinterpret_cast<const char*>(values), sizeof values));
    std::filesystem::create_directory(dir + "/sub");
    writeBytes(dir + "/sub/m.bin", std::string(reinterpret_cast<const char*>(values), sizeof values));
    // Exists and is large enough for the reads below, so "Up" and "Deep" fail because of where
    // they lead, not because a file is missing.
    writeBytes(outer / "up.bin", std::string(sizeof values, '\0'));

    CON_Matrix_t<float> m;
    ASSERT_TRUE(engine.ReadItem("Near", m, 2, 3, Float));
    EXPECT_EQ(valuesOf(m), std::vector<float>(values, values + 6));
    CON_Matrix_t<float> s;
    // The body holds plain values without a shape: the same six are read here as 3 x 2, and
    // s[2][1] is the sixth.
    ASSERT_TRUE(engine.ReadItem("Sub", s, 3, 2, Float));
    EXPECT_EQ(s[2][1], 6.5f);
    CON_Vector_t<float> v;
    // A body may hold more than is asked for; the first four of six values are taken.
    EXPECT_TRUE(engine.ReadItem("Near", v, 4, Float));
    EXPECT_EQ(valuesOf(v), std::vector<float>(values, values + 4));

    for (const char* key : {"Abs", "Up", "Deep", "Comment", "Missing"}) {
        // The 9 shows that a refused read neither resizes nor overwrites the caller's matrix.
        CON_Matrix_t<float> untouched(1, 1, 9.0f);
        EXPECT_FALSE(engine.ReadItem(key, untouched, 1, 1, Float)) << key;
        EXPECT_EQ(untouched[0][0], 9.0f) << key;
    }
    CON_Matrix_t<float> tooBig(1, 1, 9.0f);
    EXPECT_FALSE(engine.ReadItem("Short", tooBig, 7, 1, Float));  // 6 values in the body
    // 10^10 floats would take 40 GB, so the size has to be checked against the file before storage
    // is requested.
    EXPECT_FALSE(engine.ReadItem("Short", tooBig, 100000, 100000, Float));
    EXPECT_EQ(tooBig[0][0], 9.0f);
}

TEST(KeywordEngine, SymbolicLinksMayNotLeadBodyFilesOutOfTheFolder)
{
    TempFolder outside;
    const int values[2] = {7, 8};
    const std::string body(reinterpret_cast<const char*>(values), sizeof values);
    writeBytes(outside / "secret.bin", body);
    // Has to exist, because otherwise a write through dangling.bin would fail for want of a folder
    // and prove nothing about links.
    std::filesystem::create_directory(outside / "dir");

    KeywordFile k("Inside alias.bin\nOut out.bin\nOutDir linkdir/secret.bin\nInSub sub/alias.bin\n");
    writeBytes(k.dir / "real.bin", body);
    std::filesystem::create_directory(k.dir / "sub");
    std::filesystem::create_symlink(k.dir / "real.bin", k.dir / "alias.bin");
    // A relative link target counts from the folder of the link, so this one leads from sub back
    // to real.bin.
    std::filesystem::create_symlink("../real.bin", k.dir / "sub/alias.bin");
    std::filesystem::create_symlink(outside / "secret.bin", k.dir / "out.bin");
    std::filesystem::create_symlink(outside.path(), k.dir / "linkdir");
    // The target does not exist yet; following the link for writing would create it outside the
    // folder.
    std::filesystem::create_symlink(outside / "dir/new.bin", k.dir / "dangling.bin");

    const struct {
        const char* key;
        bool readable;
    } reads[] = {{"Inside", true}, {"InSub", true}, {"Out", false}, {"OutDir", false}};
    for (const auto& c : reads) {
        // One element of 5, although two are asked for, so a refused read that resized the vector
        // would be noticed.
        CON_Vector_t<int> v(1, 5);
        EXPECT_EQ(k.engine.ReadItem(c.key, v, 2, Int), c.readable) << c.key;
        const std::vector<int> expected = c.readable ? std::vector<int>{7, 8} : std::vector<int>{5};
        EXPECT_EQ(valuesOf(v), expected) << c.key;
    }

    CON_Matrix_t<int> m(1, 2, 1);
    const struct {
        const char* name;
        bool written;
    } writes[] = {{"alias.bin", true},  {"sub/alias.bin", true},  {"fresh.bin", true},  {"out.bin", false},
                  {"linkdir/secret.bin", false}, {"linkdir/other.bin", false}, {"dangling.bin", false}};
    FIL_IOEngine_c w(k.dir / "w.txt");
    ASSERT_TRUE(w.openToWrite());
    for (const auto& c : writes) EXPECT_EQ(w.WriteItem("K", c.name, m), c.written) << c.name;
    ASSERT_TRUE(w.commitWritten()) << w.failure();
    // Writing through a link changes its target: real.bin now holds two ints of value 1, low byte
    // first. The explicit length keeps the zero bytes in the string.
    EXPECT_EQ(readBytes(k.dir / "real.bin"), std::string("\1\0\0\0\1\0\0\0", 8));
    EXPECT_EQ(readBytes(k.dir / "fresh.bin").size(), 8u);
    // The refused writes must not have touched or emptied the file outside.
    EXPECT_EQ(readBytes(outside / "secret.bin"), body);
    EXPECT_FALSE(std::filesystem::exists(outside / "other.bin"));
    EXPECT_FALSE(std::filesystem::exists(outside / "dir/new.bin"));
}

TEST(KeywordEngine, CharacterMatrixTakesStorageOnlyForRowsTheFileHolds)
{
    KeywordFile k("L\nab cd\n");
    const struct {
        // The width includes the terminating zero, so 3 is just enough for "ab" and "cd".
        long rows, width;
        bool ok;
    } cases[] = {
        {2, 3, true},
        {3, 3, false},                 // a third row is not in the file
        {2, 64, true},                 // rows wider than the file are the caller's choice
        {4, 1L << 29, false},          // 2 GiB for rows that the file does not hold
        {1L << 40, 2, false},
    };
    for (const auto& c : cases) {
        CON_Matrix_t<char> labels;
        EXPECT_EQ(k.engine.ReadItem("L", labels, c.rows, c.width, String), c.ok) << c.rows << "x" << c.width;
        // After a failure the height is still 0, so a caller never sees a partly filled matrix.
        EXPECT_EQ(labels.height(), c.ok ? static_cast<unsigned long>(c.rows) : 0u) << c.rows << "x" << c.width;
        if (c.ok) {
            EXPECT_STREQ(labels.rowdata(1), "cd");
        }
    }
}

TEST(KeywordEngine, TextWritersAreByteExactAndReadBack)
{
    TempFolder dir;
    const std::string path = dir / "w.txt";
    CON_Matrix_t<int> ints(2, 2, 0);
    ints[0][0] = 1;
    ints[0][1] = 2;
    ints[1][0] = 3;
    ints[1][1] = 4;
    // Text output keeps six significant digits, so this value is written as 3.14159; body files
    // keep the exact bytes.
    CON_Matrix_t<float> pi(1, 1, 3.14159265f);
    // Two layers of two rows and one column, which the writer labels "1,1:", "2:", "2,1:", "2:".
    CON_Block_t<float> block(2, 2, 1, 0.0f);
    block[1][0][0] = 5.0f;
    block[1][1][0] = -0.25f;
    {
        FIL_IOEngine_c w(path);
        ASSERT_TRUE(w.openToWrite());
        EXPECT_TRUE(w.WriteSingleItem("Name", "head.vh", String));
        EXPECT_TRUE(w.WriteSingleItem("Count", 7, Int));
        // The refused item leaves no trace: "Count" appears once in the expected file.
        EXPECT_FALSE(w.WriteSingleItem("Count", 7, Void));
        EXPECT_TRUE(w.WriteItem("Ints", ints, Int));
        EXPECT_TRUE(w.WriteItem("Pi", pi, Float));
        EXPECT_TRUE(w.WriteItem("Block", block, Float));
        // For a matrix, unlike a single item, Void is accepted: the row labels are written without
        // values or line ends.
        EXPECT_TRUE(w.WriteItem("Labels", ints, Void));
        EXPECT_TRUE(w.commitWritten());
    }
    // Lines end in \r\n, a tab follows each matrix value including the last in its row, and the
    // layer number stands on the first row of a layer.
    EXPECT_EQ(readBytes(path),
              "Name\thead.vh\r\nCount\t7\r\n"
              "Ints\r\n1: 1\t2\t\r\n2: 3\t4\t\r\n"
              "Pi\r\n1: 3.14159\t\r\n"
              "Block\r\n1,1: 0\t\r\n2: 0\t\r\n2,1: 5\t\r\n2: -0.25\t\r\n"
              "Labels\r\n1: 2: ");
    FIL_IOEngine_c r(path);
    ASSERT_TRUE(r.openToRead());
    CON_Matrix_t<int> back;
    ASSERT_TRUE(r.ReadItem("Ints", back, 2, 2, Int));
    EXPECT_EQ(valuesOf(back), (std::vector<int>{1, 2, 3, 4}));
    CON_Matrix_t<float> layers;
    // The reader knows no layers here: two layers of two rows come back stacked as a 4 x 1 matrix,
    // with the labels skipped.
    ASSERT_TRUE(r.ReadItem("Block", layers, 4, 1, Float));
    EXPECT_EQ(valuesOf(layers), (std::vector<float>{0, 0, 5, -0.25f}));
    char name[FIL_maxTextItem + 1];
    ASSERT_TRUE(r.ReadItem("Name", name, String));
    EXPECT_STREQ(name, "head.vh");
}

TEST(KeywordEngine, BodyFileWritersRoundTripAndRefuseUnsafeNames)
{
    TempFolder dir;
    CON_Matrix_t<int> ints(2, 3, 0);
    // Gives -7, -6, -3, 2, 9 and 18, so that negative values make the round trip as well.
    for (int i = 0; i < 6; ++i) ints[i / 3][i % 3] = i * i - 7;
    CON_Block_t<float> block(2, 3, 4, 0.0f);
    for (unsigned i = 0; i < block.size_of_data(); ++i) block.getdata()[i] = 0.5f * i;
    {
        FIL_IOEngine_c w(dir / "b.txt");
        ASSERT_TRUE(w.openToWrite());
        EXPECT_TRUE(w.WriteItem("Ints", "ints.bin", ints));
        EXPECT_TRUE(w.WriteItem("Block", "block.bin", block));
        // Neither a name that climbs out of the folder nor an absolute one is accepted, and no
        // "Bad" line reaches the keyword file. The commit still succeeds afterwards.
        EXPECT_FALSE(w.WriteItem("Bad", "../bad.bin", ints));
        EXPECT_FALSE(w.WriteItem("Bad", "/tmp/bad.bin", ints));
        EXPECT_TRUE(w.commitWritten());
    }
    EXPECT_EQ(readBytes(dir / "b.txt"), "Ints\tints.bin\r\nBlock\tblock.bin\r\n");
    // The size is exactly that of the values: a body file has no header, so the reader has to
    // supply type and shape.
    EXPECT_EQ(readBytes(dir / "ints.bin").size(), 6 * sizeof(int));
    EXPECT_EQ(readBytes(dir / "block.bin").size(), 24 * sizeof(float));
    FIL_IOEngine_c r(dir / "b.txt");
    ASSERT_TRUE(r.openToRead());
    CON_Matrix_t<int> back;
    ASSERT_TRUE(r.ReadItem("Ints", back, 2, 3, Int));
    EXPECT_EQ(valuesOf(back), valuesOf(ints));
    CON_Matrix_t<float> flat;
    ASSERT_TRUE(r.ReadItem("Block", flat, 6, 4, Float));
    // Row 5 is the last row of the second layer: 5 * 4 + 3 = 23, the last index of the block.
    EXPECT_EQ(flat[5][3], 0.5f * 23);
}

TEST(KeywordEngine, EveryWriteFailureGivesFalse)
{
    FIL_IOEngine_c none("/nonexistent/folder/x.txt");
    CON_Matrix_t<int> ints(2, 2, 1);
    // The three writes come before openToWrite(), so they also show that an engine that is not
    // open refuses to write.
    EXPECT_FALSE(none.WriteSingleItem("K", 1, Int));
    EXPECT_FALSE(none.WriteItem("K", ints, Int));
    EXPECT_FALSE(none.WriteItem("K", "k.bin", ints));
    EXPECT_FALSE(none.openToWrite());

    // This Linux device can be opened, but what is written to it fails as on a full disk.
    FIL_IOEngine_c full("/dev/full");
    ASSERT_TRUE(full.openToWrite());
    // So short a line would fit in a stream buffer; false here means that the error is noticed
    // within the call and not left for the commit.
    EXPECT_FALSE(full.WriteSingleItem("K", 1, Int));
    EXPECT_FALSE(full.WriteItem("K", ints, Int));

    // The key line goes to a sink, the body to a full disk.
    FIL_IOEngine_c body("/dev/null");
    ASSERT_TRUE(body.openToWrite());
    // Body names are taken relative to the keyword file's folder, here /dev/, so "full" and "null"
    // mean /dev/full and /dev/null.
    EXPECT_FALSE(body.WriteItem("K", "full", ints));
    EXPECT_TRUE(body.WriteItem("K", "null", ints));
}

TEST(KeywordEngine, EngineOverAnOpenStreamReadsAndOwnsIt)
{
    TempFolder dir;
    writeBytes(dir / "body.bin", std::string("\x01\0\0\0\x02\0\0\0", 8));
    std::FILE* stream = std::tmpfile();
    // Leaves the stream at its end. No rewind is needed, since a read searches from the start.
    std::fputs("Pair body.bin\n", stream);
    // The first argument is the folder, with its closing slash, in which body files are looked up.
    // The engine takes over the stream, so the test must not close it.
    FIL_IOEngine_c engine(dir.path() + "/", stream);
    CON_Vector_t<int> v;
    ASSERT_TRUE(engine.ReadItem("Pair", v, 2, Int));
    EXPECT_EQ(valuesOf(v), (std::vector<int>{1, 2}));
}

TEST(KeywordEngine, AFailedReadSaysWhy)
{
    using Read = std::function<bool(FIL_IOEngine_c&)>;
    // Three ways of reading shared by the cases; each uses a fresh target, since what counts here
    // is the message and not the value.
    const Read count = [](FIL_IOEngine_c& e) { int v; return e.ReadItem("Count=", &v, Int); };
    const Read values = [](FIL_IOEngine_c& e) { CON_Matrix_t<float> m; return e.ReadItem("Values", m, 2, 3, Float); };
    const Read list = [](FIL_IOEngine_c& e) { CON_Vector_t<int> v; return e.ReadItem("List", v, 3, Int); };
    const struct {
        const char* what;
        std::string text;
        Read read;
        // Line numbers start at 1 and include comment lines. "nan" is skipped alone, leaving 5 of
        // 6 values, while 1e39, too large for a float, also costs the 6 behind it and leaves 4.
        std::string failure;
    } cases[] = {
        {"missing key", "Other= 1\n", count, "no line begins with 'Count='"},
        {"a word for a number", "# a comment\nCount=\n  twelve\n", count,
         "line 3: 'twelve' after 'Count=' is not a number of its kind"},
        {"a word among the values", "Values\n1: 1 2 3\n2: 4 nan 6\n", values,
         "'Values': the file ends after 5 of 6 values; line 3 holds 'nan', which cannot be read as a number"},
        {"a number out of range", "Values\n1: 1 2 3\n2: 4 1e39 6\n", values,
         "'Values': the file ends after 4 of 6 values; line 3 holds '1e39', which cannot be read as a number"},
        {"too few values", "List\n1, 2,\n", list, "'List': the file ends after 2 of 3 values"},
        {"a count the file cannot hold", "List\n1\n", [](FIL_IOEngine_c& e) { CON_Vector_t<int> v; return e.ReadItem("List", v, 99, Int); },
         "'List': 99 values are more than the file can hold"},
        {"short body file", "List list.bin\n", list, "'List': the binary file list.bin holds fewer than 3 values"},
        {"missing body file", "List none.bin\n", list, "'List': the binary file none.bin cannot be opened"},
    };
    for (const auto& c : cases) {
        KeywordFile k(c.text);
        // Eight bytes are two ints, one fewer than the list read asks for. The file is written for
        // all cases, though just one of them names it.
        writeBytes(k.dir / "list.bin", std::string(8, '\0'));
        EXPECT_FALSE(c.read(k.engine)) << c.what;
        EXPECT_EQ(k.engine.failure(), c.failure) << c.what;
    }
    TempFolder dir;
    FIL_IOEngine_c missing(dir / "none.txt");
    EXPECT_FALSE(missing.openToRead());
    // failure() covers opening as well as reading, and this message does not name the file.
    EXPECT_EQ(missing.failure(), "no such file");
}
