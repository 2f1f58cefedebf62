// Shared stream machinery: header judgement, the row buffer and the diagnostic text.
#include "toolbox/container/CON_MatrixStream_t.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {
const char* const streamFile = "../toolbox/container/CON_MatrixStream_t";
// One text serves every header that readHeader() turns down on type, byte order or sizes, so it
// does not tell which comparison failed.
const char* const rejection =
    "file type not implemented: wrong data type (!= 'd'), wrong byte order, or wrong sizeof(int) or sizeof(double)";
}  // namespace

// nativeHeader is declared before header and so is built first, which lets header start as a copy
// of it. A bufferSize below 1 becomes 1, because bufferT ends the process on such a size. No
// buffer is made yet: its row length depends on the column count of a file.
template <class T>
CON_MatrixStream_t<T>::CON_MatrixStream_t(int bufferSize)
    : errmes("i/o error"), nativeHeader(get_T()), header(nativeHeader), dataBgn(0), filePos(0),
      desiredBufSize(bufferSize < 1 ? 1 : bufferSize), buffer(nullptr)
{
    // The row buffer is the only buffer: blocks go to the system in one call each, and
    // what the stream reports as written is in the file.
    f.rdbuf()->pubsetbuf(nullptr, 0);
}

template <class T>
CON_MatrixStream_t<T>::~CON_MatrixStream_t()
{
    // Rows still in the buffer are lost here. The derived part is already destroyed, so a virtual
    // flush_buffer() would reach only the empty base version; a writing class must flush in its
    // own destructor.
    delete buffer;
}

template <class T>
void CON_MatrixStream_t<T>::close()
{
    if (f.is_open()) f.close();
    // Cleared after f.close(), so a failure while closing is wiped as well and the object can open
    // another file.
    f.clear();
    fname.clear();
    errmes = "i/o error";
    dataBgn = 0;
    filePos = 0;
    header = nativeHeader;
    delete_buffer();
}

template <class T>
void CON_MatrixStream_t<T>::delete_buffer()
{
    delete buffer;
    buffer = nullptr;
}

template <class T>
void CON_MatrixStream_t<T>::set_buffer_size(int n)
{
    if (buffer && desiredBufSize == n) return;
    // Deleting the buffer writes nothing, so pending output rows have to go out first.
    if (buffer) {
        flush_buffer();
        delete_buffer();
    }
    // Stored before init_buffer() runs, so that the derived class can build the buffer with the
    // new capacity.
    desiredBufSize = n < 1 ? 1 : n;
    init_buffer();
}

// The row number is widened before multiplying, which keeps offsets of large files from
// overflowing an int. With dataBgn 32 and 3 columns of double, row 2 starts at 32 + 2 * 3 * 8 =
// 80.
template <class T>
std::streamoff CON_MatrixStream_t<T>::row_offset(long r) const
{
    return static_cast<std::streamoff>(dataBgn) +
           static_cast<std::streamoff>(r) * header.get_numberOfColumns() * static_cast<std::streamoff>(sizeof(T));
}

