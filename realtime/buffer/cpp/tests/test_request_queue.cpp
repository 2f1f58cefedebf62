// Buffer requests sent by their own thread: order and refusals against a real buffer server,
// the byte limit, and the end of a queue whose server never answers.
#include "realtime/buffer/cpp/QzRequestQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "testsupport/FakeBufferServer.h"
#include "realtime/buffer/cpp/QzBufferRequest.h"
#include "realtime/buffer/cpp/QzSampleBlock.h"
#include "testsupport/ServerHelpers.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Owns the request that get refers to, so it has to outlive every use of that reference.
struct HeaderPut {
    QzBufferRequest request;
    explicit HeaderPut(UINT32_T channels)
    {
        // The fatal gtest assertions return from the function and cannot be used in a constructor,
        // hence the abort.
        if (!request.prepPutHeader(channels, DATATYPE_FLOAT32, 256.0f)) std::abort();
    }
    const message_t& get() { return *request.out(); }
};

// A PUT_DAT of `samples` rows of `channels` floats, first, first + 1, ...
struct SamplesPut {
    QzSampleBlock block{DATATYPE_FLOAT32};
    SamplesPut(UINT32_T channels, UINT32_T samples, float first)
    {
        // The pointer is used unchecked, so channels and samples must both be above zero and the
        // block small enough to build.
        auto* values = static_cast<float*>(block.getMatrix(channels, samples));
        for (UINT32_T i = 0; i < channels * samples; ++i) values[i] = first + static_cast<float>(i);
    }
    const message_t& get() { return *block.asRequest(); }
};

// Reads back everything the store holds, over a connection apart from the one the queue sends on.
// The header is asked first because it gives the sample count.
std::vector<float> storedSamples(int socket)
{
    const qztest::Reply header = qztest::request(socket, GET_HDR);
    headerdef_t def;
    std::memcpy(&def, header->buf, sizeof def);
    // Besides having nothing to fetch, a count of zero would make nsamples - 1 wrap to the largest
    // unsigned value.
    if (def.nsamples == 0) return {};
    // The end of a selection is inclusive: 3 samples are 0 to 2.
    const datasel_t selection{0, def.nsamples - 1};
    const qztest::Reply data = qztest::request(socket, GET_DAT, qztest::Bytes(reinterpret_cast<const char*>(&selection),
                                                                              reinterpret_cast<const char*>(&selection + 1)));
    // The reply opens with a datadef_t, so only the bytes behind it are values: 16 + 24 bytes give
    // 6 floats.
    std::vector<float> values((data->def->bufsize - sizeof(datadef_t)) / sizeof(float));
    std::memcpy(values.data(), static_cast<const char*>(data->buf) + sizeof(datadef_t), values.size() * sizeof(float));
    return values;
}

// submit reports only that a request was queued; a refusal by the server surfaces later through
// takeFailure, so each half waits for the queue to go idle before it looks.
TEST(QzRequestQueue, SendsInOrderAndDropsWhatFollowsARefusalUpToTheNextHeader)
{
    qztest::TestServer server(false);
    ASSERT_NE(server.server, nullptr);
    const int sending = server.connect(), reading = server.connect();
    QzRequestQueue queue;
    ASSERT_TRUE(queue.start(sending));
    HeaderPut header(2);
    SamplesPut a(2, 3, 0), b(3, 1, 100), c(2, 2, 200), d(2, 1, 300);   // b has a channel too many
    ASSERT_TRUE(queue.submit(QzRequestQueue::Header, header.get(), 0));
    ASSERT_TRUE(queue.submit(QzRequestQueue::Samples, a.get(), 3));
    ASSERT_TRUE(queue.submit(QzRequestQueue::Samples, b.get(), 1));
    // This block matches the header and would be accepted on its own; it is dropped because it
    // follows the refused one.
    ASSERT_TRUE(queue.submit(QzRequestQueue::Samples, c.get(), 2));
    ASSERT_TRUE(queue.waitIdle(milliseconds(qztest::kPatienceMs)));
    QzRequestQueue::Kind kind;
    ASSERT_TRUE(queue.takeFailure(kind));
    EXPECT_EQ(kind, QzRequestQueue::Samples);
    // Taking a failure clears it, and the dropped block does not count as a second one.
    EXPECT_FALSE(queue.takeFailure(kind));
    EXPECT_EQ(storedSamples(reading), (std::vector<float>{0, 1, 2, 3, 4, 5}));   // a, not c

    ASSERT_TRUE(queue.submit(QzRequestQueue::Header, header.get(), 0));   // the stream afresh
    ASSERT_TRUE(queue.submit(QzRequestQueue::Samples, d.get(), 1));
    ASSERT_TRUE(queue.waitIdle(milliseconds(qztest::kPatienceMs)));
    EXPECT_FALSE(queue.takeFailure(kind));
    // The new header emptied the store, so the samples of the first half are gone and only those
    // of d remain.
    EXPECT_EQ(storedSamples(reading), (std::vector<float>{300, 301}));
    // Everything was sent or dropped before the stop, so no samples are left to report.
    EXPECT_EQ(queue.stop(milliseconds(1000)), 0);
    close_connection(sending);
    close_connection(reading);
}

