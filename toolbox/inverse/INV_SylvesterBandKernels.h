// Inner loops of the block solver's band systems over contiguous rows: the rows of a system
// from rows of H and T (with its column sums), the row operations of one elimination step
// (with the row exchange and, for the condition estimate, the growth sums of LINPACK's Uᵀ
// solve folded in), and the dot products of the back substitutions.
// Each loop has an AVX2 variant with fused multiply-adds, chosen at run time, and a plain one.
#ifndef INVERSE_INV_SYLVESTERBANDKERNELS_H
#define INVERSE_INV_SYLVESTERBANDKERNELS_H

namespace sylvester {

/// The growth step of the estimate over the final row c of U: for each later column j,
/// minus += |z(j) + wkm·U(c, j)|, then z(j) += wk·U(c, j) and plus += |z(j)|. plus and minus
/// come in holding |wk| and |wkm|.
struct Growth {
    double* z;
    double wk, wkm;
    double plus, minus;
};

/// The row operations of elimination step c over `count` columns after the pivot column.
/// rows[0] is row c, rows[r] row c + r (r = 1 … nl), each pointing at its entry in the first
/// of those columns. The rows c and c + exchanged swap their entries first (exchanged 0 for
/// none), then row c + r gains multiplier[r − 1] times the new row c. growth, when given,
/// runs over the new row c and z (z pointing at the first column as well).
void eliminateStep(int nl, int exchanged, int count, double* const* rows, const double* multiplier,
                   Growth* growth);

/// One elimination step over a span of columns, without a row exchange: rows[0] the pivot
/// row, rows[1 … nl] the rows it changes (all pointing at the span's first column).
struct StepSpan {
    double* rows[3];
    const double* multiplier;
    int nl, count;
};

/// eliminateStep for each of the spans in turn (no exchanges, no growth).
void eliminateSteps(int steps, const StepSpan* spans);

/// y(0 … count−1) += alpha·x(0 … count−1).
void addScaled(int count, double alpha, const double* x, double* y);

/// sums[k] = Σ row(i)·x[k](i) over i < count, for k < vectors (1 … 4).
void rowDots(int count, const double* row, int vectors, const double* const* x, double* sums);

/// A row of a 1×1 block's system K = r·H + s·T from a row of H and T: row[j] = r·h[j] + s·t[j]
/// for j < count (row null: not stored); with sums, sums[j] += |row[j]|.
void singleSystemRow(int count, double r, double s, const double* h, const double* t, double* row, double* sums);

/// The two rows of a column pair's system from one row of H and T, two columns per entry of
/// h and t: for j < count, (upper[2j], upper[2j + 1]) = (c[0], c[1])·h[j] + (c[2], c[3])·t[j]
/// and (lower[2j], lower[2j + 1]) = (c[4], c[5])·h[j] + (c[6], c[7])·t[j] (rows null: not
/// stored); with sums, sums[2j] and sums[2j + 1] gain the magnitudes of both rows' entries.
void pairSystemRows(int count, const double* c, const double* h, const double* t, double* upper, double* lower,
                    double* sums);

}  // namespace sylvester

#endif
