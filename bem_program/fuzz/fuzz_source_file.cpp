// Fuzz target: the source position file with its constraint lines; every partner of a
// mirrored source handed over must be another existing source, every position finite.
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/source_file.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    int32_t count = 0, kind = -1;
    source_rec* sources = nullptr;
    const char* fatal = nullptr;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (read_dip(name, &count, &sources, &kind, &fatal)) {
        if (count < 1 || kind < -1 || kind > 2) std::abort();
        for (int i = 0; i < count; ++i) {
            const source_rec& s = sources[i];
            if ((s.flags & (kPositionMirror | kOrientationMirror)) && (s.partner < 0 || s.partner >= count))
                std::abort();
            for (float x : s.pos)
                if (!std::isfinite(x)) std::abort();
        }
    }
    std::free(sources);
    return 0;
}
