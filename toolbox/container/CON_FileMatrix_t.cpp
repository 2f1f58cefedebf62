// File-backed matrix: the temporary backing file, the held row, and the header/data
// file pair.
#include "toolbox/container/CON_FileMatrix_t.h"

#include "toolbox/utilities/ContractCheck.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Keeps a matrix in a file with one row in memory. The members share one rule: the position of fd
// is the start of the row that buf holds, so operator[] tells from the position alone whether a
// row is held, and write_held_row and read_row_here seek back after their transfer. A change of
// row writes the old row, then reads the new one. To give the matrix a lasting pair, setFilename
// writes header and rows under temporary names, appendHeaderfile may add lines, and commitFiles
// puts the names in place.
std::string withoutFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// "Rows: %ld" without the undefined behaviour of scanf on overflow.
bool scanLong(const char* line, const char* key, long& value)
{
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    const long v = std::strtol(line + n, &end, 10);
    if (end == line + n || errno == ERANGE) return false;
    value = v;
    return true;
}

bool scanToken(const char* line, const char* key, std::string& token)
{
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    const char* p = line + n;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    const char* q = p;
    while (*q && !(*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\v' || *q == '\f')) ++q;
    if (q == p) return false;
    token.assign(p, q);
    return true;
}

/// The header of the pair name, as the first file of the set; its stream stays open for
/// appended lines. Null when it cannot be written.
std::FILE* writeHeaderFile(UTI_ReplacedFiles_c& set, const std::string& name, long rows, long columns)
{
    std::FILE* h = set.open(name + ".mat");
    if (!h) return nullptr;
    // For "out/lead" the header records "lead.bin", the form the opening constructor compares
    // with. The flush shows a write error while setFilename can still keep its old file.
    const bool ok = std::fprintf(h, "Rows:\t%ld\nCols:\t%ld\nBytes:\t%d\nFileMatrix:\t%s\n", rows, columns, 8,
                                 withoutFolder(name + ".bin").c_str()) > 0 &&
                    std::fflush(h) == 0;
    return ok ? h : nullptr;
}

}  // namespace

template <class T>
void CON_FileMatrix_t<T>::make_empty()
{
    if (fd) std::fclose(fd);
    delete[] buf;
    nn = mm = 0;
    buf = nullptr;
    fd = nullptr;
    fname.clear();
    pending.reset();
    // The header stream belongs to the set, so it is only forgotten here and not closed.
    pendingHeader = nullptr;
}

template <class T>
CON_FileMatrix_t<T>::CON_FileMatrix_t(const T& value, long n, long m)
    : nn(n), mm(m), buf(nullptr), fd(nullptr)
{
    WQ_CHECK(n >= 0 && m >= 0);
    buf = new T[static_cast<size_t>(m)];
    for (long j = 0; j < m; ++j) buf[j] = value;
    fd = std::tmpfile();
    bool ok = fd != nullptr;
    for (long i = 0; ok && i < n; ++i) ok = std::fwrite(buf, sizeof(T), static_cast<size_t>(m), fd) == static_cast<size_t>(m);
    // The position returns to row 0, which buf already equals because each row was written from
    // it.
    if (ok) ok = std::fflush(fd) == 0 && std::fseek(fd, 0, SEEK_SET) == 0;
    if (ok) return;
    // Saved first, because the fclose in make_empty may change errno.
    const int error = errno;
    make_empty();
    fail(std::string("its temporary file (in ") + P_tmpdir + ")", error);
}

template <class T>
bool CON_FileMatrix_t<T>::fail(const std::string& name, int error)
{
    return failWith(uti_writeFailure(name, error));
}

template <class T>
bool CON_FileMatrix_t<T>::failWith(const std::string& why)
{
    m_failure = why;
    return false;
}

template <class T>
CON_FileMatrix_t<T>::CON_FileMatrix_t(std::string name) : nn(0), mm(0), buf(nullptr), fd(nullptr)
{
    std::FILE* h = std::fopen((name + ".mat").c_str(), "r");
    if (!h) return;
    char lines[4][1024];
    bool complete = true;
    for (auto& line : lines)
        if (complete && !std::fgets(line, sizeof line, h)) complete = false;
    std::fclose(h);
    if (!complete) return;

    long rows = 0, columns = 0, bytes = 0;
    std::string entry;
    if (!scanLong(lines[0], "Rows:", rows) || !scanLong(lines[1], "Cols:", columns) ||
        !scanLong(lines[2], "Bytes:", bytes) || !scanToken(lines[3], "FileMatrix:", entry))
        return;
    const std::string dataName = name + ".bin";
    if (bytes != 8 || entry != withoutFolder(dataName)) return;
    if (rows < 0 || columns < 0) return;

    // The counts come from a text file: the data file must really hold them before a
    // row buffer is sized from them.
    struct stat st {};
    if (stat(dataName.c_str(), &st) != 0) return;
    const uint64_t fileBytes = static_cast<uint64_t>(st.st_size);
    // Bounding columns first keeps the product below from overflowing. For 48 bytes and 3 columns
    // a row takes 24 bytes, so 2 rows pass and 3 are refused; a longer file is accepted.
    if (static_cast<uint64_t>(columns) > fileBytes / sizeof(T) + 1) return;
    const uint64_t rowBytes = static_cast<uint64_t>(columns) * sizeof(T);
    if (rowBytes > 0 && static_cast<uint64_t>(rows) > fileBytes / rowBytes) return;

    std::FILE* data = std::fopen(dataName.c_str(), "r+b");
    if (!data) return;
    nn = rows;
    mm = columns;
    fd = data;
    fname = name;
    buf = new T[static_cast<size_t>(mm)]();
    if (!read_row_here()) make_empty();
}

template <class T>
CON_FileMatrix_t<T>::~CON_FileMatrix_t()
{
    if (fd) {
        // The result is dropped here; a caller who must know that the last row was written calls
        // flushBuffer first.
        write_held_row();
        std::fclose(fd);
    }
    delete[] buf;
}

template <class T>
bool CON_FileMatrix_t<T>::write_held_row() const
{
    if (!fd || nn == 0 || mm == 0) return true;
    const long long here = ftello(fd);
    if (here < 0) return false;
    bool ok = std::fwrite(buf, sizeof(T), static_cast<size_t>(mm), fd) == static_cast<size_t>(mm);
    // The flush stands before ok so that it runs after a short write too. The same holds for the
    // seek below, which puts the position back on the held row.
    ok = std::fflush(fd) == 0 && ok;
    return fseeko(fd, here, SEEK_SET) == 0 && ok;
}

/// Reads the row at the current position into buf and returns to its start.
template <class T>
bool CON_FileMatrix_t<T>::read_row_here()
{
    if (nn == 0 || mm == 0) return true;
    const long long here = ftello(fd);
    if (here < 0) return false;
    const bool ok = std::fread(buf, sizeof(T), static_cast<size_t>(mm), fd) == static_cast<size_t>(mm);
    return fseeko(fd, here, SEEK_SET) == 0 && ok;
}

template <class T>
T* CON_FileMatrix_t<T>::operator[](long i)
{
    if (!fd) return nullptr;
    WQ_CHECK(i >= 0 && i < nn);
    // With 100 doubles per row, row 3 starts at 3 * 800 = 2400 bytes. A position equal to that
    // means the row is already in buf.
    const long long target = static_cast<long long>(i) * row_bytes();
    const long long here = ftello(fd);
    if (here == target) return buf;
    // Written on each change of row, since the caller may have altered values through the pointer
    // without notice.
    if (!write_held_row()) return nullptr;
    if (fseeko(fd, target, SEEK_SET) != 0) return nullptr;
    if (!read_row_here()) {
        // Keep the invariant: the position is the start of the row that buf holds.
        fseeko(fd, here, SEEK_SET);
        return nullptr;
    }
    return buf;
}

template <class T>
bool CON_FileMatrix_t<T>::flushBuffer() const
{
    return write_held_row();
}

template <class T>
bool CON_FileMatrix_t<T>::setFilename(std::string name)
{
    if (!fd) return false;
    // The copy below reads the file and not buf, so changes in the held row must get there first.
    if (!write_held_row()) return false;
    const std::string dataName = name + ".bin";

    // Naming the matrix after the file it already lives in: truncating that file
    // would destroy the rows before they are copied.
    struct stat target {}, current {};
    auto next = std::make_unique<UTI_ReplacedFiles_c>();
    // Device and inode are compared because different paths can lead to one file.
    if (stat(dataName.c_str(), &target) == 0 && fstat(fileno(fd), &current) == 0 && target.st_dev == current.st_dev &&
        target.st_ino == current.st_ino) {
        std::FILE* header = writeHeaderFile(*next, name, nn, mm);
        if (!header) return failWith(next->failure());
        pending = std::move(next);
        pendingHeader = header;
        fname = name;
        return true;
    }

    std::FILE* header = writeHeaderFile(*next, name, nn, mm);
    if (!header) return failWith(next->failure());
    const std::string dataTemporary = next->create(dataName);
    if (dataTemporary.empty()) return failWith(next->failure());
    std::FILE* data = std::fopen(dataTemporary.c_str(), "wb");
    if (!data) return fail(dataName, errno);

    const long long held = ftello(fd);
    bool ok = held >= 0 && std::fseek(fd, 0, SEEK_SET) == 0;
    // Copy through a scratch row so that buf keeps the held row on failure.
    T* scratch = new T[static_cast<size_t>(mm)];
    for (long i = 0; ok && i < nn; ++i) {
        ok = std::fread(scratch, sizeof(T), static_cast<size_t>(mm), fd) == static_cast<size_t>(mm) &&
             std::fwrite(scratch, sizeof(T), static_cast<size_t>(mm), data) == static_cast<size_t>(mm);
    }
    delete[] scratch;
    // The first error is kept, as the flush and close below may set errno anew. Both still run
    // after a failure and may bring out a write error that buffering had delayed.
    int error = ok ? 0 : errno;
    ok = std::fflush(data) == 0 && ok;
    if (!ok && !error) error = errno;
    ok = std::fclose(data) == 0 && ok;
    if (!ok && !error) error = errno;
    if (!ok) {
        if (held >= 0) fseeko(fd, held, SEEK_SET);
        return fail(dataName, error);
    }

    std::FILE* reopened = std::fopen(dataTemporary.c_str(), "r+b");
    if (!reopened) {
        fseeko(fd, held, SEEK_SET);
        return false;
    }
    // Up to this line fd and fname were untouched, so the failures above leave the matrix on its
    // old file.
    std::fclose(fd);
    fd = reopened;
    fname = name;
    pending = std::move(next);
    pendingHeader = header;
    // The new stream stands at its start, so row 0 becomes the held row. The row held before is
    // part of the copy.
    if (!read_row_here()) return false;
    return true;
}

template <class T>
bool CON_FileMatrix_t<T>::appendHeaderfile(std::string line)
{
    if (fname.empty()) return false;
    if (pending)
        return (std::fprintf(pendingHeader, "%s\n", line.c_str()) >= 0 && std::fflush(pendingHeader) == 0) ||
               failWith(pending->failure());
    std::FILE* h = std::fopen((fname + ".mat").c_str(), "a");
    if (!h) return false;
    bool ok = std::fprintf(h, "%s\n", line.c_str()) >= 0;
    ok = std::fclose(h) == 0 && ok;
    return ok;
}

template <class T>
bool CON_FileMatrix_t<T>::commitFiles()
{
    if (!pending) return false;
    // The last row must be in the data file before that file takes its name. On failure the set is
    // kept, so the commit can be tried again.
    if (!write_held_row()) return fail(fname + ".bin", errno);
    // The data file keeps its stream: the rename gives the file it writes to its name.
    const bool ok = pending->commit();
    if (!ok) m_failure = pending->failure();
    // Dropped after a failed commit as well: another commitFiles returns false until setFilename
    // has succeeded again.
    pending.reset();
    pendingHeader = nullptr;
    return ok;
}

// The members are defined in this source file, so double is the element type that callers can
// link; its size matches the 8 of the Bytes line.
template class CON_FileMatrix_t<double>;
