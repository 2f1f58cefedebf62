// Output stream: open/append, row writes through the buffer, header updates at flush.
#include "toolbox/container/CON_MatrixOutStream_t.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <exception>

namespace {
const char* const outFile = "../toolbox/container/CON_MatrixOutStream_t";
}

// During stack unwinding the output is presumably incomplete, so nothing is flushed and the
// replacement is discarded, leaving the old file. Otherwise close() finishes the file as usual.
template <class T>
CON_MatrixOutStream_t<T>::~CON_MatrixOutStream_t()
{
    if (std::uncaught_exceptions() > 0) {
        CON_MatrixStream_t<T>::close();
        replacement.discard();
        return;
    }
    CON_MatrixOutStream_t<T>::close();
}

// Flushes the rows, closes the file and then commits the stream's own replacement, or discards it
// on failure. With no file open, complete is false and nothing is committed, so a repeated close
// does no harm.
template <class T>
void CON_MatrixOutStream_t<T>::close()
{
    flush_buffer();
    // The state is taken after the flush and before the file is closed, so that a failed row or
    // header write counts.
    const bool complete = f.is_open() && f.good();
    if (f.is_open()) f.close();
    // Closing can itself fail while writing out the last bytes, hence this second test before any
    // commit.
    const bool closed = !f.fail();
    CON_MatrixStream_t<T>::close();
    if (m_set != &replacement) {
        // A file of the caller's set: the caller commits it, unless this stream failed.
        if (!complete || !closed) f.setstate(std::ios::failbit);
        // Back to the stream's own set, so that the stream no longer refers to the caller's after
        // the close.
        m_set = &replacement;
    } else if (!complete || !closed) {
        replacement.discard();
    } else if (!replacement.commit()) {
        f.setstate(std::ios::failbit);
        errmes = replacement.failure();
    }
}

template <class T>
void CON_MatrixOutStream_t<T>::init_buffer()
{
    if (!f.is_open() || !f.good() || buffer) return;
    // Wide rows get fewer rows per block, so that the buffer stays near maxBufferBytes
    // (one row at the least) whatever the column count.
    const long long rowBytes = static_cast<long long>(header.get_numberOfColumns()) * sizeof(T);
    int rows = desiredBufSize;
    // The product is computed in 64 bits. If two and a half rows fit the limit, the division gives
    // 2; if not even one fits, the result is raised to 1.
    if (rowBytes > 0 && rows > 1 && rows * rowBytes > maxBufferBytes)
        rows = static_cast<int>(maxBufferBytes / rowBytes > 1 ? maxBufferBytes / rowBytes : 1);
    buffer = new typename CON_MatrixStream_t<T>::bufferT(rows, header.get_numberOfColumns());
}

// Creates the buffer on demand, as an appending stream has none until its first row. False means
// that the stream is not usable.
template <class T>
bool CON_MatrixOutStream_t<T>::ensure_buffer()
{
    if (!buffer) init_buffer();
    return buffer != nullptr;
}

// Gives the place in the buffer for the next row, which the caller must fill completely. When
// push() finds no room, the block is written out and push() is tried again; null means that the
// stream failed, and the caller must not count a row.
template <class T>
T* CON_MatrixOutStream_t<T>::next_row()
{
    if (!ensure_buffer()) return nullptr;
    T* row = buffer->push();
    if (!row) {
        buffer->flush(f);
        row = buffer->push();
    }
    return row && f.good() ? row : nullptr;
}

template <class T>
void CON_MatrixOutStream_t<T>::open(std::string name, int numberofcolumns)
{
    open(name, numberofcolumns, replacement);
}

