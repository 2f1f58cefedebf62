/*
 * Reads stored samples into one float buffer per requested channel and scales them by the channel
 * records. read_raw_samples fills in an empty channel list, turns away data types it cannot decode
 * and hands over to the reader for the header's layout. Both readers work out the file position,
 * clip the request to what the file holds, allocate NaN-filled buffers and decode block by block.
 * Calibration runs last, over the same list, so buffer k belongs to entry k of channels
 * throughout. The file position is moved and not put back.
 */
#include "plugins/tormiskave/sample_reader.h"

#include "plugins/tormiskave/byte_order.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tormiskave {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Largest block of one read, in values: 48 MiB of samples.
constexpr std::int64_t kBlockValues16 = 25165824;
// Both limits are the same amount of memory: 12582912 values of 4 bytes or 25165824 of 2.
constexpr std::int64_t kBlockValues32 = 12582912;
constexpr std::int64_t kMaxPacketChannels = 1024;

// Types 3, 4 and 5 are the little-endian counterparts of 0, 1 and 2.
bool bigEndian(std::int32_t type) { return type == 0 || type == 1 || type == 2 || type == 6; }

/// One stored sample as a float.
float decode(const std::uint8_t* p, std::int32_t type) {
    // The casts to signed types restore the sign: the bytes FF FE of type 0 give -2. Types 2 and 5
    // reach the default branch, where the four bytes are the bits of a float. 32-bit integers
    // beyond 24 significant bits are rounded.
    switch (type) {
    case 0: case 6: return static_cast<std::int16_t>(read_be16(p));
    case 3: return static_cast<std::int16_t>(readLe16(p));
    case 1: return static_cast<float>(static_cast<std::int32_t>(readBe32(p)));
    case 4: return static_cast<float>(static_cast<std::int32_t>(readLe32(p)));
    default: {
        const std::uint32_t bits = bigEndian(type) ? readBe32(p) : readLe32(p);
        float v;
        // Copying the bits reinterprets them without breaking the aliasing rules, which a pointer
        // cast would do.
        std::memcpy(&v, &bits, 4);
        return v;
    }
    }
}

bool seekTo(std::FILE* f, std::int64_t pos) {
    if (pos < 0 || fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) {
        std::fprintf(stderr, "\n ERROR! fseek failed to position file pointer (pos: %" PRId64 ")", pos);
        return false;
    }
    return true;
}

/// Bytes of the file from position pos on (from the start when pos is negative: a seek
/// there fails and leaves the read where it is). The file position is kept.
std::int64_t bytesFrom(std::FILE* f, std::int64_t pos) {
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return 0;
    const std::int64_t end = ftello(f);
    fseeko(f, here, SEEK_SET);
    // A position past the end of the file gives 0 rather than a negative size, which callers would
    // turn into a huge allocation.
    return std::max<std::int64_t>(end - std::max<std::int64_t>(pos, 0), 0);
}

void resizeBuffers(std::vector<std::vector<float>>& buffers, std::size_t count, std::int64_t columns) {
    buffers.assign(count, std::vector<float>(static_cast<std::size_t>(columns), kNaN));
}

