// Test access to the protected state of the random-number source, and small file helpers.
#ifndef STATISTICS_TESTS_RNDPROBE_H
#define STATISTICS_TESTS_RNDPROBE_H

#include "toolbox/statistics/STA_RndNumGen_c.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

class RndProbe : public STA_RndNumGen_c {
public:
    using STA_RndNumGen_c::STA_RndNumGen_c;
    using STA_RndNumGen_c::fillBuffer_rand;
    int maxSize() const { return bufferMaxSize; }
    int currentSize() const { return bufferCurrentSize; }
    int64_t state() const { return idum; }
    // 7 lies within the enumeration's range of values but names no source.
    void corruptType() { rndGen = static_cast<rndGenType_e>(7); }
};

/// A fresh file in /tmp holding the given bytes; removed by the destructor.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        char name[] = "/tmp/sta_rnd_test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        close(fd);
        path = name;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

inline std::string floatBytes(const std::vector<float>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

/// The first "/tmp/STA_RndNumGen_c-XXXXXX" name in text, or "" when there is none.
inline std::string temporaryNameIn(const std::string& text)
{
    const std::string prefix = "/tmp/STA_RndNumGen_c-";
    const size_t at = text.find(prefix);
    if (at == std::string::npos || at + prefix.size() + 6 > text.size()) return "";
    return text.substr(at, prefix.size() + 6);
}

inline bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

#endif
