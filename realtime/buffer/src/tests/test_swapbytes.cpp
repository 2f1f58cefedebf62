// Byte-order conversion: every request converts from big-endian to the native records and
// every reply from native to big-endian, compared with payloads written field by field in
// each order; short or inconsistent payloads are not converted beyond their end.
#include "testsupport/RequestHelpers.h"

#include <gtest/gtest.h>

using namespace qztest;

namespace {

// Checks the conversion calls by building each payload twice from one builder function, once with
// a big-endian Writer and once with a little-endian one, and expecting the library to turn one
// into the other. The builders header, data and events feed the request table, the reply table and
// the damaged payloads, so a change to one of them moves the sizes and offsets used further down.
// Little-endian output stands for native order throughout, which is why the ByteOrder fixture asks
// this function first and skips its tests on other hosts.
bool hostIsLittleEndian()
{
    const UINT16_T one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

// Writes values in one byte order, independently of the library.
class Writer {
public:
    explicit Writer(bool big) : big_(big) {}
    Writer& u(UINT64_T v, int width)
    {
        for (int i = 0; i < width; ++i) {
            // Shifting the value, rather than copying its memory, makes the result independent of
            // the host. For 0x1234 in two bytes, big-endian shifts by 8 then 0 and gives 12 34;
            // little-endian shifts by 0 then 8 and gives 34 12.
            const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            bytes.push_back(static_cast<unsigned char>(v >> shift));
        }
        return *this;
    }
    Writer& u16(UINT16_T v) { return u(v, 2); }
    Writer& u32(UINT32_T v) { return u(v, 4); }
    Writer& u64(UINT64_T v) { return u(v, 8); }
    Writer& f32(float v) { return u(bitsOf(v), 4); }
    Writer& f64(double v) { return u(bitsOf(v), 8); }
    // Appends bytes that come out the same in both orders: text, single-byte elements and content
    // the conversion must leave alone.
    Writer& raw(const Bytes& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes;

private:
    bool big_;
};

using Build = void (*)(Writer&);

// Element writers per data type: n values derived from the index.
void elements(Writer& w, UINT32_T type, UINT32_T n)
{
    for (UINT32_T i = 0; i < n; ++i) {
        // The width written by each case must equal wordsize_from_type for that type, because
        // data() computes its bufsize from the latter.
        switch (type) {
        case DATATYPE_INT16: w.u16(static_cast<UINT16_T>(0x1234 + 7 * i)); break;
        case DATATYPE_UINT32: w.u32(0xA1B2C3D4u + i); break;
        case DATATYPE_FLOAT32: w.f32(1.5f * i - 3.25f); break;
        case DATATYPE_FLOAT64: w.f64(-2.0 / (i + 3)); break;
        case DATATYPE_INT64: w.u64(0x0102030405060708ull * (i + 1)); break;
        // Types without a case of their own get one byte per element, so only single-byte types
        // may end up here.
        default: w.raw(Bytes{static_cast<unsigned char>('a' + i)}); break;
        }
    }
}

void header(Writer& w)
{
    // Six 4-byte fields, 24 bytes, then bufsize 72: the sum of four chunks, each an 8-byte type
    // and size followed by its data. The whole payload is 96 bytes.
    w.u32(3).u32(0).u32(0).f32(512.5f).u32(DATATYPE_INT16).u32(8 + 9 + 8 + 24 + 8 + 4 + 8 + 3);
    w.u32(1).u32(9).raw(Bytes{'C', 'z', 0, 'P', 'z', 0, 'O', 'z', 0});
    // 24 bytes are one double for each of the 3 channels, so this chunk is converted element by
    // element, unlike the shorter one of the same type below.
    w.u32(3).u32(24).f64(1e-6).f64(2.5e-7).f64(-3.0);
    w.u32(3).u32(4).raw(Bytes{1, 2, 3, 4});  // shorter than 8 x nchans: carried unconverted
    w.u32(99).u32(3).raw(Bytes{9, 8, 7});
}

void data(Writer& w, UINT32_T type)
{
    const UINT32_T nchans = 3, nsamples = 5;
    // 15 elements follow the 16 bytes of fields; for FLOAT64 that is a bufsize of 120 and a
    // payload of 136 bytes.
    w.u32(nchans).u32(nsamples).u32(type).u32(nchans * nsamples * wordsize_from_type(type));
    elements(w, type, nchans * nsamples);
}

void events(Writer& w)
{
    // The first event takes 32 bytes of fields and 8 of data. The negative sample number and value
    // show that sign bits survive the swap.
    w.u32(DATATYPE_CHAR).u32(4).u32(DATATYPE_INT32).u32(1).u32(static_cast<UINT32_T>(-1)).u32(2).u32(3).u32(8);
    w.raw(Bytes{'t', 'r', 'i', 'g'}).u32(static_cast<UINT32_T>(-42));
    // bufsize is 15 although type and value need only 4 + 8. The 3 spare bytes must stay as they
    // are, and the next event must be found from bufsize, at 40 + 32 + 15 = 87, an odd offset.
    w.u32(DATATYPE_UINT16).u32(2).u32(DATATYPE_FLOAT64).u32(1).u32(17).u32(0).u32(5).u32(4 + 8 + 3);
    w.u16(0xBEEF).u16(0x0102).f64(3.75).raw(Bytes{0xAA, 0xBB, 0xCC});
    // An event without type, value or data still has its 32 bytes of fields converted.
    w.u32(DATATYPE_CHAR).u32(0).u32(DATATYPE_CHAR).u32(0).u32(0).u32(0).u32(0).u32(0);
}

// Runs the builder afresh for one order; two calls with the same builder give the same values and
// differ only in byte order.
Bytes inOrder(bool big, void (*build)(Writer&))
{
    Writer w(big);
    build(w);
    return w.bytes;
}

Bytes dataInOrder(bool big, UINT32_T type)
{
    Writer w(big);
    data(w, type);
    return w.bytes;
}

struct RequestCase {
    const char* name;
    UINT16_T command;
    Bytes big, native;
};

std::vector<RequestCase> requestCases()
{
    std::vector<RequestCase> cases;
    auto add = [&](const char* name, UINT16_T command, void (*build)(Writer&)) {
        cases.push_back({name, command, inOrder(true, build), inOrder(false, build)});
    };
    add("PUT_HDR", PUT_HDR, header);
    // One case per element width and kind; UINT8 checks that the fields are swapped while the
    // samples stay untouched.
    for (UINT32_T type : {DATATYPE_UINT8, DATATYPE_INT16, DATATYPE_UINT32, DATATYPE_FLOAT32, DATATYPE_FLOAT64,
                          DATATYPE_INT64})
        cases.push_back({"PUT_DAT", PUT_DAT, dataInOrder(true, type), dataInOrder(false, type)});
    add("PUT_EVT", PUT_EVT, events);
    add("GET_HDR", GET_HDR, [](Writer&) {});
    add("GET_DAT", GET_DAT, [](Writer& w) { w.u32(12).u32(0xFFFFFFFF); });
    // GET_DAT is accepted with its two-number selection or with no payload, so both forms are
    // listed.
    add("GET_DAT empty", GET_DAT, [](Writer&) {});
    add("GET_EVT", GET_EVT, [](Writer& w) { w.u32(1).u32(70000); });
    add("FLUSH_HDR", FLUSH_HDR, [](Writer&) {});
    add("FLUSH_DAT", FLUSH_DAT, [](Writer&) {});
    add("FLUSH_EVT", FLUSH_EVT, [](Writer&) {});
    add("WAIT_DAT", WAIT_DAT, [](Writer& w) { w.u32(600).u32(7).u32(250); });
    return cases;
}

// A reply record on the heap, as the store makes them.
message_t* heapReply(UINT16_T code, const Bytes& payload)
{
    message_t* m = static_cast<message_t*>(std::malloc(sizeof(message_t)));
    m->def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    *m->def = messagedef_t{PROTOCOL_VERSION, code, static_cast<UINT32_T>(payload.size())};
    // An empty payload keeps buf null with bufsize 0, so replies without a body also test
    // conversion without a buffer.
    m->buf = nullptr;
    if (!payload.empty()) {
        m->buf = std::malloc(payload.size());
        std::memcpy(m->buf, payload.data(), payload.size());
    }
    return m;
}

}  // namespace

class ByteOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running; on a big-endian host the expected
        // native bytes would be wrong.
        if (!hostIsLittleEndian())
            GTEST_SKIP() << "the foreign order in these tests is big-endian";
    }
};

