// The older 170200-byte binary header: its byte-order swap and its conversion into
// the header record. Fields move unchanged, in the units raw_header.h states.
#pragma once

#include "plugins/tormiskave/raw_header.h"

namespace tormiskave {

/// Reverses the byte order of the words of an older header in place; its channel
/// records are swapped up to the stored count, at most 256.
void swap_old_header(OldHeader& h);

/// The header record that an older header describes.
RawHeader convert_old_header(const OldHeader& h);

/// The first number in the last five characters of a date text (0 when none is there).
int yearOfDate(const std::string& date);

}  // namespace tormiskave