template <class T>
void CON_MatrixOutStream_t<T>::open(std::string name, int numberofcolumns, UTI_ReplacedFiles_c& set)
{
    // Finishes the previous file first. This must precede the change of m_set, because close()
    // uses it to decide who commits that file.
    close();
    fname = name;
    m_set = &set;
    if (numberofcolumns == 0)
        UTI_DebugFuncs_c::fatalError("CON_MatrixOutStream_t<T>::open()",
                                     "Invalid parameter numberofcolumns (numberofcolumns == 0 is invalid).", outFile,
                                     __LINE__);
    // A positive count creates a new file with that many columns; a negative one appends to an
    // existing file and takes the count from its header.
    if (numberofcolumns > 0) {
        // The rows go to a temporary file, so the file called name stays as it was until the set
        // is committed.
        const std::string temporary = m_set->create(name);
        if (!temporary.empty()) f.open(temporary, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
        if (f.is_open()) f.clear();
        else f.setstate(std::ios::failbit);
        // The row count starts at 0 and is brought up to date in the file by flush_buffer().
        header.set_native(nativeHeader.get_dataType(), 0, numberofcolumns);
        this->writeHeader();
    } else {
        // Appending works directly on the existing file, without a temporary one.
        f.open(name, std::ios::in | std::ios::out | std::ios::ate | std::ios::binary);
        if (!f.is_open()) f.setstate(std::ios::failbit);
        this->readHeader();
        if (f.good() && header.get_numberOfColumns() == 0) {
            // Rows of no values cannot be told apart in the body; nothing to append to.
            f.setstate(std::ios::badbit);
            errmes = "cannot append to a file with 0 columns";
        }
        if (f.good()) {
            // Writing continues behind the rows the header counts, not at the physical end: with 5
            // rows counted, the next one goes to row_offset(5), over any bytes that lie there.
            filePos = header.get_numberOfRows();
            f.seekp(this->row_offset(filePos));
        }
        // The column count of an appended file is not backed by its length while it has
        // no rows: the buffer waits for the first row, which the caller holds already.
        return;
    }
    init_buffer();
}

template <class T>
void CON_MatrixOutStream_t<T>::flush_buffer()
{
    if (f.fail() || !f.is_open() || !buffer || buffer->saved_rows() == 0) return;
    // The rows are written before the header that counts them. If they fail, the return below
    // leaves the count in the file as it was.
    buffer->flush(f);
    if (!f.good()) return;
    // writeHeader() goes to the start of the file, so the end of the rows is remembered here and
    // restored; otherwise the next block would overwrite the first rows.
    const std::streampos here = f.tellp();
    this->writeHeader();
    if (f.good()) f.seekp(here);
    // Hand the bytes to the system now, so that a full disk fails this flush.
    if (f.good()) f.flush();
}

template <class T>
void CON_MatrixOutStream_t<T>::write(const CON_Vector_t<T>& v)
{
    if (f.fail() || !f.is_open()) return;
    if (static_cast<long>(v.length()) != header.get_numberOfColumns())
        UTI_DebugFuncs_c::fatalError("CON_MatrixOutStream_t<T>::write(const CON_Vector_t<D>&)",
                                     "Invalid argument v: v.length() != get_header().get_numberOfColumns().", outFile,
                                     __LINE__);
    T* row = next_row();
    // A row that found no place is not counted; the caller learns of it from the stream state.
    if (!row) return;
    const T* values = v.getdata();
    for (int i = 0; i < header.get_numberOfColumns(); ++i) row[i] = values[i];
    ++filePos;
    // filePos and the header's row count advance together in memory. The file itself gets the new
    // count at the next flush_buffer().
    header.set_numberOfRows(filePos);
}

template <class T>
void CON_MatrixOutStream_t<T>::write(const T& x)
{
    if (f.fail() || !f.is_open()) return;
    // One value is a complete row only in a file with a single column.
    if (header.get_numberOfColumns() != 1)
        UTI_DebugFuncs_c::fatalError("CON_MatrixOutStream_t<T>::write(const D&)",
                                     "This method cannot be used if get_header().get_numberOfColumns() != 1.", outFile,
                                     __LINE__);
    T* row = next_row();
    if (!row) return;
    row[0] = x;
    ++filePos;
    header.set_numberOfRows(filePos);
}

// Each column of M in from..to becomes one file row, the counterpart of read_and_transpose(); M
// therefore needs as many rows as the file has columns.
template <class T>
void CON_MatrixOutStream_t<T>::write_transposed(const CON_Matrix_t<T>& M, int from, int to)
{
    if (f.fail() || !f.is_open()) return;
    const char* const function = "CON_MatrixOutStream_t<T>::write_transposed(const CON_Matrix_t<D>&, int, int)";
    if (to < 0) to = static_cast<int>(M.length()) - 1;
    if (to >= static_cast<int>(M.length())) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: to.", outFile, __LINE__);
    if (static_cast<long>(M.height()) != header.get_numberOfColumns())
        UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: M. M.height() is invalid.", outFile, __LINE__);
    // An empty range is accepted quietly, before from is checked. A matrix without columns ends
    // here too: to becomes -1, which is below from = 0.
    if (to < from) return;
    if (from < 0) UTI_DebugFuncs_c::fatalError(function, "Invalid parameter: from.", outFile, __LINE__);
    if (!ensure_buffer()) return;
    buffer->push_columns_and_flush(f, M, from, to);
    // Both ends are included: columns 2..6 add 5 rows.
    filePos += to - from + 1;
    header.set_numberOfRows(filePos);
}

// Only the double version is instantiated here, so code in other sources cannot link against
// another element type.
template class CON_MatrixOutStream_t<double>;
