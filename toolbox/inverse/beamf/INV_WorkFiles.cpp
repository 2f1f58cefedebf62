/*
 * Forms the paths of the work files and passes saving and loading on to the containers, with a
 * link check before reading.
 */
#include "toolbox/inverse/beamf/INV_WorkFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string INV_folderOf(const std::string& resultFileName)
{
    const size_t slash = resultFileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the substring would be empty, which INV_workFile() takes as no folder.
    if (slash == 0) return "/";
    return resultFileName.substr(0, slash);
}

std::string INV_workFile(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// save() itself writes beside the target and renames the file over it.
bool INV_saveWorkFile(const CON_Matrix_t<double>& M, const std::string& path) { return M.save(path.c_str()); }

bool INV_saveWorkFile(const CON_Vector_t<double>& v, const std::string& path) { return v.save(path.c_str()); }

bool INV_loadWorkFile(CON_Vector_t<double>& v, const std::string& path)
{
    // O_NOFOLLOW refuses a link only as the last path component; links among the folders are still
    // followed.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        v.clear();
        return false;
    }
    // The open descriptor names the very file that was checked.
    const bool ok = v.load(("/proc/self/fd/" + std::to_string(fd)).c_str());
    close(fd);
    return ok;
}
