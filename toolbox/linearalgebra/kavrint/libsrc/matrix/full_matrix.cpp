/*
 * Solves, smooths and combines dense matrices held as 1-based row-major arrays whose index 0 stays
 * unused. Factor(a) turns the given operator into dense form through Expand and leaves LU factors,
 * a Cholesky factor or inverse diagonal values in b. Solve reads b back by the same COARSE_SOLVER,
 * so Factor must run first and the setting must not change in between. DenseLU, DenseLUSolve and
 * DenseCholesky do the arithmetic and exchange no rows, so pivots must be nonzero. The optional
 * array bh serves as a copy, scratch space or factor, depending on the method.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"

#include <cmath>
#include <iostream>
#include <new>

namespace RS_AMG {

FullMatrix::FullMatrix(Integer s, Integer t, Boolean d) : Matrix(s, 0, 0)
{
    // The product is formed in long long so that an oversized shape is caught before it is
    // narrowed to Integer. The limit also leaves room for the extra element at index 0.
    const long long count = static_cast<long long>(s) * t;
    if (s < 0 || t < 0 || count > 0x7ffffffeLL) FatalMemory("RS_AMG::FullMatrix::FullMatrix");
    size = s;
    width = t;
    nsize = static_cast<Integer>(count);
    try {
        b.val.assign(static_cast<size_t>(count) + 1, 0.0);
        if (d) bh.val.assign(static_cast<size_t>(count) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::FullMatrix::FullMatrix");
    }
}

// Clears b only; whatever bh holds survives.
void FullMatrix::Init()
{
    std::fill(b.val.begin(), b.val.end(), 0.0);
}

// Leaves b alone. Without the work array the range is empty and the call does nothing.
void FullMatrix::DeleteEntries()
{
    std::fill(bh.val.begin(), bh.val.end(), 0.0);
}

void FullMatrix::CheckSquare(const char* where) const
{
    if (width != size) FatalRange("matrix width", width, size, size, where);
}

void FullMatrix::Mult(const Vector& u, Vector& v) const
{
    const Double* x = VectorData(u, width, "RS_AMG::FullMatrix::Mult");
    Double* y = VectorData(v, size, "RS_AMG::FullMatrix::Mult");
    // The cast only satisfies the signature: the pointer version reads u and writes v. Shift 0
    // fits the 1-based data.
    Mult(const_cast<Double*>(x), y, 0);
}

// z is the index shift of both arrays: with z = 0 the first entry is u[1], with z = 1 it is u[0].
// u and v must not overlap, because v[i] is written while later rows still read u.
void FullMatrix::Mult(Double* u, Double* v, Integer z) const
{
    for (Integer i = 1; i <= size; ++i) {
        Double s = 0;
        for (Integer j = 1; j <= width; ++j) s += Get(i, j) * u[j - z];
        v[i - z] = s;
    }
}

// The lengths swap against Mult: u has one entry per row and v one per column.
void FullMatrix::MultT(const Vector& u, Vector& v) const
{
    const Double* x = VectorData(u, size, "RS_AMG::FullMatrix::MultT");
    Double* y = VectorData(v, width, "RS_AMG::FullMatrix::MultT");
    for (Integer j = 1; j <= width; ++j) {
        Double s = 0;
        for (Integer i = 1; i <= size; ++i) s += Get(i, j) * x[i];
        y[j] = s;
    }
}

void FullMatrix::Print() const
{
    for (Integer i = 1; i <= size; ++i) {
        for (Integer j = 1; j <= width; ++j) {
            if (j > 1) outfile << " ";
            outfile << Get(i, j);
        }
        outfile << "\n";
    }
    outfile << std::flush;
}

// One sweep in place, so each row already uses the values updated before it. The backward sweep
// visits rows n down to 1. Diagonal elements must be nonzero.
void FullMatrix::GaussSeidel(Double* u, const Double* f, bool forward) const
{
    const Integer n = size;
    for (Integer k = 1; k <= n; ++k) {
        const Integer i = forward ? k : n + 1 - k;
        Double s = f[i];
        // The sum includes j == i, so s is the full residual of row i and the result is added to
        // u[i] instead of replacing it. For rows (4 2), (2 5), f = (8, 12) and u = 0, a forward
        // sweep gives u[1] = 8/4 = 2, then u[2] = (12 - 4)/5 = 1.6.
        for (Integer j = 1; j <= n; ++j) s -= Get(i, j) * u[j];
        u[i] += s / Get(i, i);
    }
}

void FullMatrix::SmoothF(Vector& u, Vector& f)
{
    CheckSquare("RS_AMG::FullMatrix::SmoothF");
    Double* x = VectorData(u, size, "RS_AMG::FullMatrix::SmoothF");
    const Double* r = VectorData(f, size, "RS_AMG::FullMatrix::SmoothF");
    switch (SMOOTHING_TYPE) {
    case 1: GaussSeidel(x, r, true); break;
    case 2: {
        FullVector w(size);
        // Damped Jacobi: w is computed from the complete old iterate before x changes, so the row
        // order has no influence here.
        Mult(u, w);
        w.Add(f, -1);
        // Dividing by -3 gives both the damping 2/3 and the minus sign: w = 6 with diagonal 4
        // yields 12/4 = 3 and a correction of -1.
        for (Integer i = 1; i <= size; ++i) x[i] = x[i] + (2 * w.Get(i) / Get(i, i)) / (-3);
        break;
    }
    case 3: std::cout << "no f-block smoother" << std::endl; break;
    default: break;
    }
}

void FullMatrix::SmoothB(Vector& u, Vector& f)
{
    // Only Gauss-Seidel depends on the direction; the other smoothing types behave the same
    // forwards and backwards and go to SmoothF.
    if (SMOOTHING_TYPE == 1) {
        CheckSquare("RS_AMG::FullMatrix::SmoothB");
        GaussSeidel(VectorData(u, size, "RS_AMG::FullMatrix::SmoothB"),
                    VectorData(f, size, "RS_AMG::FullMatrix::SmoothB"), false);
        return;
    }
    SmoothF(u, f);
}

// --- factorisations ---------------------------------------------------------------

void DenseLU(Double* m, Integer n)
{
    auto at = [m, n](Integer i, Integer j) -> Double& { return m[(i - 1) * n + j]; };
    // Step k finishes row k of U first, then column k of L, since the column is divided by the new
    // pivot. Rows (4 2), (2 5) become (4 2), (0.5 4): 2/4 = 0.5, then 5 - 0.5 * 2 = 4.
    for (Integer k = 1; k <= n; ++k) {
        for (Integer i = k; i <= n; ++i) {
            Double s = at(k, i);
            for (Integer l = 1; l < k; ++l) s -= at(k, l) * at(l, i);
            at(k, i) = s;
        }
        for (Integer r = k + 1; r <= n; ++r) {
            Double s = at(r, k);
            for (Integer l = 1; l < k; ++l) s -= at(r, l) * at(l, k);
            at(r, k) = s / at(k, k);
        }
    }
}

void DenseLUSolve(const Double* lu, Integer n, const Double* f, Double* x)
{
    // y keeps the forward result apart from x, and f is read for the last time before x is first
    // written. That is what allows f and x to be the same array.
    std::vector<Double> y(static_cast<size_t>(n) + 1);
    for (Integer i = 1; i <= n; ++i) {
        Double s = f[i];
        for (Integer j = 1; j < i; ++j) s -= lu[(i - 1) * n + j] * y[static_cast<size_t>(j)];
        y[static_cast<size_t>(i)] = s;
    }
    // Back substitution with U. With the factors (4 2), (0.5 4) and f = (8, 12), y = (8, 8), so
    // x[2] = 8/4 = 2 and x[1] = (8 - 2 * 2)/4 = 1.
    for (Integer i = n; i >= 1; --i) {
        Double s = y[static_cast<size_t>(i)];
        for (Integer j = i + 1; j <= n; ++j) s -= lu[(i - 1) * n + j] * x[j];
        x[i] = s / lu[(i - 1) * n + i];
    }
}

// Builds R row by row; each row needs only the finished rows above it. The matrix must be positive
// definite, otherwise the square root or the division by R(i, i) breaks down. Rows (4 2), (2 5)
// give R(1, 1) = 2, R(1, 2) = 1 and R(2, 2) = sqrt(5 - 1) = 2.
void DenseCholesky(const Double* a, Double* r, Integer n)
{
    auto A = [a, n](Integer i, Integer j) { return a[(i - 1) * n + j]; };
    auto R = [r, n](Integer i, Integer j) -> Double& { return r[(i - 1) * n + j]; };
    for (Integer i = 1; i <= n; ++i) {
        Double s = A(i, i);
        for (Integer l = 1; l < i; ++l) s -= R(l, i) * R(l, i);
        R(i, i) = std::sqrt(s);
        for (Integer c = i + 1; c <= n; ++c) {
            Double t = A(i, c);
            for (Integer l = 1; l < i; ++l) t -= R(l, i) * R(l, c);
            R(i, c) = t / R(i, i);
        }
    }
}

bool FullMatrix::Expand(const Matrix& a, std::vector<Double>& dense) const
{
    const Integer n = size;
    // Starting from zeros matters because sparse and block rows supply only their stored entries.
    dense.assign(static_cast<size_t>(n) * n + 1, 0.0);
    if (MATRIX_TYPE == 1) {
        if (a.GetSize() != n) FatalRange("matrix size", a.GetSize(), n, n, "RS_AMG::FullMatrix::Factor");
        for (Integer r = 1; r <= n; ++r)
            for (Integer p = a.GetRowSize(r); p >= 1; --p) {  // the first entry of a column wins
                const Integer c = a.Pos(r, p);
                // Entries whose column lies outside 1..n are dropped, as they have no place in the
                // dense array.
                if (c >= 1 && c <= n) dense[static_cast<size_t>((r - 1) * n + c)] = a.Get(r, p);
            }
        return true;
    }
    if (MATRIX_TYPE == 3) {
        const auto* full = dynamic_cast<const FullMatrix*>(&a);
        if (!full || full->size != n || full->width != n)
            FatalRange("matrix size", a.GetSize(), n, n, "RS_AMG::FullMatrix::Factor");
        for (Integer r = 1; r <= n; ++r)
            for (Integer c = 1; c <= n; ++c) dense[static_cast<size_t>((r - 1) * n + c)] = full->Get(r, c);
        return true;
    }
    if (MATRIX_TYPE == 2) {
        const Integer t = a.GetBlockSize();
        if (static_cast<long long>(a.GetSize()) * t != n)
            FatalRange("matrix size", static_cast<long long>(a.GetSize()) * t, n, n, "RS_AMG::FullMatrix::Factor");
        for (Integer I = 1; I <= a.GetSize(); ++I)
            for (Integer J = 1; J <= a.GetRowSize(I); ++J) {
                // K is the block column. With t = 2 and n = 4, the second block of block row 2
                // with K = 1 puts its value k = 1, l = 2 from value index 4 + 2 = 6 into dense[(2
                // + 0) * 4 + 2] = dense[10], which is row 3, column 2.
                const Integer K = a.Pos(I, J);
                if (K < 1 || K > a.GetSize()) continue;
                for (Integer k = 1; k <= t; ++k)
                    for (Integer l = 1; l <= t; ++l)
                        dense[static_cast<size_t>(((I - 1) * t + k - 1) * n + (K - 1) * t + l)] =
                            a.Get(I, (J - 1) * t * t + (k - 1) * t + l);
            }
        return true;
    }
    return false;
}

void FullMatrix::Factor(const Matrix& a)
{
    // Any other matrix type returns with b unchanged.
    if (MATRIX_TYPE < 1 || MATRIX_TYPE > 3) return;
    const Integer n = size;
    std::vector<Double> dense;
    // Block matrices are expanded ahead of the solver choice so that bh, when present, receives
    // the dense operator. The solver cases below reuse this expansion.
    if (MATRIX_TYPE == 2) {
        Expand(a, dense);
        if (!bh.val.empty()) std::copy(dense.begin(), dense.end(), bh.val.begin());
        if (COARSE_SOLVER == 3)
            Fatal({"... not implementet yet COARSE_SOLVER nr. 3", "... exit in RS_AMG::FullMatrix::Factor"});
    }
    switch (COARSE_SOLVER) {
    case 1:
        CheckSquare("RS_AMG::FullMatrix::Factor");
        // Expand always leaves at least the unused element 0 in dense, so empty means that it has
        // not run yet.
        if (dense.empty()) Expand(a, dense);
        DenseLU(dense.data(), n);
        std::copy(dense.begin() + 1, dense.end(), b.val.begin() + 1);
        break;
    case 2:
        CheckSquare("RS_AMG::FullMatrix::Factor");
        if (dense.empty()) Expand(a, dense);
        // Only the upper triangle of b is written; elements below the diagonal keep their former
        // values, and the Cholesky branch of Solve never reads them.
        DenseCholesky(dense.data(), b.val.data(), n);
        break;
    case 3: {
        // The inverse diagonal fills b.val[1..n] as a plain vector, so this case needs just one
        // column and no square matrix.
        if (a.GetSize() < n || width < 1) FatalRange("matrix size", a.GetSize(), n, n, "RS_AMG::FullMatrix::Factor");
        for (Integer i = 1; i <= n; ++i) {
            Double d;
            if (MATRIX_TYPE == 1) {
                const Integer dp = a.GetDiagPos(i);
                // A diagonal position outside the row counts as zero and ends in the Fatal call
                // below instead of reading a wrong entry.
                d = dp >= 1 && dp <= a.GetRowSize(i) ? a.Get(i, dp) : 0.0;
            } else {
                d = *a.Fetch(i, i);
            }
            if (d == 0) Fatal({"... COARSE_SOLVER nr. 3 not applicable", "... exit in RS_AMG::FullMatrix::Factor"});
            b.val[static_cast<size_t>(i)] = 1 / d;
        }
        break;
    }
    default: logfile << "... no coarse grid solver" << "\n"; break;
    }
}

// Uses what Factor(a) stored in b. Outside solver types 1 to 3 the vector u is left as it was.
void FullMatrix::Solve(Vector& u, const Vector& f)
{
    const Integer n = size;
    if (COARSE_SOLVER >= 5) {
        std::cout << "... not implemented yet" << "\n" << "... no iterative coarse solver for fmatrices" << std::endl;
        return;
    }
    if (COARSE_SOLVER < 1 || COARSE_SOLVER > 3) return;
    Double* x = VectorData(u, n, "RS_AMG::FullMatrix::Solve");
    const Double* r = VectorData(f, n, "RS_AMG::FullMatrix::Solve");
    if (COARSE_SOLVER == 3) {
        for (Integer i = 1; i <= n; ++i) x[i] = r[i] * b.val[static_cast<size_t>(i)];
        return;
    }
    CheckSquare("RS_AMG::FullMatrix::Solve");
    if (COARSE_SOLVER == 1) {
        DenseLUSolve(b.val.data(), n, r, x);
        return;
    }
    std::vector<Double> y(static_cast<size_t>(n) + 1);
    // R^T y = f: row i of R^T is column i of R, hence Get(j, i). With R rows (2 1), (0 2) and f =
    // (8, 12), y = (4, 4) and the loop below gives x = (1, 2).
    for (Integer i = 1; i <= n; ++i) {
        Double s = r[i];
        for (Integer j = 1; j < i; ++j) s -= Get(j, i) * y[static_cast<size_t>(j)];
        y[static_cast<size_t>(i)] = s / Get(i, i);
    }
    for (Integer i = n; i >= 1; --i) {
        Double s = y[static_cast<size_t>(i)];
        for (Integer j = i + 1; j <= n; ++j) s -= Get(i, j) * x[j];
        x[i] = s / Get(i, i);
    }
}

// Afterwards b holds L and U in place of the matrix, so Get, Mult and the smoothers no longer see
// the original elements.
void FullMatrix::Factor()
{
    CheckSquare("RS_AMG::FullMatrix::Factor");
    DenseLU(b.val.data(), size);
}

void FullMatrix::Inverse()
{
    CheckSquare("RS_AMG::FullMatrix::Inverse");
    const Integer n = size;
    std::vector<Double> local;
    // An existing work array is used as scratch and its content is lost; it ends up holding the
    // inverse too.
    std::vector<Double>& work = bh.val.empty() ? local : bh.val;
    work = b.val;
    DenseLU(work.data(), n);
    // b takes over the factors so that the solves can read them while work is filled with the
    // columns of the inverse.
    b.val = work;
    std::vector<Double> e(static_cast<size_t>(n) + 1), x(static_cast<size_t>(n) + 1);
    for (Integer m = 1; m <= n; ++m) {
        std::fill(e.begin(), e.end(), 0.0);
        // Column m of the inverse is the solution for the unit vector e_m. For rows (4 2), (2 5),
        // m = 1 gives x = (0.3125, -0.125).
        e[static_cast<size_t>(m)] = 1;
        DenseLUSolve(b.val.data(), n, e.data(), x.data());
        for (Integer i = 1; i <= n; ++i) work[static_cast<size_t>((i - 1) * n + m)] = x[static_cast<size_t>(i)];
    }
    b.val = work;
}

// --- helpers of the element preconditioning ----------------------------------------

void FullMatrix::GetSubPatch2(FullMatrix& m1, FullMatrix& m2, FullMatrix& m3, Integer p1, Integer p2) const
{
    // Splits the matrix into the pair p1, p2 (m1), its coupling to the other indices (m2) and the
    // rest (m3). For n = 4, p1 = 2, p2 = 4, the columns of m2 and the rows and columns of m3 stand
    // for indices 1 and 3. The pair keeps the order given, the rest ascends.
    const Integer n = size;
    if (p1 < 1 || p1 > n || p2 < 1 || p2 > n || p1 == p2 || m1.size != 2 || m1.width != 2 || m2.size != 2 ||
        m2.width != n - 2 || m3.size != n - 2 || m3.width != n - 2)
        Fatal({"... sub-matrices do not fit", "... exit in RS_AMG::FullMatrix::GetSubPatch2"});
    m1.SetValue(1, 1, Get(p1, p1));
    m1.SetValue(1, 2, Get(p1, p2));
    m1.SetValue(2, 1, Get(p2, p1));
    m1.SetValue(2, 2, Get(p2, p2));
    Integer c = 0;
    for (Integer j = 1; j <= n; ++j) {
        if (j == p1 || j == p2) continue;
        ++c;
        m2.SetValue(1, c, Get(p1, j));
        m2.SetValue(2, c, Get(p2, j));
    }
    Integer r = 0;
    for (Integer i = 1; i <= n; ++i) {
        if (i == p1 || i == p2) continue;
        ++r;
        Integer k = 0;
        for (Integer j = 1; j <= n; ++j) {
            if (j == p1 || j == p2) continue;
            m3.SetValue(r, ++k, Get(i, j));
        }
    }
}

void FullMatrix::CalcSchur(const FullMatrix& m2, const FullMatrix& m3)
{
    // To get a Schur complement, m3 must already be the inverse of the remaining block, and the
    // matrix symmetric, because m2^T stands in for the other coupling block. With 1 x 1 blocks 4,
    // m2 = 2 and m3 = 0.2, the result is 4 - 0.4 * 2 = 3.2.
    const Integer k = size, r = m2.width;
    if (width != k || m2.size != k || m3.size != r || m3.width != r)
        Fatal({"... sub-matrices do not fit", "... exit in RS_AMG::FullMatrix::CalcSchur"});
    FullMatrix h(k, r, 0);
    for (Integer i = 1; i <= k; ++i)
        for (Integer j = 1; j <= r; ++j) {
            Double s = 0;
            for (Integer l = 1; l <= r; ++l) s += m2.Get(i, l) * m3.Get(l, j);
            h.SetValue(i, j, s);
        }
    for (Integer i = 1; i <= k; ++i)
        for (Integer j = 1; j <= k; ++j) {
            Double s = 0;
            // Swapping the roles of j and l in m2 applies m2^T without forming it.
            for (Integer l = 1; l <= r; ++l) s += h.Get(i, l) * m2.Get(j, l);
            AddValue(i, j, -s);
        }
}

void FullMatrix::Scal(Double x)
{
    // bh is not scaled, and x must be nonzero.
    for (size_t i = 1; i < b.val.size(); ++i) b.val[i] /= x;
}

Double FullMatrix::GetMaxDiag() const
{
    Double m = 0;
    for (Integer i = 1; i <= size && i <= width; ++i)
        if (Get(i, i) > m) m = Get(i, i);
    return m;
}

Boolean FullMatrix::IsMMatrix() const
{
    const Integer n = size;
    for (Integer i = 1; i <= n; ++i)
        if (Get(i, i) <= 0) {
            errfile << "... there is a non-positive diagonal element" << "\n"
                    << "... the element precondition method may not work" << "\n"
                    << "... RS_AMG::FullMatrix::IsMMatrix" << "\n";
            return 0;
        }
    for (Integer i = 1; i <= n; ++i) {
        Double sum = 0;
        for (Integer j = 1; j <= width; ++j) {
            if (j != i && Get(i, j) > 0) return 0;
            sum += Get(i, j);
        }
        // A negative row sum only produces a warning: the row (2, -1, -2) sums to -1 and still
        // passes.
        if (SHOW_DISPLAY > 1 && sum < 0)
            errfile << "... row sum is smaller than 0" << "\n"
                    << "... the element precondition method may not work" << "\n"
                    << "... RS_AMG::FullMatrix::IsMMatrix" << "\n";
    }
    return 1;
}

// --- further dense operations --------------------------------------------------------

Boolean FullMatrix::IsSymmetric() const
{
    // The comparison is exact, so a rounding difference in one pair already gives 0, and so does a
    // NaN off the diagonal. In a rectangular matrix only the leading square part is compared.
    for (Integer i = 1; i <= size; ++i)
        for (Integer j = i + 1; j <= width && j <= size; ++j)
            if (!(Get(i, j) == Get(j, i))) return 0;
    return 1;
}

Double FullMatrix::Min(Integer p) const
{
    Double m = 1e32;
    for (Integer j = 1; j <= width; ++j) {
        if (j == p) continue;
        if (std::fabs(m) > EPS_MAT * Get(p, p) && Get(p, j) < m) m = Get(p, j);
    }
    return m;
}

// Product of columns i and j above row i, the amount a Cholesky step subtracts when the finished
// rows of R are stored here. It is 0 for i = 1.
Double FullMatrix::CalcSum(Integer i, Integer j) const
{
    Double s = 0;
    for (Integer l = 1; l < i; ++l) s += Get(l, i) * Get(l, j);
    return s;
}

Boolean FullMatrix::IsBoundary() const
{
    for (Integer i = 1; i <= size; ++i) {
        Double others = 0;
        // The entries are summed with their signs before the absolute value is taken, so 3 and -3
        // cancel.
        for (Integer j = 1; j <= width; ++j)
            if (j != i) others += Get(i, j);
        if (Get(i, i) > std::fabs(others) + 1e6) return 1;
    }
    return 0;
}

// Tests the row sums, not the rank: rows (1 -1), (-1 1) map constant vectors to zero and give 0.
// One row sum of magnitude 1e-4 or more is enough for 1.
Boolean FullMatrix::IsRegular() const
{
    Double largest = 0;
    for (Integer i = 1; i <= size; ++i) {
        Double s = 0;
        for (Integer j = 1; j <= width; ++j) s += Get(i, j);
        if (std::fabs(s) > largest) largest = std::fabs(s);
    }
    return largest >= 1e-4 ? 1 : 0;
}

namespace {
// m2 = sum over l in [first(i), last] of left(i, l) * m1(l, j), for this matrix's rows.
template <class Left, class First>
void productInto(Integer rows, Integer inner, const FullMatrix& m1, FullMatrix& m2, Left left, First first,
                 const char* where)
{
    const Integer columns = m1.GetWidth();
    if (m1.GetSize() != inner || m2.GetSize() != rows || m2.GetWidth() != columns)
        Fatal({"... matrix shapes do not fit", std::string("... exit in ") + where});
    // The product is collected in r first, so m2 may be the same object as m1 or the left factor.
    FullMatrix r(rows, columns, 0);
    for (Integer i = 1; i <= rows; ++i)
        for (Integer j = 1; j <= columns; ++j) {
            Double s = 0;
            // first(i) skips the leading zeros of a triangular left factor; a full factor starts
            // at 1.
            for (Integer l = first(i); l <= inner; ++l) s += left(i, l) * m1.Get(l, j);
            r.SetValue(i, j, s);
        }
    // One element more than the matrix has, because index 0 is copied as well.
    std::copy(r.GetPointer(), r.GetPointer() + r.GetFullSize() + 1, m2.GetPointer());
}
}  // namespace

void FullMatrix::MatrixMatrix(const FullMatrix& m1, FullMatrix& m2) const
{
    productInto(size, width, m1, m2, [this](Integer i, Integer l) { return Get(i, l); },
                [](Integer) { return 1; }, "RS_AMG::FullMatrix::MatrixMatrix");
}

void FullMatrix::MatrixTMatrix(const FullMatrix& m1, FullMatrix& m2) const
{
    // The shared helper takes size as both row and inner count here, which holds for the transpose
    // only when the matrix is square.
    CheckSquare("RS_AMG::FullMatrix::MatrixTMatrix");
    productInto(size, size, m1, m2, [this](Integer i, Integer l) { return Get(l, i); },
                [](Integer) { return 1; }, "RS_AMG::FullMatrix::MatrixTMatrix");
}

void FullMatrix::RMatrixMatrix(const FullMatrix& m1, FullMatrix& m2) const
{
    CheckSquare("RS_AMG::FullMatrix::RMatrixMatrix");
    // Treats this matrix as upper triangular: row 2 of 3 sums over l = 2 and 3, and whatever lies
    // below the diagonal is ignored.
    productInto(size, size, m1, m2, [this](Integer i, Integer l) { return Get(i, l); },
                [](Integer i) { return i; }, "RS_AMG::FullMatrix::RMatrixMatrix");
}

void FullMatrix::CopyMatrix(FullMatrix& m2) const
{
    if (m2.size != size || m2.width != width)
        Fatal({"... matrix shapes do not fit", "... exit in RS_AMG::FullMatrix::CopyMatrix"});
    // Only b is copied; the work array of m2 keeps its content.
    m2.b.val = b.val;
}

void FullMatrix::Identity()
{
    for (Integer i = 1; i <= size && i <= width; ++i) SetValue(i, i, 1);
}

void FullMatrix::CalculateLLInv(FullMatrix& m1)
{
    CheckSquare("RS_AMG::FullMatrix::CalculateLLInv");
    const Integer n = size;
    if (m1.size != n || m1.width != n)
        Fatal({"... matrix shapes do not fit", "... exit in RS_AMG::FullMatrix::CalculateLLInv"});
    // Creates the work array on demand, so HasWork() is true afterwards even if the constructor
    // did not ask for it.
    if (bh.val.empty()) bh.val.assign(b.val.size(), 0.0);
    DenseCholesky(b.val.data(), bh.val.data(), n);
    auto R = [this, n](Integer i, Integer j) { return bh.val[static_cast<size_t>((i - 1) * n + j)]; };
    for (Integer j = 1; j <= n; ++j)
        for (Integer i = n; i >= 1; --i) {
            Double s = i == j ? 1.0 : 0.0;
            for (Integer l = i + 1; l <= n; ++l) s -= R(i, l) * m1.Get(l, j);
            m1.SetValue(i, j, s / R(i, i));
        }
}

void FullMatrix::LtAL(FullMatrix& m2) const
{
    CheckSquare("RS_AMG::FullMatrix::LtAL");
    const Integer n = size;
    if (m2.size != n || m2.width != n) Fatal({"... matrix shapes do not fit", "... exit in RS_AMG::FullMatrix::LtAL"});
    // Both factors of the triple product need the old m2, so the first product goes to t and m2 is
    // overwritten only afterwards. Called on the R^-1 from CalculateLLInv, this forms R^-T m2
    // R^-1, which is the identity when m2 is the matrix that was factored.
    FullMatrix t(n, n, 0);
    for (Integer i = 1; i <= n; ++i)  // t = m2 R
        for (Integer j = 1; j <= n; ++j) {
            Double s = 0;
            for (Integer l = 1; l <= j; ++l) s += m2.Get(i, l) * Get(l, j);
            t.SetValue(i, j, s);
        }
    for (Integer i = 1; i <= n; ++i)  // m2 = R^T t
        for (Integer j = 1; j <= n; ++j) {
            Double s = 0;
            for (Integer l = 1; l <= i; ++l) s += Get(l, i) * t.Get(l, j);
            m2.SetValue(i, j, s);
        }
}

void FullMatrix::Iteration()
{
    CheckSquare("RS_AMG::FullMatrix::Iteration");
    const Integer n = size;
    FullVector x(n), y(n);
    x.Rand();
    Double lambda = 0;
    // Each step scales x so that its product with A x is 1, then applies a damped Jacobi step for
    // A x = 0. From the second step on, lambda is thus the factor by which one step shrinks that
    // norm. The product of x and A x must stay positive and the diagonal nonzero.
    for (int step = 0; step < 1000; ++step) {
        Mult(x, y);
        lambda = std::sqrt(x.Inner(y));
        std::cout << "lambda " << lambda << "\n";
        x.ScalMult(1 / lambda);
        // y still belongs to the unscaled x, so it is recomputed before the correction uses it.
        Mult(x, y);
        for (Integer i = 1; i <= n; ++i) x.Elem(i) -= 0.666 * y.Get(i) / Get(i, i);
    }
    Mult(x, y);
    lambda = std::sqrt(x.Inner(y));
    x.ScalMult(1 / lambda);
    Mult(x, y);
    outfile << "A * u" << "\n";
    y.Print();
    outfile << "eigensystem " << lambda << "\n";
    x.Print();
    std::cout << std::flush;
}

}  // namespace RS_AMG
