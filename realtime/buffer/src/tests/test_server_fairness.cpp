// No client of the socket server can hold the others up or make it hold memory: stalled and
// half-sent requests, clients that leave while their connection waits, idle connections on a
// full server, unread replies, and slow readers of the whole ring.
#include "testsupport/ServerHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace qztest;

namespace {

constexpr UINT32_T kMiB = 1u << 20;

Bytes frameOf(UINT16_T command, UINT32_T size, const Bytes& payload = {})
{
    Bytes out;
    put(out, messagedef_t{PROTOCOL_VERSION, command, size});
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Sends a whole request and reads its reply, giving up when no reply begins within ms.
Reply requestWithin(int s, UINT16_T command, const Bytes& payload, int ms)
{
    if (!sendRaw(s, frameOf(command, static_cast<UINT32_T>(payload.size()), payload)))
        return Reply();
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return Reply();
    const Bytes frame = readRaw(s, 8);
    if (frame.size() != 8)
        return Reply();
    Reply r(static_cast<message_t*>(std::calloc(1, sizeof(message_t))));
    r->def = static_cast<messagedef_t*>(std::malloc(sizeof(messagedef_t)));
    std::memcpy(r->def, frame.data(), 8);
    const Bytes body = readRaw(s, r->def->bufsize);
    if (body.size() != r->def->bufsize)
        return Reply();
    if (!body.empty()) {
        r->buf = std::malloc(body.size());
        std::memcpy(r->buf, body.data(), body.size());
    }
    return r;
}

// Resident memory of this process in bytes.
UINT64_T residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    UINT64_T size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<UINT64_T>(sysconf(_SC_PAGESIZE));
}

struct QuietServer : TestServer {
    explicit QuietServer(bool local) : TestServer(local)
    {
        if (server)
            server->verbosity = 0;
    }
};

}  // namespace

TEST(ServerFairness, StalledAndHalfSentPayloadsHoldUpNoOtherRequest)
{
    BufferStore::instance().reset();
    QuietServer srv(false);
    ASSERT_NE(srv.server, nullptr);
    srv.server->payloads.limit = 4 * kMiB;
    const UINT32_T nchans = 16;
    request(0, PUT_HDR, headerPayload(nchans, DATATYPE_FLOAT32));
    request(0, PUT_DAT, floatBlock(nchans, 0, 1000));

    // Twenty clients announce payloads as large as the whole budget and send nothing; one
    // more sends 1.5 MiB of such a payload and stops.
    std::vector<int> stalled;
    for (int i = 0; i < 20; ++i) {
        stalled.push_back(srv.connect());
        ASSERT_TRUE(sendRaw(stalled.back(), frameOf(PUT_DAT, 4 * kMiB)));
    }
    const int partial = srv.connect();
    ASSERT_TRUE(sendRaw(partial, frameOf(PUT_DAT, 4 * kMiB, Bytes(3 * kMiB / 2, 0))));
    ASSERT_TRUE(eventually([&] { return srv.server->inFlightBytes() >= 3 * kMiB / 2; }));

    const int fresh = srv.connect();
    // A payload that fits beside the half-sent one: both can be completed.
    const UINT32_T block = kMiB / (nchans * 4);
    const struct { const char* name; UINT16_T command; Bytes payload; UINT16_T reply; } cases[] = {
        {"PUT_DAT of 1 MiB", PUT_DAT, floatBlock(nchans, 1000, block), PUT_OK},
        {"GET_DAT with a selection", GET_DAT, selection(10, 99), GET_OK},
        {"WAIT_DAT", WAIT_DAT, waitPayload(10, 0xFFFFFFFFu, 5000), WAIT_OK},
    };
    for (const auto& c : cases) {
        Reply r = requestWithin(fresh, c.command, c.payload, kPatienceMs);  // never, before: see bench_buffer_limits
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->def->command, c.reply) << c.name;
    }
    EXPECT_EQ(get<headerdef_t>(request(0, GET_HDR)->buf).nsamples, 1000 + block);
    for (int s : stalled)
        close(s);
    close(partial);
    close(fresh);
    EXPECT_TRUE(eventually([&] { return srv.server->inFlightBytes() == 0; }));
}

