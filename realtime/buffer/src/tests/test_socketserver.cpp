// The socket server and the client side against real servers on loopback TCP and on local
// sockets: foreign byte order end to end, packet merging, bad frames and bad peers, load,
// stop and restart, and the client's own refusals.
#include "testsupport/ServerHelpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace qztest;
using Clock = std::chrono::steady_clock;

namespace {

// The chunk area depends on this count too: it holds four two-byte names and one float64 per
// channel, so a change here also needs a change to the names in chunkArea.
const UINT32_T kChans = 4;
const UINT32_T kSamples = 10000;

// Raw bits of element (s, c) of the test stream of a data type; written in either order.
UINT64_T elementBits(UINT32_T type, UINT32_T s, UINT32_T c)
{
    switch (type) {
    // The sum is unsigned, so subtracting 15000 wraps and the cast to int16 brings the negative
    // value back: s = 1, c = 2 gives 33 - 15000 = -14967. The further cast to UINT16_T keeps the
    // sign from spreading into the upper bits of the 64-bit result.
    case DATATYPE_INT16: return static_cast<UINT16_T>(static_cast<std::int16_t>((s * 7 + c * 13) % 30000 - 15000));
    case DATATYPE_FLOAT32: return bitsOf(sampleValue(s, c));
    // Float64 stream. Channels differ by 1e-7, which is less than the spacing of float32 values
    // near 2.5, so a sample narrowed to float on its way would no longer compare equal.
    default: return bitsOf(s * 0.001 + c * 1e-7 - 2.5);
    }
}

// Appends the lowest bytes of bits, as many as the type is wide, in the byte order asked for. It
// works by shifts and not by copying memory, so the expected bytes do not depend on the host.
void element(Bytes& out, UINT32_T type, UINT64_T bits, bool big)
{
    const unsigned width = wordsize_from_type(type);
    for (unsigned i = 0; i < width; ++i) {
        // For the two bytes of 0xCAFE the shifts are 8 then 0 in big order, giving CA FE, and 0
        // then 8 in the other, giving FE CA.
        const unsigned shift = big ? 8 * (width - 1 - i) : 8 * i;
        out.push_back(static_cast<unsigned char>(bits >> shift));
    }
}

void u32(Bytes& out, UINT32_T v, bool big)
{
    if (big)
        be32(out, v);
    else
        put(out, v);
}

// Builds two chunks, each a type, a size and its content: 12 bytes of names, then one float64 per
// channel. That is 8 + 12 + 8 + 32 = 60 bytes. The names are the same in both orders, while the
// numbers inside the second chunk have to be swapped one by one, which a server that swaps just
// the chunk headers would miss.
Bytes chunkArea(bool big)
{
    Bytes area;
    const Bytes names{'F', 'z', 0, 'C', 'z', 0, 'P', 'z', 0, 'O', 'z', 0};
    u32(area, 1, big);
    u32(area, static_cast<UINT32_T>(names.size()), big);
    area.insert(area.end(), names.begin(), names.end());
    u32(area, 3, big);
    u32(area, 8 * kChans, big);
    for (UINT32_T c = 0; c < kChans; ++c)
        element(area, DATATYPE_FLOAT64, bitsOf(0.1 * (c + 1)), big);
    return area;
}

// A header is 24 bytes of fixed fields followed by the chunk area. The counts default to zero for
// a PUT_HDR; the expected replies pass the counts the store should have reached by then.
Bytes headerBytes(UINT32_T type, bool big, UINT32_T nsamples = 0, UINT32_T nevents = 0)
{
    const Bytes area = chunkArea(big);
    Bytes out;
    // The sampling rate goes in as the bits of a float, so that it is written and swapped like the
    // integer fields around it.
    for (UINT32_T v : {kChans, nsamples, nevents, static_cast<UINT32_T>(bitsOf(1000.0f)), type,
                       static_cast<UINT32_T>(area.size())})
        u32(out, v, big);
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

// A block is 16 bytes of fields and then the samples, all channels of one sample together. The
// values depend on the absolute sample number, so blocks put one after the other equal a single
// block read back over the whole range.
Bytes dataBytes(UINT32_T type, bool big, UINT32_T first, UINT32_T n)
{
    Bytes out;
    // The last field is the size of the samples in bytes: 3000 int16 samples of 4 channels make
    // 3000 * 4 * 2 = 24000.
    for (UINT32_T v : {kChans, n, type, n * kChans * wordsize_from_type(type)})
        u32(out, v, big);
    for (UINT32_T s = first; s < first + n; ++s)
        for (UINT32_T c = 0; c < kChans; ++c)
            element(out, type, elementBits(type, s, c), big);
    return out;
}

// Two events back to back, each with 32 bytes of fields and then its content. The first has 4
// chars and an int32, 8 bytes; the second has a uint16, two float64 and one odd byte, 19 bytes.
// Mixed widths make a swap with the wrong element size show up.
Bytes eventBytes(bool big)
{
    Bytes out;
    for (UINT32_T v : {UINT32_T(DATATYPE_CHAR), 4u, UINT32_T(DATATYPE_INT32), 1u, 1234u, 0u, 5u, 8u})
        u32(out, v, big);
    out.insert(out.end(), {'s', 't', 'i', 'm'});
    u32(out, static_cast<UINT32_T>(-77), big);
    for (UINT32_T v : {UINT32_T(DATATYPE_UINT16), 1u, UINT32_T(DATATYPE_FLOAT64), 2u, 9999u, 2u, 0u, 2u + 16u + 1u})
        u32(out, v, big);
    element(out, DATATYPE_UINT16, 0xCAFE, big);
    // This float64 starts 2 bytes into the event's content, so the swap has to cope with values
    // that are not aligned.
    element(out, DATATYPE_FLOAT64, bitsOf(3.5), big);
    element(out, DATATYPE_FLOAT64, bitsOf(-1e300), big);
    // The size of the event counts this byte, but neither of its two typed values covers it. It
    // has to arrive unchanged in both byte orders.
    out.push_back(0x42);
    return out;
}

// The parameter picks the transport: false for TCP, true for a local socket.
class ServerKinds : public ::testing::TestWithParam<bool> {
protected:
    // The store is one object for the whole process, so what an earlier test put there would
    // otherwise be visible in the next.
    void SetUp() override { BufferStore::instance().reset(); }
};

}  // namespace

// One client speaks big endian and the other the host's order, both to the same store. Whole
// payloads are compared byte for byte, so a field left unswapped, or swapped twice, fails in one
// of the two directions.
TEST_P(ServerKinds, ForeignClientPutsAndBothClientsReadInTheirOwnOrder)
{
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    const int foreign = srv.connect();
    const int native = srv.connect();
    ASSERT_GT(foreign, 0);
    ASSERT_GT(native, 0);
    // Each pass expects exactly kSamples samples and 2 events again, so it also relies on PUT_HDR
    // discarding what the pass before it stored.
    for (UINT32_T type : {DATATYPE_INT16, DATATYPE_FLOAT32, DATATYPE_FLOAT64}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(bigExchange(foreign, PUT_HDR, headerBytes(type, true)).command, PUT_OK);
        // In two blocks, so the second one is a later frame on a connection already marked.
        EXPECT_EQ(bigExchange(foreign, PUT_DAT, dataBytes(type, true, 0, 3000)).command, PUT_OK);
        EXPECT_EQ(bigExchange(foreign, PUT_DAT, dataBytes(type, true, 3000, kSamples - 3000)).command, PUT_OK);
        EXPECT_EQ(bigExchange(foreign, PUT_EVT, eventBytes(true)).command, PUT_OK);

        Reply h = request(native, GET_HDR);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->def->command, GET_OK);
        // The header was put with both counts at zero; the reply must carry the counts of the
        // store, 10000 and 2, and otherwise the same bytes in the other order.
        EXPECT_EQ(Bytes(static_cast<unsigned char*>(h->buf), static_cast<unsigned char*>(h->buf) + h->def->bufsize),
                  headerBytes(type, false, kSamples, 2));
        Reply d = request(native, GET_DAT);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->def->command, GET_OK);
        EXPECT_EQ(Bytes(static_cast<unsigned char*>(d->buf), static_cast<unsigned char*>(d->buf) + d->def->bufsize),
                  dataBytes(type, false, 0, kSamples));
        Reply e = request(native, GET_EVT);
        ASSERT_TRUE(e);
        EXPECT_EQ(Bytes(static_cast<unsigned char*>(e->buf), static_cast<unsigned char*>(e->buf) + e->def->bufsize),
                  eventBytes(false));

