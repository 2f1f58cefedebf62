// The sample readers: start clamping, both layouts, every sample type, calibration,
// and what stays NaN.
#include "plugins/tormiskave/tests/raw_file.h"
#include "plugins/tormiskave/sample_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace tormiskave;
using namespace tormiskave_test;

namespace {

// Must match the number of filler bytes that the builders below put in front of the samples. Two
// fillers read as a 16-bit sample give 0x4848 = 18504, far above the sample values used here, so a
// read that starts too early shows up.
constexpr std::int32_t kDataOffset = 100;

/// A header of `channels` multiplexed channels of 16-bit little-endian samples.
RawHeader multiplexedHeader(std::int32_t channels, std::int32_t packets, std::int32_t type = 3) {
    RawHeader h;
    h.setI32(raw::kChannels, channels);
    h.setI32(raw::kTotalPackets, packets);
    h.setI32(raw::kDataType, type);
    h.setI32(raw::kLayout, 1);
    h.setI32(raw::kDataOffset, kDataOffset);
    return h;
}

/// Packets whose sample of channel c (1-based) in packet p is 10 * p + c.
std::string packets16(std::int32_t channels, std::int32_t packets, bool bigEndian) {
    std::string s(kDataOffset, 'H');  // header bytes that must never come back as samples
    for (int p = 0; p < packets; ++p)
        for (int c = 1; c <= channels; ++c) s += bigEndian ? be16(10 * p + c) : le16(10 * p + c);
    return s;
}

// The channel list is taken by value because read_raw_samples may fill an empty one; a test that
// wants to see the filled list has to call the reader directly.
std::vector<std::vector<float>> read(const RawHeader& h, const std::string& bytes, std::vector<std::int32_t> channels,
                                     std::int64_t offset, std::int64_t points, std::int64_t* result = nullptr) {
    auto f = fileWith(bytes);
    std::vector<std::vector<float>> buffers;
    const std::int64_t got = read_raw_samples(buffers, h, channels, offset, points, f.get());
    if (result) *result = got;
    return buffers;
}

}  // namespace

TEST(SampleReader, MultiplexedStartsAreClampedIntoTheFile) {
    const RawHeader h = multiplexedHeader(2, 1000);
    const std::string bytes = packets16(2, 1000, false);
    // A start too close to the end is moved back so that the whole request fits: 950 with 100
    // points in 1000 packets becomes 900. A negative start becomes 0.
    struct Case {
        std::int64_t offset, points, firstPacket;
    } cases[] = {{950, 100, 900}, {-5, 3, 0}, {10, 5, 10}, {999, 1, 999}};
    for (const Case& c : cases) {
        std::int64_t got = 0;
        const auto b = read(h, bytes, {2}, c.offset, c.points, &got);
        EXPECT_EQ(got, c.points);
        EXPECT_EQ(b[0].front(), 10 * c.firstPacket + 2) << c.offset;
        EXPECT_EQ(b[0].back(), 10 * (c.firstPacket + c.points - 1) + 2) << c.offset;
    }
}

