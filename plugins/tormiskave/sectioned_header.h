// The sectioned text header ("[HeaderType]" "FORMAT=DM1.0") of key=value lines, whose
// samples lie between the lines "[DATA]" and "[ENDDATA]". The sampling rate is in Hz;
// magnetic coils come from the sensor geometry (mm); a channel's factor LSB_to_mV /
// (mV_to_Unit x both amplifier gains) gives the unit of its "Unit" key.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>
#include <string>

namespace tormiskave {

RawHeader read_sectioned_header(std::FILE* f);

/// Kind value of a kind name (turned to upper case in place), -1 for an unknown name.
int channel_kind_bits(std::string& name);

}  // namespace tormiskave
