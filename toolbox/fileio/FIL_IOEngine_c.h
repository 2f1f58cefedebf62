// Access to one keyword text file: finds the line of a key and reads scalars, vectors
// and matrices in the element type the caller names, from the text or from a raw
// binary body file named on the key line; writes key lines, scalar lines, matrices and
// blocks as text (CR LF line ends) or with a body file. The engine knows no keys of
// its own and prints nothing: every outcome is its bool result, and failure() says why
// the last read that gave false failed, for the caller to report.
#ifndef FILEIO_FIL_IOENGINE_C_H
#define FILEIO_FIL_IOENGINE_C_H

#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <cstdint>
#include <cstdio>
#include <string>

/// Conversion of a read or write; selects the text format only, never the element
/// size (that is the container's element type). Callers pass Int for int and unsigned
/// int, Float for float, Double for double, Char or String for char.
enum AllocType { Char = 0, Int = 1, Long = 2, Short = 3, Float = 4, Double = 5, String = 6, Void = 7 };

/// Limits of the text form: a line is read in pieces of at most maxLine characters,
/// and a scalar text value (String) may have at most maxTextItem characters, so that
/// it fits the callers' 255-byte buffers with its terminator; a longer one is an error.
enum { FIL_maxLine = 31999, FIL_maxTextItem = 254 };

class FIL_IOEngine_c {
public:
    /// Stores path and its folder (the prefix up to the last '/' or '\'); opens nothing.
    explicit FIL_IOEngine_c(const std::string& path);
    /// Engine over a stream that is already open; takes ownership of stream.
    FIL_IOEngine_c(const std::string& folder, std::FILE* stream);
    FIL_IOEngine_c(const FIL_IOEngine_c&) = delete;
    FIL_IOEngine_c& operator=(const FIL_IOEngine_c&) = delete;
    ~FIL_IOEngine_c();

    bool openToRead();
    /// Starts a new version of the file: it and its body files are written beside their
    /// names and replace the old versions only at commitWritten(), all at once. An engine
    /// destroyed (or reopened) before that leaves the old files as they were.
    bool openToWrite();
    /// As openToWrite(), but the file and its body files join set, a set of the caller
    /// that holds other files of the same result: they replace the old versions when the
    /// caller commits set.
    bool openToWrite(UTI_ReplacedFiles_c& set);
    /// Renames the written file and its body files into place; false (with failure())
    /// when one could not be written or renamed, or nothing is being written. For files
    /// of a caller's set it only ends the write (false when a write to the set failed):
    /// the caller's commit renames them.
    bool commitWritten();
    std::string getPathname() const { return m_Pathname; }
    /// Why the last open, read or write that gave false failed, in words that name the
    /// key, the line or the counts (for example "'Values': the file ends after 10 of 12
    /// values"), or the file and the system's reason of a failed write; empty before any
    /// failure. A later success does not clear it.
    const std::string& failure() const { return m_failure; }

    /// Positions the file at the start of the first line whose first token is key
    /// (comment lines starting with '#' or "//" in column 1 are skipped; a UTF-8
    /// byte-order mark at the start of the file is passed over).
    bool SearchItem(const std::string& key);
    /// The next line (at most FIL_maxLine characters, the line end included when it
    /// fits); false at end of file, with line empty.
    bool ReadLine(std::string& line);

    /// Scalar value after the key token, on the key line or a later one. Instances:
    /// int (Int), float (Float), double (Double), char with String: Item must hold
    /// FIL_maxTextItem + 1 bytes; a longer token gives false and leaves Item alone.
    /// A number that does not fit the element type gives false.
    template <class T> bool ReadItem(const std::string& Identifier, T* Item, AllocType type);
    /// n1 values, in the text after the key line or in the body file named on it.
    /// Instances: int, float, double.
    template <class T> bool ReadItem(const std::string& Identifier, CON_Vector_t<T>& Item, long n1, AllocType type);
    /// n1 x n2 values as above; for char with Char or String each row is one token of
    /// at most n2 - 1 characters. Instances: int, unsigned int, float, double, char.
    template <class T>
    bool ReadItem(const std::string& Identifier, CON_Matrix_t<T>& Item, long n1, long n2, AllocType type);

    /// What item key holds, counted without reading its values: with a body file its size
    /// (values of elementSize bytes); in text the words of the lines after the key line
    /// (a label up to the last ':' dropped, comment and empty lines passed over) up to the
    /// next line that begins with a key (a word that begins with a letter, is no number and
    /// has no ':') or the end of the file. False when the key is missing or its body file
    /// cannot be opened.
    struct ItemExtent {
        uint64_t values = 0;
        long rows = 0;           ///< text lines that hold values
        long valuesPerRow = -1;  ///< the words of every such line; -1 when they differ or there is none
        bool inBody = false;
        uint64_t bodyBytes = 0;
    };
    bool MeasureItem(const std::string& key, size_t elementSize, ItemExtent& extent);

