// The store through dmarequest-style calls: capacities, ring seam, events, flushes, the
// no-header state, malformed requests (refused, store unchanged) and counter limits.
#include "testsupport/RequestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qztest;

namespace {

// One int32 channel whose value is the absolute sample number.
Bytes counterBlock(UINT32_T first, UINT32_T n)
{
    // The payload is the 16-byte datadef_t followed by n values of 4 bytes, so a block of 2
    // samples takes 24 bytes.
    Bytes out;
    put(out, datadef_t{1, n, DATATYPE_INT32, n * 4});
    for (UINT32_T i = 0; i < n; ++i)
        put(out, static_cast<INT32_T>(first + i));
    return out;
}

// Sends samples first to first+n-1 in requests of at most block samples. The values equal the
// absolute sample numbers only if first is the store's current count. A failed assertion leaves
// this helper, not the test that called it.
void writeCounter(BufferStore& store, UINT32_T first, UINT32_T n, UINT32_T block = 100000)
{
    for (UINT32_T done = 0; done < n; done += block) {
        // The last request takes what is left: 600001 samples in blocks of 100000 make six full
        // requests and one of a single sample.
        const UINT32_T m = std::min(block, n - done);
        ASSERT_EQ(call(store, PUT_DAT, counterBlock(first + done, m))->def->command, PUT_OK);
    }
}

// Checks a GET_DAT reply of the counter stream against samples first .. first+n-1.
void expectCounter(const Reply& r, UINT32_T first, UINT32_T n)
{
    ASSERT_TRUE(r);
    ASSERT_EQ(r->def->command, GET_OK);
    // 16 bytes of datadef_t and 4 per sample. This is asserted, not just expected, because the
    // loop below reads that far into the reply.
    ASSERT_EQ(r->def->bufsize, 16 + 4 * n);
    const datadef_t def = get<datadef_t>(r->buf);
    EXPECT_EQ(def.nsamples, n);
    EXPECT_EQ(def.bufsize, 4 * n);
    for (UINT32_T i = 0; i < n; ++i)
        ASSERT_EQ(get<INT32_T>(r->buf, 16 + 4 * i), static_cast<INT32_T>(first + i)) << "sample " << i;
}

// The store must hold a header, since the reply payload is read even after a failed check: EXPECT
// is used because ASSERT cannot leave a function that returns a value.
headerdef_t headerOf(BufferStore& store)
{
    Reply r = call(store, GET_HDR);
    EXPECT_EQ(r->def->command, GET_OK);
    return get<headerdef_t>(r->buf);
}

// Puts the frame in front of the payload, so comparing two results also compares command and size.
Bytes replyBytes(const Reply& r)
{
    Bytes out;
    put(out, *r->def);
    if (r->buf)
        putBytes(out, r->buf, r->def->bufsize);
    return out;
}

}  // namespace

// Up to 256 channels the ring holds 600000 samples whatever the word size. Above that the capacity
// is 0x20000000 bytes divided by the bytes of one sample, rounded down: 70000 channels of 8 bytes
// are 560000 bytes, which gives 958. The cases with 256 and 257 channels stand on either side of
// the change.
TEST(Store, RingCapacityFollowsChannelsAndWordSize)
{
    const struct { UINT32_T nchans, type, capacity; } cases[] = {
        {300, DATATYPE_FLOAT32, 447392},  // 0x20000000 / 1200
        {256, DATATYPE_FLOAT32, 600000},
        {1, DATATYPE_FLOAT64, 600000},
        {257, DATATYPE_UINT8, 0x20000000u / 257},
        {70000, DATATYPE_FLOAT64, 958},
    };
    for (const auto& c : cases) {
        BufferStore store;
        EXPECT_EQ(call(store, PUT_HDR, headerPayload(c.nchans, c.type))->def->command, PUT_OK);
        EXPECT_EQ(store.capacity(), c.capacity) << c.nchans << " channels";
    }
}

TEST(Store, PutHeaderResetsCountsAndReturnsChunksUnchanged)
{
    BufferStore store;
    Bytes chunks;
    putChunk(chunks, 1, Bytes{'F', 'z', 0, 'C', 'z', 0});
    // A type without special treatment and an odd length: chunks must come back byte for byte,
    // with no padding or filtering.
    putChunk(chunks, 99, Bytes{1, 2, 3});
    // The 77 and 88 must not come back as counts; both are expected to be 0 in the reply.
    ASSERT_EQ(call(store, PUT_HDR, headerPayload(2, DATATYPE_INT16, chunks, 77, 88))->def->command, PUT_OK);
    Reply r = call(store, GET_HDR);
    ASSERT_EQ(r->def->command, GET_OK);
    ASSERT_EQ(r->def->bufsize, 24 + chunks.size());
    const headerdef_t h = get<headerdef_t>(r->buf);
    EXPECT_EQ(h.nchans, 2u);
    EXPECT_EQ(h.nsamples, 0u);
    EXPECT_EQ(h.nevents, 0u);
    EXPECT_EQ(h.fsample, 250.0f);
    EXPECT_EQ(h.data_type, UINT32_T(DATATYPE_INT16));
    EXPECT_EQ(std::memcmp(static_cast<char*>(r->buf) + 24, chunks.data(), chunks.size()), 0);
}

