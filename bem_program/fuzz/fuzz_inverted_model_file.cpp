// Fuzz target: loading an inverted A-matrix file; whatever it accepts must be a model
// the later steps can index safely.
#include "bem_program/tests/leaks_left_to_process.h"
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/inverted_model_file.h"
#include "bem_program/tesdak_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    reset_state();  // the loaded blocks are left to the process, as in the program
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    // The mode the file claims (electric when it claims none), so every part is read.
    int32_t mode = kModelElectric;
    if (size >= 8) std::memcpy(&mode, data + 4, sizeof mode);
    if (mode < kModelElectric || mode > kModelCombined) mode = kModelElectric;
    if (load_ama(name, mode)) {
        for (int k = 0; k < ngeo; ++k)
            for (long i = 0; i < 3L * geo[k].ntri; ++i)
                if (geo[k].tri[i] < 0 || geo[k].tri[i] >= geo[k].nvert) std::abort();
        if (iso_sur < -1 || iso_sur >= ngeo) std::abort();
        const int rows = mode == kModelElectric ? nel : mode == kModelMagnetic ? nobs : nel + nobs;
        volatile float sink = rows > 0 && totpnt > 0 ? bi[rows][totpnt] : 0.0f;
        for (int i = 0; i < nobs && ngrad > 0; ++i) sink = sink + obs[i].pnt[3 * ngrad - 1] + obs[i].dir[3 * ngrad - 1];
        (void)sink;
    }
    return 0;
}
