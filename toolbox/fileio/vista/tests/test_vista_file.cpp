// Tests of reading and writing Vista data files: the exact bytes written, the tolerant
// reader, data blocks on seekable streams and pipes, filters, warnings and refusals.
#include "toolbox/fileio/vista/tests/vista_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vista_test::names;
using vista_test::readFromPipe;
using vista_test::readFromString;
using vista_test::text;
using vista_test::warningLine;
using vista_test::writeToString;

// Separates the attribute text from the binary blocks. Data offsets count from the byte right
// after it.
const std::string kDelimiter = "\n\f\n";

// Builds one band of two rows by three columns. Index k maps to row k / 3 and column k % 3, so k =
// 4 puts 100.0 at row 1, column 1. The values are exact in binary floating point, which allows
// comparison without a tolerance. Tests that put the image into a list destroy just the list.
VImage floatImage2x3()
{
    VImage image = VCreateImage(1, 2, 3, VFloatRepn);
    const double values[] = {1.0, -2.5, 0.5, 2.0, 100.0, -0.25};
    for (int k = 0; k < 6; ++k)
        VSetPixel(image, 0, k / 3, k % 3, values[k]);
    return image;
}

TEST(VistaFile, EmptyListIsHeaderBracesAndDelimiterAndReadsBackEmpty)
{
    VAttrList list = VCreateAttrList();
    EXPECT_EQ(writeToString(list), "V-data 2 {\n}\n\f\n");
    VDestroyAttrList(list);
    std::string warnings;
    VAttrList back = readFromString("V-data 2 {\n}\n\f\n", nullptr, &warnings);
    ASSERT_NE(back, nullptr);
    // The list pointer is a head node without an attribute of its own, so a null next means an
    // empty list.
    EXPECT_EQ(back->next, nullptr);
    EXPECT_EQ(warnings, "");
    VDestroyAttrList(back);
}

TEST(VistaFile, FloatImageOfTwoRowsAndThreeColumnsIsWrittenByteExactlyAndReadsBackEqual)
{
    VImage image = floatImage2x3();
    VAttrList list = VCreateAttrList();
    VSetAttr(list, "lf", nullptr, VImageRepn, image);
    bool ok = false;
    const std::string bytes = writeToString(list, &ok);
    ASSERT_TRUE(ok);
    // The pixels most significant byte first, as Python's struct.pack('>6f', ...) gives.
    const std::string pixels("\x3F\x80\x00\x00\xC0\x20\x00\x00\x3F\x00\x00\x00"
                             "\x40\x00\x00\x00\x42\xC8\x00\x00\xBE\x80\x00\x00",
                             24);
    // The length is 2 * 3 pixels * 4 bytes = 24. A single band is not written out, and the reader
    // is expected to supply nbands = 1 when the line is absent.
    EXPECT_EQ(bytes, "V-data 2 {\n\tlf: image {\n\t\tdata: 0\n\t\tlength: 24\n\t\tnrows: 2\n"
                     "\t\tncolumns: 3\n\t\trepn: float\n\t}\n}\n\f\n" +
                         pixels);
    EXPECT_EQ(image->attributes->next, nullptr);  // the describing attributes are gone again

    std::string warnings;
    VAttrList back = readFromString(bytes, nullptr, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    VImage read = nullptr;
    ASSERT_EQ(VGetAttr(back, "lf", nullptr, VImageRepn, &read), VAttrFound);
    EXPECT_EQ(read->nbands, 1);
    EXPECT_EQ(read->nrows, 2);
    EXPECT_EQ(read->ncolumns, 3);
    EXPECT_EQ(read->pixel_repn, VFloatRepn);
    // The file holds the pixels high byte first while both images hold them in host order, so
    // equal memory shows that the reader undid the writer's conversion.
    EXPECT_EQ(std::memcmp(read->data, image->data, 24), 0);
    EXPECT_EQ(read->attributes->next, nullptr);  // only the image's own attributes
    EXPECT_EQ(warnings, "");
    VDestroyAttrList(back);
    VDestroyAttrList(list);
}

TEST(VistaFile, TextsAreQuotedWhenNeededAndReadBackEqual)
{
    // A text is quoted when it is empty or contains white space, quotes, backslashes, colons or
    // braces. A newline is written as the escape \n followed by a backslash and a real line break.
    // The reader drops that second pair, so the value still has one newline. A tab needs quotes
    // but no escape.
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"1.5e-3", "1.5e-3"},
        {"plain_Text+-.09", "plain_Text+-.09"},
        {"two words", "\"two words\""},
        {"", "\"\""},
        {"line\nend", "\"line\\n\\\nend\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"a:b}{", "\"a:b}{\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const Case& c : cases) {
        VAttrList list = VCreateAttrList();
        VSetAttr(list, "t", nullptr, VStringRepn, c.value);
        const std::string bytes = writeToString(list);
        EXPECT_EQ(bytes, std::string("V-data 2 {\n\tt: ") + c.written + "\n}" + kDelimiter);
        std::string warnings;
        VAttrList back = readFromString(bytes, nullptr, &warnings);
        ASSERT_NE(back, nullptr) << warnings;
        EXPECT_EQ(text(back, "t"), c.value);
        VDestroyAttrList(back);
        VDestroyAttrList(list);
    }
}