TEST(Store, UnsupportedDataTypeKeepsHeaderAndEventsButRefusesSamples)
{
    BufferStore store;
    // PUT_HDR answers with an error and yet keeps the header, so the requests below that need no
    // samples succeed while those on sample data fail.
    EXPECT_EQ(call(store, PUT_HDR, headerPayload(4, 12))->def->command, PUT_ERR);
    EXPECT_EQ(call(store, GET_HDR)->def->command, GET_OK);
    EXPECT_EQ(call(store, PUT_EVT, intEvent(5, 0))->def->command, PUT_OK);
    EXPECT_EQ(call(store, GET_EVT)->def->command, GET_OK);
    EXPECT_EQ(call(store, WAIT_DAT, waitPayload(0, 0, 0))->def->command, WAIT_OK);
    Bytes block;
    // The block agrees with the header and with its own size (4 channels, 1 sample, 16 bytes),
    // which leaves the data type as the reason for the refusal.
    put(block, datadef_t{4, 1, 12, 16});
    block.resize(32);
    EXPECT_EQ(call(store, PUT_DAT, block)->def->command, PUT_ERR);
    EXPECT_EQ(call(store, GET_DAT)->def->command, GET_ERR);
    EXPECT_EQ(call(store, FLUSH_DAT)->def->command, FLUSH_ERR);
    EXPECT_EQ(call(store, FLUSH_EVT)->def->command, FLUSH_OK);
}

TEST(Store, ZeroChannelHeaderKeepsARingOfSamplesWithoutBytes)
{
    // Samples of no channels are counted and selected like any others; a reader still holding
    // some while the ring is replaced, flushed or dropped gets them all the same.
    BufferStore store;
    ASSERT_EQ(call(store, PUT_HDR, headerPayload(0, DATATYPE_UINT16))->def->command, PUT_OK);
    EXPECT_EQ(store.capacity(), QZ_MAX_NUM_SAMPLE);
    Bytes block;
    put(block, datadef_t{0, 5, DATATYPE_UINT16, 0});
    ASSERT_EQ(call(store, PUT_DAT, block)->def->command, PUT_OK);
    EXPECT_EQ(headerOf(store).nsamples, 5u);
    // Samples 1 to 4 are four samples of no bytes, so the reply is the 16-byte record alone, with
    // nsamples 4 and bufsize 0.
    Reply r = call(store, GET_DAT, selection(1, 4));
    ASSERT_EQ(r->def->command, GET_OK);
    ASSERT_EQ(r->def->bufsize, 16u);
    const datadef_t def = get<datadef_t>(r->buf);
    EXPECT_EQ(def.nchans, 0u);
    EXPECT_EQ(def.nsamples, 4u);
    EXPECT_EQ(def.bufsize, 0u);

    const struct { const char* name; std::function<void()> meanwhile; } cases[] = {
        {"PUT_HDR", [&] { call(store, PUT_HDR, headerPayload(0, DATATYPE_UINT16)); }},
        {"FLUSH_DAT", [&] { call(store, FLUSH_DAT); }},
        {"FLUSH_HDR", [&] { call(store, FLUSH_HDR); }},
        {"reset", [&] { store.reset(); }},
        {"a writer past the whole ring", [&] {
             Bytes many;
             // The record announces a full capacity of samples but needs no data behind it, so the
             // writer gets past the ring with three tiny requests.
             put(many, datadef_t{0, QZ_MAX_NUM_SAMPLE, DATATYPE_UINT16, 0});
             for (int i = 0; i < 3; ++i)
                 ASSERT_EQ(call(store, PUT_DAT, many)->def->command, PUT_OK);
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh header and five samples, because cases such as FLUSH_HDR
        // and reset leave the store without a header.
        ASSERT_EQ(call(store, PUT_HDR, headerPayload(0, DATATYPE_UINT16))->def->command, PUT_OK);
        ASSERT_EQ(call(store, PUT_DAT, block)->def->command, PUT_OK);
        messagedef_t frame{1, GET_DAT, 0};
        message_t req{&frame, nullptr};
        messagedef_t reply{1, GET_ERR, 0};
        std::unique_ptr<BufferStore::SampleReader> reader = store.startGetData(&req, &reply, true);
        ASSERT_TRUE(reader) << c.name;
        c.meanwhile();
        // One char is enough as a destination, since these samples have no bytes. Progress shows
        // only in remaining(), which has to reach 0.
        char none = 0;
        EXPECT_TRUE(reader->copyNext(&none, reader->remaining())) << c.name;
        EXPECT_EQ(reader->remaining(), 0u) << c.name;
    }
}

TEST(Store, WithoutHeaderOnlyPutHeaderSucceeds)
{
    BufferStore store;
    // The unknown command 0x0999 is answered with 0x0905: the high byte of the request is kept and
    // the low byte becomes 05, as in failureOf.
    const struct { UINT16_T command; Bytes payload; UINT16_T reply; } cases[] = {
        {PUT_DAT, counterBlock(0, 1), PUT_ERR},
        {PUT_EVT, intEvent(1, 0), PUT_ERR},
        {GET_HDR, {}, GET_ERR},
        {GET_DAT, {}, GET_ERR},
        {GET_EVT, {}, GET_ERR},
        {FLUSH_HDR, {}, FLUSH_ERR},
        {FLUSH_DAT, {}, FLUSH_ERR},
        {FLUSH_EVT, {}, FLUSH_ERR},
        {WAIT_DAT, waitPayload(0, 0, 10), WAIT_ERR},
        {0x0999, {}, 0x0905},
    };
    for (const auto& c : cases) {
        Reply r = call(store, c.command, c.payload);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->def->version, 1);
        EXPECT_EQ(r->def->command, c.reply) << std::hex << c.command;
        EXPECT_EQ(r->def->bufsize, 0u);
        EXPECT_EQ(r->buf, nullptr);
    }
}

TEST(Store, PutDataRefusesMismatchedBlocks)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    Bytes extraChannel;
    put(extraChannel, datadef_t{2, 1, DATATYPE_INT32, 8});
    // 16 bytes of record and the 8 announced make the block complete, so only the channel count
    // disagrees with the header.
    extraChannel.resize(24);
    Bytes otherType = counterBlock(0, 1);
    // Offset 8 is data_type. FLOAT32 is as wide as INT32, so no size comparison can notice the
    // difference; the types themselves must be compared.
    poke32(otherType, 8, DATATYPE_FLOAT32);
    Bytes oneByteShort;
    // Two INT32 samples need 8 bytes but the record says 7, although all 8 are in the payload.
    put(oneByteShort, datadef_t{1, 2, DATATYPE_INT32, 7});
    oneByteShort.resize(16 + 8);
    Bytes payloadShort = counterBlock(0, 2);
    // The opposite case: the record is right about its 8 bytes and the payload holds only 7 of
    // them.
    payloadShort.pop_back();
    for (const Bytes* b : {&extraChannel, &otherType, &oneByteShort, &payloadShort})
        EXPECT_EQ(call(store, PUT_DAT, *b)->def->command, PUT_ERR);
    EXPECT_EQ(headerOf(store).nsamples, 0u);
}

