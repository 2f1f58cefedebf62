// Unsigned 64-bit arithmetic helpers (see uint64_ops.h). Unsigned overflow in C++ is
// defined as wrap-around modulo 2^64, which is exactly the plug-ins' contract.
#include "plugins/uint64/uint64_ops.h"

bool uint64ResultShape(std::size_t am, std::size_t an, std::size_t bm, std::size_t bn,
                       std::size_t* m, std::size_t* n) {
    // A 1-by-1 operand takes on the other shape even when that is empty, so the element count may
    // be 0.
    if (am == 1 && an == 1) {
        *m = bm, *n = bn;
        return true;
    }
    if (bm == 1 && bn == 1) {
        *m = am, *n = an;
        return true;
    }
    // From here on neither operand is a scalar; m and n stay unwritten on refusal.
    if (am != bm || an != bn) return false;
    *m = am, *n = an;
    return true;
}

namespace {

// Taking the operation as a template parameter lets the switch run once per call instead of once
// per element.
template <class F>
void apply(F f, const std::uint64_t* a, bool aScalar, const std::uint64_t* b, bool bScalar,
           std::size_t count, std::uint64_t* out) {
    // A step of 0 keeps the index at element 0, which expands a scalar without copying it; a step
    // of 1 walks the array.
    const std::size_t da = aScalar ? 0 : 1, db = bScalar ? 0 : 1;
    for (std::size_t k = 0; k < count; ++k) out[k] = f(a[k * da], b[k * db]);
}

}  // namespace

void uint64Elementwise(Uint64Op op, const std::uint64_t* a, bool aScalar,
                       const std::uint64_t* b, bool bScalar, std::size_t count,
                       std::uint64_t* out) {
    switch (op) {
        case Uint64Op::add:
            apply([](std::uint64_t x, std::uint64_t y) { return x + y; }, a, aScalar, b, bScalar,
                  count, out);
            break;
        case Uint64Op::subtract:
            apply([](std::uint64_t x, std::uint64_t y) { return x - y; }, a, aScalar, b, bScalar,
                  count, out);
            break;
        case Uint64Op::multiply:
            apply([](std::uint64_t x, std::uint64_t y) { return x * y; }, a, aScalar, b, bScalar,
                  count, out);
            break;
    }
}

std::size_t uint64ExtremePosition(const std::uint64_t* v, std::size_t n, bool largest) {
    // Starting from element 0 means n = 0 also returns 0, which is no valid position;
    // runUint64Extreme refuses empty input before calling.
    std::size_t best = 0;
    for (std::size_t k = 1; k < n; ++k)
        if (largest ? v[k] > v[best] : v[k] < v[best]) best = k;
    return best;
}