TEST(VistaFile, ReaderAcceptsLooseWhiteSpaceEscapesAndBundlesOnTheNextLine)
{
    // White space may surround the colon and the version number, and one attribute may follow
    // another on the same line. Inside quotes a backslash before a line break removes both, and
    // before an unknown letter it leaves the letter, so the value of b becomes xyz and a newline.
    // After a plain or quoted word the reader must look past white space for an opening brace,
    // since that turns the word into a type name, as with c and g.
    const std::string input = "V-data\n\t 2\n{ a :\n 1 b:\"x\\\ny\\z\\n\"\tc: thing\n{ } d:{e: f\n}"
                              "g: \"q\"  {}}  \n \f\n";
    std::string warnings;
    VAttrList list = readFromString(input, nullptr, &warnings);
    ASSERT_NE(list, nullptr) << warnings;
    EXPECT_EQ(names(list), "a b c d g");
    EXPECT_EQ(text(list, "a"), "1");
    EXPECT_EQ(text(list, "b"), "xyz\n");
    VBundle c = nullptr, g = nullptr;
    ASSERT_EQ(VGetAttr(list, "c", nullptr, VBundleRepn, &c), VAttrFound);
    EXPECT_STREQ(c->type_name, "thing");
    ASSERT_EQ(VGetAttr(list, "g", nullptr, VBundleRepn, &g), VAttrFound);
    EXPECT_STREQ(g->type_name, "q");
    VAttrList d = nullptr;
    ASSERT_EQ(VGetAttr(list, "d", nullptr, VAttrListRepn, &d), VAttrFound);
    EXPECT_EQ(text(d, "e"), "f");
    EXPECT_EQ(warnings, "");
    VDestroyAttrList(list);
}

TEST(VistaFile, VersionOneIsReadAfterAWarningAndOtherVersionsAreRefused)
{
    std::string warnings;
    VAttrList list = readFromString("V-data 1 {a: 1\n}\n\f\n", nullptr, &warnings);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(text(list, "a"), "1");
    EXPECT_EQ(warnings, warningLine("VReadFile: Obsolete data file -- pipe it thru v1to2"));
    VDestroyAttrList(list);

    // Unlike version 1, this gives no list at all. The same string is passed again and must end up
    // holding just the new warning.
    EXPECT_EQ(readFromString("V-data 3 {}\n\f\n", nullptr, &warnings), nullptr);
    EXPECT_EQ(warnings, warningLine("VReadFile: FIL_Vista data file isn't version 2"));
}

