// Keyword text-file engine: what an item holds, counted without reading its values, so
// that a reader can hold the counts of the file against it.
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

bool isSeparator(char c) { return std::strchr(" \t\r\n\v\f,;", c) != nullptr && c != '\0'; }

/// The next whole line (any length, its line end dropped); false at end of file.
bool readWholeLine(std::FILE* f, std::string& line)
{
    line.clear();
    char piece[4096];
    while (std::fgets(piece, sizeof piece, f)) {
        line += piece;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return !line.empty();
}

/// True for a word that a number conversion takes whole ("nan", "-inf", "1e-6").
bool isNumber(const std::string& word)
{
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return end != word.c_str() && *end == '\0';
}

}  // namespace

bool FIL_IOEngine_c::MeasureItem(const std::string& key, size_t elementSize, ItemExtent& extent)
{
    extent = ItemExtent();
    std::string name;
    bool hasBody = false;
    if (!readKeyLine(key, name, hasBody)) return false;
    if (hasBody) {
        std::string path;
        std::FILE* body = nullptr;
        if (elementSize == 0 || !resolveBodyName(name, path) || !(body = openBodyFile(path))) return false;
        struct stat st {};
        const bool sized = fstat(fileno(body), &st) == 0 && S_ISREG(st.st_mode);
        std::fclose(body);
        if (!sized) return false;
        extent.inBody = true;
        extent.bodyBytes = static_cast<uint64_t>(st.st_size);
        extent.values = extent.bodyBytes / elementSize;
        return true;
    }
    // The text lines of the item: comment and empty lines are passed over; a line whose
    // first word begins with a letter, is no number and carries no label (no ':') is the
    // next key and ends the item.
    std::string line;
    bool uniform = true;
    while (readWholeLine(m_pFile, line)) {
        if (line.compare(0, 1, "#") == 0 || line.compare(0, 2, "//") == 0) continue;
        size_t begin = 0;
        while (begin < line.size() && isSeparator(line[begin])) ++begin;
        if (begin == line.size()) continue;
        size_t end = begin;
        while (end < line.size() && !isSeparator(line[end])) ++end;
        const std::string first = line.substr(begin, end - begin);
        if (std::isalpha(static_cast<unsigned char>(first[0])) && !isNumber(first) &&
            first.find(':') == std::string::npos)
            break;
        // As the number scanner does: everything up to the last ':' is a label.
        const size_t label = line.rfind(':');
        size_t p = label == std::string::npos ? 0 : label + 1;
        long words = 0;
        while (p < line.size()) {
            while (p < line.size() && isSeparator(line[p])) ++p;
            if (p == line.size()) break;
            ++words;
            while (p < line.size() && !isSeparator(line[p])) ++p;
        }
        if (words == 0) continue;
        if (extent.rows > 0 && words != extent.valuesPerRow) uniform = false;
        extent.valuesPerRow = words;
        ++extent.rows;
        extent.values += static_cast<uint64_t>(words);
    }
    if (!uniform) extent.valuesPerRow = -1;
    return true;
}
