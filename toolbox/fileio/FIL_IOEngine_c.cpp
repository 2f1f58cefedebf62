// Keyword text-file engine, reading side: opening, key search, scalar reads, the number
// scanner, and vector and matrix reads from the text or from a body file. Numbers are
// converted with range checks: a value that does not fit the element type is an error,
// never a wrapped or truncated value.
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <vector>

namespace {

const char* const numericSet = "0123456789eE-+.";
const char* const textSet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=-_=!?<>,.'|\\/1234567890+";

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// Bytes of a regular file, or the largest value for streams whose size is unknown.
uint64_t streamBytes(std::FILE* f)
{
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return UINT64_MAX;
    return static_cast<uint64_t>(st.st_size);
}

template <class T> bool fitsInteger(long long v)
{
    if (std::is_floating_point<T>::value) return true;
    if (std::is_signed<T>::value)
        return v >= static_cast<long long>(std::numeric_limits<T>::min()) &&
               v <= static_cast<long long>(std::numeric_limits<T>::max());
    return v >= 0 && static_cast<unsigned long long>(v) <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
}

/// Converts the value that starts at p as the read format of type does ("%d" reads an
/// int prefix, "%g" a floating prefix, "%c" one character) and stores it when it fits T.
template <class T> bool convertAt(const char* p, AllocType type, T& destination)
{
    char* end = nullptr;
    switch (type) {
    case Char:
        if (*p == '\0') return false;
        destination = static_cast<T>(*p);
        return true;
    case Int:
    case Short:
    case Long: {
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        const bool inFormat = type == Long ? (v >= LONG_MIN && v <= LONG_MAX) : (v >= INT_MIN && v <= INT_MAX);
        if (!inFormat || !fitsInteger<T>(v)) return false;
        destination = static_cast<T>(v);
        return true;
    }
    case Float:
    case Double: {
        if (!std::is_floating_point<T>::value) return false;
        errno = 0;
        // A float is rounded once, from the decimal text: going through double first
        // can round twice and miss the nearest float.
        const double v = std::is_same<T, float>::value ? std::strtof(p, &end) : std::strtod(p, &end);
        if (end == p) return false;
        if (std::isfinite(v) == false && errno == ERANGE) return false;
        destination = static_cast<T>(v);
        return true;
    }
    default:
        return false;
    }
}

/// Skips white space, then reads the next token, keeping at most limit characters.
/// Returns false at end of file before a token; overlong is set when it was longer.
bool readToken(std::FILE* f, std::string& token, size_t limit, bool& overlong)
{
    token.clear();
    overlong = false;
    int c;
    do c = std::fgetc(f);
    while (c != EOF && isBlank(c));
    if (c == EOF) return false;
    while (c != EOF && !isBlank(c)) {
        if (token.size() < limit) token += static_cast<char>(c);
        else overlong = true;
        c = std::fgetc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    return true;
}

/// Reads one line piece of at most FIL_maxLine characters into line.
bool readPiece(std::FILE* f, std::vector<char>& line, size_t& length)
{
    if (!std::fgets(line.data(), static_cast<int>(line.size()), f)) return false;
    length = std::strlen(line.data());
    return true;
}

}  // namespace

// ---- opening --------------------------------------------------------------------

FIL_IOEngine_c::FIL_IOEngine_c(const std::string& path) : m_filename(path), m_pFile(nullptr)
{
    const size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) m_Pathname = path.substr(0, separator + 1);
}

FIL_IOEngine_c::FIL_IOEngine_c(const std::string& folder, std::FILE* stream) : m_Pathname(folder), m_pFile(stream) {}

FIL_IOEngine_c::~FIL_IOEngine_c()
{
    if (m_pFile && !m_writing) std::fclose(m_pFile);
}

bool FIL_IOEngine_c::openToRead()
{
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = std::fopen(m_filename.c_str(), "r");
    if (!m_pFile) return fail(errno == ENOENT ? "no such file" : std::string("cannot be opened: ") + std::strerror(errno));
    return true;
}

