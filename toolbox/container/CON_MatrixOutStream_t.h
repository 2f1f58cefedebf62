// Buffered row-wise writer of wqMatrix files: creates a file (or appends to one) and
// adds rows from vectors, single values or matrix columns. The header's row count on
// disk is brought up to date at every flush, and only then. A created file is written
// under a temporary name beside its own and takes its name at close(): until then a
// reader finds the old file, and a file left unclosed never replaces it.
#ifndef CONTAINER_CON_MATRIXOUTSTREAM_T_H
#define CONTAINER_CON_MATRIXOUTSTREAM_T_H

#include "toolbox/container/CON_MatrixStream_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

template <class T>
class CON_MatrixOutStream_t : public CON_MatrixStream_t<T> {
public:
    /// A closed output stream writing bufferSize rows per block transfer.
    explicit CON_MatrixOutStream_t(int bufferSize) : CON_MatrixStream_t<T>(bufferSize) {}
    CON_MatrixOutStream_t(const CON_MatrixOutStream_t&) = delete;
    CON_MatrixOutStream_t& operator=(const CON_MatrixOutStream_t&) = delete;
    /// Flushes and closes; during the unwinding of an exception a created file is
    /// dropped instead, since its rows may be incomplete.
    ~CON_MatrixOutStream_t() override;

    /// Closes the previous file (flushing it), then: numberofcolumns > 0 starts a new
    /// file name with a header of 0 rows; < 0 appends to the existing file name in place,
    /// whose header gives the column count; 0 is a fatal error. Test operator! after.
    void open(std::string name, int numberofcolumns);
    /// As open(); a new file (numberofcolumns > 0) is one file of set, a set of the caller
    /// that holds other files of the same result: close() then only ends the writing, and
    /// the file replaces the old one when the caller commits set. A stream that failed
    /// leaves operator! true, and the caller must not commit set then.
    void open(std::string name, int numberofcolumns, UTI_ReplacedFiles_c& set);
    /// Appends one row; a length other than the column count is a fatal error.
    void write(const CON_Vector_t<T>& v);
    /// Appends a one-value row; only on one-column files (else a fatal error).
    void write(const T& x);
    /// Appends columns from..to of M as rows (to < 0: the last column; to < from: none).
    /// M must have one row per file column.
    void write_transposed(const CON_Matrix_t<T>& M, int from, int to);
    /// Writes the buffered rows and then the header with the current row count, and
    /// hands everything to the system, so that a full disk shows as a failed stream.
    void flush() { flush_buffer(); }
    /// Flushes, then closes as the base does (which clears the error state: check
    /// operator! after flush() when the outcome matters). A created file takes its name
    /// when every write succeeded; after a failure the old file stays. A file that cannot
    /// take its name leaves the stream failed, with the reason in get_errormessage().
    void close() override;

protected:
    void flush_buffer() override;
    void init_buffer() override;
    /// Builds the buffer on first use; false when the stream cannot have one.
    bool ensure_buffer();
    /// The next free row of the buffer (header.get_numberOfColumns() values), flushing a full
    /// buffer first; nullptr when there is no buffer or the stream has failed.
    T* next_row();

    /// Upper size of the row buffer for wide rows, in bytes.
    static constexpr long long maxBufferBytes = 64LL << 20;
    /// The new version of a created file until close().
    UTI_ReplacedFiles_c replacement;
    /// The set of the file being created: replacement, or a caller's (not owned).
    UTI_ReplacedFiles_c* m_set = &replacement;

    using CON_MatrixStream_t<T>::f;
    using CON_MatrixStream_t<T>::fname;
    using CON_MatrixStream_t<T>::errmes;
    using CON_MatrixStream_t<T>::nativeHeader;
    using CON_MatrixStream_t<T>::header;
    using CON_MatrixStream_t<T>::filePos;
    using CON_MatrixStream_t<T>::desiredBufSize;
    using CON_MatrixStream_t<T>::buffer;
};

#endif
