// Test helpers for the Vista library: write a list to bytes, read bytes back through a
// seekable memory stream or through a pipe, and capture the warnings on standard error.
#ifndef VISTA_TEST_UTIL_H
#define VISTA_TEST_UTIL_H

#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vista_test {

// Bytes that VWriteFile produces; `ok` gets its result.
inline std::string writeToString(VAttrList list, bool* ok = nullptr)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    const bool result = VWriteFile(f, list);
    std::fclose(f);
    std::string bytes(buffer, size);
    std::free(buffer);
    if (ok)
        *ok = result;
    return bytes;
}

// VReadFile over a seekable stream holding `bytes`; warnings go to *warnings.
inline VAttrList readFromString(const std::string& bytes, VReadFileFilterProc filter = nullptr,
                                std::string* warnings = nullptr)
{
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    testing::internal::CaptureStderr();
    VAttrList list = VReadFile(f, filter);
    const std::string err = testing::internal::GetCapturedStderr();
    if (warnings)
        *warnings = err;
    std::fclose(f);
    return list;
}

// VReadFile over a pipe (no seeking); `bytes` must fit the pipe's buffer (64 KiB).
// `rest` gets what the reader left in the pipe.
inline VAttrList readFromPipe(const std::string& bytes, VReadFileFilterProc filter,
                              std::string* warnings, std::string* rest = nullptr)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    testing::internal::CaptureStderr();
    VAttrList list = VReadFile(f, filter);
    *warnings = testing::internal::GetCapturedStderr();
    if (rest) {
        rest->clear();
        int c;
        while ((c = std::getc(f)) != EOF)
            rest->push_back(static_cast<char>(c));
    }
    std::fclose(f);
    return list;
}

inline std::string warningLine(const std::string& text) { return "Warning: " + text + ".\n\n"; }

inline std::string text(VAttrList list, const char* name)
{
    VStringConst s = nullptr;
    if (VGetAttr(list, name, nullptr, VStringRepn, &s) != VAttrFound)
        return "<missing>";
    return s;
}

inline std::string names(VAttrList list)
{
    std::string out;
    for (V_AttrRec* a = list->next; a; a = a->next)
        out += std::string(out.empty() ? "" : " ") + a->name;
    return out;
}

}  // namespace vista_test

#endif