bool FIL_IOEngine_c::fail(const std::string& why)
{
    m_failure = why;
    return false;
}

bool FIL_IOEngine_c::failWithKey(const std::string& key)
{
    m_failure = "'" + key + "': " + m_failure;
    return false;
}

long FIL_IOEngine_c::lineAt(long offset) const
{
    if (!m_pFile || offset < 0) return 0;
    const long here = std::ftell(m_pFile);
    std::rewind(m_pFile);
    long line = 1;
    for (long at = 0; at < offset; ++at) {
        const int c = std::fgetc(m_pFile);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    std::fseek(m_pFile, here, SEEK_SET);
    return line;
}

bool FIL_IOEngine_c::openToWrite() { return openToWrite(m_written); }

bool FIL_IOEngine_c::openToWrite(UTI_ReplacedFiles_c& set)
{
    if (m_pFile && !m_writing) std::fclose(m_pFile);
    m_written.discard();
    m_set = &set;
    m_pFile = set.open(m_filename);
    m_writing = m_pFile != nullptr;
    return m_writing || fail(set.failure());
}

bool FIL_IOEngine_c::commitWritten()
{
    if (!m_writing) return fail("nothing is being written");
    m_pFile = nullptr;
    m_writing = false;
    if (m_set != &m_written) return m_set->failure().empty() || fail(m_set->failure());
    return m_written.commit() || fail(m_written.failure());
}

bool FIL_IOEngine_c::failWrite(const std::string& name)
{
    return fail(m_set->failure().empty() ? name + " could not be written" : m_set->failure());
}

// Text and binary modes are the same on this platform; the names keep the modes apart.
std::FILE* OpenWriteBin(const std::string& name) { return std::fopen(name.c_str(), "wb"); }
std::FILE* OpenUpdateBin(const std::string& name) { return std::fopen(name.c_str(), "r+b"); }
std::FILE* OpenReadBin(const std::string& name) { return std::fopen(name.c_str(), "rb"); }
std::FILE* OpenAppendASC(const std::string& name) { return std::fopen(name.c_str(), "a"); }
std::FILE* OpenWriteASC(const std::string& name) { return std::fopen(name.c_str(), "w"); }
std::FILE* OpenReadASC(const std::string& name) { return std::fopen(name.c_str(), "r"); }

bool FIL_IOEngine_c::SizeFormRead(std::string& format, AllocType type) const
{
    switch (type) {
    case Char: format = "%c"; return true;
    case Int: format = "%d"; return true;
    case Long: format = "%ld"; return true;
    case Short: format = "%d"; return true;
    case Float: format = "%g"; return true;
    case Double: format = "%lg"; return true;
    case String: format = "%s"; return true;
    case Void: format = ""; return true;
    }
    format = "%lg";
    return false;
}

bool FIL_IOEngine_c::SizeFormWrite(std::string& format, AllocType type) const
{
    // The formats are those for reading, but nothing is written for Void.
    if (type == Void) {
        format = "%lg";
        return false;
    }
    return SizeFormRead(format, type);
}

bool FIL_IOEngine_c::resolveBodyName(const std::string& name, std::string& path) const
{
    // The name comes from the keyword file: it may only designate a file in the
    // keyword file's folder or below it.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos) stop = name.size();
        if (name.compare(start, stop - start, "..") == 0) return false;
        start = stop + 1;
    }
    path = m_Pathname + name;
    return true;
}

bool FIL_IOEngine_c::insideFolder(const std::string& path, bool forWriting, std::string& target) const
{
    // The name passed resolveBodyName, but a symbolic link inside the folder may still
    // lead out of it: the path is resolved with every link followed and must end inside
    // the folder.
    char* folder = realpath(m_Pathname.empty() ? "." : m_Pathname.c_str(), nullptr);
    if (!folder) return false;
    std::string root(folder);
    std::free(folder);
    if (root.back() != '/') root += '/';

    if (char* full = realpath(path.c_str(), nullptr)) {
        target = full;
        std::free(full);
    } else {
        // A file still to be written: its folder must exist and resolve inside.
        if (!forWriting || errno != ENOENT) return false;
        const size_t slash = path.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        char* where = realpath(parent.c_str(), nullptr);
        if (!where || leaf.empty()) {
            std::free(where);
            return false;
        }
        target = std::string(where) + "/" + leaf;
        std::free(where);
    }
    return target.size() > root.size() && target.compare(0, root.size(), root) == 0;
}

