// Fuzz target: header kind detection, the test for a header cut short and every header
// parser over arbitrary bytes, then a small read through the record they give.
#include "header_detection.h"
#include "header_text.h"
#include "sample_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No settings file or installation: master headers and position files are absent.
    setenv("HOME", "/nonexistent-tormiskave-home", 1);
    setenv("TORMISKAVE_ROOT", "/nonexistent-tormiskave-root", 1);
    std::FILE* f = std::tmpfile();
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::rewind(f);
    try {
        tormiskave::headerShortfall(f);
        const tormiskave::RawHeader h = tormiskave::readRawHeader(f, "fuzz.raw");
        std::vector<std::vector<float>> buffers;
        std::vector<std::int32_t> channels{1, 2};
        tormiskave::readRawSamples(buffers, h, channels, 3, 4, f);
    } catch (const tormiskave::HeaderMemoryError&) {
    }
    std::fclose(f);
    return 0;
}
