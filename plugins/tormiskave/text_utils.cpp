/*
 * Trims header text, changes its letter case and splits raw bytes into words. trim_blanks tests
 * both ends with isBlank, while scan_tokens has its own, narrower idea of a word character. The
 * case functions change ASCII letters in place and don't depend on the locale.
 */
#include "plugins/tormiskave/text_utils.h"

namespace tormiskave {

bool isBlank(char c) { return c == ' ' || static_cast<signed char>(c) < 20; }

std::string trim_blanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

void to_lower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void toUpper(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

int scan_tokens(const std::uint8_t* buffer, std::size_t length, const std::string& format,
                std::vector<std::string>& out) {
    if (!buffer || length == 0 || format.empty()) return 1;
    std::string fmt = format;
    to_lower(fmt);
    auto isWord = [](std::uint8_t c) { return c >= 0x21 && c <= 0x7F; };
    std::size_t pos = 0;
    for (char item : fmt) {
        if (item != 's') continue;
        while (pos < length && !isWord(buffer[pos])) ++pos;
        std::string word;
        while (pos < length && isWord(buffer[pos])) {
            // Characters past the limit are still consumed, so the tail of a 300-character word
            // isn't returned as the next word.
            if (word.size() < 255) word.push_back(static_cast<char>(buffer[pos]));
            ++pos;
        }
        // Once the buffer runs out, the remaining 's' items add empty words, so the result still
        // matches the format.
        out.push_back(word);
    }
    return 0;
}

}  // namespace tormiskave
