// Whole-object wqMatrix file operations of the double vector and matrix: save in one
// call, and the vector's load with its header check. Elements travel in blocks, never
// one by one, and are never byte-swapped. The row-wise streams are separate classes.
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/UTI_ByteOrder_c.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

/// Starts the new version of name, which replaces the old file only when complete, and
/// writes the current-form "d" header.
std::FILE* createWithHeader(UTI_ReplacedFiles_c& file, const char* name, unsigned rows, unsigned columns)
{
    std::FILE* f = file.open(name);
    if (!f) return nullptr;
    // The four bytes are element type, byte order, size of an int and size of an element;
    // read_header() accepts a 'd' file only with exactly 4 and 8 in the last two.
    const char code[4] = {'d', UTI_ByteOrder_c::get_host_byte_order(), 4, 8};
    const int32_t counts[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(columns)};
    // A short write gives null just like a failed open, so the callers return false before any
    // commit.
    if (std::fwrite(code, 1, 4, f) != 4 || std::fwrite(counts, sizeof(int32_t), 2, f) != 2) return nullptr;
    return f;
}

// The header stores counts as signed 32-bit ints. 2147483647 still fits; 2147483648 would turn
// negative in the cast, and load() refuses negative counts.
bool fitsHeader(unsigned count)
{
    return count <= static_cast<unsigned>(INT32_MAX);
}

// Measures the bytes from the current position to the end of the file and puts the position back,
// so the caller can go on reading. Behind the 12-byte header of a 36-byte file it gives 24.
uint64_t remainingBytes(std::ifstream& f)
{
    const std::streampos here = f.tellg();
    f.seekg(0, std::ios::end);
    const std::streampos end = f.tellg();
    f.seekg(here);
    // tellg() reports -1 on failure; answering 0 then makes load() refuse a file that promises
    // elements.
    if (here < 0 || end < here) return 0;
    return static_cast<uint64_t>(end - here);
}

}  // namespace

// Writes into the caller's set and does not commit: true means the bytes were accepted, and the
// old file is replaced only when the caller commits the set.
template <>
bool CON_Matrix_t<double>::save(const char* filename, UTI_ReplacedFiles_c& set) const
{
    if (!filename) return false;
    if (!fitsHeader(rows) || !fitsHeader(columns)) return false;
    std::FILE* f = createWithHeader(set, filename, rows, columns);
    if (!f) return false;
    bool ok = true;
    // A matrix without entries is saved as the header alone, which keeps its row and column
    // counts.
    if (columns > 0 && rows > 0) {
        // Compact rows lie one behind the other and go out in a single write. Otherwise hashtable
        // gives the offset of each row within data, and the rows are written one at a time in
        // logical order.
        if (is_compact()) {
            const size_t count = static_cast<size_t>(rows) * columns;
            ok = std::fwrite(data, sizeof(double), count, f) == count;
        } else {
            for (unsigned r = 0; ok && r < rows; ++r)
                ok = std::fwrite(data + hashtable[static_cast<int>(r)], sizeof(double), columns, f) == columns;
        }
    }
    return ok;
}

template <>
bool CON_Matrix_t<double>::save(const char* filename) const
{
    UTI_ReplacedFiles_c file;
    // The commit runs only after a complete save, so a failed write leaves the old file in place.
    return save(filename, file) && file.commit();
}

template <>
bool CON_Vector_t<double>::save(const char* filename) const
{
    if (!filename) return false;
    if (!fitsHeader(size)) return false;
    UTI_ReplacedFiles_c file;
    // A vector is stored as one row of size columns; load() takes this shape and the single-column
    // one.
    std::FILE* f = createWithHeader(file, filename, 1, size);
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, sizeof(double), size, f) == size;
    return ok && file.commit();
}

// Gives a stream that is never null and that the caller must delete; failure shows only in its
// state. On success the position is behind the header, at the first element. type is already set
// when the code is refused, so check the stream before using it.
template <>
std::ifstream* CON_Vector_t<double>::read_header(const char* filename, char& type, int& rows, int& columns)
{
    auto* f = new std::ifstream;
    if (!filename) {
        f->setstate(std::ios::badbit);
        return f;
    }
    f->open(filename, std::ios::in | std::ios::binary);
    if (!f->is_open()) {
        f->setstate(std::ios::failbit);
        return f;
    }
    char code[4];
    if (!f->read(code, 4)) return f;
    type = code[0];
    const char host = UTI_ByteOrder_c::get_host_byte_order();
    const bool known = code[0] == 'd' || code[0] == 'f';
    // '?' passes as well as the host's own order. The element size must match the type: 8 for 'd',
    // 4 for 'f'.
    const bool accepted = known && (code[1] == '?' || code[1] == host) && code[2] == 4 &&
                          code[3] == (code[0] == 'd' ? 8 : 4);
    if (!accepted) {
        f->setstate(std::ios::badbit);
        return f;
    }
    int32_t counts[2];
    if (f->read(reinterpret_cast<char*>(counts), sizeof counts)) {
        rows = counts[0];
        columns = counts[1];
    }
    return f;
}

template <>
void CON_Vector_t<double>::rawread(std::ifstream& f, char type, int start, int count)
{
    if (f.fail() || start < 0 || static_cast<unsigned>(start) >= size) return;
    const unsigned available = size - static_cast<unsigned>(start);
    // A negative or too large count means up to the end of the vector: with size 10 and start 4,
    // both -1 and 9 give 6 elements.
    const unsigned n = count < 0 || static_cast<unsigned>(count) > available ? available : static_cast<unsigned>(count);
    if (type != 'd') {
        f.setstate(std::ios::badbit);
        return;
    }
    // A body that ends early sets the fail state here, which load() sees in its last good() test.
    f.read(reinterpret_cast<char*>(data + start), static_cast<std::streamsize>(n) * sizeof(double));
}

// Replaces the contents by those of the file; on any failure the vector ends up empty rather than
// keeping its old values.
template <>
bool CON_Vector_t<double>::load(const char* filename)
{
    char type = 0;
    int r = 0, c = 0;
    std::ifstream* f = read_header(filename, type, r, c);
    bool ok = f->good();
    uint64_t n = 0;
    if (ok) {
        // 1 x 7 and 7 x 1 both give 7 elements, 0 x 5 gives an empty vector and 2 x 3 is refused.
        // The product is taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass
        // for empty.
        if (r < 0 || c < 0) ok = false;
        else if (static_cast<int64_t>(r) * c == 0) n = 0;
        else if (r == 1) n = static_cast<uint64_t>(c);
        else if (c == 1) n = static_cast<uint64_t>(r);
        else ok = false;
    }
    // Single-precision files are not read. The body must hold what the header
    // promises before any storage is taken for it.
    if (ok && type != 'd') ok = false;
    // Further bytes behind the promised elements are accepted. n comes from an int, so n * 8
    // cannot overflow 64 bits.
    if (ok && remainingBytes(*f) < n * sizeof(double)) ok = false;
    if (ok) {
        if (n == 0) {
            clear();
        } else {
            allocate(static_cast<int>(n));
            rawread(*f, type, 0, static_cast<int>(n));
        }
        // Reading exactly the promised bytes does not set the end-of-file state, so good() holds
        // for a file that ends right there.
        ok = f->good();
    }
    f->close();
    delete f;
    if (!ok) clear();
    return ok;
}