TEST(VistaFile, MalformedFilesFailWithTheirWarningAndNothingElse)
{
    const std::string deep = std::string(300, '{');
    // Opens 300 lists, more than the 256 allowed, and closes none of them. The depth warning must
    // therefore come before the reader reaches the end of the text and complains about that
    // instead.
    std::string deepFile = "V-data 2 {";
    for (int k = 0; k < 300; ++k)
        deepFile += "a:{";
    // Each row must give a null list and exactly one warning, so an inner failure may not be
    // followed by a second message from the enclosing list.
    struct Case {
        // The ends of the texts matter. An unquoted value cut off by the end of input is an error
        // in the attribute, but with a newline after the 1 the value is complete and the closing
        // brace is what is missing.
        std::string input;
        // For blocks, the warning depends on where the check fails. Block b covers bytes 0 to 3,
        // so c must start at 4 and its offset 2 is refused. A length of 2000000000 is below 2 GiB
        // and passes the attribute checks, then fails when the stream holds just three bytes.
        std::string warning;
    } cases[] = {
        {"", "VReadFile: FIL_Vista data file header not found"},
        {"V-dat 2 {}\n\f\n", "VReadFile: FIL_Vista data file header not found"},
        {"V-data x {}\n\f\n", "VReadFile: FIL_Vista data file header not found"},
        {"V-data 2 x", "VReadFile: Missing {"},
        {"V-data 2 {a 1}", "VReadFile: Invalid a attribute"},
        {"V-data 2 {a:", "VReadFile: Invalid a attribute"},
        {"V-data 2 {a: \"abc", "VReadFile: EOF encountered in a attribute"},
        {"V-data 2 {a: \"abc\\", "VReadFile: EOF encountered in a attribute"},
        {"V-data 2 {a: 1", "VReadFile: EOF encountered in a attribute"},
        {"V-data 2 {a: 1\n", "VReadFile: Missing }"},
        {"V-data 2 {:}", "VReadFile: Missing }"},
        {"V-data 2 {}\nX", "VReadFile: FIL_Vista data file delimiter not found"},
        {"V-data 2 {}\n\fX", "VReadFile: FIL_Vista data file delimiter not found"},
        {"V-data 2 {}", "VReadFile: FIL_Vista data file delimiter not found"},
        {"V-data 2 {b: thing {data: 0 } }\n\f\n", "VReadFile: b attribute has data but not length"},
        {"V-data 2 {b: thing {length: 4 } }\n\f\n", "VReadFile: b attribute has length but not data"},
        {"V-data 2 {b: thing {data: x length: 1 } }\n\f\n",
         "VReadFile: b attribute's data attribute incorrect"},
        {"V-data 2 {b: thing {data: thing { } length: 1 } }\n\f\n",
         "VReadFile: b attribute's data attribute incorrect"},
        {"V-data 2 {b: thing {data: 0 length: 1.5 } }\n\f\n",
         "VReadFile: b attribute's length attribute incorrect"},
        {"V-data 2 {b: thing {data: 0 length: -1 } }\n\f\n",
         "VReadFile: b attribute's length attribute incorrect"},
        {"V-data 2 {b: thing {data: -4 length: 1 } }\n\f\n",
         "VReadFile: b attribute's data attribute incorrect"},
        {"V-data 2 {b: thing {data: 0 length: 4 } c: thing {data: 2 length: 2 } }\n\f\nabcdef",
         "VReadFile: c attribute's data attribute incorrect"},
        {"V-data 2 {b: thing {data: 0 length: 2000000000 } }\n\f\nabc",
         "VReadFile: Read from stream failed"},
        {deepFile, "VReadFile: Attribute lists nested more than 256 deep"},
    };
    for (const Case& c : cases) {
        std::string warnings;
        VAttrList list = readFromString(c.input, nullptr, &warnings);
        EXPECT_EQ(list, nullptr) << c.input;
        EXPECT_EQ(warnings, warningLine(c.warning)) << c.input;
        if (list)
            VDestroyAttrList(list);
    }
}