template <class T>
void CON_MatrixStream_t<T>::readHeader()
{
    if (f.fail() || !f.is_open()) return;
    if (header.read(f, &errmes) != 0) return;
    dataBgn = static_cast<long>(f.tellg());

    const char fileOrder = header.get_byteOrder();
    const char nativeOrder = nativeHeader.get_byteOrder();
    bool accepted;
    if (header.get_dataType() != nativeHeader.get_dataType()) {
        // With an unknown byte order only the two sizes can be compared; equal sizes are accepted
        // with a warning.
        accepted = false;
    } else if (fileOrder == '?' || nativeOrder == '?') {
        accepted = header.get_sizeof_int() == nativeHeader.get_sizeof_int() &&
                   header.get_sizeof_dataType() == nativeHeader.get_sizeof_dataType();
        if (accepted)
            std::cerr << "WARNING: File '" << fname << "' has incomplete header: " << std::endl
                      << "         Unknown byte order (entry is '?')." << std::endl;
    } else if (fileOrder == 0 || nativeOrder == 0) {
        // A byte order of 0 is accepted on the element type alone; the sizes are not compared.
        accepted = true;
        std::cerr << "WARNING: File '" << fname << "' has incomplete header: " << std::endl
                  << "         Outdated format " << header.get_code_as_string() << "." << std::endl;
    } else {
        accepted = fileOrder == nativeOrder && header.get_sizeof_int() == nativeHeader.get_sizeof_int() &&
                   header.get_sizeof_dataType() == nativeHeader.get_sizeof_dataType();
    }
    if (!accepted) {
        // The bad state makes operator! true and turns later reads and writes into no-ops until
        // close() clears it.
        f.setstate(std::ios::badbit);
        errmes = rejection;
        return;
    }

    // The counts come from the file: the body must really hold them before any row
    // offset or buffer is derived from them (64-bit products cannot overflow here).
    const uint64_t body = static_cast<uint64_t>(header.get_numberOfRows()) *
                          static_cast<uint64_t>(header.get_numberOfColumns()) * sizeof(T);
    f.seekg(0, std::ios::end);
    const std::streamoff length = f.tellg();
    // A failed tellg() gives -1, which must be caught before the cast turns it into a huge length
    // that would pass. A 10 x 3 file of doubles with dataBgn 32 needs at least 32 + 240 = 272
    // bytes; extra bytes at the end are accepted.
    if (length < 0 || static_cast<uint64_t>(length) < static_cast<uint64_t>(dataBgn) + body) {
        f.setstate(std::ios::badbit);
        errmes = "file shorter than its header says: " + std::to_string(header.get_numberOfRows()) + " x " +
                 std::to_string(header.get_numberOfColumns()) + " elements expected";
        return;
    }
    // Measuring the length moved the position to the end; reading has to start at the first row.
    f.seekg(dataBgn);
}

template <class T>
void CON_MatrixStream_t<T>::writeHeader()
{
    if (!f.good() || !f.is_open()) return;
    header.write(f, &errmes);
    // Taken only after a successful write, so a failure leaves the earlier value in place.
    if (f.good()) dataBgn = static_cast<long>(f.tellp());
}

template <class T>
std::string CON_MatrixStream_t<T>::state() const
{
    std::ostringstream s;
    // Same rule as operator void*: null once the stream has failed.
    const void* truth = f.fail() ? nullptr : static_cast<const void*>(&f);
    s << "\tCON_MatrixStream_t<T>::state():\n";
    s << "\t\t(void*)f    = " << truth << "\n";
    s << "\t\tf.good()    = " << f.good() << "\n";
    s << "\t\tf.fail()    = " << f.fail() << "\n";
    s << "\t\tf.bad()     = " << f.bad() << "\n";
    s << "\t\tf.eof()     = " << f.eof() << "\n";
    s << "\t\tf.is_open() = " << f.is_open() << "\n";
    s << "\t\tfname  = '" << fname << "'\n";
    s << "\t\terrmes = '" << errmes << "'\n";
    s << "\t\tnativeHeader.get_code_as_string()  = " << nativeHeader.get_code_as_string() << "\n";
    s << "\t\tnativeHeader.get_numberOfRows()    = " << nativeHeader.get_numberOfRows() << "\n";
    s << "\t\tnativeHeader.get_numberOfColumns() = " << nativeHeader.get_numberOfColumns() << "\n";
    s << "\t\theader.get_code_as_string()        = " << header.get_code_as_string() << "\n";
    s << "\t\theader.get_numberOfRows()          = " << header.get_numberOfRows() << "\n";
    s << "\t\theader.get_numberOfColumns()       = " << header.get_numberOfColumns() << "\n";
    s << "\t\tdataBgn = " << dataBgn << "\n";
    s << "\t\tfilePos = " << filePos << "\n";
    s << "\t\tdesiredBufSize = " << desiredBufSize << "\n";
    if (buffer)
        s << "\t\tbuffer         = " << static_cast<const void*>(buffer) << "\n" << buffer->state();
    else
        s << "\t\tbuffer         = NULL\n";
    return s.str();
}

// ---- bufferT ---------------------------------------------------------------------

template <class T>
CON_MatrixStream_t<T>::bufferT::bufferT(int n, int rowLength)
{
    const char* const function = "CON_MatrixStream_t<T>::bufferT::bufferT()";
    if (n < 1) UTI_DebugFuncs_c::fatalError(function, "Invalid argument size. size >= 1 expected.", streamFile, __LINE__);
    if (rowLength < 1)
        UTI_DebugFuncs_c::fatalError(function, "Invalid argument rowSize. rowSize >= 1 expected.", streamFile, __LINE__);
    size = n;
    rowSize = rowLength;
    // Multiplied as size_t, since 70000 rows of 40000 values already exceed a 32-bit int.
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(rowLength);
    buf = new T[count];
    bgn = end = buf;
    bufEnd = buf + count;
}