TEST(ServerFairness, ARequestThatStopsArrivingEndsItsConnectionAndFreesItsShare)
{
    BufferStore::instance().reset();
    QuietServer srv(true);
    ASSERT_NE(srv.server, nullptr);
    srv.server->requestTimeoutMs = 200;
    request(0, PUT_HDR, headerPayload(16, DATATYPE_FLOAT32));
    const struct { const char* name; Bytes bytes; } cases[] = {
        {"half a frame", Bytes(5, 1)},
        {"half a large payload", frameOf(PUT_DAT, 2 * kMiB, Bytes(kMiB, 0))},
        {"half a small payload", frameOf(PUT_EVT, 1000, Bytes(100, 0))},
    };
    for (const auto& c : cases) {
        const int s = srv.connect();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(sendRaw(s, c.bytes)) << c.name;
        EXPECT_TRUE(closedByPeer(s)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no byte of a started request for 200 ms"),
                  std::string::npos)
            << c.name;
        EXPECT_TRUE(eventually([&] { return srv.server->inFlightBytes() == 0; })) << c.name;
        close(s);
    }
    // A client that is slow but keeps sending is served: a piece every eighth of the timeout
    // (room for a loaded machine), the whole request over twice the timeout.
    srv.server->requestTimeoutMs = 400;
    const int slow = srv.connect();
    const Bytes whole = frameOf(PUT_DAT, 16 + 16 * 4 * 10, floatBlock(16, 0, 10));
    for (std::size_t at = 0; at < whole.size(); at += 40) {
        sendRaw(slow, Bytes(whole.begin() + at, whole.begin() + std::min(whole.size(), at + 40)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Bytes reply = readRaw(slow, 8);
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(get<messagedef_t>(reply.data()).command, PUT_OK);
    close(slow);
}

TEST(ServerFairness, WaitingConnectionsNoticeTheirClientLeaving)
{
    BufferStore::instance().reset();
    QuietServer srv(false);
    ASSERT_NE(srv.server, nullptr);
    srv.server->payloads.limit = 2 * kMiB;
    request(0, PUT_HDR, headerPayload(16, DATATYPE_FLOAT32));

    // One client holds the whole budget with a payload it does not finish; the others wait:
    // for data that never comes, or for budget.
    const int holder = srv.connect();
    ASSERT_TRUE(sendRaw(holder, frameOf(PUT_DAT, 2 * kMiB, Bytes(3 * kMiB / 2, 0))));
    ASSERT_TRUE(eventually([&] { return srv.server->inFlightBytes() == 2 * kMiB; }));
    std::vector<int> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(srv.connect());
        ASSERT_TRUE(sendRaw(waiting.back(), frameOf(WAIT_DAT, 12, waitPayload(0, 0, 0xFFFFFFFFu))));
    }
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(srv.connect());
        ASSERT_TRUE(sendRaw(waiting.back(), frameOf(PUT_DAT, kMiB + 16, Bytes(1000, 0))));
    }
    ASSERT_TRUE(eventually([&] { return srv.server->numClients.load() == 9; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(srv.server->inFlightBytes(), 2 * kMiB);
    for (int s : waiting)
        close(s);
    EXPECT_TRUE(eventually([&] { return srv.server->numClients.load() == 1; }))
        << srv.server->numClients.load() << " connections left";
    close(holder);
}

TEST(ServerFairness, AFullServerClosesItsLongestIdleConnectionForANewClient)
{
    // Who may go is decided by the idle limit, who goes first by the order in which the server
    // marked its connections idle. The test waits for each mark before its next step and sets
    // the limit so that no step depends on how fast the server's threads run.
    BufferStore::instance().reset();
    QuietServer srv(true);
    ASSERT_NE(srv.server, nullptr);
    srv.server->maxClients = 3;
    srv.server->idleCloseMs = 3600 * 1000;
    // The open connections in the order of their accepts: i idle, b with a request begun.
    auto marks = [&] {
        std::string out;
        std::lock_guard<std::mutex> guard(srv.server->lock);
        for (const auto& c : srv.server->clients)
            if (c->socket >= 0 && !c->closing.load())
                out += c->idle.load() ? 'i' : 'b';
        return out;
    };
    request(0, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    const int oldest = srv.connect();
    ASSERT_EQ(request(oldest, GET_HDR)->def->command, GET_OK);
    ASSERT_TRUE(eventually([&] { return marks() == "i"; }));  // idle again after its reply
    const int waiter = srv.connect();
    ASSERT_TRUE(sendRaw(waiter, frameOf(WAIT_DAT, 12, waitPayload(0, 0, 0xFFFFFFFFu))));
    ASSERT_TRUE(eventually([&] { return marks() == "ib"; }));
    const int younger = srv.connect();
    ASSERT_TRUE(eventually([&] { return marks() == "ibi"; })) << marks();

    // Nobody has been idle for the limit: the new client is turned away.
    testing::internal::CaptureStderr();
    const int early = srv.connect();
    EXPECT_TRUE(closedByPeer(early));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("3 clients already connected"), std::string::npos);
    close(early);
    EXPECT_EQ(marks(), "ibi");

    // With no limit every idle connection may go: the longest idle goes for each new client,
    // and the one with a request in progress stays.
    srv.server->idleCloseMs = 0;
    std::vector<int> fresh;
    for (const int expectedClosed : {oldest, younger}) {
        fresh.push_back(srv.connect());
        Reply r = requestWithin(fresh.back(), GET_HDR, {}, kPatienceMs);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->def->command, GET_OK);
        EXPECT_TRUE(closedByPeer(expectedClosed)) << (expectedClosed == oldest ? "oldest" : "younger");
    }
    for (const int s : {fresh[0], waiter}) {
        pollfd p{s, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0);
    }
    for (int s : fresh)
        close(s);
    close(oldest);
    close(younger);
    close(waiter);
}

TEST(ServerFairness, UnreadRepliesShareTheStoredHeaderAndEvents)
{
    // Thirty clients ask for a header or the events of about 8 MiB and read nothing. The store's own
    // bytes are sent: memory does not grow with them, a fresh client is served at once, and a
    // later PUT_HDR changes nothing of the replies already begun.
    const UINT32_T bigChunk = 8 * kMiB;
    Bytes chunks;
    putChunk(chunks, 7, Bytes(bigChunk, 0x5A));
    Bytes events;
    const Bytes one = event(DATATYPE_CHAR, Bytes(4, 'x'), 4, DATATYPE_INT32, Bytes(4, 1), 1, 0, 80000);
    for (int i = 0; i < 100; ++i)
        events.insert(events.end(), one.begin(), one.end());
    const int nreaders = 30;
    const struct { const char* name; UINT16_T command; } cases[] = {{"GET_HDR", GET_HDR}, {"GET_EVT", GET_EVT}};
    for (const auto& c : cases) {
        BufferStore::instance().reset();
        QuietServer srv(true);
        ASSERT_NE(srv.server, nullptr);
        request(0, PUT_HDR, headerPayload(4, DATATYPE_FLOAT32, chunks));
        request(0, PUT_EVT, events);
        const Reply expected = request(0, c.command);
        ASSERT_EQ(expected->def->command, GET_OK);

        const UINT64_T start = residentBytes();
        std::vector<int> readers;
        for (int i = 0; i < nreaders; ++i) {
            readers.push_back(srv.connect());
            ASSERT_TRUE(sendRaw(readers.back(), frameOf(c.command, 0)));
        }
        // Every reply has begun to arrive, so every connection holds what it sends from.
        std::vector<pollfd> arrived;
        for (int s : readers)
            arrived.push_back(pollfd{s, POLLIN, 0});
        ASSERT_TRUE(eventually([&] { return poll(arrived.data(), arrived.size(), 0) == nreaders; })) << c.name;
        const UINT64_T withReaders = residentBytes();
        // As many connections more, with replies of one event that they read, show what a
        // connection costs apart from its reply (its thread and buffers; far more under a
        // sanitizer). Measured after the readers, they cannot take the place of memory that
        // an earlier case freed and the readers would have to map afresh.
        std::vector<int> control;
        for (int i = 0; i < nreaders; ++i) {
            control.push_back(srv.connect());
            Reply r = requestWithin(control.back(), GET_EVT, selection(0, 0), kPatienceMs);
            ASSERT_TRUE(r) << c.name;
            ASSERT_EQ(r->def->command, GET_OK) << c.name;
        }
        const long long perConnections = static_cast<long long>(residentBytes() - withReaders);
        const long long forReplies = static_cast<long long>(withReaders - start) - perConnections;
        // A copy of its reply in each connection would add the readers' replies in full.
        EXPECT_LT(forReplies, static_cast<long long>(nreaders) * expected->def->bufsize / 4)
            << c.name << ": " << perConnections << " bytes for the connections alone";
        const int fresh = srv.connect();
        Reply r = requestWithin(fresh, GET_HDR, {}, kPatienceMs);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->def->command, GET_OK);
        close(fresh);
        request(0, PUT_HDR, headerPayload(2, DATATYPE_INT16));
        for (int s : readers) {
            const Bytes frame = readRaw(s, 8);
            ASSERT_EQ(frame.size(), 8u);
            EXPECT_EQ(get<messagedef_t>(frame.data()).bufsize, expected->def->bufsize);
            const Bytes payload = readRaw(s, expected->def->bufsize);
            ASSERT_EQ(payload.size(), expected->def->bufsize);
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), static_cast<const unsigned char*>(expected->buf)))
                << c.name;
            close(s);
        }
        for (int s : control)
            close(s);
    }
}