TEST(Store, OneSampleMoreThanCapacityOverwritesTheOldest)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    // Writes samples 0 to 600000. The window keeps the newest 600000, so sample 0 is the one that
    // drops out and a GET_DAT without selection starts at 1.
    writeCounter(store, 0, QZ_MAX_NUM_SAMPLE + 1);
    EXPECT_EQ(headerOf(store).nsamples, QZ_MAX_NUM_SAMPLE + 1);
    expectCounter(call(store, GET_DAT), 1, QZ_MAX_NUM_SAMPLE);
    // Count minus begin is 600001, one more than the window, so the selection is refused even
    // though sample 5 is still there.
    EXPECT_EQ(call(store, GET_DAT, selection(0, 5))->def->command, GET_ERR);  // err3
    expectCounter(call(store, GET_DAT, selection(1, 1)), 1, 1);
}

TEST(Store, SelectionsAcrossTheRingSeamComeBackInOrder)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    // Blocks of 70001 samples do not divide the capacity, so one block straddles the seam.
    writeCounter(store, 0, QZ_MAX_NUM_SAMPLE + 250000, 70001);
    const UINT32_T n = QZ_MAX_NUM_SAMPLE + 250000;
    // With n = 850000 the oldest sample still held is 250000, so the third case asks for the
    // entire window, 250000 to 849999. The others are short runs or single samples close to the
    // capacity boundary.
    const struct { UINT32_T beg, end; } cases[] = {
        {QZ_MAX_NUM_SAMPLE - 10, QZ_MAX_NUM_SAMPLE + 10},
        {QZ_MAX_NUM_SAMPLE, QZ_MAX_NUM_SAMPLE},
        {n - QZ_MAX_NUM_SAMPLE, n - 1},
        {QZ_MAX_NUM_SAMPLE - 1, QZ_MAX_NUM_SAMPLE - 1},
    };
    for (const auto& c : cases)
        expectCounter(call(store, GET_DAT, selection(c.beg, c.end)), c.beg, c.end - c.beg + 1);
    // An end of 0xFFFFFFFF stands for the newest sample, n-1, so this selects three samples.
    expectCounter(call(store, GET_DAT, selection(n - 3, 0xFFFFFFFFu)), n - 3, 3);
}

TEST(Store, GetDataRefusesSelectionsOutsideWhatWasWritten)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    EXPECT_EQ(call(store, GET_DAT)->def->command, GET_ERR);  // nothing written yet: err2
    writeCounter(store, 0, 10);
    // With 10 samples stored, the cases are a reversed selection, an end equal to the count, a
    // begin equal to the count, an end just below the special value 0xFFFFFFFF, which gets no
    // special meaning, and a begin of 0xFFFFFFFF, which means "the newest" only as an end.
    const struct { UINT32_T beg, end; } refused[] = {{5, 4}, {0, 10}, {10, 10}, {9, 0xFFFFFFFEu}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const auto& c : refused)
        EXPECT_EQ(call(store, GET_DAT, selection(c.beg, c.end))->def->command, GET_ERR) << c.beg << ".." << c.end;
    expectCounter(call(store, GET_DAT, selection(0, 9)), 0, 10);
}

