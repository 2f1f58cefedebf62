// Helpers shared by the text header parsers: line scans of the open file (lines read
// in pieces of up to 79 characters), the header text, and keyword values in it.
#pragma once

#include "plugins/tormiskave/raw_header.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace tormiskave {

/// A header text that cannot be held in memory: the call ends with this message.
struct HeaderMemoryError : std::runtime_error {
    HeaderMemoryError() : std::runtime_error("\n ERROR in qx_read_runfile_header!  can't allocate memory") {}
};

/// The first word of a line (word: printing characters other than the blank).
std::string firstWord(const char* line);

/// From position `from` of the file, the position just after the first line whose first word
/// is word, looking only at lines that start below limit (limit < 0: no limit); 0 when
/// there is none.
std::int64_t positionAfterLine(std::FILE* f, const std::string& word, std::int64_t limit = -1,
                               std::int64_t from = 0);

/// The first line from the start of the file whose first word starts with prefix,
/// from just after the prefix; empty when there is none.
std::string lineAfterPrefix(std::FILE* f, const std::string& prefix);

/// The first length bytes of the file (fewer when it is shorter).
std::string readHeaderText(std::FILE* f, std::int64_t length);

/// The position just after the first occurrence of token in text from `from` on,
/// or npos after a message on standard error.
std::size_t qx_parse_runfile(const std::string& text, const std::string& token, std::size_t from = 0);

/// Start of the word after the one at pos (skipping blanks first).
std::size_t next_word(const std::string& text, std::size_t pos);

/// A destination of one keyword value: an integer, a float or a word.
struct TokenValue {
    TokenValue(int* d) : i(d) {}
    TokenValue(float* d) : f(d) {}
    TokenValue(std::string* d) : s(d) {}
    int* i = nullptr;
    float* f = nullptr;
    std::string* s = nullptr;
};

/// Reads the values after token into the destinations, one word each, and returns
/// how many were read; 0 with the destinations unchanged when token is missing.
int read_token_values(const std::string& text, const std::string& token, std::initializer_list<TokenValue> values);

/// The words between the start and end markers (labels cut to 63 characters, at most
/// 256 kept); count receives the number of words.
std::vector<std::string> readSlotMap(const std::string& text, std::size_t& count);

/// Index of label in the slot map, -1 when absent.
int slotOf(const std::vector<std::string>& slots, const std::string& label);

struct IntegerField {
    const char* token;
    std::size_t offset;
};

/// Reads one integer per token into its record field (0 when the token is missing).
void readIntegerFields(RawHeader& h, const std::string& text, std::initializer_list<IntegerField> fields);

/// Marks a text-header record as calibrated multiplexed packets with both format codes.
void setCalibratedMultiplexed(RawHeader& h, std::int32_t formatCode);

/// Prints the warning of a channel count that differs from the sum of the kinds.
void warnChannelSum(std::int32_t sum, std::int32_t perPacket);

/// Stores a unit coil at position (cm, turned into mm) and orientation (made unit
/// length when it has a length) as the only coil of channel record rec of h.
void setSingleCoil(RawHeader& h, std::size_t rec, const float position[3], const float orientation[3],
                   bool normalise);

}  // namespace tormiskave