// The returned row holds leftover values, and the caller must fill it before the next flush. Rows
// taken by pop() make no room: only end is compared with bufEnd, which it meets exactly because it
// moves in whole rows.
template <class T>
T* CON_MatrixStream_t<T>::bufferT::push()
{
    if (end == bufEnd) return nullptr;
    T* row = end;
    end += rowSize;
    return row;
}

template <class T>
T* CON_MatrixStream_t<T>::bufferT::pop()
{
    if (bgn == end) return nullptr;
    T* row = bgn;
    bgn += rowSize;
    return row;
}

template <class T>
void CON_MatrixStream_t<T>::bufferT::flush(std::fstream& file)
{
    if (!file.good() || !file.is_open()) return;
    if (end > bgn) file.write(reinterpret_cast<const char*>(bgn), static_cast<std::streamsize>((end - bgn) * sizeof(T)));
    // After a failed write the window stays, so saved_rows() still counts the unwritten rows.
    if (file.good()) bgn = end = buf;
}

template <class T>
int CON_MatrixStream_t<T>::bufferT::fill(std::fstream& file, int n)
{
    if (file.fail() || !file.is_open()) return 0;
    const int k = n < size ? n : size;
    if (k <= 0) return 0;
    const std::streamsize bytes = static_cast<std::streamsize>(k) * rowSize * static_cast<std::streamsize>(sizeof(T));
    // All or nothing: a short read fails the stream and returns 0, so callers must not ask for
    // more rows than remain in the file. On success any unread rows of the old window are
    // replaced.
    if (!file.read(reinterpret_cast<char*>(buf), bytes)) return 0;
    bgn = buf;
    end = buf + static_cast<size_t>(k) * rowSize;
    return k;
}

template <class T>
void CON_MatrixStream_t<T>::bufferT::push_column_and_flush(std::fstream& file, const CON_Matrix_t<T>& M, int c)
{
    T* row = push();
    if (!row) {
        flush(file);
        // Still null when the flush failed, because the window then remains full.
        row = push();
    }
    if (!row || !file.good()) return;
    // Column c becomes one file row, so M needs rowSize rows and c must be a valid column; c is
    // not checked here.
    for (int r = 0; r < rowSize; ++r) row[r] = M.rowdata(r)[c];
}

// A flush happens only when a row finds the buffer full, so the last rows stay pending. With
// capacity 4 and an empty buffer, 10 columns cause flushes at the 5th and 9th, leaving 2 rows for
// a later flush.
template <class T>
void CON_MatrixStream_t<T>::bufferT::push_columns_and_flush(std::fstream& file, const CON_Matrix_t<T>& M, int from,
                                                             int to)
{
    for (int c = from; c <= to && file.good() && file.is_open(); ++c) push_column_and_flush(file, M, c);
}

template <class T>
std::string CON_MatrixStream_t<T>::bufferT::state() const
{
    std::ostringstream s;
    s << "\t\tCON_MatrixStream_t<T>::bufferT::state():\n";
    s << "\t\t\tsize         = " << size << "\n";
    s << "\t\t\trowSize      = " << rowSize << "\n";
    // The addresses print as plain integers, so they can be subtracted: end - bgn = 48 with 3
    // doubles per row means 2 saved rows.
    s << "\t\t\tbuf          = " << reinterpret_cast<uintptr_t>(buf) << "\n";
    s << "\t\t\tbgn          = " << reinterpret_cast<uintptr_t>(bgn) << "\n";
    s << "\t\t\tend          = " << reinterpret_cast<uintptr_t>(end) << "\n";
    s << "\t\t\tbufEnd       = " << reinterpret_cast<uintptr_t>(bufEnd) << "\n";
    s << "\t\t\tsaved_rows() = " << saved_rows() << "\n";
    return s.str();
}

// The member definitions are in this source file, so another element type would need its own
// instantiation here, and get_T() would have to stop returning 'd' for it.
template class CON_MatrixStream_t<double>;
