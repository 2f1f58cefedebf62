// Reads the header record of an open raw file, whatever kind of header it starts with,
// and lets a matching master header replace it when the file asks for calibration.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>
#include <string>

namespace tormiskave {

enum class HeaderKind { Runfile, Tagged, Sectioned, Acq768, Acq, Version2, Older };

/// The kind of header that the first 1536 bytes of a file show.
HeaderKind detectHeaderKind(const std::uint8_t* start, std::size_t length);

RawHeader read_raw_header(std::FILE* f, const std::string& fileName);

/// Empty when the open file holds the whole header that its first bytes announce
/// (the fixed size of a binary header, the end line of a text header); otherwise
/// where the file ends and what the header needs.
std::string headerShortfall(std::FILE* f);

}  // namespace tormiskave