TEST(VistaFile, BytesAfterTheLastBlockGiveTheListWithAWarning)
{
    std::string warnings;
    // The block takes "ab" and leaves three bytes over. That is worth a warning, but the list is
    // complete and is still returned.
    VAttrList list = readFromString("V-data 2 {b: thing {data: 0 length: 2 } }\n\f\nabXYZ", nullptr,
                                    &warnings);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(warnings, warningLine("VReadFile: File continues beyond expected EOF"));
    VBundle b = nullptr;
    ASSERT_EQ(VGetAttr(list, "b", nullptr, VBundleRepn, &b), VAttrFound);
    // Block data has no terminating zero, so the string is built from the stored length.
    EXPECT_EQ(std::string(static_cast<char*>(b->data), b->length), "ab");
    VDestroyAttrList(list);
}

TEST(VistaFile, TwoObjectsGetConsecutiveOffsetsAndReadFromAPipe)
{
    VImage first = floatImage2x3();
    VImage second = VCreateImage(1, 1, 2, VShortRepn);
    // A negative value and one that uses both bytes check the sign and the byte order of the
    // 16-bit pixels.
    VSetPixel(second, 0, 0, 0, -300);
    VSetPixel(second, 0, 0, 1, 12345);
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "one", nullptr, VImageRepn, first);
    VAppendAttr(list, "two", nullptr, VImageRepn, second);
    const std::string bytes = writeToString(list);
    EXPECT_NE(bytes.find("\tone: image {\n\t\tdata: 0\n\t\tlength: 24\n"), std::string::npos);
    // The second block starts where the first ends, at 24, and its two 16-bit pixels take 4 bytes.
    EXPECT_NE(bytes.find("\ttwo: image {\n\t\tdata: 24\n\t\tlength: 4\n"), std::string::npos);

    std::string warnings;
    // A pipe cannot seek, so the blocks have to be taken in the order in which they arrive.
    VAttrList back = readFromPipe(bytes, nullptr, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    VImage a = nullptr, b = nullptr;
    ASSERT_EQ(VGetAttr(back, "one", nullptr, VImageRepn, &a), VAttrFound);
    ASSERT_EQ(VGetAttr(back, "two", nullptr, VImageRepn, &b), VAttrFound);
    EXPECT_EQ(VGetPixel(a, 0, 1, 1), 100.0);
    EXPECT_EQ(VGetPixel(b, 0, 0, 0), -300.0);
    EXPECT_EQ(VGetPixel(b, 0, 0, 1), 12345.0);
    EXPECT_EQ(warnings, "");
    VDestroyAttrList(back);
    VDestroyAttrList(list);
}

// The blocks are HELLO at offsets 0 to 4 and hi at 5 to 6. The layout, with data and length ahead
// of the bundle's own attributes, is the writer's, so the whole text can be compared after a round
// trip.
const std::string kTwoBundles = "V-data 2 {\n\tblob: thing {\n\t\tdata: 0\n\t\tlength: 5\n\t\tk: v\n"
                                "\t}\n\tnext: thing {\n\t\tdata: 5\n\t\tlength: 2\n\t}\n}\n\f\nHELLOhi";

// A filter that returns false for a bundle with a k attribute, which in kTwoBundles is blob alone.
// It sees VUnknownRepn because "thing" is not a registered type. It also relies on the bundle's
// attributes being parsed before the filter is asked.
VBoolean refuseBlob(VBundle bundle, VRepnCode repn)
{
    EXPECT_EQ(repn, VUnknownRepn);
    VAttrCursor cursor;
    return !VLookupAttr(bundle->list, "k", &cursor);
}

TEST(VistaFile, AnUnknownTypeIsReadAsABundleWithItsDataAndWrittenBackAsItWas)
{
    std::string warnings;
    VAttrList list = readFromString(kTwoBundles, nullptr, &warnings);
    ASSERT_NE(list, nullptr) << warnings;
    VBundle blob = nullptr;
    ASSERT_EQ(VGetAttr(list, "blob", nullptr, VBundleRepn, &blob), VAttrFound);
    EXPECT_STREQ(blob->type_name, "thing");
    EXPECT_EQ(std::string(static_cast<char*>(blob->data), blob->length), "HELLO");
    EXPECT_EQ(names(blob->list), "k");  // data and length taken out
    EXPECT_EQ(writeToString(list), kTwoBundles);
    VDestroyAttrList(list);
}

