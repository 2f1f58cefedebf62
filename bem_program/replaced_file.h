// Result files of the BEM program are replaced whole: written under a new name beside the
// final one and renamed over it once complete, so a failed write leaves the old file (or
// none) and an entry of that name, a symbolic link included, is replaced, never written
// through. A name that stands for something other than a regular file (a device such as
// /dev/null, a pipe) is written directly: there is no file to replace.
//
// A new file that exists only under its temporary name is removed when the program is
// ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (the signal then ends the program as it
// would have). Only signals whose disposition is the default are taken over, at the first
// replaced file: a signal that is ignored stays ignored, a handler of the program's own
// stays in place. SIGXFSZ is ignored from then on (unless the program set it otherwise),
// so a write beyond a file-size limit fails with EFBIG and is reported instead of ending
// the program.
#pragma once

#include <cstdio>

namespace tesdak {

struct replaced_file {
    std::FILE* f = nullptr;
    char* temporary = nullptr;  // the new file's name beside the final one; owned, null when written directly
    int failure = 0;            // errno of the failed write, close or rename; 0 when not known
};

/// Opens the new file for writing (binary and text are the same here); 0 when it cannot
/// be created, with nothing left behind (file->failure then holds the reason).
int open_replacement(const char* name, replaced_file* file);

/// Closes the file; when ok and the close succeeded, renames the new file to name (1),
/// otherwise removes it (0, file->failure the reason when known: the errno of the write
/// that failed before this call, of the close or of the rename). Releases the temporary
/// name either way.
int finish_replacement(replaced_file* file, const char* name, int ok);

/// ": <reason>" for a failure whose reason is known (strerror of file.failure), else "".
const char* replacement_reason(const replaced_file& file);

}  // namespace tesdak