TEST(Store, EventRingKeepsTheNewestHundred)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    Bytes first100;
    for (int k = 0; k < 100; ++k) {
        Bytes e = intEvent(k, k);
        first100.insert(first100.end(), e.begin(), e.end());
    }
    // The first hundred go in as one request and the next fifty one by one, so the ring is first
    // filled exactly and then overwritten slot by slot.
    ASSERT_EQ(call(store, PUT_EVT, first100)->def->command, PUT_OK);
    for (int k = 100; k < 150; ++k)
        ASSERT_EQ(call(store, PUT_EVT, intEvent(k, k))->def->command, PUT_OK);
    EXPECT_EQ(headerOf(store).nevents, 150u);

    Reply r = call(store, GET_EVT);
    ASSERT_EQ(r->def->command, GET_OK);
    ASSERT_EQ(check_event_array(r->def->bufsize, r->buf), 100);
    const std::size_t each = intEvent(0, 0).size();
    for (int i = 0; i < 100; ++i) {
        // sample is the fifth word of the 32-byte eventdef_t, hence offset 16. Four bytes of type
        // follow the record, so the value stands at 36. Events 50 to 149 must come back oldest
        // first.
        EXPECT_EQ(get<INT32_T>(r->buf, i * each + 16), 50 + i);       // sample
        EXPECT_EQ(get<INT32_T>(r->buf, i * each + 36), 50 + i);       // INT32 value
    }
    Bytes sel;
    // Event 10 is 140 behind the count of 150, outside the window of 100.
    put(sel, eventsel_t{10, 20});
    EXPECT_EQ(call(store, GET_EVT, sel)->def->command, GET_ERR);  // err3
    sel.clear();
    put(sel, eventsel_t{149, 149});
    Reply last = call(store, GET_EVT, sel);
    ASSERT_EQ(last->def->command, GET_OK);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(last->buf), static_cast<unsigned char*>(last->buf) + each),
              intEvent(149, 149));
    // 150 events in one request leave the same newest 100.
    BufferStore batch;
    call(batch, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    Bytes all;
    for (int k = 0; k < 150; ++k) {
        Bytes e = intEvent(k, k);
        all.insert(all.end(), e.begin(), e.end());
    }
    ASSERT_EQ(call(batch, PUT_EVT, all)->def->command, PUT_OK);
    // Frame and payload must be identical to the reply of the first store, so how events are
    // grouped into requests leaves no trace.
    EXPECT_EQ(replyBytes(call(batch, GET_EVT)), replyBytes(r));
}

TEST(Store, EventWithSampleMinusOneTakesTheCurrentCount)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    writeCounter(store, 0, 1000);
    // Samples 0 to 999 are stored, so -1 is replaced by 1000, the number the next sample will get.
    ASSERT_EQ(call(store, PUT_EVT, intEvent(3, -1))->def->command, PUT_OK);
    Reply r = call(store, GET_EVT);
    EXPECT_EQ(get<eventdef_t>(r->buf).sample, 1000);
}

TEST(Store, FlushesEmptyTheirPartOnly)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    writeCounter(store, 0, 10);
    call(store, PUT_EVT, intEvent(1, 0));
    EXPECT_EQ(call(store, FLUSH_DAT)->def->command, FLUSH_OK);
    headerdef_t h = headerOf(store);
    EXPECT_EQ(h.nsamples, 0u);
    EXPECT_EQ(h.nevents, 1u);
    EXPECT_EQ(call(store, GET_DAT)->def->command, GET_ERR);
    // After FLUSH_DAT these become samples 0 to 2, but they carry the values 500 to 502, so data
    // left over from before the flush could not pass for them.
    writeCounter(store, 500, 3);
    expectCounter(call(store, GET_DAT), 500, 3);

    EXPECT_EQ(call(store, FLUSH_EVT)->def->command, FLUSH_OK);
    h = headerOf(store);
    EXPECT_EQ(h.nsamples, 3u);
    EXPECT_EQ(h.nevents, 0u);
    EXPECT_EQ(call(store, GET_EVT)->def->command, GET_ERR);

    EXPECT_EQ(call(store, FLUSH_HDR)->def->command, FLUSH_OK);
    EXPECT_EQ(call(store, GET_HDR)->def->command, GET_ERR);
    // The first FLUSH_HDR removed the header, and without one a further flush is an error.
    EXPECT_EQ(call(store, FLUSH_HDR)->def->command, FLUSH_ERR);
}

TEST(Store, WaitWithoutTimeoutOrWithWrongSizeAnswersAtOnce)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    writeCounter(store, 0, 7);
    call(store, PUT_EVT, intEvent(1, 0));
    // Neither threshold is reached, but a timeout of 0 still gets WAIT_OK, with the present counts
    // of 7 samples and 1 event.
    Reply r = call(store, WAIT_DAT, waitPayload(100, 100, 0));
    ASSERT_EQ(r->def->command, WAIT_OK);
    ASSERT_EQ(r->def->bufsize, 8u);
    EXPECT_EQ(get<samples_events_t>(r->buf).nsamples, 7u);
    EXPECT_EQ(get<samples_events_t>(r->buf).nevents, 1u);
    // Already above the threshold: at once, whatever the timeout.
    EXPECT_EQ(call(store, WAIT_DAT, waitPayload(6, 100, 3600000))->def->command, WAIT_OK);
    EXPECT_EQ(call(store, WAIT_DAT, waitPayload(100, 0, 3600000))->def->command, WAIT_OK);
    Bytes eight = waitPayload(0, 0, 0);
    eight.resize(8);
    EXPECT_EQ(call(store, WAIT_DAT, eight)->def->command, WAIT_ERR);
}

