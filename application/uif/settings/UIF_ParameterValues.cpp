/*
 * Turns keys of the parameter file into scalars, words and lists by way of the engine's search and
 * line reads. Scalars go straight through ReadItem, while a word is collected by a cursor that can
 * run on over several line pieces. Lists take two steps: uif_findList locates the values and
 * leaves the file position behind the key line, and uif_readListValues continues from there, so no
 * other read of the same file may come between them. Failed scalar and word reads leave the
 * caller's value alone, but a failed list read may have changed the vector.
 */
#include "application/uif/settings/UIF_ParameterValues.h"

#include <cstdio>
#include <sys/stat.h>
#include <type_traits>

namespace {

// Comparing the characters directly avoids isspace, which depends on the locale and is undefined
// for negative char values.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

bool uif_readInt(FIL_IOEngine_c& file, const std::string& key, int& value)
{
    return file.ReadItem(key, &value, Int);
}

bool uif_readSingle(FIL_IOEngine_c& file, const std::string& key, double& value)
{
    // The engine writes a float here, so it needs a float of its own rather than the caller's
    // double.
    float single = 0.0f;
    if (!file.ReadItem(key, &single, Float)) return false;
    value = static_cast<double>(single);
    return true;
}

bool uif_readDouble(FIL_IOEngine_c& file, const std::string& key, double& value)
{
    return file.ReadItem(key, &value, Double);
}

bool UIF_WordCursor::available()
{
    // A piece may be empty (a line that starts with a NUL byte): read on until one
    // has a character left.
    while (m_at >= m_piece.size()) {
        m_at = 0;
        if (!m_file.ReadLine(m_piece)) return false;
    }
    return true;
}

bool UIF_WordCursor::next(std::string& word, size_t limit)
{
    word.clear();
    while (available() && isBlank(m_piece[m_at])) ++m_at;
    // The loop above ends either at a character of a word or at the end of the file; this test
    // tells the two apart.
    if (!available()) return false;
    // A word may run on into the next line piece when its line is longer than a piece.
    while (word.size() < limit && available() && !isBlank(m_piece[m_at])) word += m_piece[m_at++];
    return true;
}

UIF_WordRead uif_readWord(FIL_IOEngine_c& file, const std::string& key, std::string& value)
{
    std::string line;
    if (!file.SearchItem(key) || !file.ReadLine(line)) return UIF_WordRead::missing;
    // The key is the line's first token: the value starts after it.
    size_t at = line.find(key);
    at = at == std::string::npos ? line.size() : at + key.size();
    UIF_WordCursor cursor(file, line.substr(at));
    std::string word;
    // Asking for one character more than allowed reveals an overlong word without reading all of
    // it: exactly UIF_maxWord characters pass, one more is reported as overlong.
    if (!cursor.next(word, static_cast<size_t>(UIF_maxWord) + 1)) return UIF_WordRead::missing;
    if (word.size() > static_cast<size_t>(UIF_maxWord)) return UIF_WordRead::overlong;
    value = word;
    return UIF_WordRead::read;
}

std::string uif_overlongWordText(const std::string& key)
{
    return "Error in parameter file: '" + key + "': value longer than " + std::to_string(UIF_maxWord) +
           " characters.";
}

UIF_ListKey uif_findList(FIL_IOEngine_c& file, const std::string& key)
{
    UIF_ListKey where;
    std::string line;
    if (!file.SearchItem(key) || !file.ReadLine(line)) return where;
    where.present = true;
    size_t at = line.find(key) + key.size();
    while (at < line.size() && isBlank(line[at])) ++at;
    // Nothing follows the key, so the values stand in the text from the next line on, where the
    // file is now positioned.
    if (at == line.size()) return where;
    size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    const std::string name = line.substr(at, end - at);
    where.inBinaryFile = true;
    // A bare name lies beside the parameter file; a name with a folder is taken as written.
    where.path = name.find_first_of("/\\") == std::string::npos ? file.getPathname() + name : name;
    struct stat st {};
    // A path that is missing or is not a regular file keeps the size 0, and uif_readListValues
    // then does not try to open it.
    if (stat(where.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) where.fileBytes = static_cast<uint64_t>(st.st_size);
    return where;
}

template <class T> bool uif_readListValues(FIL_IOEngine_c& file, const UIF_ListKey& where, CON_Vector_t<T>& working)
{
    static_assert(sizeof(T) == 4, "list values are 4-byte integers or floats");
    const long count = static_cast<long>(working.length());
    if (!where.present) return false;
    if (!where.inBinaryFile) return file.ReadAscii(working, count, std::is_same<T, float>::value ? Float : Int);

    // Clearing first makes the entries beyond a short or unreadable file 0 instead of leaving old
    // values.
    for (long i = 0; i < count; ++i) working[static_cast<int>(i)] = T(0);
    std::FILE* body = where.fileBytes > 0 ? OpenReadBin(where.path) : nullptr;
    // Without a readable file, only an empty list counts as completely read.
    if (!body) return count == 0;
    // Only whole values count: a file of 10 bytes holds 2. If 3 are wanted, two are read, the
    // third stays 0 and the result is false.
    const uint64_t held = where.fileBytes / sizeof(T);
    const size_t wanted = static_cast<size_t>(held < static_cast<uint64_t>(count) ? held : static_cast<uint64_t>(count));
    const size_t got = wanted ? std::fread(working.getdata(), sizeof(T), wanted, body) : 0;
    std::fclose(body);
    return got == static_cast<size_t>(count);
}

// The template body is visible only in this source file, so a further 4-byte element type needs
// its own instantiation here to link.
template bool uif_readListValues(FIL_IOEngine_c&, const UIF_ListKey&, CON_Vector_t<int>&);
template bool uif_readListValues(FIL_IOEngine_c&, const UIF_ListKey&, CON_Vector_t<float>&);