TEST(VistaFile, AFilteredBundleKeepsNoDataAndTheNextBlockIsFoundOnFilesAndPipes)
{
    // Skipping the refused five bytes differs by stream: a file can be positioned past them, but
    // on a pipe they have to be read and dropped. Either way the next block must yield "hi", not
    // the start of HELLO.
    for (bool pipe : {false, true}) {
        std::string warnings, rest;
        VAttrList list = pipe ? readFromPipe(kTwoBundles, refuseBlob, &warnings, &rest)
                              : readFromString(kTwoBundles, refuseBlob, &warnings);
        ASSERT_NE(list, nullptr) << warnings;
        VBundle blob = nullptr, next = nullptr;
        ASSERT_EQ(VGetAttr(list, "blob", nullptr, VBundleRepn, &blob), VAttrFound);
        EXPECT_EQ(blob->length, 0u);
        EXPECT_EQ(blob->data, nullptr);
        ASSERT_EQ(VGetAttr(list, "next", nullptr, VBundleRepn, &next), VAttrFound);
        EXPECT_EQ(std::string(static_cast<char*>(next->data), next->length), "hi");
        EXPECT_EQ(warnings, "");
        // Receives what the reader left in the pipe. It must be empty, since both blocks belong to
        // the file even when one is refused.
        EXPECT_EQ(rest, "");
        // Written again, the refused bundle has no block and the other one moves up.
        bool ok = false;
        EXPECT_EQ(writeToString(list, &ok),
                  "V-data 2 {\n\tblob: thing {\n\t\tk: v\n\t}\n\tnext: thing {\n\t\tdata: 0\n"
                  "\t\tlength: 2\n\t}\n}\n\f\nhi");
        EXPECT_TRUE(ok);
        VDestroyAttrList(list);
    }
}