        BigReply bh = bigExchange(foreign, GET_HDR, {});
        // The version is swapped as well: left in the host's little endian order it would read as
        // 256 here.
        EXPECT_EQ(bh.version, 1);
        EXPECT_EQ(bh.command, GET_OK);
        EXPECT_EQ(bh.payload, headerBytes(type, true, kSamples, 2));
        Bytes sel;
        be32(sel, 2000);
        // This value as the end of a selection stands for the last stored sample, so the reply
        // runs from 2000 to 9999, which is 8000 samples.
        be32(sel, 0xFFFFFFFFu);
        BigReply bd = bigExchange(foreign, GET_DAT, sel);
        EXPECT_EQ(bd.command, GET_OK);
        EXPECT_EQ(bd.payload, dataBytes(type, true, 2000, kSamples - 2000));
        EXPECT_EQ(bigExchange(foreign, GET_EVT, {}).payload, eventBytes(true));
        Bytes wait;
        be32(wait, 0);
        be32(wait, 0);
        be32(wait, 0);
        // With 10000 samples stored and a timeout of 0, the wait is answered straight away with
        // the current counts.
        BigReply bw = bigExchange(foreign, WAIT_DAT, wait);
        EXPECT_EQ(bw.command, WAIT_OK);
        ASSERT_EQ(bw.payload.size(), 8u);
        EXPECT_EQ(readBe32(bw.payload.data()), kSamples);
        EXPECT_EQ(readBe32(bw.payload.data() + 4), 2u);
    }
    EXPECT_EQ(bigExchange(foreign, FLUSH_DAT, {}).command, FLUSH_OK);
    // The flush removed the samples but the connection is still good: the foreign client gets an
    // ordinary error reply in its own order.
    EXPECT_EQ(bigExchange(foreign, GET_DAT, {}).command, GET_ERR);
    close_connection(foreign);
    close_connection(native);
}

// A version the server does not know ends the connection without the frame being served. The
// second client, connected all the while, shows that the store and the other connection threads
// are untouched.
TEST_P(ServerKinds, VersionTwoFrameDropsOnlyItsOwnConnection)
{
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    const int good = srv.connect();
    const int bad = srv.connect();
    ASSERT_EQ(request(good, PUT_HDR, headerPayload(1, DATATYPE_INT32))->def->command, PUT_OK);
    Bytes frame;
    put(frame, messagedef_t{2, GET_HDR, 0});
    ASSERT_TRUE(sendRaw(bad, frame));
    EXPECT_TRUE(closedByPeer(bad));
    EXPECT_EQ(request(good, GET_HDR)->def->command, GET_OK);
    close(bad);
    close_connection(good);
}

