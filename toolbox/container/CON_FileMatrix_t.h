// Matrix of doubles kept in a file with one row in memory, for matrices too large to
// hold whole (sensors x FEM nodes). Rows start in an anonymous temporary file;
// setFilename gives the matrix its persistent pair: the text header file name + ".mat"
// and the raw data file name + ".bin" (rows one after another, native doubles, no
// header). The pair is written under temporary names beside its own and takes its names
// only at commitFiles(), so that an old pair is replaced whole or not at all. It is not a
// dense matrix: there is no arithmetic and no random access cost model beyond "one row
// write and one row read per change of row".
#ifndef CONTAINER_CON_FILEMATRIX_T_H
#define CONTAINER_CON_FILEMATRIX_T_H

#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <cstdio>
#include <memory>
#include <string>

template <class T>
class CON_FileMatrix_t {
public:
    /// n x m matrix with every element value, in an anonymous temporary file (removed
    /// by the system when closed). A negative size is a contract violation; when the
    /// temporary file cannot be made or filled, the matrix is empty (getRows() 0).
    CON_FileMatrix_t(const T& value, long n, long m);
    /// Opens the pair of name. Empty (getRows() == getCols() == 0) when the header is
    /// missing or not acceptable (four lines Rows:, Cols:, Bytes: 8, FileMatrix: the
    /// data file's own name), when the data file is shorter than the header's counts
    /// or cannot be opened for reading and writing.
    explicit CON_FileMatrix_t(std::string name);
    CON_FileMatrix_t(const CON_FileMatrix_t&) = delete;
    CON_FileMatrix_t& operator=(const CON_FileMatrix_t&) = delete;
    /// Writes the held row back and closes the backing file; a pair that was named but
    /// not committed is dropped, and an old pair of that name stays as it was.
    ~CON_FileMatrix_t();

    /// Makes row i (0..getRows()-1, a contract check) the held row and gives its mm
    /// values, read and written by the caller through the pointer. The pointer always
    /// designates the held row. Null for an empty matrix, and null when the move
    /// failed (the held row could not be written back or row i not read): the held
    /// row then stays.
    T* operator[](long i);
    /// Writes the held row to the backing file; false when the write failed.
    bool flushBuffer() const;
    long getRows() const { return nn; }
    long getCols() const { return mm; }
    /// Writes the pair of name (header lines, then all rows) under temporary names and
    /// continues on its data file. Naming the matrix after its own data file rewrites the
    /// header and the held row only. False, with the matrix still on its old backing
    /// file, when a file cannot be created or a read or write fails; false for an empty
    /// matrix.
    bool setFilename(std::string name);
    /// Appends line and a line feed to the header file of the named pair (in place once
    /// the pair is committed); false when the matrix was never named or the line cannot
    /// be written.
    bool appendHeaderfile(std::string line);
    /// Gives the pair written by setFilename, with its appended lines, its names, both
    /// files at once; rows written on afterwards go to the named data file. False when a
    /// file could not be completed or renamed (the old pair then stays), or when nothing
    /// was named since the last commit.
    bool commitFiles();
    /// Why the construction, setFilename, appendHeaderfile or commitFiles that last failed
    /// did: the file and the system's reason ("transfer.bin: could not be written: No
    /// space left on device"); empty before any failure.
    const std::string& failure() const { return m_failure; }

private:
    /// Sets failure() to the file and the system's reason of the failed step; false.
    bool fail(const std::string& name, int error);
    bool failWith(const std::string& why);

    bool write_held_row() const;
    bool read_row_here();
    long long row_bytes() const { return static_cast<long long>(mm) * static_cast<long long>(sizeof(T)); }
    void make_empty();

    long nn;
    long mm;
    T* buf;
    std::FILE* fd;
    std::string fname;
    /// The pair named but not yet committed, and its header stream (owned by the set).
    std::unique_ptr<UTI_ReplacedFiles_c> pending;
    std::FILE* pendingHeader = nullptr;
    std::string m_failure;
};

#endif
