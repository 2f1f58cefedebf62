// The two random generators of the older FEM program: L'Ecuyer's combined generator with
// a Bays-Durham shuffle (single precision) and Knuth's subtractive generator (double).
// Both keep one state for the whole run.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include "toolbox/statistics/STA_GeneratorCores.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct CombinedState {
    int32_t second = 123456789;
    int32_t last = 0;
    int32_t table[sta_generators::combinedTableSize] = {};
};

struct SubtractiveState {
    int32_t table[56] = {};  // positions 1..55
    int32_t next = 0;
    int32_t nextOther = 0;
    bool initialised = false;
};

CombinedState combined;
SubtractiveState subtractive;

void initialiseSubtractive(int32_t seed)
{
    using namespace sta_generators;
    // The sign of the difference stays.
    const int32_t mj = static_cast<int32_t>((subtractiveSeedConstant - std::abs(seed)) % subtractiveModulus);
    seedSubtractive(mj, subtractive.table, subtractive.next, subtractive.nextOther);
    subtractive.initialised = true;
}

}  // namespace

namespace fel {

void resetRandomGenerators()
{
    combined = CombinedState();
    subtractive = SubtractiveState();
}

}  // namespace fel

extern "C" {

float ran2_(int32_t* seed)
{
    using namespace sta_generators;
    if (*seed <= 0) {
        *seed = *seed == INT32_MIN ? INT32_MAX : std::max(-*seed, 1);
        seedCombined(*seed, combined.second, combined.last, combined.table);
    }
    nextCombined(*seed, combined.second, combined.last, combined.table);
    const float scale = 1.0f / static_cast<float>(combinedModulus1);
    const float largest = 1.0f - 1.2e-7f;
    return std::min(scale * static_cast<float>(combined.last), largest);
}

double ranknu_(int32_t* seed)
{
    using namespace sta_generators;
    if (*seed < 0 || !subtractive.initialised) {
        initialiseSubtractive(*seed == INT32_MIN ? INT32_MAX : *seed);
        *seed = 1;
    }
    const int32_t mj = nextSubtractive(subtractive.table, subtractive.next, subtractive.nextOther);
    const float factor = 1.0f / static_cast<float>(subtractiveModulus);
    return static_cast<double>(static_cast<float>(mj) * factor);
}
}