std::FILE* FIL_IOEngine_c::openBodyFile(const std::string& path) const
{
    // The last component is opened without following a link, so that a link replaced
    // after the check cannot lead out of the folder either.
    std::string target;
    if (!insideFolder(path, false, target)) return nullptr;
    const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

std::FILE* FIL_IOEngine_c::openBodyToWrite(const std::string& path)
{
    // The new version replaces the name by a rename, which never follows a link.
    // A link that leads nowhere is refused as it was when files were written in place.
    std::string target;
    if (!m_writing || !insideFolder(path, true, target)) return nullptr;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return nullptr;
    return m_set->open(target);
}

// ---- search ---------------------------------------------------------------------

bool FIL_IOEngine_c::ReadLine(std::string& line)
{
    line.clear();
    if (!m_pFile) return false;
    std::vector<char> buffer(FIL_maxLine + 1);
    size_t length = 0;
    if (!readPiece(m_pFile, buffer, length)) return false;
    line.assign(buffer.data(), length);
    return true;
}

bool FIL_IOEngine_c::SearchItem(const std::string& key)
{
    if (!m_pFile) return false;
    std::rewind(m_pFile);
    std::vector<char> line(FIL_maxLine + 1);
    for (;;) {
        const long start = std::ftell(m_pFile);
        size_t length = 0;
        if (!readPiece(m_pFile, line, length)) return false;
        const char* text = line.data();
        // A UTF-8 byte-order mark (what some editors put first in a text file) is read as
        // if it were not there.
        if (start == 0 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
            text += 3;
            length -= 3;
        }
        if (text[0] == '#' || (text[0] == '/' && text[1] == '/')) continue;
        size_t begin = 0;
        while (begin < length && isBlank(text[begin])) ++begin;
        if (begin == length) continue;
        size_t end = begin;
        while (end < length && !isBlank(text[end])) ++end;
        if (key.size() == end - begin && key.compare(0, key.size(), text + begin, end - begin) == 0) {
            std::fseek(m_pFile, start, SEEK_SET);
            return true;
        }
    }
}

// ---- scalar reads ---------------------------------------------------------------

template <class T> bool FIL_IOEngine_c::ReadItem(const std::string& Identifier, T* Item, AllocType type)
{
    if (!m_pFile || !Item) return fail("the file is not open");
    if (!SearchItem(Identifier)) return fail("no line begins with '" + Identifier + "'");
    std::string token;
    bool overlong = false;
    if (!readToken(m_pFile, token, 0, overlong)) return false;  // the key itself
    const std::string nothing = "nothing follows '" + Identifier + "'";
    if (type == Char) {
        int c;
        do c = std::fgetc(m_pFile);
        while (c != EOF && isBlank(c));
        if (c == EOF) return fail(nothing);
        const char value[2] = {static_cast<char>(c), '\0'};
        return convertAt(value, Char, *Item);
    }
    if (type == String) {
        if (!std::is_same<T, char>::value) return false;
        if (!readToken(m_pFile, token, FIL_maxTextItem, overlong)) return fail(nothing);
        if (overlong)
            return fail("'" + Identifier + "': its word is longer than " + std::to_string(FIL_maxTextItem) +
                        " characters");
        char* text = reinterpret_cast<char*>(Item);
        std::memcpy(text, token.c_str(), token.size() + 1);
        return true;
    }
    if (type == Void) return false;
    // A number's prefix decides its value; the rest of a long token does not matter.
    while (true) {
        const int c = std::fgetc(m_pFile);
        if (c == EOF || !isBlank(c)) {
            if (c != EOF) std::ungetc(c, m_pFile);
            break;
        }
    }
    const long at = std::ftell(m_pFile);
    if (!readToken(m_pFile, token, 1024, overlong)) return fail(nothing);
    T value;
    if (!convertAt(token.c_str(), type, value))
        return fail("line " + std::to_string(lineAt(at)) + ": '" + token + "' after '" + Identifier +
                    "' is not a number of its kind");
    *Item = value;
    return true;
}

// ---- the number scanner ---------------------------------------------------------

template <class T> bool FIL_IOEngine_c::scanValues(T* destination, long n1, AllocType type, long& read)
{
    std::string format;
    SizeFormRead(format, type);
    const bool textual = type == Char || type == String;
    bool allowed[256] = {};
    for (const char* p = textual ? textSet : numericSet; *p; ++p) allowed[static_cast<unsigned char>(*p)] = true;
    // A String conversion stores no number; with no format nothing converts.
    const bool converts = type != String && !format.empty();

    std::vector<char> buffer(FIL_maxLine + 1);
    long& count = read;
    count = 0;
    while (count < n1) {
        size_t length = 0;
        const long lineStart = std::ftell(m_pFile);
        if (!readPiece(m_pFile, buffer, length)) return false;
        char* line = buffer.data();
        if (length >= 2 && (line[0] == '#' || (line[0] == '/' && line[1] == '/'))) continue;
        // A label such as "3:" or "2,1:" before the last colon is dropped.
        for (size_t i = length; i-- > 1;)
            if (line[i] == ':') {
                std::memset(line, ' ', i);
                break;
            }
        if (m_strayLine < 0 && !textual) noteStrayToken(line, length, allowed, lineStart);
        for (size_t i = 0; i < length; ++i)
            if (!allowed[static_cast<unsigned char>(line[i])]) line[i] = ' ';
        size_t p = 0;
        while (p < length && line[p] == ' ') ++p;
        while (p < length && count < n1) {
            if (!converts || !convertAt(line + p, type, destination[count])) {
                // The rest of the line is passed over: its first word is the reason to give.
                if (m_strayLine < 0 && converts) {
                    size_t end = p;
                    while (end < length && line[end] != ' ') ++end;
                    m_strayToken.assign(line + p, std::min<size_t>(end - p, 40));
                    m_strayLine = lineStart;
                }
                break;
            }
            ++count;
            size_t blank = p;
            while (blank < length && line[blank] != ' ') ++blank;
            size_t next = blank;
            while (next < length && line[next] == ' ') ++next;
            if (next >= length) break;
            p = next;
        }
    }
    return true;
}

template <class T> bool FIL_IOEngine_c::ReadAscii(CON_Vector_t<T>& Result, long n1, AllocType type)
{
    if (!m_pFile) return fail("the file is not open");
    // Every value takes at least one character: a count the file cannot hold is refused
    // before storage is taken for it.
    if (n1 < 0 || n1 > INT_MAX || static_cast<uint64_t>(n1) > streamBytes(m_pFile))
        return fail(std::to_string(n1) + " values are more than the file can hold");
    if (Result.length() != static_cast<unsigned long>(n1)) Result.allocate(static_cast<int>(n1));
    m_strayLine = -1;
    long read = 0;
    if (scanValues(Result.getdata(), n1, type, read)) return true;
    return failShort(read, n1);
}

namespace {

/// The next n1 row tokens of a character matrix, each at most width characters: a
/// longer token is split, its rest being the next row's token. False at end of file
/// before all n1 rows; the memory taken is bounded by the text actually read.
bool readRowTokens(std::FILE* f, long n1, size_t width, std::vector<std::string>& rows)
{
    rows.clear();
    for (long i = 0; i < n1; ++i) {
        int c;
        do c = std::fgetc(f);
        while (c != EOF && isBlank(c));
        if (c == EOF) return false;
        std::string token(1, static_cast<char>(c));
        while (token.size() < width) {
            c = std::fgetc(f);
            if (c == EOF) break;
            if (isBlank(c)) {
                std::ungetc(c, f);
                break;
            }
            token += static_cast<char>(c);
        }
        rows.push_back(std::move(token));
    }
    return true;
}

}  // namespace

template <class T> bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<T>& Result, long n1, long n2, AllocType type)
{
    if (!m_pFile) return fail("the file is not open");
    const bool textual = type == Char || type == String;
    if (n1 < 0 || n2 < 0) return fail("a negative count (" + std::to_string(n1) + " x " + std::to_string(n2) + ")");
    const uint64_t elements = static_cast<uint64_t>(n1) * static_cast<uint64_t>(n2);
    const std::string more = std::to_string(n1) + " x " + std::to_string(n2) + " values are more than the file can hold";
    if (elements > UINT32_MAX) return fail(more);
    if (static_cast<uint64_t>(textual ? n1 : static_cast<long>(elements)) > streamBytes(m_pFile)) return fail(more);
    if (textual && n1 > 0) {
        // Rows of one character and its terminator at the least. Every row's token is
        // read before the rows x width storage is taken: only rows that the file holds
        // are ever given storage.
        if (!std::is_same<T, char>::value || n2 < 2) return false;
        std::vector<std::string> rows;
        if (!readRowTokens(m_pFile, n1, static_cast<size_t>(n2 - 1), rows))
            return fail("the file ends after " + std::to_string(rows.size()) + " of " + std::to_string(n1) + " words");
        if (Result.height() != static_cast<unsigned long>(n1) || Result.length() != static_cast<unsigned long>(n2))
            Result.allocate(n1, n2);
        for (long i = 0; i < n1; ++i) {
            char* row = reinterpret_cast<char*>(Result.rowdata(static_cast<int>(i)));
            std::memcpy(row, rows[i].c_str(), rows[i].size() + 1);
        }
        return true;
    }
    if (Result.height() != static_cast<unsigned long>(n1) || Result.length() != static_cast<unsigned long>(n2))
        Result.allocate(n1, n2);
    if (n1 < 1) return true;
    if (n2 < 1) return fail("rows of no values");  // numeric rows need a value
    m_strayLine = -1;
    for (long i = 0; i < n1; ++i) {
        long read = 0;
        if (!scanValues(Result.rowdata(static_cast<int>(i)), n2, type, read)) return failShort(i * n2 + read, n1 * n2);
    }
    return true;
}

