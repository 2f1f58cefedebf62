// One table of requests (valid ones and every kind of refusal) sent to the in-process store,
// over TCP and over a local socket, by clients of both byte orders: every path must give the
// same reply byte for byte (converted field by field for the big-endian client), the same
// messages on standard error, and leave the store in the same state.
#include "testsupport/ServerHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qztest;

namespace {

// A payload as a sequence of words (written in the client's byte order) and raw bytes.
class Wire {
public:
    // Keeps the value and its width instead of bytes, so that one Wire can later be encoded in
    // either byte order.
    Wire& word(unsigned width, UINT64_T v)
    {
        items_.push_back({width, v, {}});
        return *this;
    }
    Wire& u32(UINT32_T v) { return word(4, v); }
    // Stores the bit pattern, so floats go through the same byte ordering in encode as integers
    // do.
    Wire& f32(float v) { return word(4, bitsOf(v)); }
    Wire& f64(double v) { return word(8, bitsOf(v)); }
    // Width 0 keeps the word loop in encode from running, so these bytes come out unchanged in
    // both orders.
    Wire& raw(Bytes b)
    {
        items_.push_back({0, 0, std::move(b)});
        return *this;
    }
    // Copies the items, not encoded bytes, so nested words still follow the byte order chosen for
    // the outermost payload.
    Wire& wire(const Wire& w)
    {
        items_.insert(items_.end(), w.items_.begin(), w.items_.end());
        return *this;
    }
    // The byte order does not change the length, so either argument to encode would do.
    UINT32_T size() const { return static_cast<UINT32_T>(encode(false).size()); }
    Bytes encode(bool big) const
    {
        Bytes out;
        for (const Item& i : items_) {
            out.insert(out.end(), i.raw.begin(), i.raw.end());
            // The shift picks the byte for position k: word(2, 0xCAFE) gives FE CA for a
            // little-endian client and CA FE for a big-endian one.
            for (unsigned k = 0; k < i.width; ++k)
                out.push_back(static_cast<unsigned char>(i.value >> (8 * (big ? i.width - 1 - k : k))));
        }
        return out;
    }

private:
    // Holds either a word, with raw empty, or raw bytes, with width 0; encode relies on one of the
    // two being empty.
    struct Item {
        unsigned width;
        UINT64_T value;
        Bytes raw;
    };
    std::vector<Item> items_;
};

// The size field is taken from chunks and so always agrees with them; cases that need a wrong size
// spell out their header by hand.
Wire header(UINT32_T nchans, UINT32_T type, const Wire& chunks)
{
    return Wire().u32(nchans).u32(7).u32(9).f32(500.0f).u32(type).u32(chunks.size()).wire(chunks);
}

Wire streamChunks()
{
    Wire names;
    names.raw({'F', 'z', 0, 'C', 'z', 0, 'P', 'z', 0, 'O', 'z', 0});
    Wire w;
    w.u32(1).u32(names.size()).wire(names);
    // Four doubles of 8 bytes fill the 32 bytes, one per channel of the four-channel header. This
    // is the chunk whose contents toBigEndian reverses.
    w.u32(3).u32(32).f64(0.5).f64(-1.25).f64(1e-300).f64(3.0);
    w.u32(7).u32(5).raw({1, 2, 3, 4, 5});
    return w;
}

// The type changes only the code in the block's head: the data stay 4-byte floats, so samples(4,
// 20, 3, DATATYPE_INT32) still has a consistent size of 48 and differs from the stream in its type
// alone.
Wire samples(UINT32_T nchans, UINT32_T first, UINT32_T n, UINT32_T type = DATATYPE_FLOAT32)
{
    Wire w;
    w.u32(nchans).u32(n).u32(type).u32(n * nchans * 4);
    for (UINT32_T s = first; s < first + n; ++s)
        for (UINT32_T c = 0; c < nchans; ++c)
            w.f32(sampleValue(s, c));
    return w;
}

// The bufsize of 8 covers four characters and one 32-bit value. Passing type code 11 changes the
// first word only, leaving the rest of the event well formed.
Wire anEvent(INT32_T sample, UINT32_T typeType = DATATYPE_CHAR)
{
    return Wire()
        .u32(typeType).u32(4).u32(DATATYPE_INT32).u32(1)
        .u32(static_cast<UINT32_T>(sample)).u32(3).u32(0).u32(8)
        .raw({'t', 'r', 'i', 'g'})
        .u32(static_cast<UINT32_T>(-77));
}

// The bufsize of 19 is one byte more than the elements need. The event thus takes 51 bytes, the
// next one starts at an odd offset, and the spare byte must come through unreversed.
Wire wideEvent()
{
    return Wire()
        .u32(DATATYPE_UINT16).u32(1).u32(DATATYPE_FLOAT64).u32(2)
        .u32(12).u32(2).u32(40).u32(2 + 16 + 1)
        .word(2, 0xCAFE).f64(3.5).f64(-1e300).raw({0x42});
}

Wire sel(UINT32_T a, UINT32_T b)
{
    return Wire().u32(a).u32(b);
}

Wire zeros(std::size_t n)
{
    return Wire().raw(Bytes(n, 0));
}

// The store states the cases start from.
enum Fixture { kEmpty, kStream, kHeaderOnly, kNoRing, kFullRing };

// Must return void, because a failing ASSERT_EQ leaves the function with a plain return.
void prepare(Fixture f)
{
    BufferStore::instance().reset();
    if (f == kEmpty)
        return;
    // Data type 12 has no word size, so the store refuses this request yet keeps the header, as
    // the GET_HDR case of type 12 shows. The reply is therefore not checked here.
    if (f == kNoRing) {
        request(0, PUT_HDR, header(2, 12, Wire()).encode(false));
        return;
    }
    ASSERT_EQ(request(0, PUT_HDR, header(4, DATATYPE_FLOAT32, streamChunks()).encode(false))->def->command, PUT_OK);
    if (f == kStream) {
        request(0, PUT_DAT, floatBlock(4, 0, 20));
        // The wide event sits in the middle, at index 1, so the selection of events 1 to 2
        // includes it and the event behind its odd length.
        request(0, PUT_EVT, anEvent(5).wire(wideEvent()).wire(anEvent(-1)).encode(false));
    } else if (f == kFullRing) {
        request(0, PUT_DAT, floatBlock(4, 0, QZ_MAX_NUM_SAMPLE));
        // Five samples beyond a full ring replace the oldest ones, so a request for samples 0 to 3
        // now fails.
        request(0, PUT_DAT, floatBlock(4, QZ_MAX_NUM_SAMPLE, 5));
    }
}

// Reverses the words of a native reply (frame and payload) field by field, as a big-endian
// client must receive it; written from the record layouts, apart from the library's code.
Bytes toBigEndian(UINT16_T requestCommand, Bytes reply)
{
    // Widths 0 and 1 have nothing to reverse; 0 is what wordsize_from_type gives for an
    // unsupported type.
    auto flip = [&](std::size_t at, unsigned width, UINT64_T count) {
        if (width < 2)
            return;
        for (UINT64_T i = 0; i < count; ++i)
            std::reverse(reply.begin() + at + i * width, reply.begin() + at + (i + 1) * width);
    };
    // Each record is copied out before its words are reversed, because the sizes and types that
    // steer the walk must be read in native order.
    const messagedef_t frame = get<messagedef_t>(reply.data());
    flip(0, 2, 2);
    flip(4, 4, 1);
    if (frame.bufsize == 0)
        return reply;
    const std::size_t p = 8;
    if (requestCommand == GET_HDR) {
        const headerdef_t h = get<headerdef_t>(reply.data(), p);
        flip(p, 4, 6);
        for (std::size_t at = p + 24; at + 8 <= reply.size();) {
            const qz_chunkdef_t c = get<qz_chunkdef_t>(reply.data(), at);
            flip(at, 4, 2);
            // Of the chunks sent here only type 3 holds words wider than a byte. The size check
            // keeps the reversal inside the chunk when it is shorter than 8 bytes per channel.
            if (c.type == 3 && c.size >= 8 * h.nchans)
                flip(at + 8, 8, h.nchans);
            at += 8 + c.size;
        }
    } else if (requestCommand == GET_DAT) {
        const datadef_t d = get<datadef_t>(reply.data(), p);
        flip(p, 4, 4);
        flip(p + 16, wordsize_from_type(d.data_type), UINT64_T(d.nchans) * d.nsamples);
    } else if (requestCommand == GET_EVT) {
        for (std::size_t at = p; at + 32 <= reply.size();) {
            const eventdef_t e = get<eventdef_t>(reply.data(), at);
            flip(at, 4, 8);
            flip(at + 32, wordsize_from_type(e.type_type), e.type_numel);
            // The value elements follow the type elements without padding: in wideEvent one 2-byte
            // element puts them at offset 34.
            flip(at + 32 + e.type_numel * wordsize_from_type(e.type_type), wordsize_from_type(e.value_type),
                 e.value_numel);
            // Steps by bufsize, not by the element sizes, so that spare bytes like the one in
            // wideEvent are passed over.
            at += 32 + e.bufsize;
        }
    } else if (requestCommand == WAIT_DAT) {
        flip(p, 4, 2);
    }
    return reply;
}

// One whole reply read from a raw socket; empty when the connection ended first.
Bytes readReply(int s, bool big)
{
    Bytes frame = readRaw(s, 8);
    if (frame.size() != 8)
        return {};
    const UINT32_T size = big ? readBe32(frame.data() + 4) : get<UINT32_T>(frame.data(), 4);
    const Bytes payload = readRaw(s, size);
    // A cut-off payload counts as no reply, so the comparison fails instead of judging a partial
    // one.
    if (payload.size() != size)
        return {};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// Joins frame and payload as they would arrive on a socket, so the result compares directly with
// readReply. A null reply gives an empty string.
Bytes wholeReply(const Reply& r)
{
    Bytes out;
    if (!r)
        return out;
    put(out, *r->def);
    putBytes(out, r->buf, r->def->bufsize);
    return out;
}

// What the store holds, read in process: header, all stored samples, newest events.
Bytes snapshot()
{
    // Reads of an empty store or ring may print errors that belong to no case, so they are
    // swallowed. Captures cannot nest: a caller must end its own before calling this.
    testing::internal::CaptureStderr();
    Bytes out = wholeReply(request(0, GET_HDR));
    // Error replies are kept too, so two stores that both lack samples or events still compare
    // equal.
    const Bytes d = wholeReply(request(0, GET_DAT));
    const Bytes e = wholeReply(request(0, GET_EVT));
    testing::internal::GetCapturedStderr();
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

// "" for equal byte strings, else where they part (they can be megabytes long).
std::string firstDifference(const Bytes& a, const Bytes& b)
{
    if (a == b)
        return "";
    // The four-iterator form stops at the shorter end, so for a string that is a prefix of the
    // other the position reported is the shorter size.
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(at.first - a.begin());
}

// The payload stays a Wire because each case is encoded in both byte orders. An empty message
// demands silence on standard error.
struct Case {
    const char* name;
    Fixture fixture;
    UINT16_T command;
    Wire payload;
    UINT16_T reply;
    std::string message;  // the store's whole output on standard error
};

std::string limitMessage(const char* command, UINT32_T size)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "dmarequest: %s of %u bytes passes the limit of %u bytes for header chunks and events\n",
                  command, size, QZ_MAX_HEADER_EVENT_BYTES);
    return text;
}

}  // namespace

