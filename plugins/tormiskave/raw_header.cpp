/*
 * Copies channel records in and out of the header tables, where an index past the table reads as a
 * fresh record and writes nothing, and reverses the byte order of a whole header.
 */
#include "plugins/tormiskave/raw_header.h"

#include <algorithm>

namespace tormiskave {

void ChannelRecord::setCoil(int coil, float x, float y, float z, float ox, float oy, float oz) {
    const std::size_t base = chan::kCoilGeometry + 24 * static_cast<std::size_t>(coil);
    const float v[6] = {x, y, z, ox, oy, oz};
    for (int i = 0; i < 6; ++i) setF32(base + 4 * i, v[i]);
}

ChannelRecord RawHeader::channelRecord(std::size_t i) const {
    ChannelRecord r;
    if (i < raw::kMaxChannels) r.copyFrom(0, *this, channel(i), chan::kSize);
    return r;
}

void RawHeader::setChannelRecord(std::size_t i, const ChannelRecord& r) {
    if (i < raw::kMaxChannels) copyFrom(channel(i), r, 0, chan::kSize);
}

void OldHeader::setChannelRecord(std::size_t i, const ChannelRecord& r) {
    if (i < old::kMaxChannels) copyFrom(channel(i), r, 0, chan::kSize);
}

void swapChannelRecordWords(ByteRecord& r, std::size_t base) {
    r.swapWords(base + chan::kNumber, 1);
    r.swapWords(base + chan::kNumerator, 2);
    // One coil count, 10 weights and 10 coils of 6 floats make 71 words, which end exactly at the
    // record's 328 bytes.
    r.swapWords(base + chan::kCoils, 71);
}

void swapRawHeader(RawHeader& h) {
    h.swapWords(636, 5);
    h.swapWords(raw::kChannels, 21168);
    h.swapWords(raw::kTextLength, 6);
    // The count is usable only after the swap above; the clamp keeps the loop inside the table.
    const std::int32_t n = std::clamp<std::int32_t>(h.i32(raw::kChannels), 0, raw::kMaxChannels);
    for (std::int32_t i = 0; i < n; ++i) swapChannelRecordWords(h, h.channel(static_cast<std::size_t>(i)));
    h.swapWords(raw::kPatient, 766);
}

}  // namespace tormiskave
