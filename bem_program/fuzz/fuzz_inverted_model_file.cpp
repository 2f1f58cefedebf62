// Fuzz target: loading an inverted A-matrix file; whatever it accepts must be a model
// the later steps can index safely.
#include "../tests/leaks_left_to_process.h"
#include "fuzz_temp_file.h"
#include "inverted_model_file.h"
#include "tesdak_state.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    reset_state();  // the loaded blocks are left to the process, as in the program
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (load_ama(name, kModelElectric)) {
        for (int k = 0; k < ngeo; ++k)
            for (long i = 0; i < 3L * geo[k].ntri; ++i)
                if (geo[k].tri[i] < 0 || geo[k].tri[i] >= geo[k].nvert) std::abort();
        if (iso_sur < -1 || iso_sur >= ngeo) std::abort();
        volatile float sink = nel > 0 ? bi[nel][totpnt] : 0.0f;
        (void)sink;
    }
    return 0;
}