TEST(Store, MalformedRequestsAreRefusedAndLeaveTheStoreUnchanged)
{
    // Returns a changed copy with the 32-bit field at byte offset at replaced. Offset 20 is
    // bufsize in a headerdef_t, 12 is bufsize and 4 nsamples in a datadef_t, and 28 is bufsize in
    // an eventdef_t.
    auto withBufsize = [](Bytes b, std::size_t at, UINT32_T v) {
        poke32(b, at, v);
        return b;
    };
    Bytes shortHeader = headerPayload(1, DATATYPE_INT32);
    shortHeader.resize(20);
    Bytes chunkless = headerPayload(1, DATATYPE_INT32, Bytes(8, 0));
    // Nine chunk bytes are announced where eight follow the record.
    const Bytes headerOverruns = withBufsize(chunkless, 20, 9);
    // 24 + 0xFFFFFFF0 is 8 in 32-bit arithmetic, which would seem to fit the 32-byte payload.
    const Bytes headerBufsizeWraps = withBufsize(chunkless, 20, 0xFFFFFFF0u);
    // 0x20000000 channels of 8 bytes are 0x100000000 bytes per sample, which is 0 in 32 bits and
    // would look like a header without channels.
    const Bytes channelsTimesWordWraps = headerPayload(0x20000000u, DATATYPE_FLOAT64);
    const Bytes tooManyChannels = headerPayload(0xFFFFFFFFu, DATATYPE_INT16);
    Bytes shortData = counterBlock(0, 1);
    shortData.resize(12);
    // 16 + 0xFFFFFFFC wraps to 12 in 32 bits, less than the 24 bytes really sent.
    const Bytes dataBufsizeWraps = withBufsize(counterBlock(0, 2), 12, 0xFFFFFFFCu);
    const Bytes tooManySamples = withBufsize(counterBlock(0, 2), 4, QZ_MAX_NUM_SAMPLE + 1);
    // 0x40000001 samples of 4 bytes come to 4 bytes in 32 bits, which the payload would seem to
    // cover.
    const Bytes countTimesWordWraps = withBufsize(counterBlock(0, 2), 4, 0x40000001u);
    // Each element run is 0x80000000 times 8 bytes, which wraps to 0 in 32 bits, so the event
    // would pass for one without elements.
    const Bytes eventSizesOverflow =
        event(DATATYPE_FLOAT64, {}, 0x80000000u, DATATYPE_FLOAT64, {}, 0x80000000u, 0);
    // 32 + 0xFFFFFFE0 wraps to exactly 0, so a walk in 32 bits would stay at the same event.
    const Bytes eventBufsizeWraps = withBufsize(intEvent(1, 0), 28, 0xFFFFFFE0u);
    Bytes goodThenBad = intEvent(1, 0);
    // The valid event in front must not be stored either: a request is taken as a whole or not at
    // all.
    goodThenBad.insert(goodThenBad.end(), eventSizesOverflow.begin(), eventSizesOverflow.end());
    Bytes eventSelReversed;
    put(eventSelReversed, eventsel_t{1, 0});
    Bytes waitShort = waitPayload(0, 0, 5);
    waitShort.resize(11);

    const struct { const char* name; UINT16_T command; Bytes payload; UINT16_T reply; } cases[] = {
        {"PUT_HDR under 24 bytes", PUT_HDR, shortHeader, PUT_ERR},
        {"PUT_HDR chunks past the payload", PUT_HDR, headerOverruns, PUT_ERR},
        {"PUT_HDR chunk size that wraps", PUT_HDR, headerBufsizeWraps, PUT_ERR},
        {"PUT_HDR nchans x word size wraps 32 bits", PUT_HDR, channelsTimesWordWraps, PUT_ERR},
        {"PUT_HDR too many channels for any ring", PUT_HDR, tooManyChannels, PUT_ERR},
        {"PUT_DAT under 16 bytes", PUT_DAT, shortData, PUT_ERR},
        {"PUT_DAT bufsize that wraps", PUT_DAT, dataBufsizeWraps, PUT_ERR},
        {"PUT_DAT more samples than the ring", PUT_DAT, tooManySamples, PUT_ERR},
        {"PUT_DAT samples x word size wraps 32 bits", PUT_DAT, countTimesWordWraps, PUT_ERR},
        {"PUT_EVT element sizes overflow", PUT_EVT, eventSizesOverflow, PUT_ERR},
        {"PUT_EVT bufsize that wraps", PUT_EVT, eventBufsizeWraps, PUT_ERR},
        {"PUT_EVT good event then a bad one", PUT_EVT, goodThenBad, PUT_ERR},
        {"GET_DAT begin after end", GET_DAT, selection(6, 2), GET_ERR},
        {"GET_DAT beyond what was written", GET_DAT, selection(3, 20), GET_ERR},
        {"GET_DAT payload of 5 bytes", GET_DAT, Bytes(5, 0), GET_ERR},
        {"GET_DAT payload of 16 bytes", GET_DAT, Bytes(16, 0), GET_ERR},
        {"GET_EVT begin after end", GET_EVT, eventSelReversed, GET_ERR},
        {"GET_EVT payload of 4 bytes", GET_EVT, Bytes(4, 0), GET_ERR},
        {"WAIT_DAT payload of 11 bytes", WAIT_DAT, waitShort, WAIT_ERR},
        {"WAIT_DAT payload of 13 bytes", WAIT_DAT, Bytes(13, 0), WAIT_ERR},
        {"unknown command", 0x0104, {}, PUT_ERR},
    };
    for (const auto& c : cases) {
        // A new store for each case, filled with a chunk, ten samples and an event, so that a
        // change to any of these shows in the comparisons below and cannot carry over into the
        // next case.
        BufferStore store;
        Bytes chunks;
        putChunk(chunks, 1, Bytes{'x', 0});
        ASSERT_EQ(call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32, chunks))->def->command, PUT_OK);
        writeCounter(store, 0, 10);
        call(store, PUT_EVT, intEvent(4, 2));
        const Bytes before = replyBytes(call(store, GET_HDR));
        const Bytes dataBefore = replyBytes(call(store, GET_DAT));
        const Bytes eventsBefore = replyBytes(call(store, GET_EVT));

        Reply r = call(store, c.command, c.payload);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->def->command, c.reply) << c.name;
        EXPECT_EQ(r->def->bufsize, 0u) << c.name;
        EXPECT_EQ(replyBytes(call(store, GET_HDR)), before) << c.name;
        EXPECT_EQ(replyBytes(call(store, GET_DAT)), dataBefore) << c.name;
        EXPECT_EQ(replyBytes(call(store, GET_EVT)), eventsBefore) << c.name;
        EXPECT_EQ(store.capacity(), QZ_MAX_NUM_SAMPLE) << c.name;
    }
}

