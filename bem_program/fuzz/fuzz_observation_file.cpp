// Fuzz target: one input read as a gradiometer description, as an observation file that
// places a two-coil gradiometer and as a point-by-point observation file; whatever is
// accepted must hold as many coil points as it claims.
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/observation_input.h"

#include <cmath>
#include <cstdlib>

namespace {

void checkRecords(const tesdak::obs_rec* records, int count, int points)
{
    if (count < 1 || points < 1) std::abort();
    volatile float sink = 0.0f;
    for (int i = 0; i < count; ++i) sink = sink + records[i].pnt[3 * points - 1] + records[i].dir[3 * points - 1];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    gradiometer read{};
    if (read_gradiometer_file(name, &read) == kObservationRead &&
        (read.count < 1 || read.count > kMaxGradiometerPoints))
        std::abort();

    const gradiometer pair{2, {0, 0, 0, 0, 0, 0.05f}, {0, 0, 1, 0, 0, -1}};
    for (const gradiometer* g : {&pair, static_cast<const gradiometer*>(nullptr)}) {
        obs_rec* records = nullptr;
        int32_t count = 0, points = 0;
        const char* fatal = nullptr;
        const int outcome = read_observation_file(name, g, &records, &count, &points, &fatal);
        if (outcome == kObservationRead) {
            checkRecords(records, count, points);
            if (g && points != g->count) std::abort();
            free_obs(records, count);
        } else if ((outcome == kObservationFatal) != (fatal != nullptr) || records) {
            std::abort();
        }
    }
    return 0;
}
