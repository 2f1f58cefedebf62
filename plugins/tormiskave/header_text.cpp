/*
 * Supplies the scanning and storing steps that text header parsers build on. Some functions walk
 * the open file line by line and move its position; the others work on a header text already
 * loaded by readHeaderText. Keyword lookup goes through qx_parse_runfile, which yields the
 * position after a token, and read_token_values then converts the words that follow. The last
 * functions write results into a RawHeader.
 */
#include "plugins/tormiskave/header_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tormiskave {
namespace {

// The cast is needed because isgraph is undefined for negative char values.
bool isWordChar(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string firstWord(const char* line) {
    while (*line && !isWordChar(*line)) ++line;
    const char* end = line;
    while (*end && isWordChar(*end)) ++end;
    return std::string(line, end);
}

std::int64_t positionAfterLine(std::FILE* f, const std::string& word, std::int64_t limit, std::int64_t from) {
    if (fseeko(f, static_cast<off_t>(from), SEEK_SET) != 0) return 0;
    char line[80];
    // A longer line arrives in several pieces, and each piece is tested like a line of its own,
    // against the limit too.
    while ((limit < 0 || ftello(f) < limit) && std::fgets(line, sizeof line, f))
        if (firstWord(line) == word) return ftello(f);
    return 0;
}

std::string lineAfterPrefix(std::FILE* f, const std::string& prefix) {
    std::rewind(f);
    char line[80];
    while (std::fgets(line, sizeof line, f)) {
        const std::string w = firstWord(line);
        if (w.compare(0, prefix.size(), prefix) == 0) {
            const char* at = std::strstr(line, prefix.c_str());
            // The rest keeps its line end: prefix "N:" on the line "N:12 a" returns "12 a" plus
            // the newline.
            return at ? std::string(at + prefix.size()) : std::string();
        }
    }
    return {};
}

std::string readHeaderText(std::FILE* f, std::int64_t length) {
    std::string text;
    try {
        // A negative length counts as 0. A size that cannot be allocated becomes
        // HeaderMemoryError.
        text.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    } catch (const std::exception&) {
        throw HeaderMemoryError();
    }
    std::rewind(f);
    // The second resize drops the unread tail when the file is shorter than length.
    text.resize(std::fread(&text[0], 1, text.size(), f));
    return text;
}

// Matches plain characters, so a token is also found inside a longer word. A from beyond the text,
// such as npos, counts as not found.
std::size_t qx_parse_runfile(const std::string& text, const std::string& token, std::size_t from) {
    const std::size_t at = from <= text.size() ? text.find(token, from) : std::string::npos;
    if (at == std::string::npos) {
        std::fprintf(stderr, "\nERROR in qx_parse_runfile. Token %s not found in header", token.c_str());
        return std::string::npos;
    }
    return at + token.size();
}

// In " 12 34", position 0 leads to 4, the start of "34". After the last word the result is
// text.size().
std::size_t next_word(const std::string& text, std::size_t pos) {
    while (pos < text.size() && !isWordChar(text[pos])) ++pos;
    while (pos < text.size() && isWordChar(text[pos])) ++pos;
    while (pos < text.size() && !isWordChar(text[pos])) ++pos;
    return pos;
}

// Stops at the first word that is missing or does not start as a number; earlier destinations keep
// their new values and later ones stay untouched. A numeric start is enough: for token "N" and two
// integers, "N 1.5 7" stores 1 and 7 and returns 2.
int read_token_values(const std::string& text, const std::string& token, std::initializer_list<TokenValue> values) {
    std::size_t pos = qx_parse_runfile(text, token);
    if (pos == std::string::npos) return 0;
    int read = 0;
    bool first = true;
    for (const TokenValue& v : values) {
        // The first value may directly follow the token; from then on the previous word has to be
        // skipped.
        if (!first) pos = next_word(text, pos);
        first = false;
        std::size_t start = pos;
        while (start < text.size() && !isWordChar(text[start])) ++start;
        std::size_t end = start;
        while (end < text.size() && isWordChar(text[end])) ++end;
        const std::string word = text.substr(start, end - start);
        if (word.empty()) break;
        char* stop = nullptr;
        if (v.i) {
            const long n = std::strtol(word.c_str(), &stop, 10);
            if (stop == word.c_str()) break;
            *v.i = static_cast<int>(n);
        } else if (v.f) {
            const float x = std::strtof(word.c_str(), &stop);
            if (stop == word.c_str()) break;
            *v.f = x;
        } else {
            *v.s = word;
        }
        ++read;
    }
    return read;
}

std::vector<std::string> readSlotMap(const std::string& text, std::size_t& count) {
    std::vector<std::string> slots;
    count = 0;
    std::size_t pos = qx_parse_runfile(text, "START_STORED_SLOT_MAP");
    if (pos == std::string::npos) return slots;
    std::size_t end = text.find("END_STORED_SLOT_MAP", pos);
    // Without an end marker the map runs to the end of the text.
    if (end == std::string::npos) end = text.size();
    while (pos < end) {
        while (pos < end && !isWordChar(text[pos])) ++pos;
        std::size_t stop = pos;
        while (stop < end && isWordChar(text[stop])) ++stop;
        if (stop == pos) break;
        ++count;
        // count goes on past 256 while slots stops growing, so the two can differ. slotOf compares
        // whole strings, so a label over 63 characters matches only in its cut form.
        if (slots.size() < 256) slots.push_back(text.substr(pos, std::min<std::size_t>(stop - pos, 63)));
        pos = stop;
    }
    return slots;
}

int slotOf(const std::vector<std::string>& slots, const std::string& label) {
    // The first of several equal labels wins.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == label) return static_cast<int>(i);
    return -1;
}

void readIntegerFields(RawHeader& h, const std::string& text, std::initializer_list<IntegerField> fields) {
    for (const IntegerField& field : fields) {
        // Starts at 0 for each field, so a value that cannot be read stores 0 and not the previous
        // field's number.
        int v = 0;
        read_token_values(text, field.token, {&v});
        h.setI32(field.offset, v);
    }
}

void setCalibratedMultiplexed(RawHeader& h, std::int32_t formatCode) {
    // This 1 makes read_raw_header search for a master header.
    h.setI32(raw::kCalibration, 1);
    h.setI32(raw::kLayout, 1);
    h.setI32(raw::kFormatA, formatCode);
    h.setI32(raw::kFormatB, formatCode);
}

void warnChannelSum(std::int32_t sum, std::int32_t perPacket) {
    if (sum != perPacket)
        std::fprintf(stderr, "\n WARNING! Total number of channels different from the sum of all channels of different kind");
}

void setSingleCoil(RawHeader& h, std::size_t rec, const float position[3], const float orientation[3],
                   bool normalise) {
    float o[3] = {orientation[0], orientation[1], orientation[2]};
    const float length = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    // A zero orientation is kept as it is, which avoids dividing by 0; (3, 0, 4) becomes (0.6, 0,
    // 0.8).
    if (normalise && length > 0)
        for (float& c : o) c /= length;
    h.setI32(rec + chan::kCoils, 1);
    h.setF32(rec + chan::kWeights, 1.0f);
    // Six floats in a row: position at bytes 0, 4 and 8, orientation at 12, 16 and 20.
    const std::size_t at = rec + chan::kCoilGeometry;
    for (int i = 0; i < 3; ++i) {
        h.setF32(at + 4 * static_cast<std::size_t>(i), position[i] * 10);
        h.setF32(at + 12 + 4 * static_cast<std::size_t>(i), o[i]);
    }
}

}  // namespace tormiskave
