// Fuzz target: the matrix-file readers (both forms, both byte orders, tails) and the
// tail item lookup on whatever tail comes back; every element handed over is finite.
#include "bem_program/fuzz/fuzz_temp_file.h"
#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tesdak;
    const char* name = fuzzFileWith(data, size);
    int r = 0, c = 0, len = 0;
    char* tail = nullptr;
    float** m = gettailmatrix(name, &r, &c, &len, &tail);
    if (m) {
        for (int i = 1; i <= r; ++i)
            for (int j = 1; j <= c; ++j)
                if (!std::isfinite(m[i][j])) std::abort();
        free_matrix(m, 1, r, 1);
    }
    float value;
    tail_float(len, tail, "sample freq", &value);
    tail_float(len, tail, "", &value);
    if (tail && len > 0) {
        tail_replace_item(&len, &tail, "", "replacement value");
        tail_add_item(&len, &tail, "name", "value");
    }
    std::free(tail);
    m = getmatrix(name, &r, &c);
    if (m) free_matrix(m, 1, r, 1);
    return 0;
}