TEST(ServerFairness, UnreadRepliesOfEverNewHeadersAndEventsStopAtTheLimit)
{
    // Clients that ask for each new header (or event) and read nothing would keep every
    // version alive. Once the distinct blocks held for unfinished replies would pass the limit,
    // a reply of yet another block is refused; one of a block already held is not, and a reply
    // read to its end gives its block back.
    const UINT32_T blockBytes = 2 * kMiB;
    BufferStore& store = BufferStore::instance();
    struct LimitBack {
        ~LimitBack() { BufferStore::instance().sharedReplies.limit = QZ_MAX_SHARED_REPLY_BYTES; }
    } limitBack;
    const struct { const char* name; UINT16_T command; bool events; } cases[] = {{"GET_HDR", GET_HDR, false},
                                                                             {"GET_EVT", GET_EVT, true}};
    for (const auto& c : cases) {
        store.reset();
        QuietServer srv(true);
        ASSERT_NE(srv.server, nullptr);
        store.sharedReplies.limit = 3 * blockBytes + blockBytes / 2;  // three blocks fit
        request(0, PUT_HDR, headerPayload(4, DATATYPE_FLOAT32));
        // Version v of the block, and a client that asks for it and reads only its frame.
        auto store_version = [&](UINT32_T v) {
            if (c.events) {
                ASSERT_EQ(request(0, PUT_EVT, event(DATATYPE_CHAR, Bytes(blockBytes, 'a' + v), blockBytes,
                                                    DATATYPE_INT32, Bytes(4, 1), 1, 0))->def->command, PUT_OK);
            } else {
                Bytes chunks;
                putChunk(chunks, 7, Bytes(blockBytes, 'a' + v));
                ASSERT_EQ(request(0, PUT_HDR, headerPayload(4, DATATYPE_FLOAT32, chunks))->def->command, PUT_OK);
            }
        };
        auto ask = [&](UINT32_T v, int& s) {
            s = srv.connect();
            const Bytes payload = c.events ? selection(v, v) : Bytes();
            if (!sendRaw(s, frameOf(c.command, static_cast<UINT32_T>(payload.size()), payload)))
                return UINT16_T(0);
            const Bytes frame = readRaw(s, 8);
            return frame.size() == 8 ? get<messagedef_t>(frame.data()).command : UINT16_T(0);
        };
        std::vector<int> readers(6, -1);
        for (UINT32_T v = 0; v < 3; ++v) {
            store_version(v);
            EXPECT_EQ(ask(v, readers[v]), GET_OK) << c.name << " version " << v;
        }
        EXPECT_EQ(ask(2, readers[3]), GET_OK) << c.name << ": a block already held";
        store_version(3);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ask(3, readers[4]), GET_ERR) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "dmarequest: header chunks and events held for unfinished replies would pass " +
                      std::to_string(store.sharedReplies.limit.load()) + " bytes\n")
            << c.name;
        EXPECT_LE(store.sharedReplies.bytes(), store.sharedReplies.limit.load()) << c.name;
        // The first reader takes its whole reply: its block goes, and the newest fits.
        const UINT32_T rest = static_cast<UINT32_T>(c.events ? 32 + blockBytes + 4 : 24 + 8 + blockBytes);
        EXPECT_EQ(readRaw(readers[0], rest).size(), rest) << c.name;
        EXPECT_TRUE(eventually([&] { return store.sharedReplies.bytes() < 3 * UINT64_T(blockBytes); }))
            << c.name;
        EXPECT_EQ(ask(3, readers[5]), GET_OK) << c.name;
        for (int s : readers)
            close(s);
        EXPECT_TRUE(eventually([&] { return store.sharedReplies.bytes() == 0; })) << c.name;
    }
}

