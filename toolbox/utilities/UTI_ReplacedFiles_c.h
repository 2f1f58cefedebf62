// Result files written beside their final names and renamed into place when complete, so
// that a reader of a final name finds the old file or the whole new one, never a part of
// it. The files of one result, whatever writers make them, belong to one set and are
// renamed in one commit. A run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT, or by exit()
// before a commit, removes its temporary files; the old files stay as they were. A run
// killed midway leaves what the next commit into the folder tidies (UTI_CommitFolder,
// which also holds the names, the journal and the exchange of old files). What the files
// hold is the writers' business.
#ifndef UTILITIES_UTI_REPLACEDFILES_C_H
#define UTILITIES_UTI_REPLACEDFILES_C_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

/// One set of files that replace their old versions together: a file alone, or every file
/// of one result (a header and its body, a dipole file and its side files, a measurement
/// file and its Vista copy). The commit first completes every file, then locks the
/// folders of the set, writes a journal of the renames and renames every file with
/// nothing else between the first rename and the last; two runs that write the same names
/// at once leave the whole set of one of them. Not copyable; one thread at a time.
class UTI_ReplacedFiles_c {
public:
    UTI_ReplacedFiles_c();
    /// Removes the temporary files of a set that was not committed.
    ~UTI_ReplacedFiles_c();
    UTI_ReplacedFiles_c(const UTI_ReplacedFiles_c&) = delete;
    UTI_ReplacedFiles_c& operator=(const UTI_ReplacedFiles_c&) = delete;

    /// Creates the temporary file of finalName in the same folder (".name.PID.XXXXXX",
    /// with the old file's permissions, else 0666 less the umask), holds a shared lock on
    /// it until it is renamed or removed, and opens it for binary writing. The stream
    /// belongs to the set: the caller writes to it and never closes it. A write that fails
    /// makes failure() name the file and the system's reason at once. A name that exists as
    /// something other than a regular file (a device, a pipe) is opened as it is and
    /// written in place. Null, with failure(), when nothing can be created. The first open
    /// takes over the signals as uti_takeOverEndingSignals() says.
    std::FILE* open(const std::string& finalName);
    /// As open(), for a writer that opens the file by its name itself: the temporary file
    /// is created empty and closed, and its name given ("" with failure() when it cannot
    /// be). The writer must have closed it before commit(), and reports its own write
    /// failures.
    std::string create(const std::string& finalName);

    /// Flushes and closes every stream and hands the data to the disk; then, under the
    /// lock of every folder of the set (taken in a fixed order), finishes what killed runs
    /// left (UTI_CommitFolder::tidy), writes the journal of the renames when there are
    /// several and puts every temporary file in place of its final name (exchanged with an
    /// old file, which is removed after the last). False, with failure(), when a write, a
    /// close or a rename fails; the files not renamed by then are removed. Signals that end
    /// the run wait from the lock until the renames are done.
    bool commit();
    /// Closes and removes the temporary files; the old files stay.
    void discard();

    /// Why the first failed write, or the last open(), create() or commit() that failed,
    /// failed: the file and the system's reason ("out.v: could not be written: No space
    /// left on device").
    const std::string& failure() const { return m_failure; }
    /// The file that failure() is about, as the caller named it.
    const std::string& failedFile() const { return m_failedFile; }

private:
    struct Entry;
    Entry* add(const std::string& finalName, bool keepOpen);
    bool fail(const std::string& name, const char* what, int error);
    bool completeFiles();
    bool renameAll();

    std::vector<std::unique_ptr<Entry>> m_entries;
    std::string m_failure;
    std::string m_failedFile;
    bool m_writeFailed = false;  // failure() is that of a failed write
};

/// The words of failure() for a failed write of name: "name: could not be written" and,
/// when error is not 0, ": " and the system's reason of error.
std::string uti_writeFailure(const std::string& name, int error);

#endif
