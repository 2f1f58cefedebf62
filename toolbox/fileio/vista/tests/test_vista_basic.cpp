// Tests of the Vista base: type registry, dictionaries, the text form of values,
// messages, memory helpers and data packing.
#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes an explicit length, so zero bytes take part in the comparison and a mismatch shows both
// byte sequences.
std::string bytesOf(const void* p, size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

TEST(VistaRegistry, LooksUpTypeNamesAndRegistersNewKindsAfterTheBuiltIns)
{
    EXPECT_EQ(VLookupType("graph"), VGraphRepn);
    EXPECT_EQ(VLookupType("image"), VImageRepn);
    EXPECT_EQ(VLookupType("attr-list"), VAttrListRepn);
    EXPECT_EQ(VLookupType("no-such-type"), VUnknownRepn);
    EXPECT_EQ(VRepnPrecision(VBooleanRepn), 1);
    EXPECT_EQ(VRepnSize(VStringRepn), sizeof(void*));
    EXPECT_EQ(VRepnInfo[VFloatRepn].max_value, 3.4028234663852886e+38);

    // New kinds get the next free number in a table shared by the whole process. The values 16, 17
    // and 18 hold only while nothing has registered a type earlier in the same run.
    EXPECT_EQ(VRegisterType("mesh", nullptr), 16);
    EXPECT_EQ(VRegisterType("volume", nullptr), 17);
    EXPECT_EQ(nRepnKinds, 18);
    EXPECT_EQ(VLookupType("volume"), 17);
    EXPECT_EQ(VLookupType("graph"), VGraphRepn);  // built-in rows moved along
}

TEST(VistaValueText, EncodesValuesAsTheFileStoresThem)
{
    // The rows mix floating, integer and string values, each converted to VAttrValue. The float
    // row expects the digits of 0.1f after widening, not those of 0.1.
    struct Case {
        VRepnCode repn;
        VDictItem* dict;
        VAttrValue value;
        const char* text;
    } cases[] = {
        {VFloatRepn, nullptr, 0.5, "0.5"},
        {VDoubleRepn, nullptr, 0.1, "0.10000000000000000555"},
        {VFloatRepn, nullptr, 0.1f, "0.10000000149011611938"},  // widened to double
        {VLongRepn, nullptr, -5, "-5"},
        {VLongRepn, VNumericRepnDict, 7, "double"},
        {VBooleanRepn, VBooleanDict, 1, "true"},
        {VShortRepn, VBooleanDict, 9, "9"},  // no entry: the printed value
        {VStringRepn, nullptr, "some text", "some text"},
    };
    for (const Case& c : cases) {
        VAttrList list = VCreateAttrList();
        VSetAttr(list, "a", c.dict, c.repn, c.value);
        VStringConst stored = nullptr;
        // No dictionary is passed when reading back, so the stored text is returned undecoded: 7
        // written through VNumericRepnDict shows up as its keyword "double".
        ASSERT_EQ(VGetAttr(list, "a", nullptr, VStringRepn, &stored), VAttrFound);
        EXPECT_STREQ(stored, c.text) << VRepnName(c.repn);
        VDestroyAttrList(list);
    }
}

TEST(VistaValueText, DecodesTextsIntoEachKindAndWidth)
{
    // Expected values are held as double, which represents the narrower kinds exactly. Integer
    // texts follow the C prefixes, so "010" is octal 8, and an empty text decodes to 0 instead of
    // failing. Values too wide for the target wrap: 300 - 256 = 44 and 70000 - 65536 = 4464. The
    // value in a VAttrBadValue row is not checked.
    struct Case {
        const char* text;
        VDictItem* dict;
        VRepnCode repn;
        VGetAttrResult result;
        double value;
    } cases[] = {
        {"0x10", nullptr, VLongRepn, VAttrFound, 16},
        {"010", nullptr, VLongRepn, VAttrFound, 8},
        {"12abc", nullptr, VLongRepn, VAttrBadValue, 0},
        {"", nullptr, VLongRepn, VAttrFound, 0},
        {"yes", VBooleanDict, VBooleanRepn, VAttrFound, 1},
        {"off", VBooleanDict, VBooleanRepn, VAttrFound, 0},
        {"2", VBooleanDict, VBooleanRepn, VAttrFound, 2},  // no range check
        {"float", VNumericRepnDict, VLongRepn, VAttrFound, 6},
        {"6", VNumericRepnDict, VLongRepn, VAttrFound, 6},
        {"300", nullptr, VUByteRepn, VAttrFound, 44},  // low byte
        {"-1", nullptr, VSByteRepn, VAttrFound, -1},
        {"70000", nullptr, VShortRepn, VAttrFound, 4464},  // low 16 bits
        {"1.5e-3", nullptr, VDoubleRepn, VAttrFound, 0.0015},
        {"0.1", nullptr, VFloatRepn, VAttrFound, static_cast<double>(0.1f)},
        {"gradient", VBandInterpDict, VDoubleRepn, VAttrFound, 5},
        {"abc", nullptr, VFloatRepn, VAttrBadValue, 0},
    };
    for (const Case& c : cases) {
        VAttrList list = VCreateAttrList();
        VSetAttr(list, "a", nullptr, VStringRepn, c.text);
        // VGetAttr writes through an untyped pointer, as wide as the requested kind. The union
        // gives room and alignment for each kind in the table.
        union {
            VUByte ub;
            VSByte sb;
            VShort s;
            VLong l;
            VFloat f;
            VDouble d;
        } out{};
        EXPECT_EQ(VGetAttr(list, "a", c.dict, c.repn, &out), c.result) << c.text;
        if (c.result == VAttrFound) {
            double got = 0;
            // The member read must match the kind that was written. Booleans are read through the
            // signed byte, and the default branch is for doubles, so a row with another kind needs
            // its own case.
            switch (c.repn) {
            case VUByteRepn: got = out.ub; break;
            case VSByteRepn: got = out.sb; break;
            case VBooleanRepn: got = out.sb; break;
            case VShortRepn: got = out.s; break;
            case VLongRepn: got = out.l; break;
            case VFloatRepn: got = out.f; break;
            default: got = out.d; break;
            }
            EXPECT_EQ(got, c.value) << c.text;
        }
        VDestroyAttrList(list);
    }
}

TEST(VistaValueText, DecodingAKeywordAsStringGivesTheEntrysNumberAsText)
{
    VStringConst s = nullptr;
    // Decoding to a string with a dictionary yields the number behind the keyword, whereas reading
    // without a dictionary would return the keyword itself.
    ASSERT_TRUE(VDecodeAttrValue("float", VNumericRepnDict, VStringRepn, &s));
    EXPECT_STREQ(s, "6");
    // Lookup by value runs opposite to lookup by keyword: the text "5" finds the entry numbered 5.
    // An unmatched value or a null dictionary gives null, which callers must check before using
    // the entry.
    EXPECT_EQ(VLookupDictValue(VNumericRepnDict, VStringRepn, "5"), &VNumericRepnDict[3]);  // long
    EXPECT_EQ(VLookupDictValue(VNumericRepnDict, VStringRepn, "6"), &VNumericRepnDict[2]);  // float: svalue "6"
    EXPECT_EQ(VLookupDictValue(VNumericRepnDict, VStringRepn, "bogus"), nullptr);
    EXPECT_EQ(VLookupDictValue(VBandInterpDict, VDoubleRepn, 3.0), &VBandInterpDict[4]);  // rgb
    EXPECT_EQ(VLookupDictKeyword(VBooleanDict, "on")->ivalue, 1);
    EXPECT_EQ(VLookupDictKeyword(nullptr, "on"), nullptr);
}

TEST(VistaValueTextDeathTest, KindsWithoutATextFormAreFatal)
{
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // message is a regular expression, hence the escaped full stop.
    EXPECT_EXIT(VEncodeAttrValue(nullptr, VImageRepn, 1), testing::ExitedWithCode(1),
                "Fatal: VEncodeAttrValue: Can't encode from image\\.");
    VPointer p;
    EXPECT_EXIT(VDecodeAttrValue("1", nullptr, VPointerRepn, &p), testing::ExitedWithCode(1),
                "Fatal: VDecodeAttrValue: Can't decode to pointer\\.");
    EXPECT_EXIT(VLookupDictValue(VBooleanDict, VGraphRepn, 1), testing::ExitedWithCode(1),
                "Fatal: VLookupDictValue: Can't lookup graph value\\.");
}

TEST(VistaMessages, WarningIsAWordColonTextFullStopAndAnEmptyLine)
{
    testing::internal::CaptureStderr();
    VWarning("VReadFile: Missing {");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: VReadFile: Missing {.\n\n");

    testing::internal::CaptureStderr();
    // Set directly before the call, after the capture has started, because VSystemWarning appends
    // the system text for the current errno and other library calls may change it.
    errno = ENOENT;
    VSystemWarning("VReadFile: Seek within file failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: VReadFile: Seek within file failed: No such file or directory.\n\n");

    // Texts from files can be long; they are never cut or overrun.
    const std::string name(5000, 'n');
    testing::internal::CaptureStderr();
    VWarning("VReadFile: Invalid %s attribute", name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: VReadFile: Invalid " + name + " attribute.\n\n");
}

TEST(VistaMessagesDeathTest, ErrorEndsTheProcessWithStatusOne)
{
    EXPECT_EXIT(VError("VGetPixel: %s images not supported", "string"), testing::ExitedWithCode(1),
                "Fatal: VGetPixel: string images not supported\\.\n\n");
}

TEST(VistaMemory, ZeroSizesGiveNull)
{
    // Null is the normal answer for an empty block here, so a null result does not by itself mean
    // that memory ran out.
    EXPECT_EQ(VMalloc(0), nullptr);
    EXPECT_EQ(VCalloc(0, 4), nullptr);
    EXPECT_EQ(VCalloc(4, 0), nullptr);
    // Reallocating null acts as a fresh allocation. Shrinking to zero below returns null, and p is
    // not freed again after that.
    VPointer p = VRealloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VRealloc(p, 0), nullptr);
    VFree(nullptr);
}

// ---- Packing ----------------------------------------------------------------------------

TEST(VistaPacking, PacksShortsInEitherByteOrder)
{
    // All four bytes differ, so a wrong swap or a wrong element order would show.
    VShort shorts[] = {0x0102, 0x0304};
    size_t length = 0;
    VPointer packed = nullptr;
    VBoolean alloced = 0;
    // Given a flag to fill, VPackData chooses the buffer itself and reports whether the caller
    // must free it. On a little-endian host this order needs swapped bytes and therefore a new
    // buffer.
    ASSERT_TRUE(VPackData(VShortRepn, 2, shorts, VHighByteFirst, &length, &packed, &alloced));
    EXPECT_EQ(length, 4u);
    EXPECT_TRUE(alloced);
    EXPECT_EQ(bytesOf(packed, 4), std::string("\x01\x02\x03\x04", 4));
    VFree(packed);

    // This order already matches a little-endian host, so the input array comes back with the flag
    // cleared. It must not be freed.
    ASSERT_TRUE(VPackData(VShortRepn, 2, shorts, VLowByteFirst, &length, &packed, &alloced));
    EXPECT_FALSE(alloced);
    EXPECT_EQ(packed, static_cast<VPointer>(shorts));  // handed back, not copied
    EXPECT_EQ(bytesOf(packed, 4), std::string("\x02\x01\x04\x03", 4));
}

TEST(VistaPacking, PacksBitsEightToAByteInEitherOrder)
{
    // Nine bits force a second byte. High order fills from the top bit: 1011 0000 is 0xB0 and the
    // ninth bit gives 0x80. Low order fills from the bottom: bits 0, 2 and 3 give 1 + 4 + 8 =
    // 0x0D, and the ninth gives 0x01.
    VBit bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1};
    struct Case {
        VByteOrder order;
        const char* bytes;
    } cases[] = {{VHighByteFirst, "\xB0\x80"}, {VLowByteFirst, "\x0D\x01"}};
    for (const Case& c : cases) {
        char out[2];
        // With a buffer supplied and no flag, the length is the capacity on entry and the number
        // of bytes used on return.
        size_t length = sizeof out;
        VPointer packed = out;
        ASSERT_TRUE(VPackData(VBitRepn, 9, bits, c.order, &length, &packed, nullptr));
        EXPECT_EQ(length, 2u);
        EXPECT_EQ(bytesOf(out, 2), std::string(c.bytes, 2));

        // Back again, expanding in place.
        VBit in[9] = {};
        std::memcpy(in, out, 2);
        size_t capacity = sizeof in;
        VPointer target = in;
        // Source and target are the same array, so the first two results land on the packed bytes.
        // Those bytes must have been read before they are overwritten.
        ASSERT_TRUE(VUnpackData(VBitRepn, 9, in, c.order, &capacity, &target, nullptr));
        EXPECT_EQ(std::vector<VBit>(in, in + 9), std::vector<VBit>(bits, bits + 9));
    }
}

TEST(VistaPacking, UnpacksBigEndianValuesOfEveryWidth)
{
    // Reference bytes as Python's struct.pack('>f', 1.0), ('>d', -1.5), ('>i', -2), ('>h', 258).
    struct Case {
        VRepnCode repn;
        // Built with an explicit length, since some rows contain zero bytes that would end a C
        // string.
        std::string bytes;
        double value;
    } cases[] = {
        {VFloatRepn, std::string("\x3F\x80\x00\x00", 4), 1.0},
        {VDoubleRepn, std::string("\xBF\xF8\x00\x00\x00\x00\x00\x00", 8), -1.5},
        {VLongRepn, std::string("\xFF\xFF\xFF\xFE", 4), -2},
        {VShortRepn, std::string("\x01\x02", 2), 258},
        {VSByteRepn, std::string("\xFF", 1), -1},
        {VUByteRepn, std::string("\xFF", 1), 255},
    };
    for (const Case& c : cases) {
        // Aligned for the widest kind, because the bytes are read below through typed pointers.
        alignas(8) char out[8] = {};
        size_t capacity = sizeof out;
        VPointer target = out;
        // VUnpackData takes a writable source, so it works on a copy and c.bytes stays available
        // for the comparison after packing.
        std::string in = c.bytes;
        ASSERT_TRUE(VUnpackData(c.repn, 1, &in[0], VHighByteFirst, &capacity, &target, nullptr));
        EXPECT_EQ(capacity, VRepnSize(c.repn));
        double got = 0;
        switch (c.repn) {
        case VFloatRepn: got = *reinterpret_cast<VFloat*>(out); break;
        case VDoubleRepn: got = *reinterpret_cast<VDouble*>(out); break;
        case VLongRepn: got = *reinterpret_cast<VLong*>(out); break;
        case VShortRepn: got = *reinterpret_cast<VShort*>(out); break;
        case VSByteRepn: got = *reinterpret_cast<VSByte*>(out); break;
        default: got = *reinterpret_cast<VUByte*>(out); break;
        }
        EXPECT_EQ(got, c.value) << VRepnName(c.repn);

        // And packing gives the same bytes back.
        size_t length = 0;
        VPointer packed = nullptr;
        VBoolean alloced = 0;
        ASSERT_TRUE(VPackData(c.repn, 1, out, VHighByteFirst, &length, &packed, &alloced));
        EXPECT_EQ(bytesOf(packed, length), c.bytes);
        // One-byte kinds have nothing to swap, so the result may be the input array itself. The
        // flag decides whether there is a buffer to free.
        if (alloced)
            VFree(packed);
    }
}

TEST(VistaPacking, ZeroCountPacksToNothingAndSmallBuffersAreRefused)
{
    // Starts at a value that cannot be right, so a length left untouched would be noticed.
    size_t length = 99;
    VPointer packed = nullptr;
    VBoolean alloced = 0;
    VDouble none[1] = {0};
    ASSERT_TRUE(VPackData(VDoubleRepn, 0, none, VHighByteFirst, &length, &packed, &alloced));
    EXPECT_EQ(length, 0u);

    // One byte less than a VLong needs. Both directions must refuse with a warning and return
    // false instead of ending the process.
    char small[3];
    VLong one = 1;
    size_t capacity = sizeof small;
    VPointer target = small;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VUnpackData(VLongRepn, 1, &one, VHighByteFirst, &capacity, &target, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: VUnpackData: Insufficient space for unpacked data.\n\n");

    // Set again because the previous call received the capacity by pointer and may have changed
    // it.
    capacity = sizeof small;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(VPackData(VLongRepn, 1, &one, VHighByteFirst, &capacity, &target, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: VPackData: Insufficient space for packed data.\n\n");
}

TEST(VistaPackingDeathTest, UnsupportedPrecisionIsFatal)
{
    VPointer p = nullptr;
    size_t length = 0;
    VBoolean alloced;
    char data[8] = {};
    // The 64 in the message is the width of a pointer in bits, so the expected text assumes a
    // 64-bit build.
    EXPECT_EXIT(VPackData(VStringRepn, 1, data, VHighByteFirst, &length, &p, &alloced),
                testing::ExitedWithCode(1), "Packing string from 64 to 0 bits is not supported");
}

}  // namespace
