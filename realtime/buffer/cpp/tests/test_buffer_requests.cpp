// Request builders and reply owner, checked byte for byte and against the in-process store.
#include "realtime/buffer/cpp/QzBufferRequest.h"
#include "realtime/buffer/cpp/QzSampleBlock.h"
#include "realtime/buffer/src/clientrequest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tells size from capacity: after 10 and then 4 bytes the size is 4 but the block still holds 10,
// so only the step to 40 reallocates.
TEST(SimpleStorage, GrowsToExactlyTheSizeAndKeepsItsBlock)
{
    SimpleStorage s;
    ASSERT_TRUE(s.resize(10));
    void* first = s.data();
    std::memset(first, 7, 10);
    ASSERT_TRUE(s.resize(4));   // shrinking keeps the block
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s.data(), first);
    ASSERT_TRUE(s.resize(40));
    // Byte 3 lies within the 4 bytes in use before the growth; the block itself may have moved, so
    // first is no longer compared.
    EXPECT_EQ(static_cast<char*>(s.data())[3], 7);   // contents survive growth
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.data(), nullptr);
}

TEST(QzBufferRequest, HeaderWithOneChunk)
{
    QzBufferRequest request;
    ASSERT_TRUE(request.prepPutHeader(3, QzDataType<float>::type, 128.0f));
    // The zero bytes inside the chunk would cut it short if its length were taken as that of a
    // string.
    const char chunk[9] = {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e'};
    ASSERT_TRUE(request.prepPutHeaderAddChunk(1, sizeof chunk, chunk));
    const message_t* msg = request.out();
    EXPECT_EQ(msg->def->version, PROTOCOL_VERSION);
    EXPECT_EQ(msg->def->command, PUT_HDR);
    // 24 bytes of header, 8 of chunk definition and 9 of chunk data make 41; the header's own
    // bufsize counts only what follows it, 8 + 9 = 17.
    ASSERT_EQ(msg->def->bufsize, 41u);
    headerdef_t header;
    std::memcpy(&header, msg->buf, sizeof header);
    EXPECT_EQ(header.nchans, 3u);
    EXPECT_EQ(header.data_type, static_cast<UINT32_T>(DATATYPE_FLOAT32));
    EXPECT_EQ(header.fsample, 128.0f);
    EXPECT_EQ(header.nsamples, 0u);
    EXPECT_EQ(header.bufsize, 17u);
    qz_chunkdef_t def;
    // The chunk definition starts right behind the 24-byte header and its data at 24 + 8 = 32,
    // with no padding.
    std::memcpy(&def, static_cast<char*>(msg->buf) + 24, sizeof def);
    EXPECT_EQ(def.type, 1u);
    EXPECT_EQ(def.size, 9u);
    EXPECT_EQ(std::memcmp(static_cast<char*>(msg->buf) + 32, chunk, 9), 0);

    // A new header starts again without chunks.
    ASSERT_TRUE(request.prepPutHeader(2, QzDataType<float>::type, 64.0f));
    EXPECT_EQ(request.out()->def->bufsize, 24u);
}

// A chunk extends a header already prepared; refused without one, it must leave no half-built
// request behind.
TEST(QzBufferRequest, ChunkWithoutHeaderIsRefused)
{
    QzBufferRequest request;
    EXPECT_FALSE(request.prepPutHeaderAddChunk(1, 1, "x"));
    EXPECT_NE(request.out()->def->command, PUT_HDR);
    EXPECT_EQ(request.out()->buf, nullptr);
}

TEST(QzSampleBlock, MatrixSizesAndReuse)
{
    QzSampleBlock block(DATATYPE_FLOAT32);
    EXPECT_EQ(block.asRequest()->buf, nullptr);
    // No channels means no values, so getMatrix returns before it allocates and the request stays
    // empty.
    EXPECT_EQ(block.getMatrix(0, 5), nullptr);
    EXPECT_EQ(block.asRequest()->def->bufsize, 0u);

    float* values = static_cast<float*>(block.getMatrix(2, 5));
    ASSERT_NE(values, nullptr);
    const message_t* msg = block.asRequest();
    EXPECT_EQ(msg->def->command, PUT_DAT);
    // The 16-byte record plus 2 x 5 floats of 4 bytes gives 56, while the record's own bufsize
    // counts the 40 bytes of values alone.
    EXPECT_EQ(msg->def->bufsize, 56u);
    EXPECT_EQ(static_cast<char*>(msg->buf) + 16, reinterpret_cast<char*>(values));
    datadef_t def;
    std::memcpy(&def, msg->buf, sizeof def);
    EXPECT_EQ(def.nchans, 2u);
    EXPECT_EQ(def.nsamples, 5u);
    EXPECT_EQ(def.data_type, static_cast<UINT32_T>(DATATYPE_FLOAT32));
    EXPECT_EQ(def.bufsize, 40u);

    void* smaller = block.getMatrix(2, 2);   // fits in the block already there
    // 16 + 2 x 2 x 4 = 32 bytes fit in the 56 allocated, so the address stays while the request
    // shrinks.
    EXPECT_EQ(smaller, values);
    EXPECT_EQ(block.asRequest()->def->bufsize, 32u);

    // A block the frame size cannot describe is not built.
    EXPECT_EQ(block.getMatrix(0x10000, 0x10000), nullptr);
    EXPECT_EQ(block.asRequest()->buf, nullptr);
}

TEST(QzEventList, EmptyListSendsNoPayload)
{
    QzEventList events;
    events.clear();
    // With no bytes in the list the loop of transform ends before it touches the null buffer.
    events.transform(3, 2);
    EXPECT_EQ(events.count(), 0);
    const message_t* msg = events.asRequest();
    EXPECT_EQ(msg->def->command, PUT_EVT);
    EXPECT_EQ(msg->def->bufsize, 0u);
    EXPECT_EQ(msg->buf, nullptr);
}

TEST(QzBufferResponse, PutsThroughTheInProcessStore)
{
    QzBufferRequest header;
    ASSERT_TRUE(header.prepPutHeader(2, QzDataType<float>::type, 100.0f));
    QzBufferResponse response;
    // Without any reply yet, checkPut must say no rather than read one.
    EXPECT_FALSE(response.checkPut());
    // Socket 0 selects the store inside this process, so no server is needed. The header comes
    // first because it sets the channel count that later blocks are held to.
    ASSERT_EQ(clientrequest(0, header.out(), response.in()), 0);
    EXPECT_TRUE(response.checkPut());

    QzSampleBlock block(DATATYPE_FLOAT32);
    float* values = static_cast<float*>(block.getMatrix(2, 3));
    for (int i = 0; i < 6; ++i) values[i] = static_cast<float>(i);
    ASSERT_EQ(clientrequest(0, block.asRequest(), response.in()), 0);
    EXPECT_TRUE(response.checkPut());

    QzSampleBlock wrongChannels(DATATYPE_FLOAT32);
    // 3 channels x 1 sample x 4 bytes are the 12 bytes cleared.
    std::memset(wrongChannels.getMatrix(3, 1), 0, 12);
    // The refusal is a proper reply: clientrequest still returns 0 and only the reply's command
    // tells of the error.
    ASSERT_EQ(clientrequest(0, wrongChannels.asRequest(), response.in()), 0);
    ASSERT_NE(response.get(), nullptr);
    EXPECT_EQ(response.get()->def->command, PUT_ERR);
    EXPECT_FALSE(response.checkPut());
    response.clearResponse();
    EXPECT_EQ(response.get(), nullptr);
}

} // namespace
