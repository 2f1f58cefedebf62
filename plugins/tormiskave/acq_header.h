// The untagged binary headers of the earliest acquisition systems (15340 bytes, and
// 1536 bytes with version word 768): assembled into an older header and converted.
// The sampling rate is stored in Hz, coil positions in mm from the sensor geometry; the
// 15340-byte header moves its magnetic coils into the patient frame it gives (origin in
// mm, angles in radians).
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>

namespace tormiskave {

constexpr std::size_t kAcqHeaderSize = 15340;
constexpr std::size_t kAcq768HeaderSize = 1536;

RawHeader read_acq_header(std::FILE* f);
RawHeader read_acq_header_768(std::FILE* f);

/// Reverses the byte order of the words of a 15340-byte header in place.
void swap_acq_header(ByteRecord& h);

}  // namespace tormiskave
