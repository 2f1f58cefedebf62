// The wqMatrix header, the host byte order it records, and the whole-object save and
// load of double vectors and matrices. Crafted files come from data/make_headers.py.
#include "toolbox/container/CON_MatrixHeader_c.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/UTI_ByteOrder_c.h"

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

/// Makes the process write and expect files of the other byte order while it lives.
struct OtherHostOrder {
    // The order of the two calls matters: the header class keeps its own record of the native
    // order, so that record is dropped only after the override has changed what it will be rebuilt
    // from.
    OtherHostOrder()
    {
        // An 'l' host passes 0 and any other host passes 1, so the override is the opposite of the
        // current order; on an 'l' host, saved files then carry 'm'.
        UTI_ByteOrder_c::overrideNativeFormat(UTI_ByteOrder_c::get_host_byte_order() == 'l' ? 0 : 1);
        CON_MatrixHeader_c::forget_native_byte_order();
    }
    ~OtherHostOrder()
    {
        // -1 lifts the override. The header's record has to be dropped again as well, or later
        // tests in this process would go on using the other order.
        UTI_ByteOrder_c::overrideNativeFormat(-1);
        CON_MatrixHeader_c::forget_native_byte_order();
    }
};

// Appends the in-memory bytes of each value, 8 per double, so the result matches a file body only
// when that file was written in this host's order.
std::string doubles(std::initializer_list<double> values)
{
    std::string bytes;
    for (double v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

/// A vector or matrix whose counts claim more than the header can hold, without the
/// storage behind them; save must refuse before it touches the elements.
struct OversizedVector : CON_Vector_t<double> {
    // 0x80000000 is 2147483648, one more than a signed 32-bit field can hold. Only the count is
    // changed and nothing is allocated, so reading any element would run outside the storage.
    OversizedVector() { size = 0x80000000u; }
    // Runs before the base destructor, which therefore sees a count of zero again and not one that
    // has no storage behind it.
    ~OversizedVector() override { size = 0; }
};
struct OversizedMatrix : CON_Matrix_t<double> {
    OversizedMatrix() { rows = 0x80000000u; }
    ~OversizedMatrix() override { rows = 0; }
};

}  // namespace

TEST(MatrixFile, SaveOfATwoByThreeMatrixWritesExactlySixtyBytes)
{
    // On a host of another order the test stops here as failed, because the expected bytes are
    // spelled out by hand.
    ASSERT_EQ(UTI_ByteOrder_c::get_host_byte_order(), 'l') << "the byte layout below is little-endian";
    TempFolder dir;
    CON_Matrix_t<double> m(2, 3, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = 0.5 + 10 * i + j;
    ASSERT_TRUE(m.save((dir / "m.wqm").c_str()));
    // The header is 'd', 'l', 4 for the size of int, 8 for the size of an element, then rows 2 and
    // columns 3 as 32-bit integers. With six doubles, row after row, that makes 12 + 6 * 8 = 60
    // bytes. The explicit length 12 is needed because the string would otherwise end at the first
    // zero byte.
    const std::string expected = std::string("\x64\x6c\x04\x08\x02\x00\x00\x00\x03\x00\x00\x00", 12) +
                                 doubles({0.5, 1.5, 2.5, 10.5, 11.5, 12.5});
    EXPECT_EQ(readBytes(dir / "m.wqm"), expected);
}

TEST(MatrixFile, VectorSaveAndLoadRoundTripIncludingTheEmptyVector)
{
    TempFolder dir;
    CON_Vector_t<double> v(5, 0.0);
    for (int i = 0; i < 5; ++i) v[i] = i * 1.25 - 2;
    ASSERT_TRUE(v.save((dir / "v.wqm").c_str()));
    const std::string bytes = readBytes(dir / "v.wqm");
    // 12 header bytes and 5 * 8 bytes of elements.
    ASSERT_EQ(bytes.size(), 52u);
    // A vector is stored as a single row: rows 1 at offset 4, columns 5 at offset 8.
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x01\0\0\0\x05\0\0\0", 8));
    CON_Vector_t<double> back;
    ASSERT_TRUE(back.load((dir / "v.wqm").c_str()));
    ASSERT_EQ(back.length(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], v[i]);

    CON_Vector_t<double> empty;
    ASSERT_TRUE(empty.save((dir / "e.wqm").c_str()));
    // An empty vector is still one row, with 0 columns and no body, so the file is the bare
    // header. The literal 'l' ties this check to a little-endian host.
    EXPECT_EQ(readBytes(dir / "e.wqm"), std::string("dl\x04\x08\x01\0\0\0\0\0\0\0", 12));
    // Loading into the vector that still holds five elements shows that a successful load replaces
    // the old length, even with zero.
    EXPECT_TRUE(back.load((dir / "e.wqm").c_str()));
    EXPECT_EQ(back.length(), 0u);
}

TEST(MatrixFile, LoadAcceptsOnlyRowOrColumnShapesOfThisHostsDoubles)
{
    // The values column is what the vector must hold afterwards. Refused files list nothing, so
    // the one length check also proves that a failed load clears the vector; empty0x4 has the same
    // length and differs only in the result.
    const struct {
        const char* file;
        bool ok;
        std::vector<double> values;
    } cases[] = {
        {"data/col3.wqm", true, {1.5, -2.0, 3.25}},
        {"data/row3.wqm", true, {4.0, 5.0, 6.0}},
        {"data/empty0x4.wqm", true, {}},
        {"data/unknown1x2.wqm", true, {7.0, 8.0}},
        {"data/square2.wqm", false, {}},
        {"data/float1x2.wqm", false, {}},
        {"data/outdated1x2.wqm", false, {}},
        {"data/bigendian1x2.wqm", false, {}},
        {"data/intsize2.wqm", false, {}},
        {"data/badformat.wqm", false, {}},
        {"data/negrows.wqm", false, {}},
        {"data/tenbytes.wqm", false, {}},
        {"data/shortbody1x4.wqm", false, {}},  // body shorter than the header says
        {"data/huge.wqm", false, {}},          // 2^31 x 2^31 claimed, 8 bytes present
        {"data/no-such-file.wqm", false, {}},
    };
    for (const auto& c : cases) {
        // Starts with four nines so that contents left over from before the load would show up in
        // the length check.
        CON_Vector_t<double> v(4, 9.0);
        EXPECT_EQ(v.load(c.file), c.ok) << c.file;
        ASSERT_EQ(v.length(), c.values.size()) << c.file;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(v[static_cast<int>(i)], c.values[i]) << c.file;
    }
    CON_Vector_t<double> v(2, 1.0);
    // A null path counts as an ordinary failure: it returns false and empties the vector, with no
    // crash.
    EXPECT_FALSE(v.load(nullptr));
    EXPECT_EQ(v.length(), 0u);
}

TEST(MatrixFile, ReadHeaderRefusesForeignCodesThroughTheStreamState)
{
    const struct {
        const char* file;
        bool good;
    } cases[] = {
        {"data/col3.wqm", true},          {"data/float1x2.wqm", true},   {"data/unknown1x2.wqm", true},
        {"data/outdated1x2.wqm", false},  {"data/bigendian1x2.wqm", false}, {"data/intsize2.wqm", false},
    };
    for (const auto& c : cases) {
        char type = 0;
        // -7 is a marker that no valid header can produce, so the check below can tell whether a
        // count was assigned.
        int rows = -7, columns = -7;
        // The returned stream is never null and belongs to the caller, who must delete it. Success
        // or refusal is read from its state, not from the pointer.
        std::ifstream* f = CON_Vector_t<double>::read_header(c.file, type, rows, columns);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->good(), c.good) << c.file;
        // The type is filled in even when the rest of the code is refused. For the float file the
        // sum is 'd' + ('f' - 'd') = 'f'; that file counts as good here, so rejecting an unwanted
        // element type is left to the caller.
        EXPECT_EQ(type, 'd' + (std::string(c.file).find("float") != std::string::npos ? 'f' - 'd' : 0)) << c.file;
        // An accepted file is left positioned on its first element, right behind the 12-byte
        // header; a refused one leaves the row count untouched.
        if (c.good) EXPECT_EQ(f->tellg(), 12);
        else EXPECT_EQ(rows, -7);
        delete f;
    }
    char type;
    int rows, columns;
    std::ifstream* f = CON_Vector_t<double>::read_header(nullptr, type, rows, columns);
    // Even a null path yields a stream object, marked bad, so the caller's check and delete stay
    // the same.
    EXPECT_TRUE(f->bad());
    delete f;
}

TEST(MatrixHeader, ReadChecksTheCodeInOrderAndKeepsTheOldHeaderOnFailure)
{
    TempFolder dir;
    // Results are 0 for success, -1 for refused contents and 1 for a failed read. The first entry
    // has an invalid type and zero codes but is reported for its type, so that check comes first.
    // Three zero codes after the type are accepted as the old format, while a single zero among
    // them is not. The '\0' message needs its length of 32 because it contains a zero byte.
    const struct {
        std::string bytes;
        int result;
        std::string message;
    } cases[] = {
        {std::string("x\0\0\0\1\0\0\0\1\0\0\0", 12), -1, "invalid data type 'x'"},
        {std::string("dl\4\x08\1\0\0\0\1\0", 10), 1, "i/o error"},
        {std::string("d\0\0\0\1\0\0\0\2\0\0\0", 12), 0, ""},
        {std::string("d\0\4\x08\1\0\0\0\2\0\0\0", 12), -1, "invalid header format"},
        {std::string("dz\4\x08\1\0\0\0\2\0\0\0", 12), -1, "unknown byte order 'z'"},
        {std::string("dl\0\x08\1\0\0\0\2\0\0\0", 12), -1, std::string("invalid size for int numbers '\0'", 32)},
        {std::string("dl\4\xff\1\0\0\0\2\0\0\0", 12), -1, "invalid size for matrix elements '\xff'"},
        {std::string("dl\4\x08\xfd\xff\xff\xff\2\0\0\0", 12), -1, "invalid number of rows -3"},
        {std::string("dl\4\x08\1\0\0\0\xff\xff\xff\xff", 12), -1, "invalid number of columns -1"},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "h", c.bytes);
        std::fstream f(dir / "h", std::ios::in | std::ios::binary);
        // The type 'f' and the row count 0 occur in none of the records below, so a header that
        // was partly overwritten by a failed read would be noticed.
        CON_MatrixHeader_c h('f');
        std::string message;
        EXPECT_EQ(h.read(f, &message), c.result) << c.message;
        EXPECT_EQ(message, c.message);
        if (c.result == 0) {
            EXPECT_EQ(h.get_code_as_string(), "['d', 0, 0, 0]");
            EXPECT_EQ(h.get_numberOfColumns(), 2);
        } else {
            // Refused contents also set the stream's fail state, so a caller who ignores the
            // result can still detect the error from the stream.
            EXPECT_TRUE(f.fail());
            EXPECT_EQ(h.get_dataType(), 'f');
            EXPECT_EQ(h.get_numberOfRows(), 0);
        }
    }
    std::fstream closed;
    CON_MatrixHeader_c h('d');
    std::string message;
    // An unopened stream is reported as such only while its state is still good. This refusal sets
    // the fail state, which the next call finds first; that call also shows that the message
    // pointer may be null.
    EXPECT_EQ(h.read(closed, &message), -1);
    EXPECT_EQ(message, "file not open");
    EXPECT_EQ(h.read(closed, nullptr), 1);  // the stream has failed by now
}

