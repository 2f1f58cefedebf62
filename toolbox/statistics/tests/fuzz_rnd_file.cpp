// Fuzz target of the file source: the input is the file of numbers; its first byte also
// picks the start seed and the buffer size. The source must never read outside its
// buffer or the file, whatever the length.
#include "toolbox/statistics/STA_RndNumGen_c.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path = [] {
        char name[] = "/tmp/fuzz_rnd_file-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        std::atexit([] { std::remove(path.c_str()); });
        return std::string(name);
    }();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    const long seed = size ? static_cast<long>(data[0] % 64) - 2 : 0;
    const int bufferSize = size > 1 ? data[1] % 17 - 1 : 1;
    STA_RndNumGen_c source(1L, 1, false);
    source.use_file(path.c_str(), seed, bufferSize);
    float sum = 0;
    for (int i = 0; i < 50; ++i) sum += source.get();
    source.error();
    return sum == 12345.0f ? 1 : 0;  // keeps the draws from being optimised away
}
