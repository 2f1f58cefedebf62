#include "inverse/beamf/INV_WorkFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string INV_folderOf(const std::string& resultFileName)
{
    const size_t slash = resultFileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return resultFileName.substr(0, slash);
}

std::string INV_workFile(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

namespace {

template <class Saveable>
bool saveReplacing(const Saveable& object, const std::string& path)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0) return false;
    // mkstemp creates the file private; give it the permissions a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    if (!object.save(temp.c_str()) || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool INV_saveWorkFile(const CON_Matrix_t<double>& M, const std::string& path)
{
    return saveReplacing(M, path);
}

bool INV_saveWorkFile(const CON_Vector_t<double>& v, const std::string& path)
{
    return saveReplacing(v, path);
}

bool INV_loadWorkFile(CON_Vector_t<double>& v, const std::string& path)
{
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
