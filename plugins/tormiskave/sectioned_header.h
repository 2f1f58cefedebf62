// The sectioned text header ("[HeaderType]" "FORMAT=DM1.0") of key=value lines, whose
// samples lie between the lines "[DATA]" and "[ENDDATA]".
#pragma once

#include "raw_header.h"

#include <cstdio>
#include <string>

namespace tormiskave {

RawHeader read_sectioned_header(std::FILE* f);

/// Kind value of a kind name (turned to upper case in place), -1 for an unknown name.
int channel_kind_bits(std::string& name);

}  // namespace tormiskave
