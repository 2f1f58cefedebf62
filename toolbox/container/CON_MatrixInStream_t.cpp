// Input stream: open with the header checks, seek, and block reads of rows into matrix
// columns.
#include "toolbox/container/CON_MatrixInStream_t.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <sstream>

namespace {
const char* const inFile = "../toolbox/container/CON_MatrixInStream_t";
}

template <class T>
CON_MatrixInStream_t<T>::CON_MatrixInStream_t(std::string name, int bufferSize)
    : CON_MatrixStream_t<T>(bufferSize), bufBaseFilePos(-1), remainingRows(0)
{
    CON_MatrixInStream_t<T>::close();
    fname = name;
    f.open(name, std::ios::in | std::ios::binary);
    if (f.is_open()) f.clear();
    else f.setstate(std::ios::failbit);
    // Called even after a failed open; the f.good() test behind it covers both failures, and a
    // failed stream then has 0 remaining rows.
    this->readHeader();
    // Must be set before init_buffer(), whose first fill is given this count.
    remainingRows = f.good() ? header.get_numberOfRows() : 0;
    init_buffer();
}

template <class T>
CON_MatrixInStream_t<T>::~CON_MatrixInStream_t()
{
    CON_MatrixInStream_t<T>::close();
}

template <class T>
void CON_MatrixInStream_t<T>::close()
{
    CON_MatrixStream_t<T>::close();
    // -1 means that no window is loaded. With remainingRows at 0, read_and_transpose() returns 0
    // after a close.
    bufBaseFilePos = -1;
    remainingRows = 0;
}

template <class T>
void CON_MatrixInStream_t<T>::init_buffer()
{
    if (!f.is_open() || !f.good() || buffer) return;
    const int rows = header.get_numberOfRows();
    // A well-formed empty file has nothing to buffer; it reads as zero rows.
    if (rows == 0 || header.get_numberOfColumns() == 0) return;
    // The buffer never holds more rows than the file: a desired size of 100 for a file of 30 rows
    // gives 30.
    buffer = new typename CON_MatrixStream_t<T>::bufferT(desiredBufSize < rows ? desiredBufSize : rows,
                                                         header.get_numberOfColumns());
    bufBaseFilePos = -1;
    set_bufBaseFilePos_to_filePos();
}

// Moves the window either by skipping rows already in memory or by reading a new block at filePos.
// It does nothing when the window already starts there.
template <class T>
void CON_MatrixInStream_t<T>::set_bufBaseFilePos_to_filePos()
{
    if (f.fail() || !f.is_open() || !buffer || bufBaseFilePos == filePos) return;
    if (bufBaseFilePos >= 0 && filePos >= bufBaseFilePos && buffer->saved_rows() > 0) {
        // With the window at row 10 and 8 rows saved, going to row 13 skips 3 rows in memory. Row
        // 18 gives a skip of 8, which is past the window, so the saved rows are dropped and a
        // block is read.
        const int skip = filePos - bufBaseFilePos;
        if (skip < buffer->saved_rows()) {
            buffer->bgn += static_cast<size_t>(skip) * buffer->rowSize;
            bufBaseFilePos = filePos;
            return;
        }
        buffer->bgn = buffer->end;
    }
    // The file position is behind the last block read, not at filePos, so the offset is computed
    // from the row number.
    f.seekg(this->row_offset(filePos));
    buffer->fill(f, remainingRows);
    bufBaseFilePos = filePos;
}

template <class T>
void CON_MatrixInStream_t<T>::seek(int row)
{
    if (f.fail() || !f.is_open()) return;
    const int rows = header.get_numberOfRows();
    // With 100 rows, -5 becomes 0 and 250 becomes 100. The latter is the end position, where no
    // rows remain and reads give 0.
    const int target = row < 0 ? 0 : (row < rows ? row : rows);
    if (target == filePos) return;
    filePos = target;
    // Updated before the window moves, because the fill there takes it as its row count.
    remainingRows = rows - target;
    set_bufBaseFilePos_to_filePos();
}

// Each file row becomes one column of M. Rows come from the buffer, which is refilled when it runs
// empty, so one call may span several blocks.
template <class T>
int CON_MatrixInStream_t<T>::read_and_transpose(CON_Matrix_t<T>& M, int from, int to)
{
    if (f.fail() || !f.is_open() || remainingRows <= 0 || !buffer) return 0;
    const char* const function = "CON_MatrixInStream_t<T>::read_and_transpose(CON_Matrix_t<D>&, int, int)";
    if (to < 0) to = static_cast<int>(M.length()) - 1;
    if (to >= static_cast<int>(M.length())) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: to.", inFile, __LINE__);
    if (static_cast<long>(M.height()) != header.get_numberOfColumns())
        UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: M. M.height() is invalid.", inFile, __LINE__);
    if (to >= from && from < 0) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: from.", inFile, __LINE__);

    int n = to >= from ? to - from + 1 : 0;
    // With 3 rows left, a request for columns 2..9 shrinks to n = 3 and to = 4; the columns behind
    // stay untouched.
    if (n > remainingRows) {
        n = remainingRows;
        to = from + n - 1;
    }
    if (n > 0) {
        // Rows not yet taken from the file: with 20 remaining and 5 of them buffered, 15. Each
        // refill gets this count and reduces it by what arrived.
        int unread = remainingRows - buffer->saved_rows();
        const int rowSize = buffer->rowSize;
        for (int c = from; c <= to && f.good(); ++c) {
            const T* row = buffer->pop();
            if (!row) {
                const int got = buffer->fill(f, unread);
                unread -= got;
                row = buffer->pop();
            }
            if (!row) {
                // The file lost rows while open: report what really arrived.
                n = c - from;
                break;
            }
            for (int r = 0; r < rowSize; ++r) M.rowdata(r)[c] = row[r];
        }
    }
    filePos += n;
    // pop() has consumed the delivered rows, so the window now starts at the new current row.
    // Without this a later forward seek would compute its skip from an old base.
    bufBaseFilePos = filePos;
    remainingRows -= n;
    return n;
}

template <class T>
std::string CON_MatrixInStream_t<T>::state() const
{
    std::ostringstream s;
    s << CON_MatrixStream_t<T>::state();
    s << "\tCON_MatrixStream_t<T>::state():\n";
    s << "\t\tbufBaseFilePos = " << bufBaseFilePos << "\n";
    s << "\t\tremainingRows  = " << remainingRows << "\n";
    return s.str();
}

// The members are defined in this source file, so other sources can link only against the
// instantiation made here.
template class CON_MatrixInStream_t<double>;