TEST(SampleReader, RequestsAreClippedToThePacketsTheFileHolds) {
    // The file holds 10 packets; its header may say so or claim 100.
    struct Case {
        std::int32_t total;
        std::int64_t offset, points, columns, firstPacket, got;
    } cases[] = {
        {10, 0, 15, 10, 0, 10},       {10, 5, 1000000, 10, 0, 10}, {100, 5, 1000000, 10, 0, 10},
        {100, 4, 3, 3, 4, 3},         {100, 8, 5, 2, 8, 2},         {100, 12, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::int64_t got = -1;
        const auto b = read(multiplexedHeader(2, c.total), packets16(2, 10, false), {1, 2}, c.offset, c.points, &got);
        ASSERT_EQ(b[1].size(), static_cast<std::size_t>(c.columns)) << c.total << " " << c.offset << " " << c.points;
        EXPECT_EQ(got, c.got);
        // Calling front or back on an empty buffer would be undefined, so the case with no columns
        // stops here.
        if (c.columns > 0) {
            EXPECT_EQ(b[1].front(), 10 * c.firstPacket + 2);  // not header bytes
            EXPECT_EQ(b[1].back(), 10 * (c.firstPacket + c.columns - 1) + 2);
        }
    }
}

TEST(SampleReader, EverySampleTypeDecodes) {
    // Types 0 and 6 are 16-bit big-endian and 3 is little-endian; 1 and 4 are the 32-bit integers,
    // 2 and 5 the floats, big-endian first. -2.5 is 0xC0200000. Samples that contain NUL bytes
    // need an explicit length.
    struct Case {
        std::int32_t type;
        std::string sample;  // the value -2 (or -2.5 for floats) as stored
        float value;
    } cases[] = {
        {0, "\xFF\xFE", -2}, {6, "\xFF\xFE", -2}, {3, "\xFE\xFF", -2},
        {1, std::string("\xFF\xFF\xFF\xFE", 4), -2}, {4, std::string("\xFE\xFF\xFF\xFF", 4), -2},
        {2, std::string("\xC0\x20\x00\x00", 4), -2.5f}, {5, std::string("\x00\x00\x20\xC0", 4), -2.5f},
    };
    for (const Case& c : cases) {
        const RawHeader h = multiplexedHeader(1, 1, c.type);
        const auto b = read(h, std::string(kDataOffset, 'H') + c.sample, {1}, 0, 1);
        EXPECT_EQ(b[0][0], c.value) << c.type;
    }
}

TEST(SampleReader, UnreadableTypesReadNothing) {
    for (std::int32_t type : {7, 8, 9, -1}) {
        const RawHeader h = multiplexedHeader(1, 4, type);
        // Starts at 5 so that the 0 checked below has to come from the call. One buffer per
        // requested channel is still created, but it stays empty.
        std::int64_t got = 5;
        const auto b = read(h, packets16(1, 4, false), {1}, 0, 2, &got);
        EXPECT_EQ(got, 0);
        EXPECT_TRUE(b[0].empty()) << type;
    }
}

TEST(SampleReader, EmptyListSelectsEveryChannel) {
    const RawHeader h = multiplexedHeader(3, 4);
    // The empty list is filled by the call with numbers that count from 1, and one buffer follows
    // for each. b[2][1] is channel 3 in packet 1: 10 * 1 + 3 = 13.
    std::vector<std::int32_t> channels;
    auto f = fileWith(packets16(3, 4, false));
    std::vector<std::vector<float>> b;
    read_raw_samples(b, h, channels, 0, 2, f.get());
    EXPECT_EQ(channels, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(b[2][1], 13);
}

namespace {

RawHeader blockHeader(std::int32_t perChannel, bool rounding) {
    RawHeader h = multiplexedHeader(3, 0);
    // Layout 0 stores channel after channel, so the length of a block decides where the next
    // channel starts; the packet count is left at 0.
    h.setI32(raw::kLayout, 0);
    h.setI32(raw::kSamplesPerChannel, perChannel);
    h.setI32(raw::kRounding, rounding ? 1 : 0);
    return h;
}

/// Channel blocks whose sample s of channel c is 1000 * c + s (stride samples each).
std::string blocks16(int channels, int stride) {
    std::string s(kDataOffset, 'H');
    for (int c = 1; c <= channels; ++c)
        for (int i = 0; i < stride; ++i) s += le16(1000 * c + i);
    return s;
}

}  // namespace

TEST(SampleReader, ChannelBlocksRoundTheirLength) {
    // With rounding on, 1000 samples per channel take up 1024. Channel 2 then starts at sample
    // 1024, and offset 5 reads file sample 1029, whose value is 2005. The buffers follow the order
    // of the request, channel 2 first.
    const auto rounded = read(blockHeader(1000, true), blocks16(3, 1024), {2, 1}, 5, 3);
    EXPECT_EQ(rounded[0], (std::vector<float>{2005, 2006, 2007}));
    EXPECT_EQ(rounded[1], (std::vector<float>{1005, 1006, 1007}));
    const auto plain = read(blockHeader(1000, false), blocks16(3, 1000), {3}, 0, 1);
    EXPECT_EQ(plain[0][0], 3000);
}

TEST(SampleReader, ChannelBlocksOfNoPointsReadTheWholeChannel) {
    std::int64_t got = 0;
    // Zero points stands for the whole channel, here the 10 samples from 2000 to 2009.
    const auto b = read(blockHeader(10, false), blocks16(3, 10), {2}, 0, 0, &got);
    EXPECT_EQ(got, 10);
    ASSERT_EQ(b[0].size(), 10u);
    EXPECT_EQ(b[0][9], 2009);
}

TEST(SampleReader, ChannelBlockStartBeforeTheFirstSampleIsNaN) {
    // Unlike the multiplexed layout, a negative start is not moved to 0: the two points before the
    // channel become NaN and the real samples keep their place behind them.
    const auto b = read(blockHeader(10, false), blocks16(3, 10), {2}, -2, 4);
    EXPECT_TRUE(std::isnan(b[0][0]) && std::isnan(b[0][1]));
    EXPECT_EQ(b[0][2], 2000);
    EXPECT_EQ(b[0][3], 2001);
}

TEST(SampleReader, ChannelBlocksAreClippedToTheSamplesTheFileHolds) {
    // Channel 1 whole, then 3 samples of channel 2: channel 2 alone gives 3 columns; with
    // channel 1 the request keeps its 8 and channel 2 ends in NaN.
    const std::string bytes = blocks16(3, 10).substr(0, kDataOffset + 2 * 13);
    const auto second = read(blockHeader(10, false), bytes, {2}, 0, 8);
    EXPECT_EQ(second[0], (std::vector<float>{2000, 2001, 2002}));
    // The longest channel decides the width. Channel 1 can give all 8 points, so channel 2 is
    // padded from index 3 on rather than shortening both.
    const auto both = read(blockHeader(10, false), bytes, {2, 1}, 0, 8);
    ASSERT_EQ(both[0].size(), 8u);
    EXPECT_EQ(both[0][2], 2002);
    EXPECT_TRUE(std::isnan(both[0][3]));
    EXPECT_EQ(both[1][7], 1007);
    // The whole channel of a header that claims 2^24 samples per channel.
    EXPECT_EQ(read(blockHeader(1 << 24, false), bytes, {1}, 0, 0)[0].size(), 13u);
}

TEST(SampleReader, PositionsBeyondTwoGigabytesAreReached) {
    // Channel 3 of blocks of 2^29 16-bit samples starts 2 GiB after the data offset.
    RawHeader h = blockHeader(1 << 29, false);
    auto f = fileWith("");
    // Two channels of 2^29 samples at two bytes each make 2^31 bytes, one more than a signed
    // 32-bit offset can hold. The last term moves on to sample 7. Both off_t and fseeko are needed
    // to get there.
    const off_t at = kDataOffset + 2 * 2 * (off_t{1} << 29) + 2 * 7;
    ASSERT_EQ(fseeko(f.get(), at, SEEK_SET), 0);
    // Writing beyond the end leaves a gap that reads as zeros, so only these two bytes have to be
    // written.
    std::fwrite(le16(1234).data(), 1, 2, f.get());
    std::vector<std::vector<float>> b;
    std::vector<std::int32_t> channels{3};
    // The stream still stands behind the bytes just written, so the reader has to find its own
    // position.
    read_raw_samples(b, h, channels, 7, 1, f.get());
    EXPECT_EQ(b[0][0], 1234);
}

TEST(SampleReader, CalibrationByChannelKind) {
    // The factor is numerator / divisor, with 1000 on top for the two magnetic kinds in format 2:
    // 1 / 0.5 * 1000 = 2000, but only 2 in format 31. The parameter kind stays at 1 although 4 /
    // 0.5 would be 8.
    struct Case {
        std::uint8_t kind;
        float numerator, divisor;
        std::int32_t formatA;
        float factor;
    } cases[] = {
        {chan::kMagneticKind, 1, 0.5f, 2, 2000},   {chan::kMagneticRefKind, 1, 0.5f, 2, 2000},
        {chan::kMagneticKind, 1, 0.5f, 31, 2},     {chan::kElectricKind, 3, 2, 2, 1.5f},
        {chan::kParameterKind, 4, 0.5f, 2, 1},     {chan::kDigitalKind, 2, 1, 2, 2},
        {chan::kAuxiliaryKind, 3, 2, 2, 1.5f},     {chan::kFlagKind, 1, 0.25f, 2, 4},
        {3, 1, 0.5f, 2, 2},                        // kind bits 1|2: not exactly magnetic
    };
    for (const Case& c : cases) {
        RawHeader h = multiplexedHeader(1, 2);
        h.setI32(raw::kCalibration, 1);
        h.setI32(raw::kFormatA, c.formatA);
        h.setU8(h.channel(0) + chan::kKind, c.kind);
        h.setF32(h.channel(0) + chan::kNumerator, c.numerator);
        h.setF32(h.channel(0) + chan::kDivisor, c.divisor);
        const auto b = read(h, packets16(1, 2, false), {1}, 0, 2);
        // The second packet of the only channel holds 10 * 1 + 1 = 11 before calibration.
        EXPECT_EQ(b[0][1], 11 * c.factor) << int(c.kind);
    }
}

TEST(SampleReader, BigEndianCodesZeroAndSixAgree) {
    const std::string bytes = packets16(2, 5, true);
    EXPECT_EQ(read(multiplexedHeader(2, 5, 0), bytes, {1, 2}, 1, 3),
              read(multiplexedHeader(2, 5, 6), bytes, {1, 2}, 1, 3));
}

TEST(SampleReader, ChannelsOutsideThePacketStayNaN) {
    // Numbers count from 1 and the packet has two channels, so 0 and 3 name nothing. Their buffers
    // keep their places, and the valid channel 2 behind them is still read.
    const auto b = read(multiplexedHeader(2, 3), packets16(2, 3, false), {0, 3, 2}, 0, 1);
    EXPECT_TRUE(std::isnan(b[0][0]) && std::isnan(b[1][0]));
    EXPECT_EQ(b[2][0], 2);
}

TEST(SampleReader, PacketSizeOutOfRangeReadsNothing) {
    // 1025 is just above the largest accepted packet of 1024 channels. 2^30 channels at two bytes
    // each would make 2^31 bytes, which no longer fits a signed 32-bit size.
    for (std::int32_t perPacket : {0, -3, 1025, 1 << 30}) {
        std::int64_t got = 5;
        const auto b = read(multiplexedHeader(perPacket, 10), packets16(1, 10, false), {1}, 0, 2, &got);
        EXPECT_EQ(got, 0);
        EXPECT_TRUE(b[0].empty()) << perPacket;
    }
}
