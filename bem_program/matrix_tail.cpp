// Item operations on the free-text tail of a matrix file: lookup, number reading,
// appending and replacing of name/value line pairs. The tail is a byte block with a
// length; it need not end in a zero byte and nothing here reads past its length.
#include "bem_program/matrix_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tesdak {

namespace {

// Looks up, reads, appends and overwrites name/value line pairs in a byte block with an explicit
// length. find_tail_item walks the lines, comparing the name with the start of each, and returns
// an offset from which tail_float and tail_replace_item work. The two writing functions can free
// the old block and store a new one through tail, so the block must come from malloc and pointers
// into it may become invalid.
bool lineMatches(const char* tail, long length, long pos, const char* name, size_t nameLength)
{
    if (pos + static_cast<long>(nameLength) > length) return false;
    // The name need only be the start of the line: sample freq also finds Sample frequency.
    for (size_t k = 0; k < nameLength; ++k)
        if (std::tolower(static_cast<unsigned char>(tail[pos + static_cast<long>(k)])) !=
            std::tolower(static_cast<unsigned char>(name[k])))
            return false;
    return true;
}

}  // namespace

long find_tail_item(int tail_length, const char* tail, const char* name)
{
    if (!tail || tail_length <= 0 || !name) return -1;
    const long length = tail_length;
    const size_t nameLength = std::strlen(name);
    long pos = 0;
    while (pos < length) {
        const void* nl = std::memchr(tail + pos, '\n', static_cast<size_t>(length - pos));
        const long lineEnd = nl ? static_cast<const char*>(nl) - tail : length;
        // The first matching line decides, and -1 comes back when no byte follows that line. With
        // the lines a, 1, b, 2 a search for b tests offsets 0, 2 and 4 and returns 6.
        if (lineMatches(tail, length, pos, name, nameLength)) {
            const long value = lineEnd + 1;
            return (nl && value < length) ? value : -1;
        }
        if (!nl) break;
        pos = lineEnd + 1;
    }
    return -1;
}

int tail_float(int tail_length, const char* tail, const char* name, float* value)
{
    long pos = find_tail_item(tail_length, tail, name);
    if (pos < 0) return 0;
    const size_t rest = static_cast<size_t>(tail_length - pos);
    // strtof needs a closing zero byte that the tail need not have, so it works on a copy.
    char* copy = static_cast<char*>(std::malloc(rest + 1));
    if (!copy) return 0;
    std::memcpy(copy, tail + pos, rest);
    copy[rest] = '\0';
    char* end = nullptr;
    float v = std::strtof(copy, &end);
    int ok = end != copy;
    std::free(copy);
    if (ok) *value = v;
    return ok;
}

int tail_add_item(int* tail_length, char** tail, const char* name, const char* value)
{
    const size_t old = (*tail && *tail_length > 0) ? static_cast<size_t>(*tail_length) : 0;
    const size_t ln = std::strlen(name), lv = std::strlen(value);
    // Both newlines are counted: freq and 100 on an empty tail give 4 + 1 + 3 + 1 = 9, and the
    // block has a tenth byte for the zero.
    const size_t total = old + ln + 1 + lv + 1;
    char* block = static_cast<char*>(std::malloc(total + 1));
    if (!block) return 0;
    if (old) std::memcpy(block, *tail, old);
    std::memcpy(block + old, name, ln);
    block[old + ln] = '\n';
    std::memcpy(block + old + ln + 1, value, lv);
    block[total - 1] = '\n';
    block[total] = '\0';
    std::free(*tail);
    *tail = block;
    *tail_length = static_cast<int>(total);
    return 1;
}

int tail_replace_item(int* tail_length, char** tail, const char* name, const char* value)
{
    const long start = find_tail_item(*tail_length, *tail, name);
    if (start < 0) return 0;
    const long length = *tail_length;
    const void* nl = std::memchr(*tail + start, '\n', static_cast<size_t>(length - start));
    const long end = nl ? static_cast<const char*>(nl) - *tail : length;  // first byte after the value line's text
    const long oldLength = end - start;
    const long newLength = static_cast<long>(std::strlen(value));
    char* t = *tail;
    if (newLength > oldLength) {
        // Replacing 10 by 2000 gives grow = 2: later bytes move up by 2 and the length rises by 2.
        const long grow = newLength - oldLength;
        char* block = static_cast<char*>(std::malloc(static_cast<size_t>(length + grow)));
        if (!block) return 0;
        std::memcpy(block, t, static_cast<size_t>(start));
        // Bytes after the old line's newline move up by the difference.
        if (nl && end + 1 < length)
            std::memcpy(block + end + 1 + grow, t + end + 1, static_cast<size_t>(length - end - 1));
        std::memcpy(block + start, value, static_cast<size_t>(newLength));
        // False only when the value line was an unterminated last line; the block then ends with
        // the value and has no room for a newline.
        if (start + newLength < length + grow) block[start + newLength] = '\n';
        std::free(t);
        *tail = block;
        *tail_length = static_cast<int>(length + grow);
        return 1;
    }
    std::memcpy(t + start, value, static_cast<size_t>(newLength));
    // Blanks keep the line end and all later offsets where they were, so the length does not
    // change.
    for (long k = start + newLength; k < end; ++k) t[k] = ' ';
    return 1;
}

}  // namespace tesdak