TEST_F(ByteOrder, EveryRequestConvertsFromTheOtherOrderToNative)
{
    for (const RequestCase& c : requestCases()) {
        Bytes converted = c.big;
        // Conversion happens in place, hence the copy. An empty payload is passed explicitly as
        // null, since data() of an empty vector may or may not be null.
        EXPECT_EQ(qz_swap_buf_to_native(c.command, static_cast<UINT32_T>(converted.size()),
                                        converted.empty() ? nullptr : converted.data()),
                  0)
            << c.name;
        EXPECT_EQ(converted, c.native) << c.name;
    }
}

TEST_F(ByteOrder, EveryReplyConvertsFromNativeToTheOtherOrder)
{
    struct ReplyCase {
        const char* name;
        UINT16_T request, code;
        void (*build)(Writer&);
    };
    const ReplyCase cases[] = {
        {"GET_HDR", GET_HDR, GET_OK, header},
        {"GET_DAT float64", GET_DAT, GET_OK, [](Writer& w) { data(w, DATATYPE_FLOAT64); }},
        {"GET_DAT int16", GET_DAT, GET_OK, [](Writer& w) { data(w, DATATYPE_INT16); }},
        {"GET_DAT uint8", GET_DAT, GET_OK, [](Writer& w) { data(w, DATATYPE_UINT8); }},
        {"GET_EVT", GET_EVT, GET_OK, events},
        {"WAIT_DAT", WAIT_DAT, WAIT_OK, [](Writer& w) { w.u32(123456).u32(78); }},
        {"PUT_HDR", PUT_HDR, PUT_OK, [](Writer&) {}},
        {"PUT_DAT", PUT_DAT, PUT_OK, [](Writer&) {}},
        {"PUT_EVT", PUT_EVT, PUT_ERR, [](Writer&) {}},
        {"FLUSH_HDR", FLUSH_HDR, FLUSH_OK, [](Writer&) {}},
        {"FLUSH_DAT", FLUSH_DAT, FLUSH_OK, [](Writer&) {}},
        {"FLUSH_EVT", FLUSH_EVT, FLUSH_ERR, [](Writer&) {}},
        {"GET_DAT refused", GET_DAT, GET_ERR, [](Writer&) {}},
    };
    for (const ReplyCase& c : cases) {
        const Bytes native = inOrder(false, c.build);
        Reply reply(heapReply(c.code, native));
        EXPECT_EQ(qz_swap_from_native(c.request, reply.get()), 0) << c.name;
        Writer frame(true);
        // Expected frame: version, code and payload size, 2 + 2 + 4 bytes, all big-endian.
        frame.u16(1).u16(c.code).u32(static_cast<UINT32_T>(native.size()));
        Bytes got;
        putBytes(got, reply->def, 8);
        EXPECT_EQ(got, frame.bytes) << c.name;
        // The size comes from the native payload because the conversion also swaps def->bufsize:
        // 136 is stored as 00 00 00 88 and would read back as 0x88000000.
        if (!native.empty()) {
            const Bytes big = inOrder(true, c.build);
            EXPECT_EQ(Bytes(static_cast<unsigned char*>(reply->buf),
                            static_cast<unsigned char*>(reply->buf) + native.size()),
                      big)
                << c.name;
        }
    }
}

