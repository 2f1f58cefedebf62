// The GDF file writer: header layout byte by byte, record counts kept current while the
// file is open, files cut to their whole records when a write fails, type table and refusals.
#include "realtime/acquisition/headset/GDF_Writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

namespace {

// The bytes are copied out because a field's offset need not suit its type: the int64_t at 236 is
// not on a multiple of 8, so a cast pointer would read it misaligned. The caller must keep offset
// + sizeof(V) within bytes.
template <typename V>
V at(const std::string& bytes, size_t offset)
{
    V value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);   // tests run on little-endian machines
    return value;
}

// Gives samples in row order, every channel of sample 0 first. The cast keeps the low 16 bits, so
// the ramp wraps: entry 1427 comes to 32799 and is stored as -32737. As 37 is odd, no value
// repeats within 65536 entries, and a shifted or swapped sample shows in a memcmp.
std::vector<short> ramp(int samples, int channels)
{
    std::vector<short> values(static_cast<size_t>(samples) * channels);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<short>(i * 37 - 20000);
    return values;
}

TEST(GDF_Writer, TwoChannelFileHasItsHeaderRecordsAndCount)
{
    TempFolder folder;
    const std::string path = folder / "rec.gdf";
    GDF_Writer writer(2, 256, GDF_INT16);
    // Channel numbers of the setters start at 0, so 1 is the second channel. Channel 0 is left
    // alone, and its fields below show the defaults.
    writer.setLabel(1, "a label longer than sixteen");
    writer.setPhysDimCode(1, 4256);
    writer.setPhysicalLimits(1, -100.5, 100.5);
    writer.setDigitalLimits(1, -2048, 2047);
    writer.setLabel(2, "outside");   // ignored
    ASSERT_TRUE(writer.createAndWriteHeader(path));
    const std::vector<short> values = ramp(1000, 2);
    EXPECT_EQ(writer.addSamples(600, values.data()), 600);
    // The pointer counts shorts, not samples: 600 samples of 2 channels end at value 1200.
    EXPECT_EQ(writer.addSamples(400, values.data() + 1200), 400);
    EXPECT_EQ(writer.close(), 1);
    // A second close is harmless but returns 0, and samples offered after it are refused with a
    // count of 0.
    EXPECT_EQ(writer.close(), 0);
    EXPECT_EQ(writer.addSamples(1, values.data()), 0);

    const std::string bytes = readBytes(path);
    // The header takes 256 bytes plus 256 for each channel, 768 here; the data is 1000 samples x 2
    // channels x 2 bytes.
    ASSERT_EQ(bytes.size(), 768u + 4000u);
    EXPECT_EQ(bytes.substr(0, 8), "GDF 2.20");
    // The header's length in blocks of 256 bytes, 768 / 256.
    EXPECT_EQ(at<uint16_t>(bytes, 184), 3);
    EXPECT_EQ(at<int64_t>(bytes, 236), 1000);
    // The duration of a record as a fraction of a second, 1/256: each record holds one sample of
    // every channel, which is why the record count equals the sample count.
    EXPECT_EQ(at<uint32_t>(bytes, 244), 1u);
    EXPECT_EQ(at<uint32_t>(bytes, 248), 256u);
    EXPECT_EQ(at<uint16_t>(bytes, 252), 2);
    EXPECT_EQ(bytes.substr(8, 176), std::string(176, '\0'));   // patient ... birthday
    EXPECT_EQ(bytes.substr(186, 50), std::string(50, '\0'));   // patient class ... ground electrode

    // The channel part is stored field by field, not channel by channel. A field begins at c + n
    // times the bytes per channel of the fields before it, then come the channels' values side by
    // side: the digital maximum of channel 1 is at 256 + 128 * 2 + 8 = 520.
    const size_t c = 256, n = 2;
    EXPECT_EQ(bytes.substr(c, 16), std::string("Ch.001") + std::string(10, '\0'));
    // A label that fills its 16 bytes has no terminating zero; a shorter one is padded with zeros.
    EXPECT_EQ(bytes.substr(c + 16, 16), "a label longer t");
    EXPECT_EQ(bytes.substr(c + 16 * n, 86 * n), std::string(86 * n, '\0'));   // transducer, dimension
    EXPECT_EQ(at<uint16_t>(bytes, c + 102 * n), 0);
    EXPECT_EQ(at<uint16_t>(bytes, c + 102 * n + 2), 4256);
    // Without limits of its own a channel gets the full range of the 16-bit type as both physical
    // and digital range, so its values are read unscaled.
    EXPECT_EQ(at<double>(bytes, c + 104 * n), -32768.0);
    EXPECT_EQ(at<double>(bytes, c + 104 * n + 8), -100.5);
    EXPECT_EQ(at<double>(bytes, c + 112 * n + 8), 100.5);
    EXPECT_EQ(at<double>(bytes, c + 120 * n), -32768.0);
    EXPECT_EQ(at<double>(bytes, c + 120 * n + 8), -2048.0);
    EXPECT_EQ(at<double>(bytes, c + 128 * n), 32767.0);
    EXPECT_EQ(at<double>(bytes, c + 128 * n + 8), 2047.0);
    EXPECT_EQ(bytes.substr(c + 136 * n, 68 * n), std::string(68 * n, '\0'));
    // NaN is unequal even to itself, so these floats need isnan instead of a comparison.
    for (size_t field : {204, 208, 212})
        for (size_t ch = 0; ch < n; ++ch) EXPECT_TRUE(std::isnan(at<float>(bytes, c + field * n + 4 * ch)));
    for (size_t ch = 0; ch < n; ++ch) {
        EXPECT_EQ(at<uint32_t>(bytes, c + 216 * n + 4 * ch), 1u);
        EXPECT_EQ(at<uint32_t>(bytes, c + 220 * n + 4 * ch), 3u);
    }
    EXPECT_EQ(bytes.substr(c + 224 * n, 32 * n), std::string(32 * n, '\0'));
    EXPECT_EQ(std::memcmp(bytes.data() + 768, values.data(), 4000), 0);
}

