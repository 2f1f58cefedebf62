// Common part of the buffered row-wise wqMatrix streams: the file, the native and the
// file's header, the row position and a buffer of whole rows (bufferT). Opening,
// writing and reading belong to CON_MatrixOutStream_t and CON_MatrixInStream_t.
// Only the element type double is instantiated.
#ifndef CONTAINER_CON_MATRIXSTREAM_T_H
#define CONTAINER_CON_MATRIXSTREAM_T_H

#include "toolbox/container/CON_MatrixHeader_c.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <cstddef>
#include <fstream>
#include <string>

/// File and format problems never end the process: they put the stream into the fail
/// or bad state (test with operator!) and set get_errormessage(); later operations do
/// nothing until close(). Programming errors (bad sizes, lengths, column ranges) end
/// the process through the fatal-error report.
template <class T>
class CON_MatrixStream_t {
public:
    /// A closed stream; bufferSize rows per block transfer, at least 1.
    explicit CON_MatrixStream_t(int bufferSize);
    CON_MatrixStream_t(const CON_MatrixStream_t&) = delete;
    CON_MatrixStream_t& operator=(const CON_MatrixStream_t&) = delete;
    virtual ~CON_MatrixStream_t();

    /// Closes the file, clears the error state and drops the buffer; reusable after.
    virtual void close();
    /// Multi-line description for diagnostics.
    virtual std::string state() const;

    /// Changes the buffer capacity; pending output rows are written first.
    void set_buffer_size(int rows);
    int get_buffer_size() const { return desiredBufSize; }
    /// The row position: rows written (output) or the next row to read (input).
    int tell() const { return filePos; }
    std::string get_filename() const { return fname; }
    const CON_MatrixHeader_c& get_header() const { return header; }
    std::string get_errormessage() const { return errmes; }
    bool is_open() const { return f.is_open(); }
    /// Null once the stream has failed, as for the standard streams.
    operator void*() const { return f.fail() ? nullptr : const_cast<std::fstream*>(&f); }
    bool operator!() const { return f.fail(); }

protected:
    /// A block of whole rows with a window [bgn, end) on row boundaries. Owns buf.
    class bufferT {
    public:
        /// size rows of rowSize values; either below 1 is a fatal error.
        bufferT(int size, int rowSize);
        bufferT(const bufferT&) = delete;
        bufferT& operator=(const bufferT&) = delete;
        ~bufferT() { delete[] buf; }

        int capacity() const { return size; }
        int saved_rows() const { return bgn < end ? static_cast<int>((end - bgn) / rowSize) : 0; }
        /// The row at end, extending the window; null when the buffer is full.
        T* push();
        /// The row at bgn, shrinking the window; null when the window is empty.
        T* pop();
        /// Writes the window at f's position in one transfer; empties it on success.
        void flush(std::fstream& f);
        /// Reads min(size, n) rows in one transfer into a fresh window; 0 on failure.
        int fill(std::fstream& f, int n);
        std::string state() const;
        /// Appends column c of M as one row, flushing a full buffer first.
        void push_column_and_flush(std::fstream& f, const CON_Matrix_t<T>& M, int column);
        void push_columns_and_flush(std::fstream& f, const CON_Matrix_t<T>& M, int from, int to);

        T* buf;
        int size;
        int rowSize;
        T* bgn;
        T* end;
        T* bufEnd;
    };

    char get_T() const { return 'd'; }
    /// Reads and judges the file's header (host order, "?" and outdated forms with a
    /// warning) and checks that the file holds the rows the header announces.
    void readHeader();
    void writeHeader();
    /// Byte offset of row r in the open file.
    std::streamoff row_offset(long r) const;

    virtual void flush_buffer() {}
    virtual void delete_buffer();
    virtual void init_buffer() = 0;

    std::fstream f;
    std::string fname;
    std::string errmes;
    CON_MatrixHeader_c nativeHeader;
    CON_MatrixHeader_c header;
    long dataBgn;
    int filePos;
    int desiredBufSize;
    bufferT* buffer;
};

#endif