// Reads packets that hold one value of each channel, several packets per block, and picks the
// requested channels out of each block. The data type must have a sample size above 0, since
// packetBytes is used as a divisor; read_raw_samples sees to that.
std::int64_t readMultiplexed(std::vector<std::vector<float>>& buffers, const RawHeader& h,
                             const std::vector<std::int32_t>& channels, std::int64_t offset,
                             std::int64_t points, std::FILE* f) {
    const std::int32_t type = h.i32(raw::kDataType);
    const std::int64_t size = sampleSize(type);
    const std::int64_t perPacket = h.i32(raw::kChannels);
    // The byte-order probe already takes counts above 1024 for the other byte order.
    if (perPacket < 1 || perPacket > kMaxPacketChannels) {
        std::fprintf(stderr, "\n ERROR! Packet size out of range: %" PRId64, perPacket);
        return 0;
    }
    if (points < 1) return 0;
    std::int64_t start = std::max<std::int64_t>(offset, 0);
    // A request that runs past the end is moved back, not shortened: of 1000 packets, 200 points
    // from 900 on are read from 800 on.
    start = std::min<std::int64_t>(start, h.i32(raw::kTotalPackets) - points);
    // More points than the file holds: read from the first packet on, never before it.
    start = std::max<std::int64_t>(start, 0);
    const std::int64_t packetBytes = perPacket * size;
    const std::int64_t position = h.i32(raw::kDataOffset) + start * packetBytes;
    // Room only for the packets that the file holds from the start packet on.
    const std::int64_t columns = std::min(points, bytesFrom(f, position) / packetBytes);

    const std::int64_t limit = size == 2 ? kBlockValues16 : kBlockValues32;
    // Blocks hold whole packets, so a packet never straddles two reads: 300 channels of 2 bytes
    // give 83886 packets per block.
    const std::int64_t packetsPerBlock = std::max<std::int64_t>(limit / perPacket, 1);
    const std::int64_t blockPackets = std::min(packetsPerBlock, columns);
    std::vector<std::uint8_t> block;
    try {
        resizeBuffers(buffers, channels.size(), columns);
        block.resize(static_cast<std::size_t>(blockPackets * packetBytes));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "\n ERROR! Not enough memory for data transfer\n");
        return 0;
    }
    seekTo(f, position);
    std::int64_t valuesRead = 0, point = 0;
    while (point < columns) {
        const std::int64_t want = std::min(blockPackets, columns - point) * perPacket;
        const std::int64_t got = static_cast<std::int64_t>(
            std::fread(block.data(), static_cast<std::size_t>(size), static_cast<std::size_t>(want), f));
        valuesRead += got;
        const std::int64_t packets = got / perPacket;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            // A channel number outside the packet leaves its buffer at NaN.
            if (channels[k] < 1 || channels[k] > perPacket) continue;
            // Within the block, value (j * perPacket + channel - 1) is the wanted one: with 4
            // channels per packet, channel 3 of packet 2 is value 10, at byte 20 for 2-byte
            // samples.
            for (std::int64_t j = 0; j < packets; ++j)
                buffers[k][static_cast<std::size_t>(point + j)] =
                    decode(&block[static_cast<std::size_t>((j * perPacket + channels[k] - 1) * size)], type);
        }
        point += packets;
        // After a short read the remaining points stay NaN.
        if (got < want) break;
    }
    const std::int64_t result = valuesRead / perPacket;
    if (result != points)
        std::fprintf(stderr, "\n ERROR! fread failed to get all requested data (req: %" PRId64 ", got: %" PRId64 ")",
                     points, result);
    return result;
}

// Reads files that store each channel in one piece, with one seek and one read per requested
// channel. As in the multiplexed reader, the sample size must not be 0.
std::int64_t readChannelBlocks(std::vector<std::vector<float>>& buffers, const RawHeader& h,
                               const std::vector<std::int32_t>& channels, std::int64_t offset,
                               std::int64_t points, std::FILE* f) {
    const std::int32_t type = h.i32(raw::kDataType);
    const std::int64_t size = sampleSize(type);
    const std::int64_t perChannel = h.i32(raw::kSamplesPerChannel);
    if (perChannel < 1) return 0;
    // A number of points outside 1 to the channel length selects the whole length.
    const std::int64_t count = (points >= 1 && points <= perChannel) ? points : perChannel;
    // With rounding on, each channel takes up a multiple of 64 samples: 1000 samples occupy 1024.
    const std::int64_t stride = h.i32(raw::kRounding) == 1 ? (perChannel + 63) / 64 * 64 : perChannel;
    // A start before the first sample: those points stay NaN and the read begins at sample 0.
    const std::int64_t lead = std::min(std::max<std::int64_t>(-offset, 0), count);
    const std::int64_t first = std::max<std::int64_t>(offset, 0);
    auto position = [&](std::int32_t channel) {
        // Channel 3 with a stride of 1024 and first sample 10 starts 2058 samples behind the data
        // offset.
        return h.i32(raw::kDataOffset) + size * ((channel - 1) * stride + first);
    };
    // The first requested channel lies earliest in the file: no channel can give more
    // samples than the file holds from its start on.
    std::int32_t earliest = 0;
    for (std::int32_t c : channels)
        if (c >= 1 && c <= static_cast<std::int32_t>(raw::kMaxChannels) && (earliest == 0 || c < earliest)) earliest = c;
    const std::int64_t held = earliest == 0 ? 0 : bytesFrom(f, position(earliest)) / size;
    const std::int64_t columns = std::min(count, lead + held);
    std::vector<std::uint8_t> block;
    try {
        resizeBuffers(buffers, channels.size(), columns);
        // Cannot be negative: lead is at most count and held is at least 0, so columns is never
        // below lead.
        block.resize(static_cast<std::size_t>((columns - lead) * size));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "\n ERROR! Not enough memory for data transfer\n");
        return 0;
    }
    std::int64_t got = 0;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        if (channels[k] < 1 || channels[k] > static_cast<std::int32_t>(raw::kMaxChannels)) continue;
        seekTo(f, position(channels[k]));
        got = static_cast<std::int64_t>(std::fread(block.data(), static_cast<std::size_t>(size),
                                                   static_cast<std::size_t>(columns - lead), f));
        for (std::int64_t s = 0; s < got; ++s)
            buffers[k][static_cast<std::size_t>(lead + s)] = decode(&block[static_cast<std::size_t>(s * size)], type);
    }
    // The count of the last channel read, without the leading NaN points.
    return got;
}