TEST(GDF_Writer, RecordCountIsCurrentWhileTheFileIsOpen)
{
    // A recording that is never closed (killed, crashed) must still read with its records.
    TempFolder folder;
    const std::string path = folder / "open.gdf";
    GDF_Writer writer(3, 500, GDF_INT16);
    ASSERT_TRUE(writer.createAndWriteHeader(path));
    // The count is a valid 0 as soon as the header is written, before there is data.
    EXPECT_EQ(at<int64_t>(readBytes(path), 236), 0);
    const std::vector<short> values = ramp(70, 3);
    writer.addSamples(50, values.data());
    writer.addSamples(20, values.data() + 150);
    // This reads through a second open while the writer still holds the file, so samples or a
    // count kept back in the writer's own memory would be missing here.
    const std::string bytes = readBytes(path);
    EXPECT_EQ(at<int64_t>(bytes, 236), 70);
    // 1024 is 256 * (1 + 3), and a record is 3 channels of 2 bytes.
    EXPECT_EQ(bytes.size(), 1024u + 70u * 6u);
}

TEST(GDF_Writer, FailedWriteLeavesTheWholeRecordsAndTheirCount)
{
    // Two 16-bit channels: a 768-byte header and 4-byte records, written in blocks of 50
    // under a file-size limit (the write past it fails with EFBIG, as in the program).
    struct Case {
        const char* name;
        rlim_t limit;
        bool existing;            // the name is taken by an older file, which is truncated
        int64_t records;          // whole records left, -1 for no file
        std::string failure;      // with the file's name for %s
    };
    const std::string tooLarge = "could not write %s: File too large (250 records safely on disk)";
    // With a limit of 768 + 1000 + 3 bytes five blocks of 50 records fit, and the sixth gets 3
    // bytes of its first record down before it fails; those 3 bytes must go again. At 768 + 1000
    // the sixth block fails on its first byte. 700 is less than the header.
    const Case cases[] = {
        {"inside a record", 768 + 4 * 250 + 3, false, 250, tooLarge},
        {"at a record's end", 768 + 4 * 250, false, 250, tooLarge},
        {"inside the header", 700, false, -1, "could not write the header of %s: File too large (the file is removed)"},
        {"inside the header of a truncated file", 700, true, -1, "could not write the header of %s: File too large"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder / "rec.gdf";
        if (c.existing) writeBytes(path, "older");
        const std::vector<short> values = ramp(400, 2);
        // The size limit and the signal setting hold for a whole process, so they are set in a
        // child and leave the other tests alone.
        const ChildOutcome child = runInChild([&] {
            // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            GDF_Writer writer(2, 256, GDF_INT16);
            // The loop runs on past the failed sixth block, so the last two blocks meet a closed
            // writer and must change neither the count nor the message.
            if (writer.createAndWriteHeader(path))
                for (int block = 0; block < 8; ++block) writer.addSamples(50, values.data() + block * 100);
            std::printf("%d %d %s", static_cast<int>(writer.getSamplesWritten()), writer.isOpen(),
                        writer.getFailure().c_str());
        });
        ASSERT_TRUE(child.exited) << c.name;
        std::string failure = c.failure;
        failure.replace(failure.find("%s"), 2, path);
        // The -1 for no file becomes 0 here, since a writer whose header failed reports no
        // samples. The " 0 " is isOpen: a failure closes the file.
        EXPECT_EQ(child.out, std::to_string(std::max<int64_t>(c.records, 0)) + " 0 " + failure) << c.name;
        if (c.records < 0) {
            EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.existing) << c.name;   // only its own file is removed
            continue;
        }
        const std::string bytes = readBytes(path);
        ASSERT_EQ(bytes.size(), 768u + 4u * c.records) << c.name;
        EXPECT_EQ(at<int64_t>(bytes, 236), c.records) << c.name;
        EXPECT_EQ(std::memcmp(bytes.data() + 768, values.data(), 4 * c.records), 0) << c.name;
    }
}

