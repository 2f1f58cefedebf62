// Writing beside the final name and renaming, or directly into a device or pipe.
#include "bem_program/replaced_file.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tesdak {

int open_replacement(const char* name, replaced_file* file)
{
    file->f = nullptr;
    file->temporary = nullptr;
    struct stat target {};
    if (stat(name, &target) == 0 && !S_ISREG(target.st_mode)) {
        file->f = std::fopen(name, "wb");
        return file->f ? 1 : 0;
    }
    const size_t length = std::strlen(name);
    char* temporary = static_cast<char*>(std::malloc(length + 8));
    if (!temporary) return 0;
    std::memcpy(temporary, name, length);
    std::memcpy(temporary + length, ".XXXXXX", 8);
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        std::free(temporary);
        return 0;
    }
    // mkstemp makes the file private; a result file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file->f = fdopen(fd, "wb");
    if (!file->f) {
        close(fd);
        unlink(temporary);
        std::free(temporary);
        return 0;
    }
    file->temporary = temporary;
    return 1;
}

int finish_replacement(replaced_file* file, const char* name, int ok)
{
    if (std::fclose(file->f) != 0) ok = 0;
    file->f = nullptr;
    if (file->temporary) {
        if (ok && std::rename(file->temporary, name) != 0) ok = 0;
        if (!ok) unlink(file->temporary);
        std::free(file->temporary);
        file->temporary = nullptr;
    }
    return ok ? 1 : 0;
}

}  // namespace tesdak
