// The reading driver of one call: opens the raw file, reads its header record, checks
// the request against it and reads the samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tormiskave {

struct ChannelRequest {
    std::vector<std::int32_t> channels;  // 1-based, in the order of the result rows
    std::int64_t offset = 0;             // first sample, counted from 0
    std::int64_t points = 0;             // samples per channel
    std::string fileName;
};

/// CannotOpen and HeaderCut (the file ends inside its header, said on standard error)
/// are both read failures.
enum class ReadOutcome { Ok, CannotOpen, HeaderCut, ChannelOutOfRange };

struct ChannelData {
    std::vector<std::vector<float>> rows;  // one per requested channel, points long, in the
                                           // units read_raw_samples gives
    std::int64_t points = 0;               // the request's points clipped to what the file holds
    std::int32_t badChannel = 0;           // the first channel not in the file
    std::int32_t channelCount = 0;         // channels that the file holds
};

/// Reads the request. An empty channel list reads only the header and gives no rows
/// (and the points of the request).
ReadOutcome read_raw_channels(const ChannelRequest& request, ChannelData& data);

}  // namespace tormiskave