// The in-process reply is the reference: its code and message are checked against the table, then
// each socket path repeats the request from the same fixture and must match its bytes, messages
// and final store state.
TEST(ReplyPaths, InProcessTcpAndLocalSocketGiveTheSameRepliesInBothByteOrders)
{
    const std::string sizeHdr = "dmarequest: invalid size definitions in PUT_HDR request\n";
    const std::string sizeDat = "dmarequest: invalid size definitions in PUT_DAT request\n";
    const std::string err2 = "dmarequest: err2\n", err3 = "dmarequest: err3\n";
    const std::string unknown = "dmarequest: unknown command\n";
    const UINT32_T overLimit = QZ_MAX_HEADER_EVENT_BYTES + 1;
    const Wire shortHeader = zeros(20);
    const Wire chunksPastPayload = Wire().u32(4).u32(0).u32(0).f32(1.0f).u32(DATATYPE_FLOAT32).u32(9).raw(Bytes(8, 0));
    const Wire hugeHeader = Wire().u32(4).u32(0).u32(0).f32(1.0f).u32(DATATYPE_FLOAT32).u32(overLimit).raw(Bytes(overLimit, 0));
    // Four channels of three 4-byte samples need 48 bytes; all 48 are sent, but the size field
    // says 47.
    const Wire oneByteShort = Wire().u32(4).u32(3).u32(DATATYPE_FLOAT32).u32(47).raw(Bytes(48, 0));

    // Refusals keep the upper byte of the command: 0x0777 is answered with 0x0705. The stream
    // fixture holds 20 samples and 3 events, which decides the selections that fail, such as
    // samples 5 to 30, and lets a wait with threshold 5 return despite its 60000 timeout.
    const Case cases[] = {
        {"PUT_HDR", kEmpty, PUT_HDR, header(4, DATATYPE_FLOAT32, streamChunks()), PUT_OK, ""},
        {"PUT_HDR without chunks", kStream, PUT_HDR, header(3, DATATYPE_INT16, Wire()), PUT_OK, ""},
        {"PUT_HDR of data type 12", kEmpty, PUT_HDR, header(4, 12, streamChunks()), PUT_ERR,
         "init_data: unsupported data type (12)\n"},
        {"PUT_HDR under 24 bytes", kStream, PUT_HDR, shortHeader, PUT_ERR, sizeHdr},
        {"PUT_HDR chunks past the payload", kStream, PUT_HDR, chunksPastPayload, PUT_ERR, sizeHdr},
        {"PUT_HDR past the store limit", kStream, PUT_HDR, hugeHeader, PUT_ERR,
         limitMessage("PUT_HDR", hugeHeader.size())},
        {"PUT_DAT", kStream, PUT_DAT, samples(4, 20, 3), PUT_OK, ""},
        {"PUT_DAT without a header", kEmpty, PUT_DAT, samples(4, 0, 3), PUT_ERR, ""},
        {"PUT_DAT one channel more", kStream, PUT_DAT, samples(5, 20, 3), PUT_ERR, ""},
        {"PUT_DAT bufsize one byte short", kStream, PUT_DAT, oneByteShort, PUT_ERR, sizeDat},
        {"PUT_DAT under 16 bytes", kStream, PUT_DAT, zeros(12), PUT_ERR, ""},
        {"PUT_DAT of another data type", kStream, PUT_DAT, samples(4, 20, 3, DATATYPE_INT32), PUT_ERR, ""},
        {"PUT_DAT without a sample ring", kNoRing, PUT_DAT, samples(2, 0, 1, 12), PUT_ERR, ""},
        {"PUT_EVT", kStream, PUT_EVT, wideEvent().wire(anEvent(-1)), PUT_OK, ""},
        {"PUT_EVT of no events", kStream, PUT_EVT, Wire(), PUT_OK, ""},
        {"PUT_EVT with type code 11", kStream, PUT_EVT, anEvent(1, 11), PUT_ERR, ""},
        {"PUT_EVT without a header", kEmpty, PUT_EVT, anEvent(1), PUT_ERR, ""},
        {"GET_HDR", kStream, GET_HDR, Wire(), GET_OK, ""},
        {"GET_HDR with an 8-byte payload", kStream, GET_HDR, sel(1, 2), GET_OK, ""},
        {"GET_HDR of data type 12", kNoRing, GET_HDR, Wire(), GET_OK, ""},
        {"GET_HDR without a header", kEmpty, GET_HDR, Wire(), GET_ERR, ""},
        {"GET_DAT of the newest samples", kStream, GET_DAT, Wire(), GET_OK, ""},
        {"GET_DAT up to the newest", kStream, GET_DAT, sel(2, 0xFFFFFFFFu), GET_OK, ""},
        {"GET_DAT beyond what was written", kStream, GET_DAT, sel(5, 30), GET_ERR, err2},
        {"GET_DAT begin after end", kStream, GET_DAT, sel(6, 2), GET_ERR, err2},
        {"GET_DAT of an empty ring", kHeaderOnly, GET_DAT, Wire(), GET_ERR, err2},
        {"GET_DAT with a 12-byte payload", kStream, GET_DAT, sel(1, 2).u32(3), GET_ERR,
         "dmarequest: invalid size definitions in GET_DAT request\n"},
        {"GET_DAT without a sample ring", kNoRing, GET_DAT, Wire(), GET_ERR, ""},
        {"GET_DAT without a header", kEmpty, GET_DAT, Wire(), GET_ERR, ""},
        {"GET_DAT of the whole ring", kFullRing, GET_DAT, Wire(), GET_OK, ""},
        {"GET_DAT across the ring seam", kFullRing, GET_DAT, sel(599990, 600004), GET_OK, ""},
        {"GET_DAT of overwritten samples", kFullRing, GET_DAT, sel(0, 3), GET_ERR, err3},
        {"GET_EVT of the newest events", kStream, GET_EVT, Wire(), GET_OK, ""},
        {"GET_EVT selection", kStream, GET_EVT, sel(1, 2), GET_OK, ""},
        {"GET_EVT beyond what was written", kStream, GET_EVT, sel(0, 9), GET_ERR, err2},
        {"GET_EVT with a 4-byte payload", kStream, GET_EVT, Wire().u32(0), GET_ERR,
         "dmarequest: invalid size definitions in GET_EVT request\n"},
        {"GET_EVT without events", kHeaderOnly, GET_EVT, Wire(), GET_ERR, ""},
        {"FLUSH_DAT", kStream, FLUSH_DAT, Wire(), FLUSH_OK, ""},
        {"FLUSH_DAT with a payload", kStream, FLUSH_DAT, Wire().u32(1), FLUSH_OK, ""},
        {"FLUSH_EVT", kStream, FLUSH_EVT, Wire(), FLUSH_OK, ""},
        {"FLUSH_HDR", kStream, FLUSH_HDR, Wire(), FLUSH_OK, ""},
        {"FLUSH_HDR without a header", kEmpty, FLUSH_HDR, Wire(), FLUSH_ERR, ""},
        {"FLUSH_DAT without a sample ring", kNoRing, FLUSH_DAT, Wire(), FLUSH_ERR, ""},
        {"FLUSH_EVT without a header", kEmpty, FLUSH_EVT, Wire(), FLUSH_ERR, ""},
        {"WAIT_DAT", kStream, WAIT_DAT, Wire().u32(0).u32(0).u32(0), WAIT_OK, ""},
        {"WAIT_DAT already past its threshold", kStream, WAIT_DAT, Wire().u32(5).u32(9).u32(60000), WAIT_OK, ""},
        {"WAIT_DAT with an 8-byte payload", kStream, WAIT_DAT, sel(0, 0), WAIT_ERR, ""},
        {"WAIT_DAT with a 13-byte payload", kStream, WAIT_DAT, zeros(13), WAIT_ERR, ""},
        {"WAIT_DAT without a header", kEmpty, WAIT_DAT, Wire().u32(0).u32(0).u32(0), WAIT_ERR, ""},
        {"unknown command", kStream, 0x0777, Wire(), 0x0705, unknown},
        {"unknown command with 1 MiB", kStream, 0x0777, zeros((1u << 20) + 1), 0x0705, unknown},
        {"a reply code as request", kEmpty, PUT_OK, Wire(), PUT_ERR, unknown},
    };

    // Both servers work on the same process-wide store that prepare fills and snapshot reads.
    TestServer tcp(false), local(true);
    ASSERT_NE(tcp.server, nullptr);
    ASSERT_NE(local.server, nullptr);
    // The captured output must equal the store's message exactly, so the servers' own messages
    // have to be kept out of it.
    tcp.server->verbosity = 0;
    local.server->verbosity = 0;
    struct Path {
        const char* name;
        const TestServer* server;
        bool big;
    };
    const Path paths[] = {{"TCP", &tcp, false}, {"TCP big-endian", &tcp, true},
                          {"local socket", &local, false}, {"local socket big-endian", &local, true}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.fixture);
        testing::internal::CaptureStderr();
        const Bytes expected = wholeReply(request(0, c.command, c.payload.encode(false)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // Stops the test here, since the next line reads an 8-byte frame from these bytes.
        ASSERT_GE(expected.size(), 8u);
        EXPECT_EQ(get<messagedef_t>(expected.data()).command, c.reply);
        // Taken before the paths run, because each of them resets the store.
        const Bytes storeAfter = snapshot();

        for (const Path& p : paths) {
            SCOPED_TRACE(p.name);
            // The previous run may have written to or flushed the store, so every path starts from
            // a rebuilt fixture.
            prepare(c.fixture);
            const int s = p.server->connect();
            ASSERT_GT(s, 0);
            Bytes frame;
            if (p.big) {
                be16(frame, PROTOCOL_VERSION);
                be16(frame, c.command);
                be32(frame, c.payload.size());
            } else {
                put(frame, messagedef_t{PROTOCOL_VERSION, c.command, c.payload.size()});
            }
            const Bytes body = c.payload.encode(p.big);
            // Starts before sending, because the server's thread may print as soon as the request
            // arrives.
            testing::internal::CaptureStderr();
            ASSERT_TRUE(sendRaw(s, frame));
            ASSERT_TRUE(sendRaw(s, body));
            // Waiting for the reply before ending the capture gives the server time to handle the
            // request and print its message.
            const Bytes got = readReply(s, p.big);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
            EXPECT_EQ(firstDifference(got, p.big ? toBigEndian(c.command, expected) : expected), "");
            EXPECT_EQ(firstDifference(snapshot(), storeAfter), "");
            close(s);
        }
    }
}