TEST(Store, CountersStopShortOfWrappingAndKeepTheRingMapping)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    // This is 0xFFFFFFF9, so the five samples written next bring the count to 0xFFFFFFFE, one
    // below the limit. The event counter is set to 0xFFFFFFFE directly.
    const UINT32_T start = 0xFFFFFFFFu - 6;
    ASSERT_TRUE(store.setCountersForTest(start, 0xFFFFFFFFu - 1));
    writeCounter(store, start, 5);
    EXPECT_EQ(headerOf(store).nsamples, 0xFFFFFFFEu);
    // One sample would still fit but two would make 0x100000000. The block is refused whole and
    // the count stays where it was.
    EXPECT_EQ(call(store, PUT_DAT, counterBlock(start + 5, 2))->def->command, PUT_ERR);
    EXPECT_EQ(headerOf(store).nsamples, 0xFFFFFFFEu);
    expectCounter(call(store, GET_DAT, selection(start, 0xFFFFFFFFu)), start, 5);
    // The last possible sample still lands in slot k mod capacity.
    writeCounter(store, start + 5, 1);
    EXPECT_EQ(headerOf(store).nsamples, 0xFFFFFFFFu);
    // The end value 0xFFFFFFFF selects up to the newest sample, 0xFFFFFFFE, so five samples come
    // back, the last of them the one just written.
    expectCounter(call(store, GET_DAT, selection(start + 1, 0xFFFFFFFFu)), start + 1, 5);
    EXPECT_EQ(call(store, PUT_DAT, counterBlock(0, 1))->def->command, PUT_ERR);

    Bytes two = intEvent(1, 0);
    Bytes second = intEvent(2, 0);
    two.insert(two.end(), second.begin(), second.end());
    // The same rule for events: from 0xFFFFFFFE, a request with two is refused whole, after which
    // a single one still fits.
    EXPECT_EQ(call(store, PUT_EVT, two)->def->command, PUT_ERR);
    EXPECT_EQ(call(store, PUT_EVT, intEvent(1, 0))->def->command, PUT_OK);
    EXPECT_EQ(headerOf(store).nevents, 0xFFFFFFFFu);

    // FLUSH_DAT starts the count again.
    EXPECT_EQ(call(store, FLUSH_DAT)->def->command, FLUSH_OK);
    writeCounter(store, 0, 3);
    expectCounter(call(store, GET_DAT), 0, 3);
}

