// Fuzz target: the surface-file reader, text and binary; every vertex number handed
// over must lie within the surface, every coordinate must be finite.
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/surface_file.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    int nv = 0, nt = 0;
    float* v = nullptr;
    int* t = nullptr;
    if (dhkinp(name, &nv, &nt, &v, &t)) {
        if (nv < 1 || nt < 0) std::abort();
        for (long k = 0; k < 3L * nt; ++k)
            if (t[k] < 0 || t[k] >= nv) std::abort();
        for (long k = 0; k < 3L * nv; ++k)
            if (!std::isfinite(v[k])) std::abort();
    }
    std::free(v);
    std::free(t);
    char value[32];
    get_tri_param(name, "radius", value, sizeof value);
    return 0;
}