TEST(ServerFairness, ASlowReaderOfTheWholeRingGetsEverySamplePromised)
{
    // The reader takes its frame, pauses while the writer puts 200000 samples (past the ring's
    // slack), then reads on: it gets the ring as it was when it asked.
    BufferStore::instance().reset();
    QuietServer srv(true);
    ASSERT_NE(srv.server, nullptr);
    const UINT32_T nchans = 16;
    request(0, PUT_HDR, headerPayload(nchans, DATATYPE_FLOAT32));
    request(0, PUT_DAT, floatBlock(nchans, 0, QZ_MAX_NUM_SAMPLE));
    const int slow = srv.connect();
    ASSERT_TRUE(sendRaw(slow, frameOf(GET_DAT, 0)));
    const Bytes head = readRaw(slow, 8 + 16);
    ASSERT_EQ(head.size(), 24u);
    const UINT64_T announced = get<messagedef_t>(head.data()).bufsize;
    ASSERT_EQ(announced, 16 + UINT64_T(QZ_MAX_NUM_SAMPLE) * nchans * 4);
    for (UINT32_T first = QZ_MAX_NUM_SAMPLE; first < QZ_MAX_NUM_SAMPLE + 200000; first += 50000)
        ASSERT_EQ(request(0, PUT_DAT, floatBlock(nchans, first, 50000))->def->command, PUT_OK);
    EXPECT_GT(BufferStore::instance().keptSampleBytes(), 0u);
    const Bytes samples = readRaw(slow, announced - 16);
    ASSERT_EQ(samples.size(), announced - 16);
    const float* v = reinterpret_cast<const float*>(samples.data());
    for (UINT32_T s = 0; s < QZ_MAX_NUM_SAMPLE; ++s)
        for (UINT32_T c = 0; c < nchans; ++c)
            ASSERT_EQ(v[s * nchans + c], sampleValue(s, c)) << "sample " << s;
    EXPECT_EQ(request(slow, GET_HDR)->def->command, GET_OK);
    EXPECT_EQ(BufferStore::instance().keptSampleBytes(), 0u);
    close(slow);
}
