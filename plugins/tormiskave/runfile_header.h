// The run-file text header ("VOVERA_RUNFILE"), whose samples follow the line
// "START_DATA". Channel positions are written in cm and stored in mm, orientations made
// unit vectors; the sampling rate is in Hz.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>

namespace tormiskave {

RawHeader qx_read_runfile_header(std::FILE* f);

/// Kind byte and sensor number of a run-file channel label.
std::pair<std::uint8_t, std::int32_t> runfileChannelKind(const std::string& label);

}  // namespace tormiskave