/// Multiplies every buffer by the factor of its channel record.
void calibrate(std::vector<std::vector<float>>& buffers, const RawHeader& h,
               const std::vector<std::int32_t>& channels) {
    for (std::size_t k = 0; k < channels.size(); ++k) {
        // Numbers above 640 have no channel record, so such channels of a wide packet keep their
        // stored values.
        if (channels[k] < 1 || channels[k] > static_cast<std::int32_t>(raw::kMaxChannels)) continue;
        const std::size_t rec = h.channel(static_cast<std::size_t>(channels[k] - 1));
        const std::uint8_t kind = h.u8(rec + chan::kKind);
        // Numerator 1 and divisor 4 turn a stored 10 into 2.5; for a magnetic channel with
        // kFormatA at 2 the result is 2500.
        float factor = h.f32(rec + chan::kNumerator) / h.f32(rec + chan::kDivisor);
        if ((kind == chan::kMagneticKind || kind == chan::kMagneticRefKind) && h.i32(raw::kFormatA) == 2)
            factor *= 1000;
        // Parameter channels hold codes, not measurements; every other kind is scaled.
        if (kind == chan::kParameterKind) factor = 1;
        for (float& v : buffers[k]) v *= factor;
    }
}

}  // namespace

int sampleSize(std::int32_t dataType) {
    switch (dataType) {
    case 0: case 3: case 6: return 2;
    case 1: case 2: case 4: case 5: return 4;
    default: return 0;
    }
}

std::int64_t read_raw_samples(std::vector<std::vector<float>>& buffers, const RawHeader& h,
                              std::vector<std::int32_t>& channels, std::int64_t offset,
                              std::int64_t points, std::FILE* f) {
    const std::int32_t type = h.i32(raw::kDataType);
    if (channels.empty()) {
        const std::int32_t n = std::clamp<std::int32_t>(h.i32(raw::kChannels), 0, raw::kMaxChannels);
        // The caller's list is filled in, so it can tell which channel each buffer holds.
        for (std::int32_t c = 1; c <= n; ++c) channels.push_back(c);
    }
    // Nothing read: no columns. The layout readers size the buffers to what the file holds.
    resizeBuffers(buffers, channels.size(), 0);
    if (type == 7) {
        std::fprintf(stderr, "\n ERROR! RTE_A float data reader not implemented");
        return 0;
    }
    if (type == 8) {
        std::fprintf(stderr, "\n ERROR! Please be patient, ASCII data reader still not implemented");
        return 0;
    }
    if (type < 0 || type > 8) {
        std::fprintf(stderr, "\n ERROR! Unknown data type. Code: %d", type);
        return 0;
    }
    std::int64_t result = 0;
    const std::int32_t layout = h.i32(raw::kLayout);
    if (layout == 1)
        result = readMultiplexed(buffers, h, channels, offset, points, f);
    else if (layout == 0)
        result = readChannelBlocks(buffers, h, channels, offset, points, f);
    // With a layout other than 0 or 1 nothing was read, and the loop runs over empty buffers.
    if (h.i32(raw::kCalibration) == 1) calibrate(buffers, h, channels);
    return result;
}

}  // namespace tormiskave
