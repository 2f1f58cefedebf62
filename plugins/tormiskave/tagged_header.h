// The tagged text header ("FORMAT: ZOD-VOVERADATA"): global keywords and one
// description section per sensor kind. Sensor positions are written in cm and stored in
// mm, orientations made unit vectors; the sampling rate is in Hz.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdio>

namespace tormiskave {

RawHeader read_tagged_header(std::FILE* f);

}  // namespace tormiskave
