// The streaming manager and its control commands: the command set as one transcript,
// recording names and safety, the stream header and decimation through an in-process
// buffer, and recordings of the selected channels.
#include "realtime/acquisition/headset/OnlineDataManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "realtime/acquisition/headset/tests/BufferReads.h"
#include "testsupport/FakeBufferServer.h"
#include "testsupport/ServerHelpers.h"
#include "testsupport/TempFolder.h"

namespace {

using Manager = OnlineDataManager<short, float>;

// Runs in a fresh folder, the recordings' folder, and goes back afterwards.
struct InFolder {
    // The order matters at both ends. before is set ahead of the constructor's body, so it still
    // sees the old folder; the destructor's body goes back before the folder member is destroyed,
    // so the folder is no longer the current one by then.
    TempFolder folder;
    std::filesystem::path before = std::filesystem::current_path();
    InFolder() { std::filesystem::current_path(folder.path()); }
    ~InFolder() { std::filesystem::current_path(before); }
};

// The last digit is the channel and the rest the sample: sample 32 of channel 2 is 322. This tells
// a wrong row from a wrong column, and holds while the channel is below 10 and the sample below
// 3276.
short deviceValue(int sample, int channel) { return static_cast<short>(sample * 10 + channel); }

// first is the position in the stream of the block's first sample, so that values run on from
// block to block. The 7 must equal the manager's channel count. A failed ASSERT here leaves this
// helper but not the calling test.
void feedBlock(Manager& manager, int first, int n)
{
    // The memory belongs to the manager; it is filled in place after provideBlock and before
    // handleBlock takes it.
    short* block = manager.provideBlock(n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 7; ++c) block[i * 7 + c] = deviceValue(first + i, c);
    ASSERT_TRUE(manager.handleBlock());
}

// Gives -1 while the file is too short to hold the count, which fills bytes 236 to 243, so a file
// that is still being written can be polled.
int64_t recordCountOf(const std::string& path)
{
    const std::string bytes = readBytes(path);
    int64_t count = -1;
    if (bytes.size() >= 244) std::memcpy(&count, bytes.data() + 236, sizeof count);
    return count;
}

TEST(ControlCommands, Transcript)
{
    // Seven acquired channels at 256 Hz.
    Manager manager(0, 7, 256);
    struct Step {
        const char *line, *reply;
    };
    // The steps share one manager, so each reply depends on those before it, and their order
    // matters. A cut-off of 200 Hz is above half of 256 Hz: the command is accepted and sets
    // downsample=2, but the status shows no filter, while 30 Hz shows one. SAVE FILE without a
    // name clears the name, hence the second NO FILENAME SET. A carriage return at the end of a
    // line is ignored.
    const Step steps[] = {
        {"", "OK\n"},
        {"   ", "OK\n"},
        {"STATUS", "numacquired=7 numsaved=0 numstreamed=0 saving=false savingto=\"\" downsample=1 bandwidth=-1.000000 bworder=0\n"},
        {"STATUS\r", "numacquired=7 numsaved=0 numstreamed=0 saving=false savingto=\"\" downsample=1 bandwidth=-1.000000 bworder=0\n"},
        {"status", "ERROR: UNKNOWN COMMAND\n"},
        {"stream start", "ERROR: UNKNOWN COMMAND\n"},
        {"HELLO", "ERROR: UNKNOWN COMMAND\n"},
        {"STREAM", "ERROR: UNKNOWN COMMAND\n"},
        {"STREAM FILE x", "ERROR: UNKNOWN COMMAND\n"},
        {"SAVE FILTER 30 4 2", "ERROR: UNKNOWN COMMAND\n"},
        {"SAVE START", "ERROR: NO FILENAME SET\n"},
        {"SAVE START now", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM SELECT 8=x", "ERROR: CHANNEL INDEX OUTSIDE HARDWARE LIMITS\n"},
        {"STREAM SELECT 1=a 12=b", "ERROR: CHANNEL INDEX OUTSIDE HARDWARE LIMITS\n"},
        {"STREAM SELECT 1=a 2", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM SELECT 1=a 2=bb 3=ccc", "OK\n"},
        {"STREAM FILTER 200 4 2", "OK\n"},
        {"STREAM STATUS", "numacquired=7 numstreamed=3 downsample=2 bandwidth=-1.000000 bworder=0\n"},
        {"STREAM FILTER 30 4 2", "OK\n"},
        {"STREAM STATUS", "numacquired=7 numstreamed=3 downsample=2 bandwidth=30.000000 bworder=4\n"},
        {"STREAM FILTER 30 4", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM FILTER 30 4 0", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM FILTER -1 4 2", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM FILTER 30x 4 2", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM FILTER 30 4 2 1", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM FILTER 0 4 2", "ERROR: MALFORMED COMMAND\n"},    // a cut-off of 0 has no filter
        {"STREAM FILTER 30 9 2", "ERROR: MALFORMED COMMAND\n"},   // beyond the largest order
        {"STREAM FILTER 0 0 1", "OK\n"},
        {"STREAM STOP now", "ERROR: MALFORMED COMMAND\n"},
        {"STREAM STOP", "OK\n"},
        {"SAVE STOP", "OK\n"},
        {"SAVE SELECT 2=x", "OK\n"},
        {"SAVE FILE ../elsewhere", "ERROR: MALFORMED COMMAND\n"},
        {"SAVE FILE /tmp/rec", "ERROR: MALFORMED COMMAND\n"},
        {"SAVE FILE .hidden", "ERROR: MALFORMED COMMAND\n"},
        {"SAVE FILE -rec", "ERROR: MALFORMED COMMAND\n"},
        {"SAVE FILE a b", "ERROR: MALFORMED COMMAND\n"},
        {"SAVE FILE rec", "OK\n"},
        {"SAVE FILE", "OK\n"},
        {"SAVE START", "ERROR: NO FILENAME SET\n"},
        {"SAVE STATUS", "numacquired=7 numsaved=1 saving=false savingto=\"\"\n"},
    };
    for (const Step& step : steps) EXPECT_EQ(manager.handleStringRequest(step.line), step.reply) << step.line;
}

TEST(ControlCommands, RecordingsAreNamedAndNeverReplaceFiles)
{
    // Declared before the manager, so the manager is destroyed first, while the recordings' folder
    // is still the current one.
    InFolder here;
    Manager manager(0, 7, 256);
    // Commands count channels from 1, so 1 and 3 are the device's columns 0 and 2 in the
    // comparisons below.
    EXPECT_EQ(manager.handleStringRequest("SAVE SELECT 1=A 3=C"), "OK\n");
    // The extension is recognised in capitals too and is not doubled: the status shows rec.gdf.
    EXPECT_EQ(manager.handleStringRequest("SAVE FILE rec.GDF"), "OK\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.handleStringRequest("SAVE START"), "OK\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reconfigured saving\n");
    EXPECT_EQ(manager.handleStringRequest("SAVE STATUS"), "numacquired=7 numsaved=2 saving=true savingto=\"rec.gdf\"\n");
    // While a recording runs its channels and name are fixed, since the header with its channel
    // count is already in the file.
    EXPECT_EQ(manager.handleStringRequest("SAVE SELECT 2=B"), "ERROR: STOP FIRST\n");
    EXPECT_EQ(manager.handleStringRequest("SAVE FILE other"), "ERROR: STOP FIRST\n");
    feedBlock(manager, 0, 20);
    feedBlock(manager, 20, 13);
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.handleStringRequest("SAVE STOP"), "OK\n");
    // The name is kept after a stop. As rec.gdf is taken by now, the new recording goes to
    // rec_S1.gdf.
    EXPECT_EQ(manager.handleStringRequest("SAVE START"), "OK\n");   // a second recording under the name
    feedBlock(manager, 33, 5);
    EXPECT_EQ(manager.handleStringRequest("SAVE STOP"), "OK\n");
    // The stopped writers close their files on their own threads.
    qztest::eventually([&] { return recordCountOf("rec.gdf") == 33 && recordCountOf("rec_S1.gdf") == 5; });
    testing::internal::GetCapturedStdout();

    const std::string first = readBytes("rec.gdf");
    // The blocks of 20 and 13 samples make 33 records of two 16-bit channels.
    ASSERT_EQ(first.size(), 768u + 33u * 4u);
    // The explicit length keeps the zero byte in the expected string; it shows that the label ends
    // after its one letter.
    EXPECT_EQ(first.substr(256, 2), std::string("A\0", 2));
    for (int s = 0; s < 33; ++s) {
        short v[2];
        std::memcpy(v, first.data() + 768 + s * 4, 4);
        EXPECT_EQ(v[0], deviceValue(s, 0));
        EXPECT_EQ(v[1], deviceValue(s, 2));
    }
    EXPECT_EQ(recordCountOf("rec_S1.gdf"), 5);

    // An existing file is never replaced: the start fails and saving stays off.
    writeBytes("taken.gdf", "older");
    EXPECT_EQ(manager.handleStringRequest("SAVE FILE taken"), "OK\n");
    testing::internal::CaptureStdout();
    // The error text is caught to keep it out of the test's output and is not compared.
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager.handleStringRequest("SAVE START"), "ERROR: COULD NOT START SAVING\n");
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(manager.isSaving());
    EXPECT_EQ(readBytes("taken.gdf"), "older");
}

TEST(ControlCommands, CutStatusKeepsItsLineEnd)
{
    InFolder here;
    Manager manager(0, 7, 256);
    // The text before the name takes 61 characters and the name with its extension 194, so the
    // full line is longer than the 198 characters of the reply and the cut falls inside the name.
    const std::string name(190, 'n');
    manager.handleStringRequest("SAVE SELECT 1=A");
    manager.handleStringRequest("SAVE FILE " + name);
    testing::internal::CaptureStdout();
    ASSERT_EQ(manager.handleStringRequest("SAVE START"), "OK\n");
    const std::string status = manager.handleStringRequest("STATUS");
    manager.handleStringRequest("SAVE STOP");
    // No sample was recorded, so both ends are accepted: no file, or a file with a count in its
    // header.
    qztest::eventually([&] { return !std::filesystem::exists(name + ".gdf") || recordCountOf(name + ".gdf") >= 0; });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status.size(), 198u);
    // The line end has to survive the cut, because a client that reads whole lines would otherwise
    // wait for the rest.
    EXPECT_EQ(status.back(), '\n');
    EXPECT_EQ(status.rfind("numacquired=7 numsaved=1 numstreamed=0 saving=true savingto=\"nnn", 0), 0u);
}

// Each test gets a new fixture object, and with it a fresh manager and a server on a free port. If
// the server does not start, the ASSERT in SetUp keeps the test's body from running.
struct StreamingManager : testing::Test {
    Manager manager{0, 7, 256};
    void SetUp() override { ASSERT_TRUE(manager.useOwnServer(qztest::freePort())); }
};

TEST_F(StreamingManager, HeaderCarriesLabelsAndDecimatedRate)
{
    manager.handleStringRequest("STREAM SELECT 1=a 2=bb 3=ccc");
    // Order 0 asks for no low-pass, so this sets the decimation alone.
    manager.handleStringRequest("STREAM FILTER 200 0 2");
    ASSERT_EQ(manager.handleStringRequest("STREAM START"), "OK\n");
    ASSERT_TRUE(manager.isStreaming());
    // The header is on its way separately from the command's reply; reading it back without this
    // wait could come too early.
    ASSERT_TRUE(manager.waitForBuffer(5000));
    const StreamHeader header = readStreamHeader(0);
    ASSERT_TRUE(header.ok);
    EXPECT_EQ(header.nchans, 3u);
    // 256 Hz divided by the decimation of 2.
    EXPECT_EQ(header.fsample, 128.0f);
    EXPECT_EQ(header.dataType, static_cast<UINT32_T>(DATATYPE_FLOAT32));
    // One chunk: 8 bytes for its type and size, then the labels with a zero after each, 2 + 3 + 4
    // bytes.
    ASSERT_EQ(header.chunks.size(), 8u + 9u);
    UINT32_T chunk[2];
    std::memcpy(chunk, header.chunks.data(), 8);
    EXPECT_EQ(chunk[0], 1u);
    EXPECT_EQ(chunk[1], 9u);
    EXPECT_EQ(header.chunks.substr(8), std::string("a\0bb\0ccc\0", 9));
    // The header with its labels and rate has been sent, so selection and filter cannot change
    // before a stop.
    EXPECT_EQ(manager.handleStringRequest("STREAM SELECT 1=a"), "ERROR: STOP FIRST\n");
    EXPECT_EQ(manager.handleStringRequest("STREAM FILTER 30 2 2"), "ERROR: STOP FIRST\n");
}

TEST_F(StreamingManager, DecimationOutputsEveryNthSampleOnceAcrossBlocks)
{
    manager.handleStringRequest("STREAM SELECT 2=b 7=g");
    manager.handleStringRequest("STREAM FILTER 200 0 4");
    ASSERT_EQ(manager.handleStringRequest("STREAM START"), "OK\n");
    // Blocks of 10 are no multiple of 4, so the position within the decimation has to carry over.
    // The first block yields samples 0, 4 and 8; the second yields 12 and 16, its own third and
    // seventh; after 20 the next would be 24, beyond the last block.
    feedBlock(manager, 0, 10);
    feedBlock(manager, 10, 10);
    feedBlock(manager, 20, 1);   // sample 20 is the next one out
    feedBlock(manager, 21, 3);   // yields nothing and sends nothing
    ASSERT_TRUE(manager.waitForBuffer(5000));
    const std::vector<float> values = readSamples(0, 0, 0xFFFFFFFF);
    const std::vector<int> kept = {0, 4, 8, 12, 16, 20};
    // Two values per kept sample; a sample sent twice or a spare one from the last block would
    // change the size.
    ASSERT_EQ(values.size(), kept.size() * 2);
    for (size_t r = 0; r < kept.size(); ++r) {
        // Channels 2 and 7 of the command are columns 1 and 6.
        EXPECT_EQ(values[2 * r], deviceValue(kept[r], 1)) << r;
        EXPECT_EQ(values[2 * r + 1], deviceValue(kept[r], 6)) << r;
    }
}

TEST_F(StreamingManager, FilterFollowsTheSelection)
{
    // Built for two channels, then re-selected to five: the filter must cover all five.
    manager.handleStringRequest("STREAM SELECT 1=a 2=b");
    manager.handleStringRequest("STREAM FILTER 40 4 1");
    // The new selection comes after the filter command and must keep cut-off and order while the
    // channel count changes.
    manager.handleStringRequest("STREAM SELECT 1=a 2=b 3=c 4=d 5=e");
    ASSERT_EQ(manager.handleStringRequest("STREAM START"), "OK\n");
    for (int b = 0; b < 10; ++b) feedBlock(manager, b * 20, 20);
    ASSERT_TRUE(manager.waitForBuffer(5000));
    const std::vector<float> values = readSamples(0, 0, 0xFFFFFFFF);
    ASSERT_EQ(values.size(), 200u * 5);

    StreamFilter reference(5, 4);
    // The filter takes the cut-off as a fraction of the Nyquist frequency: 40 Hz of 128 Hz,
    // 0.3125.
    ASSERT_TRUE(reference.setButterLP(40.0 / 128.0));
    // The reference runs through the 200 samples without a break, while the manager got ten blocks
    // of 20. Exact equality therefore also shows that the filter's state is not reset between
    // blocks.
    for (int s = 0; s < 200; ++s) {
        float in[5], out[5];
        for (int c = 0; c < 5; ++c) in[c] = deviceValue(s, c);
        reference.process(out, in);
        for (int c = 0; c < 5; ++c) ASSERT_EQ(values[s * 5 + c], out[c]) << s << " " << c;
    }
}

TEST(BufferRefusals, StopStreamingOrTheAcquisitionAsBefore)
{
    // Answered by a server that refuses every request, or only the samples; a refusal that
    // comes after the header's quarter second switches streaming off when it comes. The late
    // answer comes a second after the header, so that a wait that overruns its quarter
    // second on a loaded machine still ends before it.
    struct Case {
        const char* name;
        UINT16_T headerReply, samplesReply;
        int delayMs;             // before each answer
        bool streamingAtStart;   // right after STREAM START
        bool blockAfterSamples;  // the result of the block after the first samples
        bool streamingAtEnd;
        const char* messages;
    };
    // A header refused at once is seen while STREAM START waits, so streaming is already off when
    // it returns, though the reply is OK. Refused late, it is seen during the blocks. In both
    // cases the blocks go on succeeding. Refused samples are the reverse: handleBlock returns
    // false, which ends the acquisition, and streaming stays on.
    const Case cases[] = {
        {"header refused", PUT_ERR, PUT_ERR, 0, false, true, false, "Could not write header to Quazel buffer\n."},
        {"header refused late", PUT_ERR, PUT_ERR, 1000, true, true, false, "Could not write header to Quazel buffer\n."},
        {"samples refused", PUT_OK, PUT_ERR, 0, true, false, true, "Could not write samples to Quazel buffer.\n"},
        {"all taken", PUT_OK, PUT_OK, 0, true, true, true, ""},
    };
    for (const Case& c : cases) {
        // The reply is chosen by the command: one for the header and one for whatever else is
        // asked.
        FakeBufferServer server([&](UINT16_T command) { return command == PUT_HDR ? c.headerReply : c.samplesReply; },
                                c.delayMs);
        Manager manager(0, 7, 256);
        ASSERT_TRUE(manager.connectToServer("127.0.0.1", server.port())) << c.name;
        manager.handleStringRequest("STREAM SELECT 1=a");
        testing::internal::CaptureStderr();
        EXPECT_EQ(manager.handleStringRequest("STREAM START"), "OK\n") << c.name;
        EXPECT_EQ(manager.isStreaming(), c.streamingAtStart) << c.name;
        // The block itself succeeds even where its samples will be refused, since the answer is
        // not awaited; the refusal surfaces with a later call.
        feedBlock(manager, 0, 10);
        // The answers must be in before the next block, or its result would depend on timing.
        ASSERT_TRUE(manager.waitForBuffer(5000)) << c.name;
        // The block is left unfilled because just the result of handling it is checked.
        manager.provideBlock(1);
        EXPECT_EQ(manager.handleBlock(), c.blockAfterSamples) << c.name;
        EXPECT_TRUE(manager.watchOutputs()) << c.name;   // reported once
        EXPECT_EQ(manager.isStreaming(), c.streamingAtEnd) << c.name;
        // The whole output is compared, so a message printed twice would fail.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.name;
    }
}

TEST(BufferStall, QueueIsBoundedAndStreamingStops)
{
    // A server that never answers: the stream waits in memory up to the queue's limit, then
    // streaming stops with a message while the blocks go on being taken; the end neither
    // waits for the server nor hides what was not streamed. (Filled within a second: the
    // two-second report is the program test's.)
    FakeBufferServer silent([](UINT16_T) -> UINT16_T { return 0; });
    // Held by pointer so that its destruction can be timed and its last messages caught before the
    // test ends.
    auto manager = std::make_unique<Manager>(0, 7, 256);
    ASSERT_TRUE(manager->connectToServer("127.0.0.1", silent.port()));
    manager->handleStringRequest("STREAM SELECT 1=a 2=b 3=c 4=d 5=e 6=f 7=g");
    testing::internal::CaptureStderr();
    const bool started = manager->handleStringRequest("STREAM START") == "OK\n" && manager->isStreaming();
    const size_t blockBytes = 8 + 16 + 20 * 7 * 4;   // frame, data record, 20 samples of 7 floats
    // Ten blocks more than the queue could hold even without the header, so the limit is surely
    // reached and some blocks follow the stop. At the 16 MiB the message names, with 584 bytes a
    // block, that is 28728 + 10.
    const int blocks = static_cast<int>(QzRequestQueue::kDefaultMaxBytes / blockBytes) + 10;
    int streamed = 0;
    bool handled = true;
    for (int b = 0; b < blocks && handled; ++b) {
        manager->provideBlock(20);
        const bool before = manager->isStreaming();
        handled = manager->handleBlock() && manager->watchOutputs();
        // The block that finds the queue full switches streaming off in this step and so is not
        // counted.
        if (before && manager->isStreaming()) ++streamed;
    }
    const bool streaming = manager->isStreaming();
    const auto stopping = std::chrono::steady_clock::now();
    // Destroyed while stderr is still captured, because the count of samples not streamed is
    // looked for in that output.
    manager.reset();
    const auto stopTime = std::chrono::steady_clock::now() - stopping;
    const std::string err = testing::internal::GetCapturedStderr();
    // The checks wait until the capture has ended; an ASSERT that returned earlier would leave
    // stderr captured for the tests after it.
    ASSERT_TRUE(started);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(streaming);
    const size_t headerBytes = 8 + 24 + 8 + 14;      // frame, header record, label chunk "a" ... "g"
    // The header waits in the same queue and takes its 54 bytes first: (16777216 - 54) / 584 gives
    // 28728 whole blocks for 16 MiB.
    EXPECT_EQ(streamed, static_cast<int>((QzRequestQueue::kDefaultMaxBytes - headerBytes) / blockBytes));
    EXPECT_LT(stopTime, std::chrono::milliseconds(qztest::kPatienceMs));   // not the never of the answer
    EXPECT_NE(err.find("Streaming stopped: the buffer server has not taken the last 16 MiB of the stream; "
                       "STREAM START begins it afresh\n"),
              std::string::npos)
        << err;
    // Nothing was answered, so every queued sample counts as not streamed, 20 for each block.
    EXPECT_NE(err.find(std::to_string(streamed * 20) + " samples were not streamed"), std::string::npos) << err;
}

}  // namespace