// The waiter sits in a wait of 10 minutes while the other two connections send nothing. Stopping
// must wake both kinds of thread, and afterwards the address must be free to bind again.
TEST_P(ServerKinds, StopReturnsPromptlyWithIdleClientsAndAPendingWaitThenRestarts)
{
    const bool local = GetParam();
    TestServer srv(local);
    ASSERT_NE(srv.server, nullptr);
    // Server 0 is the store in this process, so the header is in place without using a connection.
    request(0, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    const int idle1 = srv.connect(), idle2 = srv.connect(), waiter = srv.connect();
    ASSERT_GT(idle1, 0);
    ASSERT_GT(idle2, 0);
    std::atomic<bool> waitAnswered{false};
    std::thread t([&] {
        Reply r = request(waiter, WAIT_DAT, waitPayload(0, 0, 600000));
        waitAnswered = static_cast<bool>(r);
    });
    // Let the wait reach the store and the idle connections their threads.
    eventually([&] { return srv.server->numClients.load() == 3; });
    // The count of clients tells that three connections exist, not that the wait has been read
    // from its socket; the pause gives it time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point start = Clock::now();
    qz_stop_buffer_server(srv.server);
    // The stopped server must not be used again through srv, which gets the new one further down.
    srv.server = nullptr;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kPatienceMs));  // not the wait's 600 s
    // The join can come this early because stopping the server ends the waiter's request, by an
    // answer or by a closed connection.
    t.join();
    EXPECT_TRUE(closedByPeer(idle1));
    // Closed after the join, since the thread reads from waiter until then and a closed descriptor
    // number could be taken over by another socket.
    for (int s : {idle1, idle2, waiter})
        close(s);

    // The same port or path serves again.
    qz_buffer_server_t* again = local ? qz_start_buffer_server(0, srv.path.c_str(), nullptr, nullptr)
                                      : qz_start_buffer_server(srv.port, nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    srv.server = again;
    const int c = srv.connect();
    ASSERT_GT(c, 0);
    // The header put before the stop is still there, as the data lives in the store and not in the
    // server.
    EXPECT_EQ(request(c, GET_HDR)->def->command, GET_OK);
    close_connection(c);
}

// One good client stays connected throughout and is asked again after each bad peer. At the end
// the number of clients must fall back to 1, which shows that the threads of the bad connections
// have ended too.
TEST_P(ServerKinds, BadPeersCostOnlyTheirOwnConnection)
{
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    const int good = srv.connect();
    ASSERT_EQ(request(good, PUT_HDR, headerPayload(1, DATATYPE_INT32))->def->command, PUT_OK);

    Bytes truncated;
    put(truncated, messagedef_t{1, PUT_DAT, 1000});
    // The frame announces 1000 bytes and just 10 zero bytes follow.
    truncated.resize(8 + 10);
    Bytes halfFrame;
    put(halfFrame, messagedef_t{1, GET_HDR, 0});
    halfFrame.resize(5);
    // Frames of a payload that never comes, or half a frame: only that connection waits, and
    // it ends when the client goes.
    const struct { const char* name; Bytes bytes; } cases[] = {
        {"PUT_DAT of 4 GiB", [] { Bytes b; put(b, messagedef_t{1, PUT_DAT, 0xFFFFFFF0u}); return b; }()},
        {"PUT_HDR over the store limit", [] { Bytes b; put(b, messagedef_t{1, PUT_HDR, 25 + QZ_MAX_HEADER_EVENT_BYTES}); return b; }()},
        {"unknown command with 1 MiB", [] { Bytes b; put(b, messagedef_t{1, 0x0777, 1u << 20}); return b; }()},
        {"truncated payload", truncated},
        {"half a frame", halfFrame},
    };
    // The good client's request comes before the close, so it is answered while the server is
    // still occupied with the unfinished frame of the bad connection.
    for (const auto& c : cases) {
        const int s = srv.connect();
        ASSERT_GT(s, 0) << c.name;
        sendRaw(s, c.bytes);
        EXPECT_EQ(request(good, GET_HDR)->def->command, GET_OK) << c.name;
        close(s);
    }
    // A client that leaves while its reply is on the way: the server must survive (no SIGPIPE).
    request(good, PUT_DAT, floatBlock(1, 0, 0));
    // Each of these clients asks for a wait of at most 30 ms and leaves at once, so the server may
    // write its reply to a socket whose other end is gone.
    for (int i = 0; i < 20; ++i) {
        const int s = srv.connect();
        Bytes b;
        put(b, messagedef_t{1, WAIT_DAT, 12});
        const Bytes w = waitPayload(0, 0, 30);
        b.insert(b.end(), w.begin(), w.end());
        sendRaw(s, b);
        close(s);
    }
    // Longer than the 30 ms waits, so their replies fall due before the good client is asked
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(request(good, GET_HDR)->def->command, GET_OK);
    EXPECT_TRUE(eventually([&] { return srv.server->numClients.load() == 1; })) << srv.server->numClients.load();
    close_connection(good);
}

