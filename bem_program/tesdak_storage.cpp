// Allocation and release of the offset-indexed arrays, machine precision and the
// countdown flag. Every allocator zero-fills, reports shortage itself and returns null.
#include "bem_program/tesdak_storage.h"

#include "bem_program/tesdak_exit.h"

#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

// Provides arrays whose indices run from a chosen lower bound, by shifting the pointer calloc
// returns. The typed functions are thin wrappers around a few templates, and each release function
// undoes the shift, so it must get the same lower bounds as the allocation. A failed allocation
// returns null and leaves the decision to the caller, whereas nrerror ends the process. The
// machine precision routines and the verbose flag stand apart from the arrays.
int g_verbose = 1;

void outOfMemory() { std::fputs("\n Sorry, out of memory\n\n\a\a", stderr); }

// The result points where element 0 would lie: for 1..3 it is one element before the block, so
// v[1] is the first of three. An empty range counts as a shortage.
template <class T> T* allocVector(long lo, long hi)
{
    if (hi < lo) {
        outOfMemory();
        return nullptr;
    }
    T* v = static_cast<T*>(std::calloc(static_cast<size_t>(hi - lo + 1), sizeof(T)));
    if (!v) {
        outOfMemory();
        return nullptr;
    }
    return v - lo;
}

template <class T> void releaseVector(T* v, long lo)
{
    // Adding lo restores the address calloc gave; another lo would pass free a pointer it does not
    // know. The null test comes first because a shifted null would no longer be null.
    if (v) std::free(v + lo);
}

// One contiguous element block; count computed in floating point so that sizes
// from a file can neither overflow nor pass the bound.
template <class T> T** allocMatrix(long rl, long rh, long cl, long ch)
{
    // Both ends are included, so rows 1..3 and columns 1..4 count 12 elements. The test below must
    // precede the size_t product, which could wrap.
    double count = (static_cast<double>(ch) - cl + 1.0) * (static_cast<double>(rh) - rl + 1.0);
    if (rh < rl || ch < cl || count > kMaxMatrixElements) {
        outOfMemory();
        return nullptr;
    }
    size_t nrow = static_cast<size_t>(rh - rl + 1), ncol = static_cast<size_t>(ch - cl + 1);
    T** m = static_cast<T**>(std::calloc(nrow, sizeof(T*)));
    if (!m) {
        outOfMemory();
        return nullptr;
    }
    T* block = static_cast<T*>(std::calloc(nrow * ncol, sizeof(T)));
    if (!block) {
        std::free(m);
        outOfMemory();
        return nullptr;
    }
    m -= rl;
    // For rows 1..3 and columns 1..4, m[2] is block + 4 - 1, so m[2][1] is block[4].
    for (long i = rl; i <= rh; ++i) m[i] = block + static_cast<size_t>(i - rl) * ncol - cl;
    return m;
}

// Finds the element block through the first row pointer, so m[rl] must still hold its original
// value: exchanging row pointers would break the release. The block goes first because its address
// is read from the pointer array.
template <class T> void releaseMatrix(T** m, long rl, long /*rh*/, long cl)
{
    if (!m) return;
    std::free(m[rl] + cl);
    std::free(m + rl);
}

}  // namespace

float* vector(long lo, long hi) { return allocVector<float>(lo, hi); }
double* dvector(long lo, long hi) { return allocVector<double>(lo, hi); }
double* cvector(long lo, long hi) { return allocVector<double>(lo, hi); }
int* ivector(long lo, long hi) { return allocVector<int>(lo, hi); }
void free_vector(float* v, long lo) { releaseVector(v, lo); }
void free_dvector(double* v, long lo) { releaseVector(v, lo); }
void free_cvector(double* v, long lo) { releaseVector(v, lo); }
void ifree_vector(int* v, long lo) { releaseVector(v, lo); }

float** matrix(long rl, long rh, long cl, long ch) { return allocMatrix<float>(rl, rh, cl, ch); }
double** dmatrix(long rl, long rh, long cl, long ch) { return allocMatrix<double>(rl, rh, cl, ch); }
double** cmatrix(long rl, long rh, long cl, long ch) { return allocMatrix<double>(rl, rh, cl, ch); }
void free_matrix(float** m, long rl, long rh, long cl) { releaseMatrix(m, rl, rh, cl); }
void free_dmatrix(double** m, long rl, long rh, long cl) { releaseMatrix(m, rl, rh, cl); }
void free_cmatrix(double** m, long rl, long rh, long cl) { releaseMatrix(m, rl, rh, cl); }