TEST(Store, HeaderChunksAndEventsStayWithinTheirCommonLimit)
{
    const UINT32_T limit = QZ_MAX_HEADER_EVENT_BYTES;
    // An event whose definition and data take exactly n bytes of the limit.
    auto eventOf = [](UINT32_T n) { return event(DATATYPE_UINT8, {}, 0, DATATYPE_UINT8, {}, 0, 0, n - 32); };
    Bytes halfChunks;
    // The 8 bytes of the chunk record count towards the limit, so the chunk area comes to exactly
    // half of it.
    putChunk(halfChunks, 9, Bytes(limit / 2 - 8, 0x11));
    // The refused cases are one byte over: a chunk of 8 + limit - 7 bytes, or a half, a quarter
    // and a quarter plus one byte together.
    const struct { const char* name; Bytes chunks; std::vector<UINT32_T> events; bool fits; } cases[] = {
        {"header chunks of the whole limit", [&] { Bytes b; putChunk(b, 9, Bytes(limit - 8, 1)); return b; }(), {}, true},
        {"header chunks one byte over", [&] { Bytes b; putChunk(b, 9, Bytes(limit - 7, 1)); return b; }(), {}, false},
        {"half in chunks, half in one event", halfChunks, {limit / 2}, true},
        {"half in chunks, one byte more in events", halfChunks, {limit / 4, limit / 4 + 1}, false},
    };
    for (const auto& c : cases) {
        BufferStore store;
        const bool headerFits = c.chunks.size() <= limit;
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32, c.chunks))->def->command,
                  headerFits ? PUT_OK : PUT_ERR) << c.name;
        const std::string message = testing::internal::GetCapturedStderr();
        if (!headerFits) {
            EXPECT_NE(message.find("passes the limit of 16777216 bytes for header chunks and events"), std::string::npos);
            // Without an accepted header there is nothing the events could be added to.
            continue;
        }
        Bytes events;
        for (UINT32_T n : c.events) {
            const Bytes e = eventOf(n);
            events.insert(events.end(), e.begin(), e.end());
        }
        if (events.empty())
            continue;
        testing::internal::CaptureStderr();
        EXPECT_EQ(call(store, PUT_EVT, events)->def->command, c.fits ? PUT_OK : PUT_ERR) << c.name;
        // A request that fits must print nothing, and a refused one must leave a message.
        EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), c.fits) << c.name;
        EXPECT_EQ(headerOf(store).nevents, c.fits ? c.events.size() : 0u) << c.name;
    }

    // Slots that new events replace, and flushed events, give their bytes back.
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32, halfChunks));
    const Bytes quarter = eventOf(limit / 4);
    Bytes two = quarter;
    two.insert(two.end(), quarter.begin(), quarter.end());
    // Half the limit in chunks and two quarters in events fill the limit exactly, so the third
    // quarter below has no room left.
    ASSERT_EQ(call(store, PUT_EVT, two)->def->command, PUT_OK);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(store, PUT_EVT, quarter)->def->command, PUT_ERR);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(call(store, FLUSH_EVT)->def->command, FLUSH_OK);
    EXPECT_EQ(call(store, PUT_EVT, two)->def->command, PUT_OK);
    Bytes small;
    // A full ring's worth of small events replaces both large ones. The request arrives while the
    // limit is used up, so it can only be accepted if the bytes of the replaced events are
    // deducted.
    for (UINT32_T i = 0; i < QZ_MAX_NUM_EVENTS; ++i) {
        const Bytes e = intEvent(static_cast<INT32_T>(i), 0);
        small.insert(small.end(), e.begin(), e.end());
    }
    EXPECT_EQ(call(store, PUT_EVT, small)->def->command, PUT_OK);  // the two large ones go
    EXPECT_EQ(call(store, PUT_EVT, quarter)->def->command, PUT_OK);
    Reply r = call(store, GET_EVT);
    ASSERT_EQ(r->def->command, GET_OK);
    // The last large event took the slot of the oldest small one, which leaves 99 small events and
    // one large.
    EXPECT_EQ(r->def->bufsize, 99 * intEvent(0, 0).size() + quarter.size());
}

