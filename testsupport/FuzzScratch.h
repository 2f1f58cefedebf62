// Scratch files of the fuzz targets: the readers under test take file names, so each
// input becomes a file in a folder of the target's own under /tmp, removed with
// everything in it when the program ends.
#ifndef TESTSUPPORT_FUZZSCRATCH_H
#define TESTSUPPORT_FUZZSCRATCH_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

/// The folder /tmp/quazel-fuzz-<tag>-XXXXXX, made on the first call, which then also
/// runs prepare (when given) on it to lay fixed side files.
inline const std::string& fuzzScratchFolder(const char* tag, void (*prepare)(const std::string&) = nullptr)
{
    static std::string folder;
    if (folder.empty()) {
        std::string pattern = std::string("/tmp/quazel-fuzz-") + tag + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        std::atexit([] { std::filesystem::remove_all(folder); });
        if (prepare) prepare(folder);
    }
    return folder;
}

/// Replaces the file at path by the bytes.
inline void writeFuzzBytes(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

#endif