// Unlike the float and double matrices, each row is its own allocation, so rows are not contiguous
// and must be released one by one.
int** imatrix(long rl, long rh, long cl, long ch)
{
    if (rh < rl || ch < cl) {
        outOfMemory();
        return nullptr;
    }
    int** m = static_cast<int**>(std::calloc(static_cast<size_t>(rh - rl + 1), sizeof(int*)));
    if (!m) {
        outOfMemory();
        return nullptr;
    }
    m -= rl;
    for (long i = rl; i <= rh; ++i) {
        int* row = static_cast<int*>(std::calloc(static_cast<size_t>(ch - cl + 1), sizeof(int)));
        if (!row) {
            // Row i failed, so only rows rl to i - 1 exist and need undoing.
            for (long k = i - 1; k >= rl; --k) std::free(m[k] + cl);
            std::free(m + rl);
            outOfMemory();
            return nullptr;
        }
        m[i] = row - cl;
    }
    return m;
}

// Needs the true rh, since every row is freed separately.
void ifree_matrix(int** m, long rl, long rh, long cl)
{
    if (!m) return;
    for (long i = rh; i >= rl; --i) std::free(m[i] + cl);
    std::free(m + rl);
}

float*** matrix3d(long a1, long a2, long b1, long b2, long c1, long c2)
{
    double count = (static_cast<double>(a2) - a1 + 1.0) * (static_cast<double>(b2) - b1 + 1.0) *
                   (static_cast<double>(c2) - c1 + 1.0);
    if (a2 < a1 || b2 < b1 || c2 < c1 || count > kMaxMatrixElements) {
        outOfMemory();
        return nullptr;
    }
    size_t na = static_cast<size_t>(a2 - a1 + 1), nb = static_cast<size_t>(b2 - b1 + 1),
           nc = static_cast<size_t>(c2 - c1 + 1);
    float*** t = static_cast<float***>(std::calloc(na, sizeof(float**)));
    float** rows = static_cast<float**>(std::calloc(na * nb, sizeof(float*)));
    float* block = static_cast<float*>(std::calloc(na * nb * nc, sizeof(float)));
    // free accepts null, so whichever of the three allocations succeeded is released without
    // separate cases.
    if (!t || !rows || !block) {
        std::free(t);
        std::free(rows);
        std::free(block);
        outOfMemory();
        return nullptr;
    }
    t -= a1;
    for (long i = a1; i <= a2; ++i) {
        t[i] = rows + static_cast<size_t>(i - a1) * nb - b1;
        // With ranges 1..2, 1..3 and 1..4, t[2][3][1] lies at (1 * 3 + 2) * 4 = 20, the start of
        // the last row in a block of 24.
        for (long j = b1; j <= b2; ++j)
            t[i][j] = block + (static_cast<size_t>(i - a1) * nb + static_cast<size_t>(j - b1)) * nc - c1;
    }
    return t;
}

// Frees from the innermost level outwards, because each address is read through the next level up.
void free_3dmatrix(float*** t, long a1, long /*a2*/, long b1, long /*b2*/, long c1)
{
    if (!t) return;
    std::free(t[a1][b1] + c1);
    std::free(t[a1] + b1);
    std::free(t + a1);
}

namespace {

// Halves e until 1 + e no longer exceeds 1 in T. volatile forces every sum to be rounded
// to T, whatever the register width.
template <class T>
T machineEpsilon()
{
    volatile T e = 1, t;
    do {
        t = T(1) + e;
        e = e / T(2);
    } while (t > T(1));
    // e was halved once more after the last test, so doubling it gives the first power of two that
    // vanished when added to 1. In float, 1 + 2^-23 still exceeds 1 and 1 + 2^-24 rounds to 1, so
    // the result is 2^-24, about 6.0e-8; in double it is 2^-53.
    return T(2) * e;
}

}  // namespace

float eps() { return machineEpsilon<float>(); }

double deps() { return machineEpsilon<double>(); }

void set_verbose(int flag) { g_verbose = flag; }
int is_verbose() { return g_verbose; }

// Does not return to the numerical routine that calls it, so no result has to be made up after a
// failure.
void nrerror(const char* text)
{
    std::fputs("Numerical run-time error...\n", stderr);
    std::fprintf(stderr, "%s\n", text);
    std::fputs(" ...now exiting to system...\n", stderr);
    terminate_process(1);
}

}  // namespace tesdak