// Two raw waits with different thresholds are left pending, then two puts cross one threshold
// each. The frames are sent by hand because a normal request would block until its reply.
TEST_P(ServerKinds, WaitingClientsOfEitherByteOrderAreAnsweredOnceWhenAnotherClientPuts)
{
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    srv.server->verbosity = 0;
    request(0, PUT_HDR, headerPayload(2, DATATYPE_FLOAT32));
    const int native = srv.connect(), foreign = srv.connect(), writer = srv.connect();
    Bytes nativeWait;
    put(nativeWait, messagedef_t{1, WAIT_DAT, 12});
    // Answered once more than 0 samples are stored. The event threshold is the largest value, so
    // events cannot satisfy it, and the minute of timeout is far longer than the steps below need.
    const Bytes w = waitPayload(0, 0xFFFFFFFFu, 60000);
    nativeWait.insert(nativeWait.end(), w.begin(), w.end());
    Bytes bigWait;
    // The foreign client needs more than 5 samples, so the first put must leave it waiting.
    for (UINT32_T v : {5u, 0xFFFFFFFFu, 60000u})
        be32(bigWait, v);
    ASSERT_TRUE(sendRaw(native, nativeWait));
    ASSERT_TRUE(sendRaw(foreign, bigFrame(WAIT_DAT, bigWait)));
    // Both waits should be pending before the first put, so that it is the put that wakes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Polls for up to 100 ms and reads nothing, so a reply that has arrived stays in the socket
    // for the read that checks it.
    auto answered = [](int s) {
        pollfd p{s, POLLIN, 0};
        return poll(&p, 1, 100) > 0;
    };

    ASSERT_EQ(request(writer, PUT_DAT, floatBlock(2, 0, 3))->def->command, PUT_OK);
    // A wait reply is 16 bytes: the frame of 8, then the counts of samples and events, 4 bytes
    // each.
    const Bytes first = readRaw(native, 16);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(get<messagedef_t>(first.data()).command, WAIT_OK);
    EXPECT_EQ(get<samples_events_t>(first.data(), 8).nsamples, 3u);
    EXPECT_FALSE(answered(foreign));  // 3 samples are not more than 5

    // Now 3 + 4 = 7 samples are stored, which is more than 5.
    ASSERT_EQ(request(writer, PUT_DAT, floatBlock(2, 3, 4))->def->command, PUT_OK);
    const Bytes second = readRaw(foreign, 16);
    ASSERT_EQ(second.size(), 16u);
    // The big endian reply is read field by field: command at offset 2, payload size at 4, samples
    // at 8 and events at 12.
    EXPECT_EQ(readBe16(second.data() + 2), WAIT_OK);
    EXPECT_EQ(readBe32(second.data() + 4), 8u);
    EXPECT_EQ(readBe32(second.data() + 8), 7u);
    EXPECT_EQ(readBe32(second.data() + 12), 0u);

    // Each got exactly one reply: the next exchange is in step.
    EXPECT_FALSE(answered(native));
    // A second wait reply left in the stream would be read here in place of the header's reply.
    Reply h = request(native, GET_HDR);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->def->command, GET_OK);
    EXPECT_EQ(bigExchange(foreign, GET_HDR, {}).command, GET_OK);
    close(native);
    close(foreign);
    close_connection(writer);
}

// The event count is part of a wait's condition, but storing an event does not wake the wait. A
// stored block does, and the reply then carries the events that came before it.
TEST_P(ServerKinds, AStoredEventLeavesAWaitWaitingWhileAStoredBlockEndsItAtOnce)
{
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    srv.server->verbosity = 0;
    BufferStore& store = BufferStore::instance();
    request(0, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    const int waiter = srv.connect();
    // Sends a wait for more than 0 samples or more than nevents events and returns once the store
    // lists it as pending. It relies on the previous wait being over, since otherwise the count of
    // 1 would already be met.
    auto startWait = [&](UINT32_T nevents, UINT32_T ms) {
        Bytes b;
        put(b, messagedef_t{1, WAIT_DAT, 12});
        const Bytes w = waitPayload(0, nevents, ms);
        b.insert(b.end(), w.begin(), w.end());
        return sendRaw(waiter, b) && eventually([&] { return store.waitingRequests() == 1; });
    };
    // Returns the counts of the wait reply, or the largest value in both fields if nothing valid
    // came within ms. That value cannot be mistaken for a real count, which stays at 2 or below
    // here.
    auto counts = [&](int ms) {
        pollfd p{waiter, POLLIN, 0};
        const Bytes r = poll(&p, 1, ms) > 0 ? readRaw(waiter, 16) : Bytes();
        return r.size() == 16 && get<messagedef_t>(r.data()).command == WAIT_OK ? get<samples_events_t>(r.data(), 8)
                                                                                : samples_events_t{~0u, ~0u};
    };

    // Only an event arrives: the wait lasts to its deadline, then reports the event.
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(startWait(0, 300));
    // One event is more than the threshold of 0, yet the reply must not come before the 300 ms are
    // over.
    ASSERT_EQ(request(0, PUT_EVT, intEvent(1, 0))->def->command, PUT_OK);
    samples_events_t seen = counts(kPatienceMs);
    // The clock was read before the wait was sent, so the measured time covers the whole wait and
    // cannot come out shorter than it.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count(), 300);
    EXPECT_EQ(seen.nsamples, 0u);
    EXPECT_EQ(seen.nevents, 1u);

    // An event passes the threshold and nothing happens; a block then ends the wait, long
    // before its deadline of 10 minutes, with both counts.
    ASSERT_TRUE(startWait(1, 600000));
    ASSERT_EQ(request(0, PUT_EVT, intEvent(2, 0))->def->command, PUT_OK);
    EXPECT_EQ(counts(200).nsamples, ~0u) << "answered without a block";
    // The sample count goes from 0 to 1 and passes its threshold of 0.
    ASSERT_EQ(request(0, PUT_DAT, floatBlock(1, 0, 1))->def->command, PUT_OK);
    seen = counts(kPatienceMs);
    EXPECT_EQ(seen.nsamples, 1u);
    EXPECT_EQ(seen.nevents, 2u);
    EXPECT_EQ(request(waiter, GET_HDR)->def->command, GET_OK);  // in step: one reply each
    close_connection(waiter);
}

TEST_P(ServerKinds, HeadersWithoutChannelsLeaveTheServerServing)
{
    // Two such headers in a row (the second replaced the first's ring, which had samples of no
    // bytes) once ended the server with a division by zero.
    TestServer srv(GetParam());
    ASSERT_NE(srv.server, nullptr);
    srv.server->verbosity = 0;
    const int c = srv.connect();
    Bytes twoHeaders;
    for (int i = 0; i < 2; ++i) {
        // Both headers go out in one write, so the second is already queued when the server
        // handles the first.
        put(twoHeaders, messagedef_t{1, PUT_HDR, 24});
        put(twoHeaders, headerdef_t{0, 0, 0, 250.0f, DATATYPE_UINT16, 0});
    }
    ASSERT_TRUE(sendRaw(c, twoHeaders));
    for (int i = 0; i < 2; ++i) {
        const Bytes r = readRaw(c, 8);
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(get<messagedef_t>(r.data()).command, PUT_OK);
    }
    Bytes block;
    // Seven samples of no channels take 0 bytes. They still count as samples, so the store has to
    // keep a count that it cannot derive from the data size.
    put(block, datadef_t{0, 7, DATATYPE_UINT16, 0});
    EXPECT_EQ(request(c, PUT_DAT, block)->def->command, PUT_OK);
    Reply r = request(c, GET_DAT);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->def->command, GET_OK);
    // The reply is the 16 bytes of the data header alone, with no sample bytes behind it.
    ASSERT_EQ(r->def->bufsize, 16u);
    EXPECT_EQ(get<datadef_t>(r->buf).nsamples, 7u);
    EXPECT_EQ(get<datadef_t>(r->buf).bufsize, 0u);
    // This header replaces a ring that counts 7 samples of no bytes, the case in which a division
    // by the sample size would fail.
    EXPECT_EQ(request(c, PUT_HDR, headerPayload(0, DATATYPE_UINT16))->def->command, PUT_OK);
    const int other = srv.connect();
    EXPECT_EQ(request(other, GET_HDR)->def->command, GET_OK);
    close_connection(other);
    close_connection(c);
}

