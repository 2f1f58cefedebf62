// The GDF saving thread: ring runs, file names and splitting, the stop messages, recordings
// fed by a producer thread through the ring (run under ThreadSanitizer too), and writes that
// fail.
#include "realtime/acquisition/headset/GDF_BackgroundWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

namespace {

using Writer = GDF_BackgroundWriter<short>;

int64_t recordCount(const std::string& bytes)
{
    int64_t count;
    std::memcpy(&count, bytes.data() + 236, sizeof count);
    return count;
}

short sampleValue(int64_t sample, int channel) { return static_cast<short>(sample * 7 + channel * 1000 - 12345); }

// Puts samples [from, to) into the writer's ring in blocks of blockSize, committing each
// block, and waits for room as the acquisition side must.
void produce(Writer& writer, int channels, int64_t from, int64_t to, int blockSize)
{
    for (int64_t s = from; s < to;) {
        const int64_t n = std::min<int64_t>(blockSize, to - s);
        while (!writer.checkFreeBlock(n)) std::this_thread::yield();
        for (int64_t i = 0; i < n; ++i) {
            short* slot = writer.getSampleSlot();
            for (int c = 0; c < channels; ++c) slot[c] = sampleValue(s + i, c);
        }
        writer.commitBlock();
        s += n;
    }
}

// As produce, but gives up (false) when the ring has no room for a minute: the saving thread
// has stopped taking blocks (a loaded machine delays it by far less).
bool produceWithin(Writer& writer, int channels, int64_t from, int64_t to, int blockSize)
{
    for (int64_t s = from; s < to; s += blockSize) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writer.checkFreeBlock(blockSize))
            if (std::chrono::steady_clock::now() > end) return false;
        for (int64_t i = 0; i < blockSize; ++i) {
            short* slot = writer.getSampleSlot();
            for (int c = 0; c < channels; ++c) slot[c] = sampleValue(s + i, c);
        }
        writer.commitBlock();
    }
    return true;
}

size_t threadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

void expectRecords(const std::string& bytes, int channels, int64_t first, int64_t count)
{
    const size_t header = 256 * (channels + 1);
    ASSERT_EQ(bytes.size(), header + count * channels * 2);
    EXPECT_EQ(recordCount(bytes), count);
    for (int64_t s = 0; s < count; ++s)
        for (int c = 0; c < channels; ++c) {
            short v;
            std::memcpy(&v, bytes.data() + header + (s * channels + c) * 2, 2);
            ASSERT_EQ(v, sampleValue(first + s, c)) << "sample " << first + s << " channel " << c;
        }
}