bool FIL_IOEngine_c::failShort(long read, long wanted)
{
    std::string why = "the file ends after " + std::to_string(read) + " of " + std::to_string(wanted) + " values";
    if (m_strayLine >= 0)
        why += "; line " + std::to_string(lineAt(m_strayLine)) + " holds '" + m_strayToken +
               "', which cannot be read as a number";
    return fail(why);
}

void FIL_IOEngine_c::noteStrayToken(const char* line, size_t length, const bool* allowed, long lineStart)
{
    // Blanks, tabs, commas, semicolons and the colon of a label separate values; a word
    // with another character (a letter, "nan", "inf") is no number, though the scan passes
    // over it.
    const char* const separators = " \t\r\n,;:";
    size_t p = 0;
    while (p < length) {
        while (p < length && std::strchr(separators, line[p])) ++p;
        const size_t begin = p;
        bool stray = false;
        while (p < length && !std::strchr(separators, line[p])) {
            if (!allowed[static_cast<unsigned char>(line[p])]) stray = true;
            ++p;
        }
        if (stray) {
            m_strayToken.assign(line + begin, std::min<size_t>(p - begin, 40));
            m_strayLine = lineStart;
            return;
        }
    }
}

// ---- vector and matrix reads ----------------------------------------------------

bool FIL_IOEngine_c::readKeyLine(const std::string& key, std::string& bodyName, bool& hasBody)
{
    if (!m_pFile) return fail("the file is not open");
    if (!SearchItem(key)) return fail("no line begins with '" + key + "'");
    std::vector<char> buffer(FIL_maxLine + 1);
    size_t length = 0;
    if (!readPiece(m_pFile, buffer, length)) return false;
    const char* text = buffer.data();
    size_t p = 0;
    for (int token = 0; token < 2; ++token) {
        while (p < length && isBlank(text[p])) ++p;
        if (p == length) break;
        const size_t begin = p;
        while (p < length && !isBlank(text[p])) ++p;
        if (token == 1) {
            bodyName.assign(text + begin, p - begin);
            hasBody = true;
        }
    }
    return true;
}

