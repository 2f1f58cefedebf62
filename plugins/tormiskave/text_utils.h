// Text helpers of the header parsers: blanks, lower case, and the word scanner of the
// header kind detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tormiskave {

/// The space and every byte below 20 read as a signed 8-bit value (so also 128 to 255).
bool isBlank(char c);
/// The text without its leading and trailing blanks (empty for an all-blank text).
std::string trim_blanks(const std::string& s);
void to_lower(std::string& s);
void toUpper(std::string& s);

/// Reads, for every 's' or 'S' of the format, the next word of the buffer (word
/// characters 0x21 to 0x7F; words cut to 255 characters) into out. Returns 0 on
/// success, 1 for a missing buffer, length or format.
int scan_tokens(const std::uint8_t* buffer, std::size_t length, const std::string& format,
                std::vector<std::string>& out);

}  // namespace tormiskave
