// Readers and writers of the matrix files with text tail, form and byte-order detection.
// Tail item operations are in matrix_tail.cpp.
#include "bem_program/matrix_file.h"

#include "bem_program/finite_numbers.h"
#include "bem_program/replaced_file.h"
#include "bem_program/tesdak_storage.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tesdak {

namespace {

// Writes and reads float matrices as text or binary, with an optional tail of bytes behind the
// elements. The put functions go through writeMatrix, which fills a replacement file and then
// finishes it under the real name; the get functions go through readMatrix, which detects the
// form, checks the counts, then reads the elements and last the tail. Matrices are 1-based, so row
// i starts at m[i][1]. g_asci and g_foreign keep what the latest read found, so ascimatrix and
// foreignmatrix must be asked before the next one.
int g_asci = 0;
int g_foreign = 0;

// Elements per text line: 80 / the width that follows the first '%' of the format.
int perLine(const char* format)
{
    // A format of %12.5f gives 80 / 12 = 6 per line. The default %g has no width and falls back to
    // 8, as do a negative width and one above 80.
    const char* p = std::strchr(format, '%');
    if (!p) return 8;
    char* end = nullptr;
    long width = std::strtol(p + 1, &end, 10);
    if (end == p + 1 || width == 0) return 8;
    long q = 80 / width;
    return q < 1 ? 8 : static_cast<int>(q);
}

bool writeText(FILE* f, float** m, int rows, int columns, const char* givenFormat)
{
    char format[80] = " %g";
    if (givenFormat && givenFormat[0]) {
        // strncpy writes no zero byte when the format fills all 79 places, so the last byte is set
        // by hand; a longer format is cut.
        std::strncpy(format, givenFormat, 79);
        format[79] = '\0';
    }
    const int n = perLine(format);
    if (std::fprintf(f, "%4d %3d\n", rows, columns) < 0) return false;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= columns; ++j) {
            if (std::fprintf(f, format, static_cast<double>(m[i][j])) < 0) return false;
            if ((j % n == 0 || j == columns) && std::fputc('\n', f) == EOF) return false;
        }
        // A row that needed more than one line is closed by a blank line: 20 columns at 8 per line
        // give 8, 8 and 4 numbers, then an empty line.
        if (columns > n && std::fputc('\n', f) == EOF) return false;
    }
    return true;
}

bool writeBinary(FILE* f, float** m, int rows, int columns)
{
    int32_t counts[2] = {rows, columns};
    if (std::fwrite(&counts[0], 4, 1, f) != 1 || std::fwrite(&counts[1], 4, 1, f) != 1) return false;
    for (int i = 1; i <= rows; ++i)
        if (columns > 0 && std::fwrite(&m[i][1], sizeof(float), static_cast<size_t>(columns), f) !=
                               static_cast<size_t>(columns))
            return false;
    return true;
}

bool writeMatrixTo(FILE* f, float** m, int rows, int columns, const char* format, bool binary, int tailLength,
                   const char* tail)
{
    // The tail starts right behind the last element; in text form that is the start of a fresh
    // line, since each row ends with a newline.
    bool ok = binary ? writeBinary(f, m, rows, columns) : writeText(f, m, rows, columns, format);
    ok = ok && !std::ferror(f);
    if (ok && tailLength > 0) ok = std::fwrite(tail, 1, static_cast<size_t>(tailLength), f) == static_cast<size_t>(tailLength);
    return ok;
}

int writeMatrix(const char* name, float** m, int rows, int columns, const char* format, bool binary,
                int tailLength, const char* tail)
{
    replaced_file file;
    if (!open_replacement(name, &file)) {
        std::fprintf(stderr, "\n Cannot create %s\n\n\a\a", name);
        return 0;
    }
    // A failed write still goes to finish_replacement, which is told the outcome, so that the old
    // file can stay in place.
    const bool written = writeMatrixTo(file.f, m, rows, columns, format, binary, tailLength, tail);
    if (!finish_replacement(&file, name, written)) {
        std::fprintf(stderr, "\n Error writing to %s%s\n\n\a\a", name, replacement_reason(file));
        return 0;
    }
    return 1;
}