TEST(GDF_Writer, AHeaderCountThatCannotBeWrittenEndsTheFileAndSaysSo)
{
    // A pipe takes the data but no write at the header's offset and no truncation: the
    // count's patch fails after a block of records, or at close when none came.
    struct Case {
        const char* name;
        int records;   // written before close
        int64_t onDisk;
    };
    const Case cases[] = {{"after a block of records", 50, 50}, {"at close", 0, 0}};
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string path = folder / "rec.gdf";
        // Seeking on a pipe fails with ESPIPE and truncating it with EINVAL, the two error texts
        // expected below.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::string received;
        // Opening a pipe for writing waits for a reader, so this thread has to run before the
        // header is written. It reads until the writing end is closed.
        std::thread reader([&] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char chunk[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;) received.append(chunk, n);
            if (fd >= 0) ::close(fd);
        });
        // One sample more than needed keeps the vector from being empty when records is 0.
        const std::vector<short> values = ramp(c.records + 1, 2);
        GDF_Writer writer(2, 256, GDF_INT16);
        ASSERT_TRUE(writer.createAndWriteHeader(path)) << c.name;
        if (c.records > 0) {
            // The samples themselves went through, so they are counted as written although the
            // patch of the count failed after them.
            EXPECT_EQ(writer.addSamples(c.records, values.data()), c.records) << c.name;
        }
        const int closed = writer.close();
        // The join comes after close, because the reader ends when the writer's end of the pipe is
        // closed; the other way round could wait forever.
        reader.join();
        EXPECT_EQ(closed, 0) << c.name;
        EXPECT_FALSE(writer.isOpen()) << c.name;
        EXPECT_EQ(writer.getFailure(), "could not write the record count into " + path + ": Illegal seek (" +
                                           std::to_string(c.onDisk) +
                                           " records safely on disk); the partial record at its end could not be "
                                           "cut off: Invalid argument; its header could not be updated and claims "
                                           "0 records: Illegal seek")
            << c.name;
        EXPECT_EQ(received.size(), 768u + 4u * c.records) << c.name;
    }
}

TEST(GDF_Writer, TypeSizesAndRanges)
{
    struct Case {
        uint32_t type;
        int size;
        double minimum, maximum;
    };
    // The upper ends of the 64-bit types are powers of two because a double cannot hold 2^63 - 1
    // or 2^64 - 1 exactly. Unsupported codes give size 0 and an empty range.
    const Case cases[] = {
        {GDF_INT8, 1, -128, 127},
        {GDF_UINT8, 1, 0, 255},
        {GDF_INT16, 2, -32768, 32767},
        {GDF_UINT16, 2, 0, 65535},
        {GDF_INT32, 4, -2147483648.0, 2147483647.0},
        {GDF_UINT32, 4, 0, 4294967295.0},
        {GDF_INT64, 8, -std::ldexp(1.0, 63), std::ldexp(1.0, 63)},
        {GDF_UINT64, 8, 0, std::ldexp(1.0, 64)},
        {GDF_FLOAT32, 4, -3.4028234663852886e+38, 3.4028234663852886e+38},
        {GDF_FLOAT64, 8, -1.7976931348623157e+308, 1.7976931348623157e+308},
        {9, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 1 shows that the zeros of an unsupported type are written by the call and
        // not left over.
        double minimum = 1, maximum = 1;
        EXPECT_EQ(getSizeAndRangeByType(c.type, minimum, maximum), c.size) << c.type;
        EXPECT_EQ(minimum, c.minimum) << c.type;
        EXPECT_EQ(maximum, c.maximum) << c.type;
    }
}

TEST(GDF_Writer, UnsupportedTypeWarnsAndCreatesNoFile)
{
    TempFolder folder;
    testing::internal::CaptureStderr();
    // The constructor warns but does not throw; the size of 0 remains as the sign of the bad type,
    // and creating the file is what fails.
    GDF_Writer writer(2, 256, 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Invalid GDF type specified in constructor\n");
    EXPECT_EQ(writer.getBytesPerSample(), 0);
    EXPECT_FALSE(writer.createAndWriteHeader(folder / "x.gdf"));
    EXPECT_NE(access((folder / "x.gdf").c_str(), F_OK), 0);
}

TEST(GDF_Writer, RefusesSymbolicLinksAndExclusiveOverwrites)
{
    TempFolder folder;
    writeBytes(folder / "target", "keep");
    ASSERT_EQ(symlink((folder / "target").c_str(), (folder / "link.gdf").c_str()), 0);
    // One writer goes through both refusals and then succeeds, so a refused file leaves it usable.
    GDF_Writer writer(1, 100, GDF_INT16);
    EXPECT_FALSE(writer.createAndWriteHeader(folder / "link.gdf"));
    // With true as second argument an existing file is refused instead of truncated, and its
    // content stays.
    EXPECT_FALSE(writer.createAndWriteHeader(folder / "target", true));
    EXPECT_EQ(readBytes(folder / "target"), "keep");
    EXPECT_TRUE(writer.createAndWriteHeader(folder / "target"));   // plain truncation is allowed
    writer.close();
    // Just the header for one channel, 256 * 2 bytes; the old content is gone.
    EXPECT_EQ(readBytes(folder / "target").size(), 512u);
}

}  // namespace