TEST(MatrixHeader, CodeAsTextAndWriteReadRoundTrip)
{
    TempFolder dir;
    writeBytes(dir / "q", std::string("d?\4\x08\0\0\0\0\0\0\0\0", 12));
    std::fstream q(dir / "q", std::ios::in | std::ios::binary);
    CON_MatrixHeader_c h('d');
    // '?' is accepted as a byte order, unlike the 'z' refused in the test above, and the 0 x 0
    // counts are valid too.
    ASSERT_EQ(h.read(q, nullptr), 0);
    EXPECT_EQ(h.get_code_as_string(), "['d', '?', 4, 8]");

    CON_MatrixHeader_c native('f');
    // Only type and counts are passed in; the host's byte order and the sizes 4 and 4 are filled
    // in by the call.
    native.set_native('f', 3, 7);
    EXPECT_EQ(native.get_code_as_string(), std::string("['f', '") + UTI_ByteOrder_c::get_host_byte_order() + "', 4, 4]");
    // The same stream is written and then read back, so it needs both directions; trunc also lets
    // the open create the file.
    std::fstream out(dir / "w", std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ASSERT_EQ(native.write(out, nullptr), 0);
    EXPECT_EQ(out.tellp(), 12);
    CON_MatrixHeader_c back('d');
    // No seek comes between write and read although the position is 12, the end of the file, so
    // read has to go back to the start by itself.
    ASSERT_EQ(back.read(out, nullptr), 0);
    EXPECT_EQ(back.get_sizeof_dataType(), 4);
    EXPECT_EQ(back.get_numberOfRows(), 3);
    EXPECT_EQ(back.get_numberOfColumns(), 7);
}

TEST(MatrixHeader, InvalidTypesAndCountsEndTheProcessWithTheReport)
{
    // The constructor reports set_native() as the failing function because it passes its type on
    // to that method. The -1 cases use the nearest invalid count, since 0 is allowed.
    const struct {
        std::function<void()> body;
        std::string function, message;
    } cases[] = {
        {[] { CON_MatrixHeader_c h('x'); }, "CON_MatrixHeader_c::set_native()", "Invalid parameter: datatype"},
        {[] { CON_MatrixHeader_c('d').set_native('d', -1, 0); }, "CON_MatrixHeader_c::set_native()",
         "Invalid parameter: number_of_rows"},
        {[] { CON_MatrixHeader_c('d').set_native('d', 0, -1); }, "CON_MatrixHeader_c::set_native()",
         "Invalid parameter: number_of_columns"},
        {[] { CON_MatrixHeader_c('d').set_numberOfRows(-1); }, "CON_MatrixHeader_c::set_numberOfRows()",
         "Invalid parameter: number_of_rows"},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild(c.body);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        // rfind with position 0 tests only for a prefix. The prefix stops before the line number,
        // so edits to the header class do not break this check.
        EXPECT_EQ(outcome.err.rfind("\aFatal error in " + c.function + "\n            in file '../toolbox/container/CON_MatrixHeader_c'\n            at line ", 0), 0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find(":\n  " + c.message + "\n"), std::string::npos) << outcome.err;
    }
}

TEST(MatrixFile, FilesOfTheOtherByteOrderAreWrittenAsSuchAndRefused)
{
    TempFolder dir;
    CON_Vector_t<double> v(3, 2.5);
    {
        // Saving and loading both happen inside this scope, since the order written and the order
        // expected depend on the override.
        OtherHostOrder other;
        ASSERT_TRUE(v.save((dir / "other.wqm").c_str()));
        CON_Vector_t<double> same;
        EXPECT_TRUE(same.load((dir / "other.wqm").c_str()));  // the writing "host" reads it
    }
    const std::string bytes = readBytes(dir / "other.wqm");
    // Byte 1 is the order code. The override is gone by now, so the host order read here is the
    // real one and the file must show the opposite.
    EXPECT_EQ(bytes[1], UTI_ByteOrder_c::get_host_byte_order() == 'l' ? 'm' : 'l');
    CON_Vector_t<double> back(3, 1.0);
    EXPECT_FALSE(back.load((dir / "other.wqm").c_str()));
    EXPECT_EQ(back.length(), 0u);
}

TEST(MatrixFile, SaveReportsEveryFailureInsteadOfSuccess)
{
    TempFolder dir;
    CON_Matrix_t<double> m(4, 4, 1.0);
    CON_Vector_t<double> v(4, 1.0);
    EXPECT_FALSE(m.save(nullptr));
    EXPECT_FALSE(v.save(nullptr));
    EXPECT_FALSE(m.save((dir / "missing/folder/m.wqm").c_str()));
    // A full disk: the device accepts the open and refuses the bytes.
    EXPECT_FALSE(m.save("/dev/full"));
    EXPECT_FALSE(v.save("/dev/full"));
    // Counts beyond the header's signed 32-bit fields: refused, nothing written.
    EXPECT_FALSE(OversizedVector().save((dir / "big.wqm").c_str()));
    EXPECT_FALSE(OversizedMatrix().save((dir / "big.wqm").c_str()));
    // The file must not even exist, so the count check has to come before save opens its target.
    EXPECT_FALSE(std::ifstream(dir / "big.wqm").good());
    // A file size limit cuts the body short: the write fails, the result says so.
    ChildOutcome limited = runInChild([&] {
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write returns an error, and that is what save has to notice.
        signal(SIGXFSZ, SIG_IGN);
        // The header's 12 bytes fit, but only 88 of the 80000 body bytes do. The limit applies to
        // the whole process from then on, hence the child.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        CON_Matrix_t<double> big(100, 100, 3.0);
        // 3 and 4 are used so that a child ending with the usual 0 or 1 for some other reason
        // cannot pass for either outcome.
        std::exit(big.save((dir / "cut.wqm").c_str()) ? 3 : 4);
    });
    EXPECT_EQ(limited.exitStatus, 4);
}