// The counts at the start of the first line; *lineEnded tells whether the whole line was
// taken (a longer one leaves its rest to the elements).
bool parseTextHeader(FILE* f, int* rows, int* columns, bool* lineEnded)
{
    char line[80];
    if (!std::fgets(line, sizeof line, f)) return false;
    *lineEnded = std::strchr(line, '\n') != nullptr;
    char* p = line;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so it is reset
    // before each call.
    errno = 0;
    long r = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || r > INT_MAX || r < INT_MIN) return false;
    p = end;
    errno = 0;
    long c = std::strtol(p, &end, 10);
    // A header with a single number describes one column: 5 alone gives a 5 x 1 matrix.
    if (end == p) c = 1;
    else if (errno == ERANGE || c > INT_MAX || c < INT_MIN) return false;
    *rows = static_cast<int>(r);
    *columns = static_cast<int>(c);
    return true;
}

// Skips the white space before the next text element, counting the line ends passed.
void skipSpace(FILE* f, long* line)
{
    int ch;
    while ((ch = std::getc(f)) != EOF && std::isspace(ch))
        if (ch == '\n') ++*line;
    if (ch != EOF) std::ungetc(ch, f);
}

// Why the elements could not be taken.
enum class ElementOutcome { kRead, kReadError, kNotFinite };

// Text elements, one float after the other whatever the line layout; a number that is not
// finite is refused with its line (the header is line 1).
ElementOutcome readTextElements(FILE* f, const char* name, float** m, int rows, int columns, long line)
{
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) {
            // fscanf would skip white space itself, but then the newlines would not be counted and
            // a refused number could not be reported with its line.
            skipSpace(f, &line);
            if (std::fscanf(f, "%f", &m[i][j]) != 1) return ElementOutcome::kReadError;
            if (!std::isfinite(m[i][j])) {
                report_not_finite_line(name, line);
                return ElementOutcome::kNotFinite;
            }
        }
    return ElementOutcome::kRead;
}

// Binary elements, one block per row, in the file's byte order made the machine's; a
// number that is not finite is refused with its row and column.
ElementOutcome readBinaryElements(FILE* f, const char* name, float** m, int rows, int columns)
{
    for (int i = 1; i <= rows; ++i)
        if (std::fread(&m[i][1], sizeof(float), static_cast<size_t>(columns), f) != static_cast<size_t>(columns))
            return ElementOutcome::kReadError;
    // The swap has to come before the finite check, since a byte-reversed number may look infinite
    // or hide a bad value.
    if (g_foreign) swapmat(m, rows, columns);
    int row = 0, column = 0;
    if (finite_matrix(m, rows, columns, 0, &row, &column)) return ElementOutcome::kRead;
    char where[48];
    std::snprintf(where, sizeof where, "row %d, column %d", row, column);
    report_not_finite_at(name, where);
    return ElementOutcome::kNotFinite;
}

float** readMatrix(const char* name, int* rows, int* columns, int* tailLength, char** tailOut, const char* readError)
{
    char* tail = nullptr;
    if (tailOut) {
        tail = static_cast<char*>(std::calloc(kMaxTail, 1));
        if (!tail) {
            std::printf("\n Sorry, out of memory\n\n\a\a");
            return nullptr;
        }
        *tailOut = nullptr;
        *tailLength = 0;
    }
    *rows = *columns = 0;
    // Reset on each read because a text file never reaches swapnrowncol and would keep the value
    // of an earlier binary read.
    g_foreign = 0;
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "\n Cannot open %s\n\n\a\a", name);
        std::free(tail);
        return nullptr;
    }
    g_asci = check_asci(f);
    float** m = nullptr;
    int r = 0, c = 0;
    bool ok, headerLineEnded = true;
    if (g_asci) {
        ok = parseTextHeader(f, &r, &c, &headerLineEnded);
    } else {
        int32_t counts[2];
        ok = std::fread(counts, 4, 2, f) == 2;
        if (ok) {
            r = counts[0];
            c = counts[1];
            // The counts themselves reveal the byte order, and they are corrected in place before
            // the size check uses them.
            g_foreign = swapnrowncol(&r, &c);
        }
    }
    if (ok) {
        *rows = r;
        *columns = c;
        // Counts from the file are checked against what the file can hold before any
        // allocation: at least 4 bytes per binary element, 1 per text element.
        double elements = static_cast<double>(r) * c;
        // A 2 x 3 binary matrix needs 24 more bytes in the file, a text one at least 6. A product
        // above kMaxMatrixElements skips this comparison and goes on to matrix().
        double need = g_asci ? elements : 4.0 * elements;
        if (r < 1 || c < 1 || (elements <= kMaxMatrixElements && need > static_cast<double>(remainingBytes(f))))
            ok = false;
    }
    ElementOutcome outcome = ElementOutcome::kReadError;
    if (ok) {
        m = matrix(1, r, 1, c);
        if (!m) {
            std::fclose(f);
            std::free(tail);
            return nullptr;
        }
        outcome = g_asci ? readTextElements(f, name, m, r, c, headerLineEnded ? 2 : 1)
                         : readBinaryElements(f, name, m, r, c);
        ok = outcome == ElementOutcome::kRead && !std::ferror(f);
    }
    if (!ok) {
        // A non-finite element has already been reported with its place, so the general message is
        // left out.
        if (outcome != ElementOutcome::kNotFinite) std::fprintf(stderr, readError, name);
        if (m) free_matrix(m, 1, r, 1);
        std::fclose(f);
        std::free(tail);
        return nullptr;
    }
    if (tailOut) {
        int length = static_cast<int>(std::fread(tail, 1, kMaxTail, f));
        int skip = 0;
        // After the last text element the newline of its line, and perhaps a blank line, are still
        // unread; they belong to the layout, not to the tail. The skipped bytes count towards
        // kMaxTail.
        if (g_asci)
            while (skip < length && tail[skip] == '\n') ++skip;
        length -= skip;
        if (length > 0) {
            char* block = static_cast<char*>(std::malloc(static_cast<size_t>(length)));
            // Without memory for the copy the matrix is still returned, with a null tail of length
            // 0.
            if (block) {
                std::memcpy(block, tail + skip, static_cast<size_t>(length));
                *tailOut = block;
                *tailLength = length;
            }
        }
        std::free(tail);
    }
    std::fclose(f);
    return m;
}

}  // namespace