TEST(VistaFile, FilterThatRefusesAnImageLeavesItUndecoded)
{
    VAttrList list = VCreateAttrList();
    VSetAttr(list, "lf", nullptr, VImageRepn, floatImage2x3());
    const std::string bytes = writeToString(list);
    VDestroyAttrList(list);
    std::string warnings;
    VAttrList back = readFromString(
        bytes, [](VBundle, VRepnCode repn) -> VBoolean { return repn != VImageRepn; }, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    VBundle b = nullptr;
    // The refused image can be fetched as a bundle because it was never converted to a VImage. Its
    // type name and describing attributes, such as nrows, are still there as text.
    ASSERT_EQ(VGetAttr(back, "lf", nullptr, VBundleRepn, &b), VAttrFound);
    EXPECT_STREQ(b->type_name, "image");
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(text(b->list, "nrows"), "2");
    VDestroyAttrList(back);
}

TEST(VistaFile, APointerAttributeIsUnwriteableAndObjectsAreLeftAsTheyWere)
{
    VImage image = floatImage2x3();
    VSetAttr(image->attributes, "own", nullptr, VStringRepn, "kept");
    VAttrList list = VCreateAttrList();
    // The image goes before the pointer, so the writer meets it before the attribute it cannot
    // write. Even on that failure the temporary describing attributes must be removed, leaving
    // "own" alone.
    VAppendAttr(list, "img", nullptr, VImageRepn, image);
    int x = 0;
    VAppendAttr(list, "p", nullptr, VPointerRepn, &x);
    testing::internal::CaptureStderr();
    // Starts as true, so the check below proves that writeToString reported the failure.
    bool ok = true;
    writeToString(list, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VWriteFile: p attribute has unwriteable representation: pointer"));
    EXPECT_EQ(names(image->attributes), "own");
    VDestroyAttrList(list);
}

TEST(VistaFile, WriteGraphsPutsTheGraphsFirstAndLeavesTheCallersListAlone)
{
    VGraph graphs[2] = {VCreateGraph(2, 1, VLongRepn, 0), VCreateGraph(3, 1, VLongRepn, 0)};
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "a", nullptr, VLongRepn, 1);
    VAppendAttr(list, "b", nullptr, VStringRepn, "two");
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    ASSERT_TRUE(VWriteGraphs(f, list, 2, graphs));
    // open_memstream guarantees buffer and size only after a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller and is released with
    // free.
    std::fclose(f);
    const std::string bytes(buffer, size);
    std::free(buffer);
    EXPECT_EQ(names(list), "a b");

    std::string warnings;
    VAttrList back = readFromString(bytes, nullptr, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    EXPECT_EQ(names(back), "graph graph a b");
    VGraph g = nullptr;
    // Names may repeat in a list, and the lookup returns the first match. Size 2 identifies it as
    // graphs[0], so the order was kept.
    ASSERT_EQ(VGetAttr(back, "graph", nullptr, VGraphRepn, &g), VAttrFound);
    EXPECT_EQ(g->size, 2);
    EXPECT_EQ(back->next->next->repn, VGraphRepn);
    VDestroyAttrList(back);
    VDestroyAttrList(list);
    // Writing does not hand the graphs over to the list, so they are destroyed separately.
    VDestroyGraph(graphs[0]);
    VDestroyGraph(graphs[1]);
}

TEST(VistaFile, ReadImagesTakesOutTheTopLevelImagesInOrder)
{
    VAttrList list = VCreateAttrList();
    // The row counts 1 and 2 tell the images apart, and the string between them must stay behind
    // in the remaining list.
    VAppendAttr(list, "x", nullptr, VImageRepn, VCreateImage(1, 1, 1, VUByteRepn));
    VAppendAttr(list, "note", nullptr, VStringRepn, "hello");
    VAppendAttr(list, "y", nullptr, VImageRepn, VCreateImage(1, 2, 1, VUByteRepn));
    const std::string bytes = writeToString(list);
    VDestroyAttrList(list);

    // fmemopen takes a non-const pointer even for reading, and mode "r" does not write to the
    // buffer.
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    VAttrList rest = nullptr;
    VImage* images = nullptr;
    ASSERT_EQ(VReadImages(f, &rest, &images), 2);
    std::fclose(f);
    EXPECT_EQ(images[0]->nrows, 1);
    EXPECT_EQ(images[1]->nrows, 2);
    EXPECT_EQ(names(rest), "note");
    // After extraction the images, the array that holds them and the remaining list are separate,
    // and each has to be released on its own.
    VDestroyImage(images[0]);
    VDestroyImage(images[1]);
    VFree(images);
    VDestroyAttrList(rest);

    char noGraphs[] = "V-data 2 {a: 1\n}\n\f\n";
    // The size leaves out the terminating zero, which would otherwise count as a byte after the
    // end of the file.
    f = fmemopen(noGraphs, sizeof noGraphs - 1, "r");
    VGraph* graphs = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(VReadGraphs(f, &rest, &graphs), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VReadObjects: No graph objects present in stream"));
    std::fclose(f);
}

TEST(VistaFile, DataBeyondTheFormatsTwoGibibyteLimitIsRefused)
{
    char dummy[1];
    VAttrList list = VCreateAttrList();
    // Claims 3 GiB while pointing at a single byte, so the refusal must come before any data is
    // touched. The size_t operand matters because 3 << 30 does not fit in a 32-bit int.
    VBundle big = VCreateBundle("thing", VCreateAttrList(), size_t{3} << 30, dummy);
    VAppendAttr(list, "big", nullptr, VBundleRepn, big);
    testing::internal::CaptureStderr();
    bool ok = true;
    writeToString(list, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VWriteFile: big attribute's data exceeds the 2 GiB limit of the format"));
    // The refusal must also leave the bundle's own list without data or length attributes.
    EXPECT_EQ(big->list->next, nullptr);

    // Two blocks that fit alone but not together.
    big->length = size_t{3} << 29;
    // Each block is now 1.5 GiB and passes alone, but the second would end at 3 GiB. The warning
    // therefore names big2 and not big.
    VBundle big2 = VCreateBundle("thing", VCreateAttrList(), size_t{3} << 29, dummy);
    VAppendAttr(list, "big2", nullptr, VBundleRepn, big2);
    testing::internal::CaptureStderr();
    writeToString(list, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VWriteFile: big2 attribute's data exceeds the 2 GiB limit of the format"));
    // Both bundles point at a local array that must not be freed. A length of zero marks them as
    // holding no data before the list is destroyed.
    big->length = big2->length = 0;
    VDestroyAttrList(list);
}

TEST(VistaFile, AFailedWriteIsReported)
{
    // On Linux this device opens normally and fails writes for lack of space. The few bytes
    // written here can sit in the stdio buffer, so VWriteFile has to flush before it can report
    // the failure; the file is closed only after the result is checked.
    FILE* f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    VAttrList list = VCreateAttrList();
    VImage image = floatImage2x3();
    VSetAttr(list, "lf", nullptr, VImageRepn, image);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VWriteFile(f, list));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warningLine("VWriteFile: Write to stream failed"));
    // The describing attributes must be gone after a failed write too.
    EXPECT_EQ(image->attributes->next, nullptr);
    std::fclose(f);
    VDestroyAttrList(list);
}

TEST(VistaFile, NestedObjectsFollowTheirParentsBlockAndReadBack)
{
    VImage outer = VCreateImage(1, 1, 2, VLongRepn);
    VSetPixel(outer, 0, 0, 0, 11);
    VSetPixel(outer, 0, 0, 1, 12);
    VImage inner = VCreateImage(1, 1, 1, VDoubleRepn);
    VSetPixel(inner, 0, 0, 0, 0.25);
    VSetAttr(outer->attributes, "inner", nullptr, VImageRepn, inner);
    VAttrList sub = VCreateAttrList();
    VSetAttr(sub, "deep", nullptr, VImageRepn, VCreateImage(1, 1, 1, VSByteRepn));
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "outer", nullptr, VImageRepn, outer);
    VAppendAttr(list, "sub", nullptr, VAttrListRepn, sub);
    const std::string bytes = writeToString(list);
    // Outer holds two 4-byte pixels, so its nested image starts at offset 8. That one takes 8
    // bytes, which puts deep at 16. The list sub has no block of its own and uses no offset.
    EXPECT_NE(bytes.find("\t\tinner: image {\n\t\t\tdata: 8\n\t\t\tlength: 8\n"), std::string::npos);
    EXPECT_NE(bytes.find("\t\tdeep: image {\n\t\t\tdata: 16\n\t\t\tlength: 1\n"), std::string::npos);
    std::string warnings;
    VAttrList back = readFromString(bytes, nullptr, &warnings);
    ASSERT_NE(back, nullptr) << warnings;
    VImage o = nullptr, i = nullptr;
    ASSERT_EQ(VGetAttr(back, "outer", nullptr, VImageRepn, &o), VAttrFound);
    ASSERT_EQ(VGetAttr(o->attributes, "inner", nullptr, VImageRepn, &i), VAttrFound);
    EXPECT_EQ(VGetPixel(o, 0, 0, 1), 12.0);
    EXPECT_EQ(VGetPixel(i, 0, 0, 0), 0.25);
    // Writing the list that was read must reproduce the file, which covers the order of the nested
    // blocks as well as their contents.
    EXPECT_EQ(writeToString(back), bytes);
    VDestroyAttrList(back);
    VDestroyAttrList(list);
}

TEST(VistaFile, OpeningAMissingInputWarnsOrEndsTheProcess)
{
    testing::internal::CaptureStderr();
    // A zero second argument makes a failed open return null after a warning, while a nonzero one
    // ends the process, which is why the last check runs in a child. The name "-" selects standard
    // input, and a null name selects standard output.
    EXPECT_EQ(VOpenInputFile("/nonexistent/dir/x.v", 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("Unable to open input file /nonexistent/dir/x.v"));
    EXPECT_EQ(VOpenInputFile("-", 0), stdin);
    EXPECT_EQ(VOpenOutputFile(nullptr, 0), stdout);
    EXPECT_EXIT(VOpenOutputFile("/nonexistent/dir/y.v", 1), testing::ExitedWithCode(1),
                "Fatal: Unable to open output file /nonexistent/dir/y.v");
}

}  // namespace
