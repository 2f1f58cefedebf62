// Small numeric helpers of the older FEM program: exchange, running and moving means,
// interpolation, difference quotients, a matrix product, index sorts and the plot order.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"

#include <cmath>
#include <utility>

extern "C" {

// Stateless helpers that take their arguments by pointer, with arrays stored column by column and
// index lists counting from 1. The sorts rearrange index lists and leave the keys alone: indexx_
// builds its own list, while busort_ and gnsort_ reorder the list they are given. gnsort_ is built
// on busort_, first over the whole list and then over groups of nearly equal x.
void iswap_(int32_t* a, int32_t* b) { std::swap(*a, *b); }

// k counts the values from 1. buffer is a ring of the last n running means and must be kept
// between calls, as must mean. With n = 2 and the values 1, 3, 5 the means are 1, 2, 3, and at k =
// 3 the moving mean is (3 * 3 - 1 * 1) / 2 = 4, the mean of 3 and 5.
void averag_(const int32_t* n, double* buffer, const double* x, double* mean, double* movingMean,
             const int32_t* k)
{
    const double count = *k;
    *mean = ((count - 1.0) * *mean + *x) / count;
    int32_t slot = *n != 0 ? *k % *n : 0;
    if (slot == 0) slot = *n;
    double old = 0.0;
    if (slot >= 1) {
        // The mean of n calls ago has to be taken out before the new one replaces it.
        old = buffer[slot - 1];
        buffer[slot - 1] = *mean;
    }
    *movingMean = (count * *mean - (count - *n) * old) / *n;
}

// The straight line through (xa, ya) and (xb, yb); x outside the two points extrapolates. xa and
// xb must differ.
double valint_(const double* yb, const double* ya, const double* xb, const double* xa, const double* x)
{
    return *ya + (*yb - *ya) * (*x - *xa) / (*xb - *xa);
}

// Overwrites a with (a - b) / h; h must not be zero.
void difquo_(double* a, const double* b, const double* h, const int32_t* n)
{
    const double inverse = 1.0 / *h;
    for (int32_t i = 0; i < *n; ++i) a[i] = (a[i] - b[i]) * inverse;
}

// p = a * b for any order n, not just 4. p must not share storage with a or b, since they are
// still read while p is filled.
void mat4x4_(const double* a, const double* b, double* p, const int32_t* n)
{
    const int32_t order = *n;
    for (int32_t k = 0; k < order; ++k)
        for (int32_t j = 0; j < order; ++j) {
            double sum = 0.0;
            for (int32_t i = 0; i < order; ++i) sum += a[i * order + j] * b[k * order + i];
            p[k * order + j] = sum;
        }
}

// Quicksort on the index list: on return arr[indx[0] - 1] is the smallest key. Equal keys may come
// out in any order.
void indexx_(const int32_t* n, const double* arr, int32_t* indx)
{
    fek::runKernelRoutine([&] {
        constexpr int32_t smallPiece = 7, stackSize = 50;
        int32_t stack[stackSize + 1];
        // 1-based views of the two arrays
        auto key = [&](int32_t position) { return arr[indx[position - 1] - 1]; };
        auto at = [&](int32_t position) -> int32_t& { return indx[position - 1]; };
        for (int32_t j = 1; j <= *n; ++j) at(j) = j;
        int32_t jstack = 0, l = 1, ir = *n;
        for (;;) {
            // Pieces of up to seven items, and also an empty list, go to insertion sort;
            // afterwards the next waiting piece is taken from the stack.
            if (ir - l < smallPiece) {
                for (int32_t j = l + 1; j <= ir; ++j) {
                    const int32_t moving = at(j);
                    const double a = arr[moving - 1];
                    int32_t i = j - 1;
                    for (; i >= l; --i) {
                        if (key(i) <= a) break;
                        at(i + 1) = at(i);
                    }
                    at(i + 1) = moving;
                }
                if (jstack == 0) return;
                ir = stack[jstack];
                l = stack[jstack - 1];
                jstack -= 2;
            } else {
                // Orders the keys at l, l + 1 and ir, with the median at l + 1 as pivot. The outer
                // two then stop the scans below, which have no bounds check of their own.
                const int32_t k = (l + ir) / 2;
                std::swap(at(k), at(l + 1));
                if (key(l) > key(ir)) std::swap(at(l), at(ir));
                if (key(l + 1) > key(ir)) std::swap(at(l + 1), at(ir));
                if (key(l) > key(l + 1)) std::swap(at(l), at(l + 1));
                int32_t i = l + 1, j = ir;
                const int32_t pivot = at(l + 1);
                const double a = arr[pivot - 1];
                for (;;) {
                    do ++i; while (key(i) < a);
                    do --j; while (key(j) > a);
                    if (j < i) break;
                    std::swap(at(i), at(j));
                }
                at(l + 1) = at(j);
                at(j) = pivot;
                jstack += 2;
                if (jstack > stackSize) fek::stopWithText("NSTACK too small in indexx");
                // The larger part waits on the stack and the smaller one is handled next, so the
                // depth grows only with the logarithm of n. Each waiting part takes two entries,
                // which allows 25 of them.
                if (ir - i + 1 >= j - l) {
                    stack[jstack] = ir;
                    stack[jstack - 1] = i;
                    ir = j - 1;
                } else {
                    stack[jstack] = j - 1;
                    stack[jstack - 1] = l;
                    l = i;
                }
            }
        }
    });
}

// Angle of (x, y) counted from 0 up to a full turn: y = -1, x = 0 gives -1.571 + 6.283 = 4.712.
double detang_(const double* y, const double* x)
{
    if (*y == 0.0 && *x == 0.0) return 0.0;
    double angle = std::atan2(*y, *x);
    if (angle < 0.0) angle += 6.283185307179586;
    return angle;
}

// Positions lo..hi (1-based) of idx by ascending key; a range with hi <= lo is left as it is.
void busort_(const double* key, int32_t* idx, const int32_t* lo, const int32_t* hi)
{
    // The strict comparison below leaves equal keys in their order, and it also lets the loop end
    // when keys repeat.
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int32_t j = *lo + 1; j <= *hi; ++j)
            if (key[idx[j - 2] - 1] > key[idx[j - 1] - 1]) {
                std::swap(idx[j - 2], idx[j - 1]);
                exchanged = true;
            }
    }
}

void gnsort_(const double* x, const double* y, int32_t* idx, const int32_t* n, const double* tol)
{
    const int32_t first = 1;
    busort_(x, idx, &first, n);
    int32_t group = 1;
    // A group is measured from its first, smallest x and not from neighbour to neighbour: with tol
    // = 0.1 the values 0, 0.08, 0.15 split before 0.15.
    for (int32_t i = 2; i <= *n; ++i)
        if (std::fabs(x[idx[i - 1] - 1] - x[idx[group - 1] - 1]) > *tol) {
            const int32_t last = i - 1;
            busort_(y, idx, &group, &last);
            group = i;
        }
    // The loop sorts a group when the next one begins, so the last group is left for here.
    busort_(y, idx, &group, n);
}
}