// Every TEST_P above runs twice, once for each transport, with Tcp or Local at the end of its
// name.
INSTANTIATE_TEST_SUITE_P(TcpAndLocal, ServerKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Local" : "Tcp"; });

// The server counts the writes it makes for replies. Reading the counter before and after each
// request gives the writes of that one reply, as no other client is active.
TEST(Server, RepliesGoOutInOneWriteWithTheirFrame)
{
    BufferStore::instance().reset();
    TestServer srv(false);
    ASSERT_NE(srv.server, nullptr);
    request(0, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    request(0, PUT_DAT, floatBlock(1, 0, 0));
    const int remote = connectFrom("127.0.0.2", srv.port);
    const int local = connectFrom("127.0.0.1", srv.port);
    ASSERT_GT(remote, 0);
    ASSERT_GT(local, 0);
    Bytes big;
    put(big, datadef_t{1, 2000, DATATYPE_INT32, 8000});
    big.resize(16 + 8000);
    Bytes large;
    put(large, datadef_t{1, 100000, DATATYPE_INT32, 400000});
    large.resize(16 + 400000);
    // Past one piece, the samples follow piece by piece.
    const unsigned long pieces = 1 + (400000 + QZ_RING_COPY_PIECE_BYTES - 1) / QZ_RING_COPY_PIECE_BYTES;
    // The order of the rows matters. The first PUT_DAT stores 2000 samples, which makes the next
    // two GET_DAT replies 8016 bytes long; the later one adds 100000, so 2000 to 101999 selects
    // exactly those 400000 bytes. The piece count rounds up and adds the first write: pieces of
    // 65536 bytes, for instance, would give 1 + 7 = 8.
    const struct { const char* name; int socket; UINT16_T command; Bytes payload; unsigned long segments; } cases[] = {
        {"remote, small reply", remote, GET_HDR, {}, 1},
        {"loopback, small reply", local, GET_HDR, {}, 1},
        {"remote, empty reply", remote, PUT_DAT, big, 1},
        {"remote, reply over 4096 bytes", remote, GET_DAT, {}, 1},
        {"loopback, reply over 4096 bytes", local, GET_DAT, {}, 1},
        {"loopback, reply of 400000 samples", local, PUT_DAT, large, 1},
        {"loopback, reply over one piece", local, GET_DAT, selection(2000, 101999), pieces},
    };
    for (const auto& c : cases) {
        const unsigned long before = srv.server->replySegments.load();
        Reply r = request(c.socket, c.command, c.payload);
        ASSERT_TRUE(r) << c.name;
        // Successful replies share the low byte 0x04, so one check fits all the operations in the
        // table.
        EXPECT_EQ(r->def->command & 0xFF, 0x04) << c.name;
        EXPECT_EQ(srv.server->replySegments.load() - before, c.segments) << c.name;
    }
    close(remote);
    close(local);
}

// Each of 199 readers follows the stream with a wait and then a read of what is new, while one
// writer stores 40 blocks of 50 samples. Every value is checked against its absolute position, so
// a lost, repeated or shifted sample is counted as a failure.
TEST(Server, ManyWaitingReadersAndOneWriterAccountForEverySample)
{
    BufferStore::instance().reset();
    TestServer srv(false);
    ASSERT_NE(srv.server, nullptr);
    const UINT32_T nchans = 64, block = 50, blocks = 40, total = block * blocks;
    const int readers = 199;
    const int writerSocket = srv.connect();
    ASSERT_EQ(request(writerSocket, PUT_HDR, headerPayload(nchans, DATATYPE_FLOAT32))->def->command, PUT_OK);
    std::atomic<int> failures{0}, finished{0};
    // Without this limit, a sample that never arrives would leave the readers looping for ever
    // instead of failing the test.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            const int s = srv.connect();
            if (s <= 0) {
                ++failures;
                return;
            }
            UINT32_T next = 0;
            while (next < total && Clock::now() < giveUp) {
                // Asks for more than next samples, which means at least one that this reader has
                // not seen. The wait ends after a second even if nothing came.
                Reply w = request(s, WAIT_DAT, waitPayload(next, 0xFFFFFFFFu, 1000));
                if (!w || w->def->command != WAIT_OK) {
                    ++failures;
                    break;
                }
                const UINT32_T have = get<samples_events_t>(w->buf).nsamples;
                // A wait that timed out is also answered with WAIT_OK, but with no new samples;
                // the reader then waits again.
                if (have <= next)
                    continue;
                // Both ends of a selection are included, so with next = 50 and have = 150 it asks
                // for 50 to 149.
                Reply d = request(s, GET_DAT, selection(next, have - 1));
                if (!d || d->def->command != GET_OK) {
                    ++failures;
                    break;
                }
                // The samples begin after the 16 bytes of the data header.
                const float* v = reinterpret_cast<const float*>(static_cast<char*>(d->buf) + 16);
                for (UINT32_T i = 0; i < have - next; ++i)
                    for (UINT32_T c = 0; c < nchans; ++c)
                        if (v[i * nchans + c] != sampleValue(next + i, c))
                            ++failures;
                next = have;
            }
            // A reader that stopped on an error or at the time limit is not counted, so the final
            // comparison with readers finds it.
            if (next == total)
                ++finished;
            close_connection(s);
        });
    }
    eventually([&] { return srv.server->numClients.load() == readers + 1; });
    for (UINT32_T b = 0; b < blocks; ++b) {
        ASSERT_EQ(request(writerSocket, PUT_DAT, floatBlock(nchans, b * block, block))->def->command, PUT_OK);
        // Spreads the blocks out in time, so readers are caught in waits as well as in reads when
        // a block arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(finished.load(), readers);
    Reply h = request(writerSocket, GET_HDR);
    ASSERT_TRUE(h);
    EXPECT_EQ(get<headerdef_t>(h->buf).nsamples, total);
    close_connection(writerSocket);
}