TEST(GDF_RingRuns, SplitsAtTheRingEndAndNeverRereadsOldSlots)
{
    struct Case {
        int64_t readPos, writePos, ring;
        int count;
        int64_t start0, length0, start1, length1;
    };
    const Case cases[] = {
        {0, 5, 1280, 1, 0, 5, 0, 0},
        {1280, 1290, 1280, 1, 0, 10, 0, 0},
        {1275, 1285, 1280, 2, 1275, 5, 0, 5},
        {300, 1580, 1280, 2, 300, 980, 0, 300},     // a full ring from slot 300
        {0, 1280, 1280, 1, 0, 1280, 0, 0},          // a full ring from slot 0
        {700, 700, 1280, 0, 0, 0, 0, 0},            // no new samples: nothing, not a full ring
        {700, 690, 1280, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const GDF_RingRuns runs = gdfRingRuns(c.readPos, c.writePos, c.ring);
        EXPECT_EQ(runs.count, c.count) << c.readPos << " " << c.writePos;
        EXPECT_EQ(runs.start[0], c.start0);
        EXPECT_EQ(runs.length[0], c.length0);
        if (runs.count == 2) {
            EXPECT_EQ(runs.start[1], c.start1);
            EXPECT_EQ(runs.length[1], c.length1);
        }
    }
}

TEST(GDF_BackgroundWriter, StartStripsTheEndingAndNamesTheFile)
{
    struct Case {
        const char *given, *written;
    };
    const Case cases[] = {{"Rec.GDF", "Rec.gdf"}, {"a.gdf", "a.gdf"}, {".gdf", ".gdf.gdf"}, {"plain", "plain.gdf"}};
    const std::string startFolder = std::filesystem::current_path();
    for (const Case& c : cases) {
        TempFolder folder;
        std::filesystem::current_path(folder.path());   // the names are taken as given
        {
            Writer writer(2, 256, GDF_INT16, 5);
            EXPECT_EQ(writer.getRingSize(), 1280);
            testing::internal::CaptureStdout();
            ASSERT_TRUE(writer.start(c.given)) << c.given;
            EXPECT_TRUE(writer.isRunning());
            EXPECT_EQ(writer.getFilename(), c.written);
            writer.stopSync();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nSaving thread received -1 - exiting...\n");
            EXPECT_FALSE(writer.isRunning());
        }   // destruction does not wait again
        EXPECT_EQ(readBytes(folder / c.written).size(), 768u) << c.given;
        std::filesystem::current_path(startFolder);
    }
}

TEST(GDF_BackgroundWriter, SplitsAtTheSizeLimit)
{
    TempFolder folder;
    {
        Writer writer(2, 256, GDF_INT16, 5);
        writer.setMaxFileSize(2000);
        ASSERT_TRUE(writer.start(folder / "base"));
        produce(writer, 2, 0, 700, 1);   // one sample a block
        testing::internal::CaptureStdout();
        writer.stopSync();
        testing::internal::GetCapturedStdout();
    }
    expectRecords(readBytes(folder / "base.gdf"), 2, 0, 308);
    expectRecords(readBytes(folder / "base_1.gdf"), 2, 308, 308);
    expectRecords(readBytes(folder / "base_2.gdf"), 2, 616, 84);
}

TEST(GDF_BackgroundWriter, ProducerThreadRecordsEverySampleThroughAWrappingRing)
{
    TempFolder folder;
    const int channels = 7;
    {
        Writer writer(channels, 100, GDF_INT16, 1);   // a ring of 100 samples, lapped many times
        for (int c = 0; c < channels; ++c) writer.gdf().setLabel(c, "E" + std::to_string(c));
        ASSERT_TRUE(writer.start(folder / "long.gdf"));
        std::thread producer([&] { produce(writer, channels, 0, 5003, 13); });
        producer.join();
        testing::internal::CaptureStdout();
        writer.stopSync();
        testing::internal::GetCapturedStdout();
    }
    const std::string bytes = readBytes(folder / "long.gdf");
    expectRecords(bytes, channels, 0, 5003);
    EXPECT_EQ(bytes.substr(256 + 16 * 6, 2), "E6");
}

TEST(GDF_BackgroundWriter, FailedWriteStopsTheSavingAndTheRingStillEmpties)
{
    // Two channels (4-byte records after 768 bytes), blocks of 10: the first file takes 300
    // records, then the file-size limit or a split file whose name is taken stops the saving.
    // Twice the ring's 1280 samples follow: the thread must go on emptying the ring.
    struct Case {
        const char* name;
        rlim_t limit;
        int64_t maxFileSize;
        std::string message;   // with the folder for %s
    };
    const Case cases[] = {
        {"file-size limit", 768 + 4 * 300 + 1, 0x40000000,
         "Saving stopped: could not write %s/base.gdf: File too large (300 records safely on disk)\n"},
        {"split file taken", RLIM_INFINITY, 768 + 4 * 300, "Saving stopped: could not create %s/base_1.gdf: File exists\n"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        writeBytes(folder / "base_1.gdf", "taken");
        const ChildOutcome child = runInChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            Writer writer(2, 256, GDF_INT16, 5);
            writer.setMaxFileSize(c.maxFileSize);
            if (!writer.start(folder / "base")) _exit(3);
            if (!produceWithin(writer, 2, 0, 2 * 1280 + 300, 10)) _exit(4);
            std::printf("failed=%d running=%d\n", writer.hasFailed(), writer.isRunning());
            writer.stopSync();
        });
        std::string message = c.message;
        message.replace(message.find("%s"), 2, folder.path());
        EXPECT_TRUE(child.exited) << c.name;
        EXPECT_EQ(child.exitStatus, 0) << c.name;
        EXPECT_EQ(child.err, message) << c.name;
        EXPECT_EQ(child.out, "failed=1 running=0\n\nSaving thread received -1 - exiting...\n") << c.name;
        expectRecords(readBytes(folder / "base.gdf"), 2, 0, 300);
        EXPECT_EQ(readBytes(folder / "base_1.gdf"), "taken") << c.name;
    }
}

TEST(GDF_BackgroundWriter, AsyncStopClosesTheFileAndDisposesOfTheWriter)
{
    // In a child that waits for the saving thread to end (its task leaves /proc/self/task),
    // so that the thread's output is complete. Disposal itself is checked by the leak
    // checker on the quick pairs below.
    TempFolder folder;
    const ChildOutcome child = runInChild([&] {
        const size_t threadsBefore = threadCount();
        auto* writer = new Writer(1, 50, GDF_INT16, 5);
        if (!writer->start(folder / "async")) _exit(3);
        produce(*writer, 1, 0, 40, 8);
        writer->stopAsync();   // the thread owns and destroys the writer from here
        for (int i = 0; i < 10000 && threadCount() > threadsBefore; ++i) usleep(1000);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 0) << child.err;
    EXPECT_EQ(child.out, "Stopping GDF writing and killing myself...\n");
    expectRecords(readBytes(folder / "async.gdf"), 1, 0, 40);
}

TEST(GDF_BackgroundWriter, FailedStartAnswersFalseAndStopsCleanly)
{
    TempFolder folder;
    writeBytes(folder / "taken.gdf", "an older recording");
    {
        Writer writer(2, 256, GDF_INT16, 5);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writer.start(folder / "taken"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Could not open GDF file " + (folder / "taken.gdf") + " for writing\n");
        EXPECT_TRUE(writer.threadWasStarted());
        EXPECT_FALSE(writer.isRunning());
        writer.stopAsync();   // not running: nothing to hand over, the owner destroys it
        testing::internal::CaptureStdout();
    }   // must not wait forever
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readBytes(folder / "taken.gdf"), "an older recording");

    Writer missingFolder(2, 256, GDF_INT16, 5);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missingFolder.start(folder / "no/such/folder/rec"));
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    missingFolder.stopSync();
    testing::internal::GetCapturedStdout();
}

TEST(GDF_BackgroundWriter, QuickStartStopPairsNeverHang)
{
    TempFolder folder;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) {
        const std::string name = folder / ("quick" + std::to_string(i));
        auto* writer = new Writer(2, 256, GDF_INT16, 5);
        ASSERT_TRUE(writer->start(name));
        if (i % 3 == 1) produce(*writer, 2, 0, 10, 10);
        if (i % 2 == 0 && writer->isRunning())
            writer->stopAsync();
        else
            delete writer;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