TEST(QzRequestQueue, RefusesRequestsBeyondItsByteLimit)
{
    FakeBufferServer silent([](UINT16_T) -> UINT16_T { return 0; });
    const int socket = open_connection("127.0.0.1", silent.port());
    ASSERT_GT(socket, 0);
    SamplesPut block(2, 10, 0);   // 8 + 16 + 80 bytes
    // Room for five requests and one byte less than a sixth: the limit is 623, five take 520 and
    // six would need 624.
    QzRequestQueue queue(5 * 104 + 103);
    EXPECT_FALSE(queue.submit(QzRequestQueue::Samples, block.get(), 10));   // no thread yet
    ASSERT_TRUE(queue.start(socket));
    // The server never answers, so the first request stays unfinished and goes on counting towards
    // the limit.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(queue.submit(QzRequestQueue::Samples, block.get(), 10)) << i;
    EXPECT_FALSE(queue.submit(QzRequestQueue::Samples, block.get(), 10));
    // The result is the sum of the sample counts given to submit and not confirmed, 5 x 10,
    // including the block already being sent.
    EXPECT_EQ(queue.stop(milliseconds(50)), 50);
    close_connection(socket);
}

TEST(QzRequestQueue, StopEndsASendThatIsNeverAnswered)
{
    FakeBufferServer silent([](UINT16_T) -> UINT16_T { return 0; });
    const int socket = open_connection("127.0.0.1", silent.port());
    ASSERT_GT(socket, 0);
    QzRequestQueue queue;
    ASSERT_TRUE(queue.start(socket));
    HeaderPut header(1);
    SamplesPut block(1, 5, 0);
    const Clock::time_point before = Clock::now();
    ASSERT_TRUE(queue.submit(QzRequestQueue::Header, header.get(), 0));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.submit(QzRequestQueue::Samples, block.get(), 5));
    Clock::time_point since;
    // Waits until the thread has really begun the header; a stop before that would not test the
    // interruption of a send.
    ASSERT_TRUE(qztest::eventually([&] { return queue.busySince(since); }));
    EXPECT_GE(since, before);
    // The unanswered header keeps the queue busy, so this has to run into its time limit.
    EXPECT_FALSE(queue.waitIdle(milliseconds(100)));

    const Clock::time_point stopping = Clock::now();
    // The header was submitted with 0 samples, which leaves 3 x 5 = 15.
    EXPECT_EQ(queue.stop(milliseconds(100)), 15);
    EXPECT_LT(Clock::now() - stopping, milliseconds(qztest::kPatienceMs));   // not the never of the answer
    EXPECT_FALSE(queue.busySince(since));
    // Each request waits for the answer to the one before it, so the sample blocks never reached
    // the server.
    EXPECT_EQ(silent.commands(), std::vector<UINT16_T>{PUT_HDR});   // nothing behind the unanswered one
    close_connection(socket);
}

}  // namespace
