// One folder during the commit of a set of replaced files: its lock, the names of the
// temporary files, the journal of the renames and the tidying that a commit does first
// (finishing the renames of a run that was killed midway, removing the temporaries of
// runs that are gone). What the files hold and when a set is complete is the business of
// the replaced-files writer.
//
// Names, all in the folder of their final file: the temporary file of "NAME" is
// ".NAME.PID.XXXXXX" (PID the decimal process id of the run that writes it, XXXXXX six
// random characters); the journal of a commit is ".unfinished-commit.PID". The journal
// holds, for each rename, the temporary's name, the final name and the new file's inode
// number in decimal, each ended by a NUL byte, and one NUL byte more after the last: a
// journal without it was cut short before its first rename.
//
// An old file is replaced by exchanging it with its temporary (renameat2 with
// RENAME_EXCHANGE), the old version then removed under the temporary's name after the last
// exchange: on a file system that makes a rename over an old file wait for the disk (ext4
// does, some milliseconds each), the renames of a set then take microseconds. Where the
// file system cannot exchange, a plain rename replaces the file.
#ifndef UTILITIES_UTI_COMMITFOLDER_H
#define UTILITIES_UTI_COMMITFOLDER_H

#include <string>
#include <sys/types.h>
#include <vector>

/// One rename of a commit: names within one folder, without the folder, and the inode
/// number of the new file (which tells, after an exchange, which name holds it).
struct UTI_Rename {
    std::string temporary;
    std::string finalName;
    unsigned long long inode = 0;
    bool replaces = false;  // an old file stands under finalName: exchanged, not renamed
};

/// The mkstemp pattern of a temporary file of leaf written by this process.
std::string uti_temporaryPattern(const std::string& leaf);
/// The process id in name when it is the name of a temporary file of leaf, else -1.
long uti_temporaryOwner(const std::string& name, const std::string& leaf);

/// The journal of renames, as written to the folder.
std::string uti_journalBytes(const std::vector<UTI_Rename>& renames);
/// The renames of a journal; false for one cut short or one that is not a journal of
/// temporaries onto their own final names (renames then empty).
bool uti_parseJournal(const std::string& bytes, std::vector<UTI_Rename>& renames);

class UTI_CommitFolder {
public:
    /// Opens folder ("" for the working folder); opened() is false when it cannot be.
    explicit UTI_CommitFolder(const std::string& folder);
    /// Unlocks and closes.
    ~UTI_CommitFolder();
    UTI_CommitFolder(const UTI_CommitFolder&) = delete;
    UTI_CommitFolder& operator=(const UTI_CommitFolder&) = delete;

    bool opened() const { return m_fd >= 0; }
    /// The folder as given, without a final "/", for messages ("." for the working folder).
    const std::string& name() const { return m_name; }
    /// Device and inode: one folder under two spellings is locked once, and folders are
    /// locked in this order so that two commits never wait for each other's folders.
    bool before(const UTI_CommitFolder& other) const;
    bool same(const UTI_CommitFolder& other) const;

    /// Takes the folder's exclusive lock, waiting while another commit (or a reader that
    /// locks the folder) holds it. False when the file system has no locks.
    bool lock();
    /// With the lock taken: completes the renames of every journal left in the folder
    /// (its run was killed between its first and its last rename; the completion is told
    /// on standard error), then removes the temporary files of leaves whose process no
    /// longer runs on this machine and that no process holds locked (the writer of a
    /// temporary keeps a shared lock on it: a run of another machine that shares the
    /// folder).
    void tidy(const std::vector<std::string>& leaves);
    /// True when name (a leaf) holds a regular file or a symbolic link: an old file that
    /// a rename onto name replaces.
    bool holdsFile(const std::string& name) const;
    /// Writes the journal of renames, before the first of them; false when it cannot be
    /// written (the commit goes on without it).
    bool writeJournal(const std::vector<UTI_Rename>& renames);
    /// Puts one temporary in place of its final name: 0, or the system's error. An old
    /// file is exchanged with it (exchanged then true): the caller removes the temporary's
    /// name, which now holds the old file, after the last rename of the set.
    int rename(const UTI_Rename& rename, bool& exchanged) const;
    /// Removes a name of the folder (the old file of an exchange).
    void remove(const std::string& name) const;
    /// Removes the journal after the last rename.
    void dropJournal();

private:
    /// Completes the renames of the journal named journal and removes it.
    void finish(const std::string& journal);

    std::string m_name;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_journal = false;
};

#endif
