/*
 * Serves one read request from opening the file to filling the rows. The header length is checked
 * before the header is parsed, and the channel numbers before any sample is read.
 */
#include "plugins/tormiskave/channel_reader.h"

#include "plugins/tormiskave/header_detection.h"
#include "plugins/tormiskave/sample_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace tormiskave {

ReadOutcome read_raw_channels(const ChannelRequest& request, ChannelData& data) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(request.fileName.c_str(), "rb"), &std::fclose);
    if (!f) return ReadOutcome::CannotOpen;
    // Must come before read_raw_header, since a reader such as readVersion2Record turns missing
    // bytes into zeros instead of failing.
    const std::string shortfall = headerShortfall(f.get());
    if (!shortfall.empty()) {
        std::fprintf(stderr, "\n ERROR! %s", shortfall.c_str());
        return ReadOutcome::HeaderCut;
    }
    const RawHeader h = read_raw_header(f.get(), request.fileName);
    // A negative count becomes 0, so every requested channel is then out of range.
    data.channelCount = std::min<std::int32_t>(std::max(h.i32(raw::kChannels), 0), raw::kMaxChannels);
    for (std::int32_t c : request.channels)
        if (c < 1 || c > data.channelCount) {
            data.badChannel = c;
            return ReadOutcome::ChannelOutOfRange;
        }
    data.points = request.points;
    // With no channels there may be no row for front() below.
    if (request.channels.empty()) return ReadOutcome::Ok;
    std::vector<std::int32_t> channels = request.channels;
    read_raw_samples(data.rows, h, channels, request.offset, request.points, f.get());
    data.points = static_cast<std::int64_t>(data.rows.front().size());
    return ReadOutcome::Ok;
}

}  // namespace tormiskave
