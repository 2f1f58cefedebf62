/*
 * Builds the matrix that turns primary-source terms at the surface nodes into potentials, by
 * filling, deflating, inverting and reflating one dense matrix in place. run() checks the input,
 * sends all surfaces through solveInPlace() and, with two or more, the innermost one again on its
 * own, then merges both results in combineIsolated(). The stages share one indexing: the
 * conductivities of surface s sit at entry s + 1 and its nodes span offsets[s] up to offsets[s +
 * 1]. InsertConductivities, Deflate, Invert and Reflate offer the same stages on m_ResultMatrix
 * and depend on being called in that order, each on what the one before left.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_SurfaceChecks.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The smallest conductivity run() accepts, and also the bound below which Getgamma() treats a
// denominator, a difference of conductivity products, as zero.
constexpr float tinyConductivity = 1e-8f;

// Columns of the inverse computed per step of inverseFromFactors.
constexpr int inverseBlock = 256;

/// Floating-point work of one column block of inverseFromFactors: its product and its
/// triangular solve.
double blockWork(double n, double width, double rest) { return 2.0 * n * width * rest + n * width * width; }

/// Surface of every node in the numbering given by the offsets of K surfaces.
std::vector<int> surfaceOfNodes(int K, const CON_Vector_t<int>& offsets)
{
    std::vector<int> surface(offsets[K] > 0 ? offsets[K] : 0);
    for (int s = 0; s < K; ++s)
        for (int r = offsets[s]; r < offsets[s + 1]; ++r) surface[r] = s;
    return surface;
}

/// (inner - outer) / (inner + outer) of surface j, in single precision.
float contrast(const CON_Vector_t<float>& inner, const CON_Vector_t<float>& outer, int j)
{
    // The shift by one skips the unused entry 0. For the outermost surface outer is 0, so the
    // contrast is exactly 1, a value reflateInto() must keep out of its division by 1 - f.
    const float in = inner[j + 1], out = outer[j + 1];
    return (in - out) / (in + out);
}

} // namespace

DV_SIM_AnalyzerSystemMatrixComputation_c::DV_SIM_AnalyzerSystemMatrixComputation_c(
    DV_GRI_AbstractGridGenerator_c& generator, CON_Vector_t<float>& conductivities)
    : m_GridGenerator(generator)
{
    // The generator is held by reference only, so it has to outlive this object.
    m_Conductivities = conductivities;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::getResult(CON_Matrix_t<double>& out) const
{
    if (getExecutionState()) out = m_ResultMatrix;
    return getExecutionState();
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::run()
{
    // Generation comes first because fillWeights() later fetches the surfaces itself through
    // getGrids().
    std::vector<Grid_c>& grids = m_GridGenerator.generate_n_Grids();
    const int K = static_cast<int>(grids.size());
    // Four is a hard limit: gamma, D and R are 4 x 4 and the per-surface vectors have five
    // entries. Conductivities beyond the number of surfaces are ignored.
    const int Q = std::min(static_cast<int>(m_Conductivities.length()), 4);
    if (K > Q) {
        setExecutionState(false);
        return;
    }
    for (int j = 0; j < K; ++j)
        if (!(m_Conductivities[j] >= tinyConductivity)) { // NaN is refused as well
            setExecutionState(false);
            return;
        }
    for (const Grid_c& surface : grids)
        if (!DV_SIM_isUsableSurface(surface)) {
            setExecutionState(false);
            return;
        }
    // No surfaces is a success with an empty matrix. Returning here also keeps offsets[K - 1]
    // below from being read at -1.
    if (K == 0) {
        m_ResultMatrix.clear();
        setExecutionState(true);
        return;
    }

    CON_Vector_t<float> inner(5, 0.0f), outer(5, 0.0f);
    CON_Vector_t<int> offsets(5, 0);
    // Conductivities 0.33, 0.01, 0.33 with 2562 nodes per surface give inner = 0, 0.33, 0.01,
    // 0.33, outer = 0, 0, 0.33, 0.01 and offsets = 0, 2562, 5124, 7686. Outside the outermost
    // surface the conductivity is 0.
    for (int s = 0; s < K; ++s) {
        inner[s + 1] = m_Conductivities[s];
        outer[s + 1] = s == 0 ? 0.0f : m_Conductivities[s - 1];
        offsets[s + 1] = offsets[s] + static_cast<int>(grids[s].getNumberofGridNodes());
    }
    // A failed numeric step leaves the result matrix half-computed: never hand it out.
    setExecutionState(false);
    // The total announced to the progress line has to equal the sum of what the stages advance, so
    // a change to the work of a stage belongs in its work function too.
    const int N = offsets[K], isolated = offsets[K] - offsets[K - 1];
    UTI_ProgressLine_c progress("BEM system matrix",
                                solveWork(N) + (K >= 2 ? solveWork(isolated) + combineWork(N, isolated) : 0.0));
    if (!solveInPlace(m_ResultMatrix, 0, K - 1, inner, outer, offsets, &progress)) return;
    if (K >= 2) {
        // The isolated problem treats the innermost surface as if nothing conducted outside it:
        // its outer conductivity stays 0 and its node offsets restart at 0, while the surface
        // index passed on still picks the right grid.
        const int innermost = K - 1;
        CON_Vector_t<float> innerIso(5, 0.0f), outerIso(5, 0.0f);
        CON_Vector_t<int> offsetsIso(5, 0);
        innerIso[1] = inner[innermost + 1];
        offsetsIso[1] = offsets[innermost + 1] - offsets[innermost];
        CON_Matrix_t<double> iso;
        if (!solveInPlace(iso, innermost, innermost, innerIso, outerIso, offsetsIso, &progress)) return;
        combineIsolated(m_ResultMatrix, iso, offsets[innermost], inner[innermost + 1], outer[innermost + 1],
                        &progress);
    }
    setExecutionState(true);
}

// first and last choose the grids, but inner, outer and offsets are numbered from the first chosen
// surface. gamma is needed twice, for the deflator before the inversion and for undoing its effect
// afterwards. On false the target holds unfinished values.
bool DV_SIM_AnalyzerSystemMatrixComputation_c::solveInPlace(CON_Matrix_t<double>& target, int first, int last,
                                                            CON_Vector_t<float>& inner, CON_Vector_t<float>& outer,
                                                            CON_Vector_t<int>& offsets, UTI_ProgressLine_c* progress)
{
    const int K = last - first + 1;
    CON_Matrix_t<double> gamma(4, 4, 0.0), D(4, 4, 0.0);
    Getgamma(gamma, K, inner, outer);
    Getdeflator(D, gamma, K, inner, outer, offsets);
    fillWeights(target, first, last, offsets, progress);
    insertConductivitiesInto(target, K, inner, outer, offsets);
    subtractDeflator(target, K, offsets, D);
    if (!invertInPlace(target, progress)) return false;
    reflateInto(target, target, K, inner, outer, offsets, gamma);
    return true;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::InsertConductivities(int K, CON_Vector_t<float>& inner,
                                                                    CON_Vector_t<float>& outer,
                                                                    CON_Vector_t<int>& offsets)
{
    insertConductivitiesInto(m_ResultMatrix, K, inner, outer, offsets);
    return true;
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::insertConductivitiesInto(CON_Matrix_t<double>& target, int K,
                                                                        const CON_Vector_t<float>& inner,
                                                                        const CON_Vector_t<float>& outer,
                                                                        const CON_Vector_t<int>& offsets)
{
    if (K < 1) return;
    const int N = offsets[K];
    // Turns the weights M into diag(a) - M diag(b), with b taken from the column's surface and a
    // from the row's. The columns are scaled first, since a diagonal already holding a would be
    // scaled by -b as well.
    for (int r = 0; r < N; ++r) {
        double* row = target.rowdata(r);
        for (int l = 0; l < K; ++l) {
            const double b = inner[l + 1] - outer[l + 1];
            for (int c = offsets[l]; c < offsets[l + 1]; ++c) row[c] = -b * row[c];
        }
    }
    const std::vector<int> surface = surfaceOfNodes(K, offsets);
    // fillWeights() makes each row sum to 1 over its own surface, so here that sum becomes a - b,
    // twice the outer conductivity. For a single surface with outer 0 it is 0: constant vectors
    // map to zero and the matrix has no inverse until it is deflated.
    for (int r = 0; r < N; ++r) {
        const int l = surface[r];
        const double a = inner[l + 1] + outer[l + 1];
        // row[r] holds -b M[r][r] now.
        target.rowdata(r)[r] = a + target.rowdata(r)[r];
    }
}

// gamma is lower triangular with a unit diagonal; column k describes how surface k acts on the
// surfaces i inside it. The products are taken in single precision and only then widened.
bool DV_SIM_AnalyzerSystemMatrixComputation_c::Getgamma(CON_Matrix_t<double>& gamma, int K,
                                                        CON_Vector_t<float>& inner, CON_Vector_t<float>& outer)
{
    for (int i = 0; i < K; ++i)
        for (int k = 0; k < K; ++k) {
            if (k >= i) {
                gamma[i][k] = k == i ? 1.0 : 0.0;
                continue;
            }
            const float p = inner[k + 1], q = outer[k + 1];
            const float d = outer[i + 1] * p - inner[i + 1] * q;
            // A vanishing denominator drops the coupling instead of dividing by it; the same holds
            // for each factor of the product below.
            if (std::fabs(d) < tinyConductivity) {
                gamma[i][k] = 0.0;
                continue;
            }
            double g = (p * p - q * q) / d;
            // One factor per surface strictly between k and i, none for neighbours. With
            // conductivities 0.33, 0.01, 0.33, gamma[2][0] starts as 0.1089 / 0.0033 = 33 and is
            // multiplied by 0.0033 / 0.1089, which gives 1.
            for (int m = k + 1; m < i; ++m) {
                const float u = p * outer[m + 1] - q * inner[m + 1];
                if (std::fabs(u) < tinyConductivity) {
                    g = 0.0;
                    break;
                }
                const float numerator = inner[m + 1] * p - outer[m + 1] * q;
                g = g * numerator / u;
            }
            gamma[i][k] = g;
        }
    return true;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::Getdeflator(CON_Matrix_t<double>& D, CON_Matrix_t<double>& gamma,
                                                           int K, CON_Vector_t<float>& inner,
                                                           CON_Vector_t<float>& outer, CON_Vector_t<int>& offsets)
{
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            const double f = contrast(inner, outer, j);
            // Dividing by the node count makes the deflator act on the mean over surface j. A
            // single surface of 2562 nodes with outer 0 gets 1 / 2562. Every surface needs at
            // least one node here.
            D[i][j] = f * gamma[i][j] / (offsets[j + 1] - offsets[j]);
        }
    return true;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::Deflate(int K, CON_Vector_t<int>& offsets, CON_Matrix_t<double>& D)
{
    subtractDeflator(m_ResultMatrix, K, offsets, D);
    return true;
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::subtractDeflator(CON_Matrix_t<double>& target, int K,
                                                                const CON_Vector_t<int>& offsets,
                                                                const CON_Matrix_t<double>& D)
{
    // The deflator is one constant per pair of surfaces, so it is subtracted block by block and
    // never stored at full size. In the single-surface example the row sums go from 0 to -1.
    for (int i = 0; i < K; ++i)
        for (int r = offsets[i]; r < offsets[i + 1]; ++r) {
            double* row = target.rowdata(r);
            for (int j = 0; j < K; ++j) {
                const double d = D[i][j];
                for (int c = offsets[j]; c < offsets[j + 1]; ++c) row[c] -= d;
            }
        }
}

// The factorisation and substitution of the toolbox's dense solvers, on the result matrix.
bool DV_SIM_AnalyzerSystemMatrixComputation_c::Ludcmp(int n, CON_Vector_t<int>& interchanges, int)
{
    return !::Ludcmp(m_ResultMatrix, n, interchanges, 0); // that one answers true for a zero row
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::Lubksb(int n, CON_Vector_t<int>& interchanges, CON_Vector_t<double>& b)
{
    ::Lubksb(m_ResultMatrix, n, interchanges, b);
    return true;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::Invert(CON_Matrix_t<double>& X, int n)
{
    CON_Vector_t<int> interchanges(n, 0);
    CON_Vector_t<double> column(n, 0.0);
    if (!Ludcmp(n, interchanges, 0)) return false;
    for (int j = 0; j < n; ++j) {
        // Lubksb() overwrites the right-hand side with the solution, so the unit vector is written
        // afresh for each column.
        for (int i = 0; i < n; ++i) column[i] = i == j ? 1.0 : 0.0;
        Lubksb(n, interchanges, column);
        for (int i = 0; i < n; ++i) X[i][j] = column[i];
    }
    return true;
}

double DV_SIM_AnalyzerSystemMatrixComputation_c::solveWork(double n)
{
    // The fill, the factorisation (2/3 n^3), the inverse of U (1/3 n^3) and the blocks.
    double work = fillWork(n) * n + n * n * n;
    const int size = static_cast<int>(n);
    // Walks the same blocks as inverseFromFactors(), last one first. For n = 600 they start at
    // 512, 256 and 0, with widths 88, 256, 256 and 0, 88, 344 columns to their right.
    for (int j = size > 0 ? ((size - 1) / inverseBlock) * inverseBlock : -1; j >= 0; j -= inverseBlock) {
        const int width = std::min(inverseBlock, size - j);
        work += blockWork(n, width, size - j - width);
    }
    return work;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::invertInPlace(CON_Matrix_t<double>& target, UTI_ProgressLine_c* progress)
{
    const int n = static_cast<int>(target.height());
    if (n == 0) return true;
    for (int r = 0; r < n; ++r) {
        const double* row = target.rowdata(r);
        // Checked before factoring, so a matrix with a zero row is refused while still unchanged.
        // A later failure leaves factors in the target.
        if (std::all_of(row, row + n, [](double v) { return v == 0.0; })) return false;
    }
    // The row-major storage is the transpose in LAPACK's column-major view; the inverse of
    // the transpose is the transpose of the inverse, so the storage ends up holding A^-1.
    std::vector<int> pivots(n);
    int info = 0;
    // A positive info reports an exactly zero pivot; a nearly singular matrix passes.
    lin_dgetrf(&n, &n, target.getdata(), &n, pivots.data(), &info);
    if (info != 0) return false;
    if (progress) progress->advance(2.0 / 3.0 * n * double(n) * n);
    return inverseFromFactors(n, target.getdata(), pivots.data(), progress);
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::inverseFromFactors(int n, double* a, const int* pivots,
                                                                  UTI_ProgressLine_c* progress)
{
    int info = 0;
    // Only the upper triangle is replaced by the inverse of U; the multipliers of L stay below the
    // diagonal for the loop that follows.
    lin_dtrtri("U", "N", &n, a, &n, &info, 1, 1);
    if (info != 0) return false;
    if (progress) progress->advance(1.0 / 3.0 * n * double(n) * n);
    // X L = U^-1 solved for X = A^-1 P^T a block of columns at a time, from the right. The
    // product of each step packs the whole matrix right of the block: dgetri's blocks of
    // 64 columns make that packing cost more than a third of its arithmetic; blocks of 256
    // pack a quarter as often.
    constexpr int block = inverseBlock;
    std::vector<double> work(static_cast<size_t>(n) * std::min(n, block));
    const double one = 1.0, minusOne = -1.0;
    // Goes from right to left because each block subtracts the product of the finished columns to
    // its right with the matching rows of L. The last block has none and needs just the triangular
    // solve.
    for (int j = ((n - 1) / block) * block; j >= 0; j -= block) {
        const int width = std::min(block, n - j);
        // Column k of the work holds the multipliers of L below the diagonal of column j + k,
        // which become 0 in A.
        for (int k = 0; k < width; ++k) {
            double* column = a + static_cast<size_t>(j + k) * n;
            double* w = &work[static_cast<size_t>(k) * n];
            // Entries of the work above the diagonal may be left over from an earlier block;
            // neither the product nor the unit lower triangular solve reads them. The zeros matter
            // because both update whole columns of A.
            for (int i = j + k + 1; i < n; ++i) {
                w[i] = column[i];
                column[i] = 0.0;
            }
        }
        const int rest = n - j - width;
        if (rest > 0)
            lin_dgemm("N", "N", &n, &width, &rest, &minusOne, a + static_cast<size_t>(j + width) * n, &n,
                   work.data() + j + width, &n, &one, a + static_cast<size_t>(j) * n, &n, 1, 1);
        lin_dtrsm("R", "L", "N", "U", &n, &width, &one, work.data() + j, &n, a + static_cast<size_t>(j) * n, &n, 1, 1, 1,
               1);
        if (progress) progress->advance(blockWork(n, width, rest));
    }
    // Undo the row interchanges of the factorisation on the columns of the inverse.
    for (int j = n - 2; j >= 0; --j) {
        // LAPACK counts pivots from 1. The swaps run backwards, opposite to the factorisation, and
        // a column that stayed in place is skipped because swap_ranges needs separate ranges.
        const int p = pivots[j] - 1;
        if (p != j)
            std::swap_ranges(a + static_cast<size_t>(j) * n, a + static_cast<size_t>(j + 1) * n,
                             a + static_cast<size_t>(p) * n);
    }
    return true;
}

bool DV_SIM_AnalyzerSystemMatrixComputation_c::Reflate(CON_Matrix_t<double>& X, int K, CON_Vector_t<float>& inner,
                                                       CON_Vector_t<float>& outer, CON_Vector_t<int>& offsets,
                                                       CON_Matrix_t<double>& gamma)
{
    reflateInto(m_ResultMatrix, X, K, inner, outer, offsets, gamma);
    return true;
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::reflateInto(CON_Matrix_t<double>& target, const CON_Matrix_t<double>& X,
                                                           int K, const CON_Vector_t<float>& inner,
                                                           const CON_Vector_t<float>& outer,
                                                           const CON_Vector_t<int>& offsets,
                                                           const CON_Matrix_t<double>& gamma)
{
    if (K < 1) return;
    const int N = offsets[K];
    // The single-surface problems of run() have outer 0, for which the reflation weight would be
    // 0, so X is already the result.
    if (K == 1) {
        if (&target != &X)
            for (int r = 0; r < N; ++r) std::copy(X.rowdata(r), X.rowdata(r) + N, target.rowdata(r));
        return;
    }
    double R[4][4];
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            const double f = contrast(inner, outer, j);
            // f / (1 - f) equals (inner - outer) / (2 outer): inner 0.5 and outer 1 give -0.25.
            // With outer 0 the divisor would vanish, so the weight is set to 0.
            R[i][j] = static_cast<double>(outer[j + 1]) < 1e-8 ? 0.0
                                                               : (f / (1.0 - f)) * gamma[i][j] / (offsets[j + 1] - offsets[j]);
        }
    // (I + R) X = X + sum over surfaces j of R[i][j] times the column sums of X over surface j.
    std::vector<double> sums(static_cast<size_t>(K) * N, 0.0);
    // All sums are finished before the first row is written, which is what lets target and X be
    // the same matrix. They also replace a full matrix product with K terms per entry.
    for (int j = 0; j < K; ++j) {
        double* sum = &sums[static_cast<size_t>(j) * N];
        for (int m = offsets[j]; m < offsets[j + 1]; ++m) {
            const double* row = X.rowdata(m);
            for (int c = 0; c < N; ++c) sum[c] += row[c];
        }
    }
    for (int i = 0; i < K; ++i)
        for (int r = offsets[i]; r < offsets[i + 1]; ++r) {
            const double* x = X.rowdata(r);
            double* out = target.rowdata(r);
            for (int c = 0; c < N; ++c) {
                double v = x[c];
                for (int j = 0; j < K; ++j) v += R[i][j] * sums[static_cast<size_t>(j) * N + c];
                out[c] = v;
            }
        }
}

void DV_SIM_AnalyzerSystemMatrixComputation_c::combineIsolated(CON_Matrix_t<double>& B, const CON_Matrix_t<double>& iso,
                                                               int offset, float sigmaBrain, float sigmaOutside,
                                                               UTI_ProgressLine_c* progress)
{
    // The innermost surface owns the last nin rows and columns, starting at offset.
    const int N = static_cast<int>(B.height());
    const int nin = static_cast<int>(iso.height());
    const double c = static_cast<float>(2.0f * sigmaBrain);
    const double ratio = static_cast<float>(sigmaOutside / sigmaBrain);
    constexpr int block = 256;
    std::vector<double> H(static_cast<size_t>(block) * nin);
    const double one = 1.0, zero = 0.0;
    // Each row of the result depends only on the same row of B, so a block can be overwritten once
    // its product is in H, and H never needs more than 256 rows.
    for (int r0 = 0; r0 < N; r0 += block) {
        const int rows = std::min(block, N - r0);
        // H = B[r0 .. r0 + rows)[inner columns] * Iiso (column-major view: H^T = Iiso^T B^T).
        lin_dgemm("N", "N", &nin, &rows, &nin, &one, iso.getdata(), &nin, B.rowdata(r0) + offset, &N, &zero, H.data(),
               &nin, 1, 1);
        for (int i = 0; i < rows; ++i) {
            double* row = B.rowdata(r0 + i);
            const double* h = &H[static_cast<size_t>(i) * nin];
            // The order matters: the correction is subtracted before scaling, and the isolated
            // solution added after it, so that the ratio applies to the first and not to the
            // second.
            for (int j = 0; j < nin; ++j) row[offset + j] -= c * h[j];
            for (int j = 0; j < N; ++j) row[j] *= ratio;
            // Row index within the innermost surface. With offset 5124, row 5130 gives 6 and
            // receives row 6 of iso, while row 100 gives a negative value and receives nothing.
            const int k = r0 + i - offset;
            if (k >= 0 && k < nin) {
                const double* isoRow = iso.rowdata(k);
                for (int j = 0; j < nin; ++j) row[offset + j] += isoRow[j];
            }
        }
        if (progress) progress->advance(combineWork(rows, nin));
    }
}
