// The store under concurrent use: one writer against four checking readers, WAIT_DAT wake-ups
// after PUT_DAT, and waits that outlive their header. Every loop is bounded.
#include "testsupport/RequestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qztest;
using Clock = std::chrono::steady_clock;

namespace {

// A wait woken by what it waits for ends at once; one that missed its wake-up lasts to its
// deadline. The deadline is far beyond any delay of a loaded machine, and a wait that ends
// within half of it counts as woken.
constexpr UINT32_T kWaitDeadlineMs = 120000;
constexpr auto kWokenWithin = std::chrono::milliseconds(kWaitDeadlineMs / 2);

samples_events_t waitReply(const Reply& r)
{
    EXPECT_EQ(r->def->command, WAIT_OK);
    return get<samples_events_t>(r->buf);
}

}  // namespace

TEST(StoreThreads, FourReadersSeeEveryValueTheWriterPut)
{
    BufferStore store;
    const UINT32_T nchans = 64, block = 1000;
    // The stream starts 12 blocks before the ring seam (as if that much had been written and
    // read already) and ends 28 blocks after it.
    const UINT32_T start = QZ_MAX_NUM_SAMPLE - 12 * block, total = QZ_MAX_NUM_SAMPLE + 28 * block;
    ASSERT_EQ(call(store, PUT_HDR, headerPayload(nchans, DATATYPE_FLOAT32))->def->command, PUT_OK);
    ASSERT_TRUE(store.setCountersForTest(start, 0));
    const int nreaders = 4;
    std::atomic<UINT32_T> progress[nreaders];
    std::atomic<int> failures{0};
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(240);
    for (auto& p : progress)
        p = start;

    std::thread writer([&] {
        for (UINT32_T first = start; first < total; first += block) {
            // Stay within the ring of the slowest reader, so nothing it still needs is lost.
            for (;;) {
                UINT32_T slowest = total;
                for (auto& p : progress)
                    slowest = std::min<UINT32_T>(slowest, p.load());
                if (first + block - slowest <= QZ_MAX_NUM_SAMPLE / 2 || failures.load() > 0 ||
                    Clock::now() > giveUp)
                    break;
                std::this_thread::yield();
            }
            if (call(store, PUT_DAT, floatBlock(nchans, first, block))->def->command != PUT_OK)
                ++failures;
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < nreaders; ++r) {
        readers.emplace_back([&, r] {
            UINT32_T next = start;
            while (next < total && failures.load() == 0 && Clock::now() < giveUp) {
                const samples_events_t now = waitReply(call(store, WAIT_DAT, waitPayload(next, 0xFFFFFFFFu, 2000)));
                if (now.nsamples <= next)
                    continue;
                // Uneven reads per reader, so some straddle the seam.
                const UINT32_T end = std::min(now.nsamples - 1, next + 777 * (r + 1));
                Reply got = call(store, GET_DAT, selection(next, end));
                if (got->def->command != GET_OK) {
                    ++failures;
                    return;
                }
                const datadef_t def = get<datadef_t>(got->buf);
                const float* values = reinterpret_cast<const float*>(static_cast<char*>(got->buf) + 16);
                for (UINT32_T i = 0; i < def.nsamples; ++i)
                    for (UINT32_T c = 0; c < nchans; ++c)
                        if (values[i * nchans + c] != sampleValue(next + i, c)) {
                            ++failures;
                            return;
                        }
                next = end + 1;
                progress[r] = next;
            }
        });
    }
    writer.join();
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (auto& p : progress)
        EXPECT_EQ(p.load(), total);
}

TEST(StoreThreads, ReadersOfTheWholeRingGetTheirSamplesWhileTheWriterOverwritesThem)
{
    // Three readers copy the whole ring piece by piece while the writer, always ahead of them,
    // overwrites every slot twice: each gets the ring as it was when it asked.
    BufferStore store;
    const UINT32_T capacity = QZ_MAX_NUM_SAMPLE, block = 5000, pieces = 60, piece = capacity / pieces;
    const UINT32_T overwrite = 2 * (capacity + QZ_RING_SLACK(capacity));
    ASSERT_EQ(call(store, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32))->def->command, PUT_OK);
    for (UINT32_T first = 0; first < capacity; first += 100000)
        call(store, PUT_DAT, floatBlock(1, first, 100000));
    messagedef_t frame{PROTOCOL_VERSION, GET_DAT, 0};
    message_t whole{&frame, nullptr};
    std::vector<std::unique_ptr<BufferStore::SampleReader>> readers;
    for (int r = 0; r < 3; ++r) {
        messagedef_t reply{PROTOCOL_VERSION, GET_ERR, 0};
        readers.push_back(store.startGetData(&whole, &reply));
        ASSERT_TRUE(readers.back());
    }
    std::atomic<UINT32_T> written{0};
    std::atomic<bool> writerDone{false};
    std::atomic<int> failures{0};
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    std::thread writer([&] {
        for (UINT32_T n = 0; n < overwrite && failures.load() == 0; n += block) {
            if (call(store, PUT_DAT, floatBlock(1, capacity + n, block))->def->command != PUT_OK)
                ++failures;
            written = n + block;
        }
        writerDone = true;
    });
    std::vector<std::thread> copying;
    for (auto& reader : readers) {
        copying.emplace_back([&, r = reader.get()] {
            std::vector<float> got(piece);
            for (UINT32_T k = 0; k < pieces; ++k) {
                // Piece k once the writer has gone k / pieces of its way.
                while (written.load() < UINT64_T(overwrite) * k / pieces && !writerDone.load() &&
                       Clock::now() < giveUp)
                    std::this_thread::yield();
                if (!r->copyNext(reinterpret_cast<char*>(got.data()), piece)) {
                    ++failures;
                    return;
                }
                for (UINT32_T i = 0; i < piece; ++i)
                    if (got[i] != sampleValue(k * piece + i, 0)) {
                        ++failures;
                        return;
                    }
            }
        });
    }
    for (auto& t : copying)
        t.join();
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(store.keptSampleBytes(), 0u);  // the writer did overwrite what they still needed
    readers.clear();
    EXPECT_EQ(store.keptSampleBytes(), 0u);
}

TEST(StoreThreads, WaitWakesPromptlyAfterEveryPut)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    // A missed wake-up would hold the waiter to its deadline; one such miss fails the test.
    for (UINT32_T trial = 0; trial < 1000; ++trial) {
        std::atomic<bool> done{false};
        samples_events_t seen{};
        Clock::time_point returned;
        std::thread waiter([&] {
            seen = waitReply(call(store, WAIT_DAT, waitPayload(trial, 0xFFFFFFFFu, kWaitDeadlineMs)));
            returned = Clock::now();
            done = true;
        });
        if (trial % 2)
            std::this_thread::yield();
        const Clock::time_point put = Clock::now();
        ASSERT_EQ(call(store, PUT_DAT, floatBlock(1, trial, 1))->def->command, PUT_OK);
        waiter.join();
        ASSERT_TRUE(done);
        ASSERT_EQ(seen.nsamples, trial + 1) << "trial " << trial;
        ASSERT_LT(returned - put, kWokenWithin) << "trial " << trial;
    }
}