// The limit is lowered to 3 MiB so that two payloads of a little over 2 MiB compete for it. The
// first is then sent in steps, which lets the test look at the bytes in flight at each stage.
TEST(Server, LargePayloadsTakeTheirShareOfTheInFlightLimitAsTheyArrive)
{
    BufferStore::instance().reset();
    TestServer srv(false);
    ASSERT_NE(srv.server, nullptr);
    srv.server->verbosity = 0;
    const UINT32_T mib = 1u << 20;
    srv.server->payloads.limit = 3 * mib;
    request(0, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    const UINT32_T n = mib / 2;  // 2 MiB + 16 bytes: two of them do not fit together
    const Bytes block = floatBlock(1, 0, n);
    Bytes first;
    put(first, messagedef_t{1, PUT_DAT, static_cast<UINT32_T>(block.size())});
    first.insert(first.end(), block.begin(), block.end());
    // Returns the value last seen and not just success, so a failed comparison shows how many
    // bytes were really held.
    auto waitForInFlight = [&](UINT64_T bytes) {
        eventually([&] { return srv.server->inFlightBytes() == bytes; });
        return srv.server->inFlightBytes();
    };

    // Announced but not sent, a payload holds nothing; sent half way, it holds the pieces that
    // arrived. The second request has to wait until the first can no longer be held up.
    const int a = srv.connect(), b = srv.connect();
    // The 8 bytes of the frame alone, announcing more than 2 MiB.
    ASSERT_TRUE(sendRaw(a, Bytes(first.begin(), first.begin() + 8)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(srv.server->inFlightBytes(), 0u);
    ASSERT_TRUE(sendRaw(a, Bytes(first.begin() + 8, first.begin() + 8 + mib + 1000)));
    // Of the payload, 1 MiB and 1000 bytes have been sent. The share grows by whole pieces of 1
    // MiB, so the 1000 bytes into the second piece already count as 2 MiB.
    ASSERT_EQ(waitForInFlight(2 * mib), 2 * mib);
    std::atomic<bool> bAnswered{false};
    std::thread second([&] {
        Reply r = request(b, PUT_DAT, floatBlock(1, n, n));
        bAnswered = r && r->def->command == PUT_OK;
    });
    // With 2 MiB held by the first payload, 1 MiB is left, less than the second one needs, so it
    // cannot finish within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bAnswered.load());
    EXPECT_LE(srv.server->inFlightBytes(), 3 * mib);
    ASSERT_TRUE(sendRaw(a, Bytes(first.begin() + 8 + mib + 1000, first.end())));
    Bytes reply = readRaw(a, 8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(get<messagedef_t>(reply.data()).command, PUT_OK);
    // The second request can complete once the first has been stored and its share given back,
    // hence the join after the first reply.
    second.join();
    EXPECT_TRUE(bAnswered.load());
    EXPECT_EQ(waitForInFlight(0), 0u);
    // The first block holds samples 0 to n - 1 and the second n to 2n - 1, so these 1000 samples
    // take 500 from each.
    Reply seam = request(0, GET_DAT, selection(n - 500, n + 499));  // where the two blocks meet
    ASSERT_EQ(seam->def->command, GET_OK);
    for (UINT32_T s = 0; s < 1000; ++s)
        ASSERT_EQ(get<float>(seam->buf, 16 + 4 * s), sampleValue(n - 500 + s, 0)) << s;

    // Sent at the same time, two such payloads never wait for each other for ever.
    std::vector<std::thread> together;
    std::atomic<int> stored{0};
    // Both threads send the same block, so it makes no difference which is stored first. If each
    // could hold a part and wait for the rest, neither would finish and the joins would hang.
    for (int i = 0; i < 2; ++i)
        together.emplace_back([&, i] {
            const int s = srv.connect();
            Reply r = request(s, PUT_DAT, floatBlock(1, 2 * n, n));
            stored += r && r->def->command == PUT_OK;
            close_connection(s);
        });
    for (auto& t : together)
        t.join();
    EXPECT_EQ(stored.load(), 2);

    // A payload larger than the whole limit is drained and refused; the connection goes on.
    testing::internal::CaptureStderr();
    // The payload is 16 + 4 * 800000 = 3200016 bytes, over the limit of 3 * 1048576 = 3145728.
    Reply refused = request(a, PUT_DAT, floatBlock(1, 2 * n, 800000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "buffer_socket_func: request of 3200016 bytes passes the limit of 3145728 bytes for requests in "
              "flight\n");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->def->command, PUT_ERR);
    // This works only if the refused payload was read to its end; bytes left over would be taken
    // for the next frame.
    EXPECT_EQ(request(a, GET_HDR)->def->command, GET_OK);
    // Two blocks in sequence and two sent together make 4n samples, so the refused one added
    // nothing.
    EXPECT_EQ(get<headerdef_t>(request(0, GET_HDR)->buf).nsamples, 4 * n);
    close_connection(a);
    close_connection(b);
}

// No request is sent. For each command the table gives the largest payload the store reads, and
// the server's default limit must be at least that large.
TEST(Server, ByDefaultNoPayloadTheStoreReadsPassesTheInFlightLimit)
{
    // A request the store accepts in process is not refused over a socket for its size (as a
    // PUT_DAT of 262145 samples of 256 float64 channels, 537 MB, was). Sent whole, such a
    // payload needs more memory than a test may take: bench_buffer_limits sends it.
    TestServer srv(true);
    ASSERT_NE(srv.server, nullptr);
    const struct { const char* name; UINT16_T command; UINT32_T largest; } cases[] = {
        {"PUT_DAT", PUT_DAT, QZ_MAX_PUT_DAT_BYTES},
        {"PUT_HDR", PUT_HDR, 24 + QZ_MAX_HEADER_EVENT_BYTES},
        {"PUT_EVT", PUT_EVT, QZ_MAX_HEADER_EVENT_BYTES},
    };
    for (const auto& c : cases) {
        // Accepted at this size and refused at one byte more, so the figures in the table are the
        // exact bounds and the comparison with the limit covers the worst case.
        EXPECT_TRUE(BufferStore::readsPayload(c.command, c.largest)) << c.name;
        EXPECT_FALSE(BufferStore::readsPayload(c.command, c.largest + 1)) << c.name;  // refused by its size
        EXPECT_LE(c.largest, srv.server->payloads.limit.load()) << c.name;
    }
}

TEST(Server, StartFailsOnAPortInUseAndOnAPathTooLong)
{
    TestServer first(false);
    ASSERT_NE(first.server, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qz_start_buffer_server(first.port, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("qz_start_buffer_server, bind: "), std::string::npos);
    // 125 characters, more than the 108 bytes a local socket address has for its path on Linux.
    const std::string longPath = "/tmp/" + std::string(120, 'x');
    EXPECT_EQ(qz_start_buffer_server(0, longPath.c_str(), nullptr, nullptr), nullptr);
    // The first 107 characters are what would fit with a terminating zero, so a server that cut
    // the path short would have left a socket file under this name.
    EXPECT_EQ(access(longPath.substr(0, 107).c_str(), F_OK), -1);  // nothing cut and bound
    EXPECT_EQ(open_unix_connection(longPath.c_str()), -1);
}

namespace {

// What the callback saw of the last request. The fields are not atomic: the test reads them after
// it has the reply to the request that set them.
struct Seen {
    int calls = 0;
    UINT32_T size = 0;
    unsigned long sum = 0;  // of the payload bytes
};

// Records the request and answers with the success code of its own command, whatever it is: 0x0777
// becomes 0x0704. The reply, its frame and its content are separate allocations, passed on to the
// caller through response.
int echoCallback(message_t* request, message_t** response, void* user)
{
    Seen& seen = *static_cast<Seen*>(user);
    ++seen.calls;
    seen.size = request->def->bufsize;
    seen.sum = 0;
    for (UINT32_T i = 0; i < seen.size; ++i)
        seen.sum += static_cast<unsigned char*>(request->buf)[i];
    message_t* r = static_cast<message_t*>(std::malloc(sizeof(message_t)));
    r->def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    *r->def = messagedef_t{1, static_cast<UINT16_T>((request->def->command & 0xFF00) | 0x04), 0};
    // No content, in line with the size of 0 in the frame.
    r->buf = nullptr;
    *response = r;
    return 0;
}

}  // namespace

TEST(Server, UserCallbackAnswersInsteadOfTheStore)
{
    BufferStore::instance().reset();
    // Declared before the server, so it is destroyed after it and the callback's pointer stays
    // valid while connections are served.
    Seen seen;
    TestServer srv(true, echoCallback, &seen);
    ASSERT_NE(srv.server, nullptr);
    const int s = srv.connect();
    EXPECT_EQ(request(s, FLUSH_HDR)->def->command, FLUSH_OK);  // the store has no header
    EXPECT_EQ(seen.calls, 1);
    // Its own commands reach it with their whole payload, whatever the store would read.
    const struct { UINT16_T command; std::size_t size; } cases[] = {{0x0777, 100000}, {FLUSH_DAT, 40}, {PUT_DAT, 13}};
    for (const auto& c : cases) {
        Reply r = request(s, c.command, Bytes(c.size, 3));
        ASSERT_TRUE(r) << c.command;
        EXPECT_EQ(r->def->command, (c.command & 0xFF00) | 0x04) << c.command;
        EXPECT_EQ(seen.size, c.size) << c.command;
        // Every byte sent is 3, so 13 bytes must add up to 39; the sum shows that the content
        // arrived and not just its size.
        EXPECT_EQ(seen.sum, 3 * c.size) << c.command;
    }
    // One flush and the three commands of the table, each passed to the callback exactly once.
    EXPECT_EQ(seen.calls, 4);
    close_connection(s);
}

// Covers handles and ports first, then replies that a faulty server could send. Each scripted
// reply must make clientrequest return -3, name the reason on stderr and leave no reply behind.
TEST(Client, RefusesBadHandlesAndReplies)
{
    testing::internal::CaptureStderr();
    message_t* r = reinterpret_cast<message_t*>(1);
    messagedef_t def{1, GET_HDR, 0};
    message_t req{&def, nullptr};
    EXPECT_EQ(clientrequest(-5, &req, &r), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("clientrequest: invalid value for server (-5)"),
              std::string::npos);
    // Port 0 selects the store in this process, whose handle is 0. Closing that handle, or a
    // negative one, does nothing and reports success.
    EXPECT_EQ(open_connection("127.0.0.1", 0), 0);
    EXPECT_EQ(close_connection(0), 0);
    EXPECT_EQ(close_connection(-3), 0);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(open_connection("127.0.0.1", freePort()), -2);
    // A refused connection on loopback fails almost at once, so this much time shows that
    // open_connection does not give up at the first refusal.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));

    // A raw peer that answers each request with a scripted frame, or closes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The address was bound with port 0, so the system chose the port and it has to be read back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 4);
    const int port = ntohs(a.sin_port);

    struct Case { const char* name; UINT16_T request; Bytes answer; std::string message; };
    // Builds a frame that announces n bytes but is followed by payload zero bytes. The two are
    // separate so that a reply can promise more, or less, than it sends.
    auto frame = [](UINT16_T v, UINT16_T c, UINT32_T n, std::size_t payload = 0) {
        Bytes b;
        put(b, messagedef_t{v, c, n});
        b.resize(8 + payload, 0);
        return b;
    };
    const Case cases[] = {
        {"peer closes after the request", GET_HDR, {}, "packet size = 0, should be 8"},
        {"wrong version", GET_HDR, frame(2, GET_OK, 0), "incorrect version"},
        {"reply of another operation", PUT_HDR, frame(1, GET_OK, 0), "does not answer"},
        {"failure with a payload", GET_HDR, frame(1, GET_ERR, 4, 4), "does not answer"},
        {"WAIT_OK of 4 GiB", WAIT_DAT, frame(1, WAIT_OK, 0xFFFFFFFFu), "does not answer"},
        {"GET_DAT reply larger than any ring", GET_DAT, frame(1, GET_OK, 16 + QZ_MAX_RING_DATA_BYTES + 1), "does not answer"},
        {"GET_HDR reply past the header limit", GET_HDR, frame(1, GET_OK, 24 + QZ_MAX_HEADER_EVENT_BYTES + 1), "does not answer"},
        {"GET_EVT reply past the event limit", GET_EVT, frame(1, GET_OK, QZ_MAX_HEADER_EVENT_BYTES + 1), "does not answer"},
        {"short payload", GET_HDR, frame(1, GET_OK, 40, 10), "read size = 10, should be 40"},
        {"a whole ring announced, little sent", GET_DAT, frame(1, GET_OK, 16 + QZ_MAX_RING_DATA_BYTES, 3000),
         "read size = 3000, should be " + std::to_string(16 + QZ_MAX_RING_DATA_BYTES)},
        {"more bytes after the reply", PUT_HDR, [&] { Bytes b = frame(1, PUT_OK, 0), more = frame(1, PUT_OK, 0);
             b.insert(b.end(), more.begin(), more.end()); return b; }(), "8 bytes more than the reply of 0 bytes"},
        {"more bytes after a reply with a payload", GET_HDR, frame(1, GET_OK, 40, 48),
         "8 bytes more than the reply of 40 bytes"},
    };
    // One request to the raw peer, which answers with answer and closes.
    auto exchange = [&](UINT16_T request, const Bytes& answer, message_t** reply) {
        std::thread peer([&] {
            const int s = accept(listener, nullptr, nullptr);
            // The requests carry no payload, so the frame of 8 bytes is all there is to read.
            readRaw(s, 8);
            if (!answer.empty())
                sendRaw(s, answer);
            // Closing is part of the script: it turns a payload that is too short into an end of
            // stream, where an open connection would leave the client waiting.
            close(s);
        });
        const int client = open_connection("127.0.0.1", port);
        messagedef_t d{1, request, 0};
        message_t q{&d, nullptr};
        // A failed connection gives -100, which differs from the results expected of clientrequest
        // below.
        const int result = client > 0 ? clientrequest(client, &q, reply) : -100;
        peer.join();
        close_connection(client);
        return result;
    };
    for (const Case& c : cases) {
        // Starts as a pointer that is not null, so the check below proves that a failed request
        // sets it to null.
        message_t* reply = reinterpret_cast<message_t*>(1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(exchange(c.request, c.answer, &reply), -3) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(reply, nullptr) << c.name;
    }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A reply that announces a whole ring and sends little is given room for what arrives
    // (64 MiB first), not for what it announces: with 256 MiB of address space beyond what
    // the process holds, it ends on its short read, not for want of memory.
    EXPECT_EXIT(
        {
            long pages = 0;
            if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
                // The first number in this file is the process's address space in pages. If it
                // cannot be read, pages stays 0 and the child exits with 3, which differs from 1
                // for a wrong result and 0 for the expected one. The limit is set in the child
                // process alone, so the tests that follow keep their memory.
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
            message_t* reply = nullptr;
            std::_Exit(exchange(GET_DAT, frame(1, GET_OK, 16 + QZ_MAX_RING_DATA_BYTES, 3000), &reply) == -3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "read size = 3000, should be");
#endif

    // A sound reply larger than the room a payload is first given arrives whole.
    const UINT32_T large = 16 + (64u << 20) + 4096;
    // The payload is 64 MiB and 4112 bytes, so the client has to enlarge its first room and keep
    // what it has already read.
    Bytes answer = frame(1, GET_OK, large, large);
    // Marks one byte in every 4093 with a running number. The step is not a power of two, so a
    // piece that is lost or put in the wrong place does not line up with the marks and the
    // comparison fails.
    for (std::size_t i = 8; i < answer.size(); i += 4093)
        answer[i] = static_cast<unsigned char>(i / 4093);
    Reply got;
    {
        message_t* reply = nullptr;
        ASSERT_EQ(exchange(GET_DAT, answer, &reply), 0);
        // From here got owns the reply and releases it, even if a later check leaves the test
        // early.
        got.reset(reply);
    }
    ASSERT_EQ(got->def->bufsize, large);
    EXPECT_EQ(std::memcmp(got->buf, answer.data() + 8, large), 0);
    // Closed last, because every exchange above accepts its connection from this socket.
    close(listener);
}

// Handle 0 reaches the store without any server running. A store just reset has no header, so the
// first request fails, and the same request succeeds once a header is put.
TEST(Client, InProcessStoreAnswersServerZero)
{
    BufferStore::instance().reset();
    EXPECT_EQ(request(0, GET_HDR)->def->command, GET_ERR);
    EXPECT_EQ(request(0, PUT_HDR, headerPayload(2, DATATYPE_FLOAT32))->def->command, PUT_OK);
    EXPECT_EQ(get<headerdef_t>(request(0, GET_HDR)->buf).nchans, 2u);
}
