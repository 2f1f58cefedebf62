// Result files of the BEM program are replaced whole: written under a new name beside the
// final one and renamed over it once complete, so a failed write leaves the old file (or
// none) and an entry of that name, a symbolic link included, is replaced, never written
// through. A name that stands for something other than a regular file (a device such as
// /dev/null, a pipe) is written directly: there is no file to replace.
#pragma once

#include <cstdio>

namespace tesdak {

struct replaced_file {
    std::FILE* f = nullptr;
    char* temporary = nullptr;  // the new file's name beside the final one; owned, null when written directly
};

/// Opens the new file for writing (binary and text are the same here); 0 when it cannot
/// be created, with nothing left behind.
int open_replacement(const char* name, replaced_file* file);

/// Closes the file; when ok and the close succeeded, renames the new file to name (1),
/// otherwise removes it (0). Releases the temporary name either way.
int finish_replacement(replaced_file* file, const char* name, int ok);

}  // namespace tesdak