    /// The number scanner: n1 values from the text at the current position, whole lines
    /// at a time; labels ending in ':' are dropped. False at end of file before n1
    /// values (those read stay), for a negative n1 or one the file cannot hold.
    template <class T> bool ReadAscii(CON_Vector_t<T>& Result, long n1, AllocType type);
    template <class T> bool ReadAscii(CON_Matrix_t<T>& Result, long n1, long n2, AllocType type);

    /// "key<TAB>value<CR><LF>". Instances: const char* and char* (String), int (Int).
    /// False without an open file, for a type that has no format for the value, or
    /// when the write fails.
    template <class T> bool WriteSingleItem(const std::string& Identifier, T Item, AllocType type);
    /// Matrix or block as text: the key, then rows "i: v<TAB>v<TAB><CR><LF>" (blocks
    /// prefix each layer's first row with "k,"). False when the write fails.
    template <class T> bool WriteItem(const std::string& Identifier, const CON_Matrix_t<T>& Item, AllocType type);
    template <class T> bool WriteItem(const std::string& Identifier, const CON_Block_t<T>& Item, AllocType type);
    /// "key<TAB>Name<CR><LF>" and the raw elements in the body file Name, beside the
    /// keyword file. Name must be relative and stay inside that folder (no "..", no
    /// symbolic link leading out): otherwise false; the key line is written first.
    template <class T>
    bool WriteItem(const std::string& Identifier, const std::string& Name, const CON_Matrix_t<T>& Item);
    template <class T>
    bool WriteItem(const std::string& Identifier, const std::string& Name, const CON_Block_t<T>& Item);

protected:
    /// Store the format of type; false for a type outside the table ("%lg" then).
    bool SizeFormRead(std::string& format, AllocType type) const;
    bool SizeFormWrite(std::string& format, AllocType type) const;

    /// The body-file path for a name from the keyword file: m_Pathname + name. False
    /// for an empty or absolute name, or one with a ".." component.
    bool resolveBodyName(const std::string& name, std::string& path) const;
    /// Opens a resolved body-file path for reading when it ends inside the keyword file's
    /// folder once symbolic links are followed; null otherwise.
    std::FILE* openBodyFile(const std::string& path) const;
    /// The new version of a resolved body-file path, one of the files of this write, when
    /// its folder lies inside the keyword file's folder; null otherwise.
    std::FILE* openBodyToWrite(const std::string& path);
    /// The path with its symbolic links followed, when it ends inside the keyword file's
    /// folder; a file still to be written needs only its folder to exist there.
    bool insideFolder(const std::string& path, bool forWriting, std::string& target) const;
    /// Reads the key line (consumed) and its second token, if any.
    bool readKeyLine(const std::string& key, std::string& bodyName, bool& hasBody);
    /// n1 values from the text at the current position; `read` counts those stored.
    template <class T> bool scanValues(T* destination, long n1, AllocType type, long& read);
    /// The 1-based number of the line that holds the byte at offset.
    long lineAt(long offset) const;
    /// Sets failure() and gives false.
    bool fail(const std::string& why);
    /// failure() for a scan that ended after `read` of `wanted` values, naming the first
    /// word of the scanned lines that is no number.
    bool failShort(long read, long wanted);
    /// Keeps the first word of line (its label dropped) that holds a character outside
    /// `allowed` as the scan's stray token, with the offset of the line.
    void noteStrayToken(const char* line, size_t length, const bool* allowed, long lineStart);
    /// Opens the body file `name` of key for count elements of size bytes; false (with
    /// failure()) when it is not allowed, cannot be opened or is short.
    bool openBody(const std::string& key, const std::string& name, uint64_t count, size_t size, std::FILE*& body);
    /// failure() := "'key': " + failure() (after a text or body read of key failed).
    bool failWithKey(const std::string& key);
    bool finishWrite();
    /// False, with failure() naming the file of the write that failed and the reason.
    bool failWrite(const std::string& name);

    std::string m_filename;
    std::string m_Pathname;
    std::FILE* m_pFile;
    /// The files of a write in progress; m_pFile is then one of them, owned by the set.
    UTI_ReplacedFiles_c m_written;
    /// The set being written: m_written, or a caller's. Not owned.
    UTI_ReplacedFiles_c* m_set = &m_written;
    bool m_writing = false;
    std::string m_failure;
    /// The first token of the last scan that is no number, and the offset of its line.
    std::string m_strayToken;
    long m_strayLine = -1;
};

std::FILE* OpenWriteBin(const std::string& name);
std::FILE* OpenUpdateBin(const std::string& name);
std::FILE* OpenReadBin(const std::string& name);
std::FILE* OpenAppendASC(const std::string& name);
std::FILE* OpenWriteASC(const std::string& name);
std::FILE* OpenReadASC(const std::string& name);

#endif