TEST_F(ByteOrder, ForeignHeaderIsStoredAsTheNativeOneWouldBe)
{
    BufferStore foreign, native;
    Bytes big = inOrder(true, header);
    // Asserted, so that a failed conversion does not reach the store.
    ASSERT_EQ(qz_swap_buf_to_native(PUT_HDR, static_cast<UINT32_T>(big.size()), big.data()), 0);
    call(foreign, PUT_HDR, big);
    call(native, PUT_HDR, inOrder(false, header));
    Reply a = call(foreign, GET_HDR), b = call(native, GET_HDR);
    // The sizes must agree before memcmp, which reads that many bytes from both replies.
    ASSERT_EQ(a->def->bufsize, b->def->bufsize);
    EXPECT_EQ(std::memcmp(a->buf, b->buf, a->def->bufsize), 0);
}

TEST_F(ByteOrder, PayloadsTooShortOrInconsistentAreNotConvertedPastTheirEnd)
{
    // Each payload is an exact-size heap vector, so AddressSanitizer sees any overrun.
    Bytes chunkPast = inOrder(true, header);
    chunkPast.resize(24 + 8 + 5);  // first chunk announces 9 data bytes, 5 are there
    Bytes dataPast = dataInOrder(true, DATATYPE_FLOAT64);
    // Drops the last double: the fields still announce 120 bytes, but 112 are there.
    dataPast.resize(dataPast.size() - 8);
    Bytes dataCountWraps = dataInOrder(true, DATATYPE_FLOAT64);
    // Byte 4 is the top byte of the big-endian nsamples. The true size is 0x600000078, which cut
    // to 32 bits is 0x78 = 120, exactly the announced bufsize, so a check in 32-bit arithmetic
    // would accept it.
    dataCountWraps[4] = 0x40;  // nsamples 0x40000005: 3 x that x 8 passes 2^32
    Bytes eventPast = inOrder(true, events);
    // One byte short of the first event's 32 + 8.
    eventPast.resize(39);
    Bytes eventElements;
    {
        Writer w(true);
        // 0x20000000 doubles are 2^32 bytes, which is 0 in 32 bits; type and value would then both
        // seem to fit the bufsize of 8.
        w.u32(DATATYPE_FLOAT64).u32(0x20000000).u32(DATATYPE_FLOAT64).u32(0x20000000).u32(0).u32(0).u32(0).u32(8);
        w.u64(1);
        eventElements = w.bytes;
    }
    // The payloads of 20, 12 and 8 bytes each end 4 bytes before the fixed fields of their command
    // do: 24, 16 and 12.
    const struct { const char* name; UINT16_T command; Bytes payload; } cases[] = {
        {"PUT_HDR of 20 bytes", PUT_HDR, Bytes(20, 1)},
        {"PUT_HDR chunk past the area", PUT_HDR, chunkPast},
        {"PUT_DAT of 12 bytes", PUT_DAT, Bytes(12, 1)},
        {"PUT_DAT elements past the payload", PUT_DAT, dataPast},
        {"PUT_DAT element count wraps", PUT_DAT, dataCountWraps},
        {"PUT_EVT event past the array", PUT_EVT, eventPast},
        {"PUT_EVT elements larger than bufsize", PUT_EVT, eventElements},
        {"WAIT_DAT of 8 bytes", WAIT_DAT, Bytes(8, 1)},
        {"unknown command", 0x0777, Bytes(4, 1)},
    };
    for (const auto& c : cases) {
        // Resizing a vector down keeps its capacity, and an overrun into that slack could go
        // unseen; the copy is shrunk to bring the allocation to the payload's size.
        std::vector<unsigned char> exact(c.payload);
        exact.shrink_to_fit();
        EXPECT_EQ(qz_swap_buf_to_native(c.command, static_cast<UINT32_T>(exact.size()), exact.data()), -1)
            << c.name;
    }
    // Chunk areas and event arrays on their own.
    Bytes area;
    Writer w(true);
    // Adding the 8 bytes of type and size to 0xFFFFFFF8 gives 0 in 32 bits, so the announced size
    // has to be compared with what is left without such a sum.
    w.u32(3).u32(0xFFFFFFF8u).u64(1);
    area = w.bytes;
    EXPECT_EQ(qz_swap_chunks_to_native(static_cast<UINT32_T>(area.size()), 1, area.data()), -1);
    Bytes nativeArea;
    putChunk(nativeArea, 3, Bytes(8, 0));
    // Overwrites the size field, at offset 4 after the type, with the same wrapping value, now in
    // native order for the opposite direction.
    poke32(nativeArea, 4, 0xFFFFFFF8u);
    EXPECT_EQ(qz_swap_chunks_from_native(static_cast<UINT32_T>(nativeArea.size()), 1, nativeArea.data()), -1);
}