namespace {

/// Whether an opened body file holds count elements of size bytes each; closes it if not.
bool holds(std::FILE* body, uint64_t count, size_t size)
{
    if (body && streamBytes(body) / size >= count) return true;
    if (body) std::fclose(body);
    return false;
}

}  // namespace

template <class T>
bool FIL_IOEngine_c::ReadItem(const std::string& Identifier, CON_Vector_t<T>& Item, long n1, AllocType type)
{
    std::string name;
    bool hasBody = false;
    if (!readKeyLine(Identifier, name, hasBody)) return false;
    if (!hasBody) return ReadAscii(Item, n1, type) || failWithKey(Identifier);
    if (n1 < 0 || n1 > INT_MAX) return fail("'" + Identifier + "': a count of " + std::to_string(n1) + " values");
    std::FILE* body = nullptr;
    if (!openBody(Identifier, name, static_cast<uint64_t>(n1), sizeof(T), body)) return false;
    Item.allocate(static_cast<int>(n1));
    const size_t count = static_cast<size_t>(n1);
    const bool ok = count == 0 || std::fread(Item.getdata(), sizeof(T), count, body) == count;
    std::fclose(body);
    return ok || fail("'" + Identifier + "': the binary file " + name + " could not be read");
}

bool FIL_IOEngine_c::openBody(const std::string& key, const std::string& name, uint64_t count, size_t size,
                              std::FILE*& body)
{
    std::string path;
    if (!resolveBodyName(name, path))
        return fail("'" + key + "': the binary file " + name + " must lie in the folder of " + m_filename);
    body = openBodyFile(path);
    if (!body) return fail("'" + key + "': the binary file " + name + " cannot be opened");
    if (holds(body, count, size)) return true;
    body = nullptr;
    return fail("'" + key + "': the binary file " + name + " holds fewer than " + std::to_string(count) + " values");
}

