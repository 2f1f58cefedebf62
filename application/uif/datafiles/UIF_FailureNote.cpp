// The reason of a failed read, computation or write, kept until the driver takes it.
#include "application/uif/datafiles/UIF_FailureNote.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// What keeps files from being made in the folder of fileName; "" when nothing does.
std::string folderFault(const std::string& fileName)
{
    std::string folder = uif_folderOf(fileName);
    // A bare file name is made in the current folder. "out/" loses its separator, but "/" keeps
    // it, as an empty path would name nothing.
    if (folder.empty()) folder = ".";
    else if (folder.size() > 1) folder.pop_back();
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "the folder " + folder + " does not exist"
                               : "the folder " + folder + " cannot be examined: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    // Making or renaming a file needs write and search permission on its folder, so both are asked
    // for.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " is not writable (" + std::strerror(errno) + ")";
    return "";
}

}  // namespace

bool UIF_FailureNote::note(const std::string& reason)
{
    // Later notes are dropped, so callers further up may note a general reason without hiding the
    // precise one.
    if (m_Reason.empty()) m_Reason = reason;
    return false;
}

std::string UIF_FailureNote::take()
{
    std::string reason;
    // The swap empties the record in the same step, so the next note counts again.
    reason.swap(m_Reason);
    m_Write = false;
    return reason;
}

bool UIF_FailureNote::noteWrite(const std::string& fileName, const std::string& failure)
{
    // Leaving here keeps isWrite() false when the standing reason came from a read or a
    // computation.
    if (!m_Reason.empty()) return false;
    const std::string fault = folderFault(fileName);
    if (fault.empty()) note(failure.empty() ? fileName + " could not be written" : failure);
    else note(fileName + " cannot be made: " + fault + " (name an existing, writable folder)");
    m_Write = true;
    return false;
}
