// Running pointers into the integer and double work arrays, and the small list and
// vector helpers of the same source.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cstdio>

namespace {

// How many names meminn_ and memdbn_ have entered so far (for the life of the process).
int32_t integerPointers = 0;
int32_t doublePointers = 0;

constexpr int32_t pointerNameLength = 10;

// Reserves n entries at the running position and returns their start, filing the name and the
// start in the next slot. The counter comes in by reference, so integers and doubles fill separate
// tables.
int32_t namedPointer(int32_t& count, const char* overflowLine, const char* stopText, const char* name,
                     char* names, int32_t* ptrs, int32_t maxpoi, int32_t n, int32_t* pos, int32_t nameLength)
{
    int32_t result = 0;
    fek::runKernelRoutine([&] {
        // Checked before anything is written: with maxpoi = 3 the fourth call stops and leaves
        // names, ptrs and pos as they were.
        if (count + 1 > maxpoi) {
            fek::writeText(fek::terminalUnit, overflowLine);
            fek::stopWithText(stopText);
        }
        ++count;
        // The name comes with a length instead of a terminator; a zero or negative length is
        // stored as an empty name.
        fek::storePadded(names + static_cast<size_t>(count - 1) * pointerNameLength, pointerNameLength,
                         std::string_view(name, static_cast<size_t>(nameLength > 0 ? nameLength : 0)));
        ptrs[count - 1] = *pos;
        result = *pos;
        *pos += n;
    });
    return result;
}

}  // namespace

namespace fel {

// The counters outlive a model, so without this call the next one would go on filling its tables
// behind the last slot used.
void resetPointerCounters()
{
    integerPointers = 0;
    doublePointers = 0;
}

}  // namespace fel

extern "C" {

int32_t memint_(const int32_t* n, int32_t* pos)
{
    // The old position is the result: pos = 1 and n = 10 return 1 and leave pos at 11.
    const int32_t start = *pos;
    *pos += *n;
    return start;
}

int32_t memdbl_(const int32_t* n, int32_t* pos) { return memint_(n, pos); }

// The table of names holds maxpoi fields of 10 characters; the names' own hidden length
// is not needed beyond that.
int32_t meminn_(const char* name, char* names, int32_t* ptrs, const int32_t* maxpoi, const int32_t* n,
                int32_t* pos, int32_t nameLength, int32_t /*namesLength*/)
{
    return namedPointer(integerPointers, " Not enough integer pointers, please enlarge mxpoi ", "meminn", name, names,
                        ptrs, *maxpoi, *n, pos, nameLength);
}

int32_t memdbn_(const char* name, char* names, int32_t* ptrs, const int32_t* maxpoi, const int32_t* n,
                int32_t* pos, int32_t nameLength, int32_t /*namesLength*/)
{
    return namedPointer(doublePointers, " Not enough double pointers, please enlarge mxpoi ", "memdbn", name, names,
                        ptrs, *maxpoi, *n, pos, nameLength);
}

void umspeich_(double* out, const double* src, const int32_t* n, const int32_t* idx)
{
    // idx is one-based, and a 0 leaves out[i] at its former value.
    for (int32_t i = 0; i < *n; ++i)
        if (idx[i] != 0) out[i] = src[idx[i] - 1];
}

void elidop_(int32_t* list, int32_t* n)
{
    int32_t m = *n;
    // The earlier of two equal entries is overwritten by the last live one, so the order is not
    // kept: {5, 7, 7, 9} becomes {5, 9, 7} with n = 3 and a 0 behind.
    for (int32_t k = *n; k >= 2; --k)
        for (int32_t r = k - 1; r >= 1; --r)
            if (list[r - 1] == list[k - 1]) {
                list[r - 1] = list[m - 1];
                list[m - 1] = 0;
                --m;
            }
    *n = m;
}

void elmnul_(int32_t* list, int32_t* n)
{
    int32_t m = *n;
    for (int32_t i = 1; i <= m; ++i)
        while (i <= m && list[i - 1] == 0) {
            list[i - 1] = list[m - 1];
            list[m - 1] = 0;
            --m;
        }
    *n = m;
}

void iasorf_(const int32_t* keys, int32_t* perm, const int32_t* n)
{
    const int32_t count = *n;
    for (int32_t i = 0; i < count; ++i) perm[i] = i + 1;
    // Shell sort of the one-based numbers in perm; keys stay in place. For 10 keys h grows 1, 4,
    // 13, and the passes then run with steps 4 and 1. Equal keys may lose their original order.
    int32_t h = 1;
    while (h <= count) h = 3 * h + 1;
    while (h > 1) {
        h /= 3;
        for (int32_t i = h; i < count; ++i) {
            const int32_t moving = perm[i];
            int32_t j = i;
            while (j >= h && keys[perm[j - h] - 1] > keys[moving - 1]) {
                perm[j] = perm[j - h];
                j -= h;
            }
            perm[j] = moving;
        }
    }
}

int32_t maxnum_(const int32_t* list, const int32_t* n)
{
    // Finds the position of the last nonzero entry, not the largest value: {4, 9, 0, 0} gives 2.
    for (int32_t i = *n; i >= 1; --i)
        if (list[i - 1] != 0) return i;
    fek::runKernelRoutine([] { fek::stopWithText("fehler maxnum"); });
    return 0;
}

void modnum_(const int32_t* list, int32_t* inv, const int32_t* n, const int32_t* /*unused*/)
{
    // Inverts the numbering: {3, 0, 1} sets inv[2] = 1 and inv[0] = 3. Cells that no entry names
    // keep their value, and of two equal entries the later position wins.
    for (int32_t i = 1; i <= *n; ++i)
        if (list[i - 1] != 0) inv[list[i - 1] - 1] = i;
}

void setmeg_(int32_t* list, const int32_t* n)
{
    for (int32_t i = 1; i <= *n; ++i) list[i - 1] = i;
}

void crossp_(const double* a, const double* b, double* c, const int32_t* ndim)
{
    const double a3 = *ndim == 2 ? 0.0 : a[2];
    const double b3 = *ndim == 2 ? 0.0 : b[2];
    // c must not overlap a or b, whose first components are still read after c[0] is stored.
    c[0] = a[1] * b3 - a3 * b[1];
    c[1] = a3 * b[0] - a[0] * b3;
    c[2] = a[0] * b[1] - a[1] * b[0];
}

void xyzdif_(const double* p, const double* q, double* d, const int32_t* n, const int32_t* stride)
{
    for (int32_t i = 0; i < *n; ++i) {
        // Widened before multiplying, so a large stride cannot overflow 32 bits.
        const int64_t at = static_cast<int64_t>(i) * *stride;
        d[i] = q[at] - p[at];
    }
}
}
