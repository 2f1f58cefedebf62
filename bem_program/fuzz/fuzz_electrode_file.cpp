// Fuzz target: the electrode file of a two-interface model; every electrode handed over
// must name an existing vertex or triangle, with finite local coordinates.
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/geometry_input.h"
#include "bem_program/tesdak_state.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    ngeo = 2;
    geo[0].nvert = 4;
    geo[0].ntri = 4;
    geo[1].nvert = 6;
    geo[1].ntri = 8;
    totpnt = 10;
    totdhk = 12;
    el = nullptr;
    nel = 0;
    if (read_elec_file(name) == kElectrodeRead) {
        if (nel < 1) std::abort();
        for (int e = 1; e <= nel; ++e) {
            const int t = el[e].tri;
            if (elec_vertex ? (t < 1 || t > totpnt) : (t < 0 || t >= totdhk)) std::abort();
            if (!elec_vertex && !(std::isfinite(el[e].u) && std::isfinite(el[e].v))) std::abort();
        }
    }
    std::free(el);
    el = nullptr;
    return 0;
}