TEST(Store, SampleReaderGetsItsSamplesWhateverTheRingDoesMeanwhile)
{
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    writeCounter(store, 0, 1000);
    const Bytes whole = selection(0, 999);
    messagedef_t frame{1, GET_DAT, 8};
    // The request payload lives only until this lambda returns, while the reader is used long
    // after. Setting reply to GET_ERR first makes a later GET_OK the work of startGetData.
    auto start = [&](const Bytes& sel, messagedef_t& reply, bool streamed = false) {
        Bytes copy = sel;
        message_t req{&frame, copy.data()};
        reply = messagedef_t{1, GET_ERR, 0};
        return store.startGetData(&req, &reply, streamed);
    };
    std::vector<INT32_T> got(1000);
    messagedef_t reply;

    // A writer goes ahead between the pieces of a reader; what the reader gets is what it asked for.
    std::unique_ptr<BufferStore::SampleReader> reader = start(whole, reply);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reply.command, GET_OK);
    EXPECT_EQ(reply.bufsize, 16u + 4000u);
    // The ring has more slots than the capacity that selections may reach. The slack lets a writer
    // go on for a while before it overwrites a sample that could just have been selected.
    const UINT32_T slots = QZ_MAX_NUM_SAMPLE + QZ_RING_SLACK(QZ_MAX_NUM_SAMPLE);
    ASSERT_TRUE(reader->copyNext(reinterpret_cast<char*>(got.data()), 400));
    // Writes up to sample slots + 399, which lands in slot 399. Those slots belong to samples the
    // reader has already copied, so nothing has to be set aside and keptSampleBytes stays 0.
    writeCounter(store, 1000, slots - 1000 + 400);  // overwrites samples 0..399 only
    EXPECT_EQ(reader->remaining(), 600u);
    EXPECT_EQ(store.keptSampleBytes(), 0u);
    ASSERT_TRUE(reader->copyNext(reinterpret_cast<char*>(got.data() + 400), 600));
    for (UINT32_T i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], static_cast<INT32_T>(i));

    // Overwritten, flushed or replaced before the copy: the samples asked for all the same.
    const struct { const char* name; std::function<void()> meanwhile; UINT64_T kept; } cases[] = {
        {"the writer keeps within the slack", [&] { writeCounter(store, QZ_MAX_NUM_SAMPLE + 400, slots - QZ_MAX_NUM_SAMPLE); }, 0},
        {"the writer overwrites the next sample", [&] { writeCounter(store, QZ_MAX_NUM_SAMPLE + 400, slots - QZ_MAX_NUM_SAMPLE + 1); }, 4},
        {"the writer overwrites them all twice", [&] { writeCounter(store, QZ_MAX_NUM_SAMPLE + 400, 2 * slots); }, 4000},
        {"FLUSH_DAT, then new samples", [&] { call(store, FLUSH_DAT); writeCounter(store, 0, slots); }, 4000},
        {"a new header (the old ring goes at once)", [&] { call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32)); writeCounter(store, 0, 2000); }, 4000},
        {"FLUSH_HDR", [&] { call(store, FLUSH_HDR); }, 4000},
    };
    for (const auto& c : cases) {
        call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
        // The count becomes 600400, so sample 400, where the reader starts, is the oldest that may
        // still be selected.
        writeCounter(store, 0, QZ_MAX_NUM_SAMPLE + 400);
        reader = start(selection(400, 1399), reply);
        ASSERT_TRUE(reader) << c.name;
        c.meanwhile();
        // Only samples about to be lost are set aside for the reader. Writing up to sample slots +
        // 399 spares sample 400; one more sample overwrites it and costs 4 bytes; losing all 1000
        // costs 4000.
        EXPECT_EQ(store.keptSampleBytes(), c.kept) << c.name;
        // Clears the values of the previous case, which are the same as those expected now and
        // would hide a copy that wrote nothing.
        std::fill(got.begin(), got.end(), -1);
        ASSERT_TRUE(reader->copyNext(reinterpret_cast<char*>(got.data()), 1000)) << c.name;
        for (UINT32_T i = 0; i < 1000; ++i)
            ASSERT_EQ(got[i], static_cast<INT32_T>(400 + i)) << c.name;
        reader.reset();
        // The samples set aside are released with the reader that needed them.
        EXPECT_EQ(store.keptSampleBytes(), 0u) << c.name;
    }

    // The whole reply in process, with the samples overwritten between check and copy.
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    writeCounter(store, 0, 10);
    reader = start(selection(0, 9), reply);
    // Ends at sample slots + 9, so the ten slots of the selection have all been overwritten before
    // copyGetData runs.
    writeCounter(store, 10, slots);
    Reply copied(static_cast<message_t*>(std::calloc(1, sizeof(message_t))));
    copied->buf = store.copyGetData(*reader, &reply);
    ASSERT_NE(copied->buf, nullptr);
    EXPECT_EQ(reply.command, GET_OK);
    for (UINT32_T i = 0; i < 10; ++i)
        EXPECT_EQ(get<INT32_T>(copied->buf, 16 + 4 * i), static_cast<INT32_T>(i));
}

TEST(Store, StreamedReadersAreRefusedOncePromisesPassTheLimit)
{
    // The limit is at least the ring: promises to readers behind the writer come on top.
    BufferStore store;
    call(store, PUT_HDR, headerPayload(1, DATATYPE_INT32));
    // With 0 the limit falls back to the size of the ring, slack included, which is the ringBytes
    // computed next.
    store.promisedLimit = 0;
    const UINT64_T ringBytes = 4ull * (QZ_MAX_NUM_SAMPLE + QZ_RING_SLACK(QZ_MAX_NUM_SAMPLE));
    writeCounter(store, 0, QZ_MAX_NUM_SAMPLE);
    messagedef_t frame{1, GET_DAT, 0};
    message_t whole{&frame, nullptr};
    messagedef_t reply{1, GET_ERR, 0};
    std::unique_ptr<BufferStore::SampleReader> first = store.startGetData(&whole, &reply, true);
    ASSERT_TRUE(first);
    std::unique_ptr<BufferStore::SampleReader> same = store.startGetData(&whole, &reply, true);
    EXPECT_TRUE(same);  // the same samples are promised once
    // Moves the newest window on by the slack plus one sample. Together with the samples promised
    // to the first readers, a new reader's span would be one sample more than the ring has slots,
    // just past the limit.
    writeCounter(store, QZ_MAX_NUM_SAMPLE, QZ_RING_SLACK(QZ_MAX_NUM_SAMPLE) + 1);
    testing::internal::CaptureStderr();
    // The accepted readers above have used the same reply, so it is set back; GET_ERR afterwards
    // then shows that the refusal left no success in it.
    reply = messagedef_t{1, GET_ERR, 0};
    EXPECT_FALSE(store.startGetData(&whole, &reply, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dmarequest: samples promised to unfinished replies would pass " + std::to_string(ringBytes) +
                  " bytes\n");
    EXPECT_EQ(reply.command, GET_ERR);
    // Not for a reply copied at once, nor once the first readers are done.
    EXPECT_TRUE(store.startGetData(&whole, &reply, false));
    // Both readers hold the same promise, so both must be gone before a streamed reader is
    // accepted again.
    first.reset();
    same.reset();
    EXPECT_TRUE(store.startGetData(&whole, &reply, true));
}