TEST(StoreThreads, WaitTimesOutWithUnchangedCounts)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    call(store, PUT_DAT, floatBlock(1, 0, 3));
    const Clock::time_point start = Clock::now();
    const samples_events_t seen = waitReply(call(store, WAIT_DAT, waitPayload(3, 0, 200)));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(seen.nsamples, 3u);
    EXPECT_EQ(seen.nevents, 0u);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
}

TEST(StoreThreads, WaitEndsWithErrorWhenItsHeaderIsFlushed)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    std::thread flusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        call(store, FLUSH_HDR);
    });
    const Clock::time_point start = Clock::now();
    Reply r = call(store, WAIT_DAT, waitPayload(0, 0, kWaitDeadlineMs));
    flusher.join();
    EXPECT_EQ(r->def->command, WAIT_ERR);
    EXPECT_LT(Clock::now() - start, kWokenWithin);
}

TEST(StoreThreads, WaitEndsWhenItsServerStops)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_FLOAT32));
    std::atomic<int> running{1};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        running = 0;
        store.wakeWaiters();
    });
    Bytes payload = waitPayload(0, 0, kWaitDeadlineMs);
    messagedef_t def{1, WAIT_DAT, 12};
    message_t request{&def, payload.data()};
    message_t* response = nullptr;
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(store.request(&request, &response, [&] { return running.load() == 0; }), 0);
    Reply r(response);
    stopper.join();
    EXPECT_EQ(r->def->command, WAIT_OK);
    EXPECT_LT(Clock::now() - start, kWokenWithin);
}