int putmatrix(const char* name, float** m, int rows, int columns, const char* format)
{
    return writeMatrix(name, m, rows, columns, format, false, 0, nullptr);
}

int puttailmatrix(const char* name, float** m, int rows, int columns, const char* format, int tail_length,
                  const char* tail)
{
    return writeMatrix(name, m, rows, columns, format, false, tail_length, tail);
}

int binputmatrix(const char* name, float** m, int rows, int columns)
{
    return writeMatrix(name, m, rows, columns, nullptr, true, 0, nullptr);
}

int binputtailmatrix(const char* name, float** m, int rows, int columns, int tail_length, const char* tail)
{
    return writeMatrix(name, m, rows, columns, nullptr, true, tail_length, tail);
}

float** getmatrix(const char* name, int* rows, int* columns)
{
    return readMatrix(name, rows, columns, nullptr, nullptr, "\nError reading %s\n\n\a\a");
}

float** gettailmatrix(const char* name, int* rows, int* columns, int* tail_length, char** tail)
{
    return readMatrix(name, rows, columns, tail_length, tail, "\n Error reading %s\n\n\a\a");
}

int ascimatrix() { return g_asci; }
int foreignmatrix() { return g_foreign; }

long remainingBytes(FILE* f)
{
    struct stat st {};
    // With a result of 0 no matrix within kMaxMatrixElements passes the size check in readMatrix,
    // as even 1 x 1 needs a byte.
    if (fstat(fileno(f), &st) != 0) return 0;
    long pos = std::ftell(f);
    if (pos < 0 || st.st_size < pos) return 0;
    return static_cast<long>(st.st_size - pos);
}

int check_asci(FILE* f)
{
    unsigned char bytes[4];
    size_t n = std::fread(bytes, 1, 4, f);
    std::rewind(f);
    // A binary row count below 16777216 has a zero byte in either byte order, and zero is not in
    // the text set. A count of 9 stored as 9, 0, 0, 0 begins like a tab, but the zeros decide.
    for (size_t k = 0; k < n; ++k) {
        unsigned char ch = bytes[k];
        bool text = std::isdigit(ch) || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' ||
                    ch == '\r' || ch == '-' || ch == '.' || ch == 'e' || ch == 'E';
        if (!text) return 0;
    }
    return 1;
}

void longwordswap(void* word)
{
    unsigned char* p = static_cast<unsigned char*>(word);
    // Bytes 1 2 3 4 become 4 3 2 1, and a second call restores them.
    unsigned char t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

int swapnrowncol(int* rows, int* columns)
{
    // 128 rows written in the other byte order read as 0x80000000, a negative int, and reveal the
    // file. The product is taken in double since two large ints would overflow.
    if (*rows < 0 || *columns < 0 || static_cast<double>(*rows) * static_cast<double>(*columns) > kMaxMatrixElements) {
        longwordswap(rows);
        longwordswap(columns);
        return 1;
    }
    return 0;
}

void swapmat(float** m, int rows, int columns)
{
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) longwordswap(&m[i][j]);
}

}  // namespace tesdak
