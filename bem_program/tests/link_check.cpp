// Links the library with the C, maths and thread libraries only (no C++ run-time
// library) and runs a small factorisation, so a dependency on libstdc++ fails the build.
#include "bem_program/bem_lu.h"
#include "bem_program/tesdak_storage.h"

int main()
{
    float** a = tesdak::matrix(1, 2, 1, 2);
    if (!a) return 1;
    a[1][1] = 1;
    a[1][2] = 2;
    a[2][1] = 3;
    a[2][2] = 4;
    float cond = 0;
    tesdak::ludec(a, 2, &cond);
    float x[3] = {0, 5, 11};
    tesdak::solvelu(a, 2, x);
    int ok = x[1] > 0.999f && x[1] < 1.001f && x[2] > 1.999f && x[2] < 2.001f && cond >= 1.0f;
    tesdak::free_matrix(a, 1, 2, 1);
    return ok ? 0 : 1;
}
