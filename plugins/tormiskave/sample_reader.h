// Reads requested channels and points from an open raw file as its header record
// describes (multiplexed packets or one block per channel, every supported sample
// type), with the channel calibration. Entries that no read fills are NaN.
// Offsets and point counts are in samples per channel (packets in the multiplexed
// layout); a calibrated sample is in the unit of its channel record's unit text, an
// uncalibrated one in stored units.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tormiskave {

/// Sample size in bytes of a data type code, 0 for codes the reader does not read.
int sampleSize(std::int32_t dataType);

/// Fills one buffer per entry of channels (1-based channel numbers; an empty list
/// selects every stored channel and is filled in). The buffers start as NaN and are as
/// long as the number of points (in the channel-block layout the whole channel when the
/// number of points is below 1 or above its length), clipped to the samples that the
/// file holds from the start of the read on: the request is clipped before anything is
/// allocated. They stay empty when the file cannot be read. Returns the number of
/// samples per channel obtained by the last read, 0 when nothing could be read.
std::int64_t read_raw_samples(std::vector<std::vector<float>>& buffers, const RawHeader& h,
                              std::vector<std::int32_t>& channels, std::int64_t offset,
                              std::int64_t points, std::FILE* f);

}  // namespace tormiskave
