// Result files written beside their final names and renamed into place when complete, so
// that a reader of a final name finds the old file or the whole new one, never a part of
// it. A run ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGXFSZ (a full file-size limit),
// or by exit() before a commit, removes its temporary files; the old files stay as they
// were. What the files hold is the writers' business.
#ifndef UTILITIES_UTI_REPLACEDFILES_C_H
#define UTILITIES_UTI_REPLACEDFILES_C_H

#include <cstdio>
#include <string>
#include <vector>

/// One set of files that replace their old versions together: a file alone, or a file and
/// its companions (a header and its body, a dipole file and its side files). The set is
/// committed under one lock of its first file's folder, so that two runs that write the
/// same names at once leave the whole set of one of them. Not copyable; one thread at a
/// time.
class UTI_ReplacedFiles_c {
public:
    UTI_ReplacedFiles_c() = default;
    /// Removes the temporary files of a set that was not committed.
    ~UTI_ReplacedFiles_c();
    UTI_ReplacedFiles_c(const UTI_ReplacedFiles_c&) = delete;
    UTI_ReplacedFiles_c& operator=(const UTI_ReplacedFiles_c&) = delete;

    /// Creates the temporary file of finalName in the same folder (".name.XXXXXX", with the
    /// old file's permissions, else 0666 less the umask) and opens it for binary writing.
    /// The stream belongs to the set: the caller writes to it and never closes it. A name
    /// that exists as something other than a regular file (a device, a pipe) is opened as
    /// it is and written in place. Null, with failure(), when nothing can be created.
    std::FILE* open(const std::string& finalName);
    /// As open(), for a writer that opens the file by its name itself: the temporary file
    /// is created empty and closed, and its name given ("" with failure() when it cannot
    /// be). The writer must have closed it before commit().
    std::string create(const std::string& finalName);

    /// Flushes and closes every stream, hands the data to the disk and renames every
    /// temporary file onto its final name. False, with failure(), when a write, a close or
    /// a rename fails; the files not renamed by then are removed. Signals that end the run
    /// wait until the renames are done.
    bool commit();
    /// Closes and removes the temporary files; the old files stay.
    void discard();

    /// Why the last open(), create() or commit() failed: the file and the system's reason.
    const std::string& failure() const { return m_failure; }

private:
    struct Entry {
        std::string finalName;
        std::string temporary;  // empty for a file written in place
        std::FILE* stream;      // null for a file made by create() or already closed
        int slot;               // the entry of the interruption registry, or -1
    };
    bool add(const std::string& finalName, bool keepOpen);
    bool fail(const std::string& name, const char* what, int error);

    std::vector<Entry> m_entries;
    std::string m_failure;
};

#endif