template <class T>
bool FIL_IOEngine_c::ReadItem(const std::string& Identifier, CON_Matrix_t<T>& Item, long n1, long n2, AllocType type)
{
    std::string name;
    bool hasBody = false;
    if (!readKeyLine(Identifier, name, hasBody)) return false;
    if (!hasBody) return ReadAscii(Item, n1, n2, type) || failWithKey(Identifier);
    const uint64_t count = static_cast<uint64_t>(n1) * static_cast<uint64_t>(n2);
    if (n1 < 0 || n2 < 0 || count > UINT32_MAX)
        return fail("'" + Identifier + "': a count of " + std::to_string(n1) + " x " + std::to_string(n2) + " values");
    std::FILE* body = nullptr;
    if (!openBody(Identifier, name, count, sizeof(T), body)) return false;
    Item.allocate(n1, n2);
    const bool ok = count == 0 || std::fread(Item.getdata(), sizeof(T), count, body) == count;
    std::fclose(body);
    return ok || fail("'" + Identifier + "': the binary file " + name + " could not be read");
}

template bool FIL_IOEngine_c::ReadItem(const std::string&, int*, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, float*, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, double*, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, char*, AllocType);

template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Vector_t<int>&, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Vector_t<float>&, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Vector_t<double>&, long, AllocType);

template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Matrix_t<int>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Matrix_t<unsigned int>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Matrix_t<float>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Matrix_t<double>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadItem(const std::string&, CON_Matrix_t<char>&, long, long, AllocType);

template bool FIL_IOEngine_c::ReadAscii(CON_Vector_t<int>&, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Vector_t<float>&, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Vector_t<double>&, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<int>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<unsigned int>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<float>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<double>&, long, long, AllocType);
template bool FIL_IOEngine_c::ReadAscii(CON_Matrix_t<char>&, long, long, AllocType);
