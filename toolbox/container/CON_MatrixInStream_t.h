// Buffered row-wise reader of wqMatrix files: opens a file, seeks to a row and reads
// consecutive rows into the columns of a matrix. Rows come in blocks of up to the
// buffer size; moving forward inside the buffered window reads nothing.
#ifndef CONTAINER_CON_MATRIXINSTREAM_T_H
#define CONTAINER_CON_MATRIXINSTREAM_T_H

#include "toolbox/container/CON_MatrixStream_t.h"

template <class T>
class CON_MatrixInStream_t : public CON_MatrixStream_t<T> {
public:
    /// Opens name and reads its first rows. A file that cannot be opened, has another
    /// byte order or type, or is shorter than its header says leaves the stream failed
    /// (operator!) with the reason in get_errormessage(). A file of 0 rows or 0 columns
    /// opens as an empty stream.
    CON_MatrixInStream_t(std::string name, int bufferSize);
    CON_MatrixInStream_t(const CON_MatrixInStream_t&) = delete;
    CON_MatrixInStream_t& operator=(const CON_MatrixInStream_t&) = delete;
    ~CON_MatrixInStream_t() override;

    /// Moves to row (clamped to 0..rows).
    void seek(int row);
    /// Reads consecutive rows into columns from..to of M (to < 0: M's last column); M
    /// must have one row per file column. Gives the number of rows read, which is
    /// smaller than asked at the end of the file and 0 on a failed or empty stream.
    int read_and_transpose(CON_Matrix_t<T>& M, int from, int to);
    /// Brings the buffer window to the current row.
    void set_bufBaseFilePos_to_filePos();
    void close() override;
    std::string state() const override;

protected:
    void init_buffer() override;

    using CON_MatrixStream_t<T>::f;
    using CON_MatrixStream_t<T>::fname;
    using CON_MatrixStream_t<T>::header;
    using CON_MatrixStream_t<T>::filePos;
    using CON_MatrixStream_t<T>::desiredBufSize;
    using CON_MatrixStream_t<T>::buffer;

    int bufBaseFilePos;
    int remainingRows;
};

#endif
