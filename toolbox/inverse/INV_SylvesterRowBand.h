// The band systems of the block solver stored by rows. A matrix of order n with nl
// subdiagonals keeps in row i the columns i − nl … n (slots before column 1 unused), in as
// many doubles as the packed column form. LINPACK's elimination, the transposed solve of
// its condition estimate and the back substitutions then walk rows, which lie contiguous
// in memory, where the column form jumps from column to column. For systems whose factors
// would not stay in cache, the segmented form keeps only a ring of rows and recomputes the
// rows of U a segment at a time for the back substitution.
#ifndef INVERSE_INV_SYLVESTERROWBAND_H
#define INVERSE_INV_SYLVESTERROWBAND_H

#include "toolbox/inverse/INV_SylvesterBandKernels.h"
#include "toolbox/inverse/INV_SylvesterLinpack.h"

#include <optional>

namespace sylvester {

class RowBandStorage {
public:
    static constexpr bool exchangesBySlots = false;
    RowBandStorage(double* k, int n, int nl) : m_k(k), m_n(n), m_nl(nl) {}
    /// Entry (i, i) of row i; entry (i, j), i − nl ≤ j ≤ n, is diagonal(i)[j − i].
    double* diagonal(int i)
    {
        const long row = i - 1;
        return m_k + row * (m_n + 1 + m_nl) - row * i / 2 + m_nl;
    }
    /// Entry (i, j), 1-based, i − nl ≤ j ≤ n.
    double& at(int i, int j) { return diagonal(i)[j - i]; }
    int order() const { return m_n; }
    int subdiagonals() const { return m_nl; }
    /// Doubles the storage of order n with nl subdiagonals takes.
    static long length(int n, int nl) { return static_cast<long>(n) * (n + 1) / 2 + static_cast<long>(n) * nl; }
    /// The largest column sum of |K| over the stored entries, rows taken in increasing order.
    double norm1(double* sums)
    {
        for (int j = 0; j < m_n; ++j) sums[j] = 0.0;
        for (int i = 1; i <= m_n; ++i)
            for (int j = i - m_nl > 1 ? i - m_nl : 1; j <= m_n; ++j) sums[j - 1] += std::fabs(at(i, j));
        double norm = 0.0;
        for (int j = 0; j < m_n; ++j) norm = std::fmax(norm, sums[j]);
        return norm;
    }

private:
    double* m_k;
    int m_n, m_nl;
};

/// The rows of a band system in a ring of slots, each with room for a whole row (column j at
/// its place j − 1 + nl whatever the row): row i in the slot the ring assigns to position
/// (i − 1) mod slots, so that only the rows of a window live at a time. A row exchange
/// relabels two slots instead of moving their entries.
class RingBandRows {
public:
    static constexpr bool exchangesBySlots = true;
    static constexpr int maxSlots = 24;
    RingBandRows(double* k, int n, int nl, int slots) : m_k(k), m_n(n), m_nl(nl), m_slots(slots) { resetSlots(); }
    double* diagonal(int i) { return m_k + static_cast<long>(m_slotOf[(i - 1) % m_slots]) * stride() + (i - 1) + m_nl; }
    double& at(int i, int j) { return diagonal(i)[j - i]; }
    int order() const { return m_n; }
    int subdiagonals() const { return m_nl; }
    long stride() const { return static_cast<long>(m_n) + m_nl; }
    /// Rows i and j trade places (entries at all columns; the multipliers are kept apart).
    void exchange(int i, int j) { std::swap(m_slotOf[(i - 1) % m_slots], m_slotOf[(j - 1) % m_slots]); }
    void resetSlots()
    {
        for (int k = 0; k < m_slots; ++k) m_slotOf[k] = k;
    }
    static long length(int n, int nl, int slots) { return static_cast<long>(slots) * (n + nl); }

private:
    double* m_k;
    int m_n, m_nl, m_slots;
    int m_slotOf[maxSlots];
};

/// The pivot of elimination step c (< n): the row of largest magnitude in column c among
/// rows c … c + nl (the first of equal ones), exchanged into the diagonal, and the
/// multipliers below it (in column c, as LINPACK keeps them, and in multiplier). Returns
/// the count of rows below that the step changes, or -1 for a zero pivot (info becomes c,
/// and the step changes nothing).
template <class Storage>
int rowBandPivot(Storage& K, int c, int* ipvt, int& info, double* multiplier)
{
    const int n = K.order(), nl = K.subdiagonals();
    const int below = nl < n - c ? nl : n - c;
    int p = c;
    for (int r = 1; r <= below; ++r)
        if (std::fabs(K.at(c + r, c)) > std::fabs(K.at(p, c))) p = c + r;
    ipvt[c - 1] = p;
    if (K.at(p, c) == 0.0) {
        info = c;
        return -1;
    }
    if constexpr (Storage::exchangesBySlots) {
        if (p != c) K.exchange(p, c);
    } else {
        std::swap(K.at(p, c), K.at(c, c));
    }
    const double factor = -1.0 / K.at(c, c);
    for (int r = 1; r <= below; ++r) multiplier[r - 1] = K.at(c + r, c) *= factor;
    return below;
}

/// The row operations of step c after its pivot (below from rowBandPivot, -1 for none) over
/// the columns right of c: the row exchange and the multiples of the pivot row, and with
/// growth the estimate's sums over the new row c. Row c is final afterwards.
template <class Storage>
void rowBandRowOperations(Storage& K, int c, const int* ipvt, int below, const double* multiplier, Growth* growth)
{
    const int count = K.order() - c;
    if (count < 1 || (below < 1 && !growth)) return;
    double* rows[3] = {&K.at(c, c + 1), nullptr, nullptr};
    if (below < 0) {
        eliminateStep(0, 0, count, rows, multiplier, growth);
        return;
    }
    for (int r = 1; r <= below; ++r) rows[r] = &K.at(c + r, c + 1);
    eliminateStep(below, Storage::exchangesBySlots ? 0 : ipvt[c - 1] - c, count, rows, multiplier, growth);
}

/// Step c (< n) of the elimination: the pivot and the row operations. Row c is final
/// afterwards; info becomes c for a zero pivot (the step then changes nothing).
inline void rowBandEliminationStep(RowBandStorage& K, int c, int* ipvt, int& info)
{
    double multiplier[2];
    const int below = rowBandPivot(K, c, ipvt, info, multiplier);
    rowBandRowOperations(K, c, ipvt, below, multiplier, nullptr);
}

/// x := U⁻¹·x over the rows last down to first of U (the upper triangle of the factors),
/// x(first … last) taking their values from the later ones. With ynorm, LINPACK's rescaling
/// of the condition estimate: x and ynorm are scaled so that no entry outgrows its pivot,
/// and a zero pivot gives 1. Each of the others (up to three, null ones skipped) becomes
/// U⁻¹ times itself (no rescaling) in the same sweep over the rows.
template <class Storage>
void upperSolveRows(Storage& K, int first, int last, double* x, double* ynorm, double* const* others, int count)
{
    const int n = K.order();
    double* vectors[4] = {x, nullptr, nullptr, nullptr};
    int used = 1;
    for (int k = 0; k < count; ++k)
        if (others[k]) vectors[used++] = others[k];
    for (int c = last; c >= first; --c) {
        const double* row = K.diagonal(c);
        const int length = n - c;
        const double ukk = row[0];
        if (length > 0) {
            const double* later[4];
            for (int k = 0; k < used; ++k) later[k] = vectors[k] + c;
            double sums[4];
            rowDots(length, row + 1, used, later, sums);
            for (int k = 0; k < used; ++k) vectors[k][c - 1] -= sums[k];
        }
        for (int k = 1; k < used; ++k) vectors[k][c - 1] /= ukk;
        if (!ynorm) {
            x[c - 1] /= ukk;
            continue;
        }
        if (std::fabs(x[c - 1]) > std::fabs(ukk)) {
            const double r = std::fabs(ukk) / std::fabs(x[c - 1]);
            scale(n, r, x);
            *ynorm *= r;
        }
        x[c - 1] = ukk != 0.0 ? x[c - 1] / ukk : 1.0;
    }
}

/// upperSolveRows over all rows.
inline void rowBandUpperSolve(RowBandStorage& K, double* x, double* ynorm, double* other = nullptr)
{
    upperSolveRows(K, 1, K.order(), x, ynorm, &other, 1);
}

/// lowerSolve with the multipliers where LINPACK keeps them (column c of K).
inline void rowBandLowerSolve(RowBandStorage& K, const int* ipvt, double* b)
{
    lowerSolve(K.order(), K.subdiagonals(), ipvt, b, [&](int c, int r) { return K.at(c + r, c); });
}

/// LINPACK's Uᵀ·w = e (DGECO), the entries of e = ±1 chosen step by step to make w grow:
/// one step per elimination step, its sums in the same sweep over the final row c as the
/// step's row operations. w builds up in z (n entries).
class GrowingSolve {
public:
    GrowingSolve(double* z, int n) : m_z(z), m_n(n)
    {
        for (int j = 0; j < n; ++j) z[j] = 0.0;
    }
    /// Step c's row operations (below and multiplier from rowBandPivot) with this solve's step.
    template <class Storage>
    void step(Storage& K, int c, const int* ipvt, int below, const double* multiplier)
    {
        const GrowthChoice choice = growthChoice(m_z, m_n, c, K.at(c, c), m_ek);
        double wk = choice.wk, wkm = choice.wkm;
        Growth growth{m_z + c, wk, wkm, choice.plus, choice.minus};
        rowBandRowOperations(K, c, ipvt, below, multiplier, &growth);
        if (growth.plus < growth.minus) {
            const double t = wkm - wk;
            wk = wkm;
            if (c < m_n) addScaled(m_n - c, t, &K.at(c, c + 1), m_z + c);
        }
        m_z[c - 1] = wk;
    }

private:
    double* m_z;
    int m_n;
    double m_ek = 1.0;
};

/// LU factorization with partial pivoting, the rows of K written by buildRows(built) as for
/// rowBandFactorWithEstimate (which gives the same factors and pivots, and the estimate).
template <class BuildRows>
void rowBandFactor(RowBandStorage& K, int* ipvt, BuildRows buildRows)
{
    const int n = K.order(), nl = K.subdiagonals();
    int built = 0, info = 0;
    for (int c = 1; c < n; ++c) {
        const int needed = c + nl < n ? c + nl : n;
        while (built < needed) built = buildRows(built);
        rowBandEliminationStep(K, c, ipvt, info);
    }
    while (built < n) built = buildRows(built);
    ipvt[n - 1] = n;
}

/// Solves K·x = b with the factors of rowBandFactorWithEstimate, x overwriting b.
inline void rowBandSolve(RowBandStorage& K, const int* ipvt, double* b)
{
    rowBandLowerSolve(K, ipvt, b);
    rowBandUpperSolve(K, b, nullptr);
}

/// Factors K and estimates its reciprocal 1-norm condition number as luFactorWithEstimate
/// does (its sums taken in another order); z becomes a unit 1-norm vector along which K is
/// nearly singular. anorm is the largest column sum of |K|. The rows of K are written by
/// buildRows(built), which fills the rows after the first built ones (at least one) and
/// returns how many are built then; the elimination asks for each row just before it
/// needs it, so that rows are written, eliminated and estimated while they are in cache.
/// With b, K·x = b is solved as well, x overwriting b, its back substitution in the sweep
/// over U of the estimate's (x is then computed before the estimate is known).
template <class BuildRows>
double rowBandFactorWithEstimate(RowBandStorage& K, int* ipvt, double* z, double anorm, BuildRows buildRows,
                                 double* b = nullptr)
{
    const int n = K.order(), nl = K.subdiagonals();
    int built = 0, info = 0;
    GrowingSolve w(z, n);
    for (int c = 1; c <= n; ++c) {
        const int needed = c + nl < n ? c + nl : n;
        while (built < needed) built = buildRows(built);
        double multiplier[2];
        int below = -1;
        if (c < n) below = rowBandPivot(K, c, ipvt, info, multiplier);
        else ipvt[n - 1] = n;
        w.step(K, c, ipvt, below, multiplier);
    }
    auto inColumn = [&](int c, int r) { return K.at(c + r, c); };
    double ynorm = lowerEstimate(n, nl, ipvt, z, inColumn);
    if (b) lowerSolve(n, nl, ipvt, b, inColumn);
    rowBandUpperSolve(K, z, &ynorm, b);
    return finishEstimate(n, z, ynorm, anorm);
}

/// The same for a K whose rows are all written.
inline double rowBandFactorWithEstimate(RowBandStorage& K, int* ipvt, double* z)
{
    const double anorm = K.norm1(z);
    return rowBandFactorWithEstimate(K, ipvt, z, anorm, [&](int) { return K.order(); });
}

/// The factors of a band system held for a solve without keeping U: the elimination works
/// in a ring of rows, copies the multipliers out, and saves the partly eliminated rows at the
/// start of every segment of steps; the back substitution then recomputes the rows of U of
/// one segment at a time from its saved rows, in cache, and walks them backwards. The rows
/// are written by buildRows(built) from the original matrix, the same both times.
class SegmentedBand {
public:
    /// Steps per segment; even, so that segments start on the first row of a pair of rows.
    static constexpr int segment = 16;
    /// Doubles of work for order n with nl subdiagonals.
    static long length(int n, int nl)
    {
        long saved = 0;
        for (int c0 = 1; c0 <= n; c0 += segment) saved += static_cast<long>(nl) * (n - c0 + 1);
        return RingBandRows::length(n, nl, slots(nl)) + static_cast<long>(nl) * n + saved;
    }
    RingBandRows& rows() { return m_rows; }
    SegmentedBand(double* work, int n, int nl)
        : m_rows(work, n, nl, slots(nl)), m_multipliers(work + RingBandRows::length(n, nl, slots(nl))),
          m_saved(m_multipliers + static_cast<long>(nl) * n), m_n(n), m_nl(nl)
    {
    }

    /// Factors K (with the estimate when z is given, as rowBandFactorWithEstimate) and solves
    /// K·x = b for b and b2, those given, x overwriting them. Returns the estimate (0 without
    /// z). anorm() gives the largest column sum of |K| once the elimination has built every
    /// row.
    template <class BuildRows, class Norm>
    double factorAndSolve(int* ipvt, double* z, Norm anorm, BuildRows buildRows, double* b, double* b2 = nullptr)
    {
        const int n = m_n, nl = m_nl;
        RingBandRows& K = m_rows;
        auto multiplier = [&](int c, int r) { return m_multipliers[static_cast<long>(c - 1) * nl + r - 1]; };
        int built = 0, info = 0;
        std::optional<GrowingSolve> growing;
        if (z) growing.emplace(z, n);
        double* saved = m_saved;
        for (int c = 1; c <= n; ++c) {
            const int needed = c + nl < n ? c + nl : n;
            while (built < needed) built = buildRows(built);
            if ((c - 1) % segment == 0) saved = save(c, saved);
            double step[2] = {0.0, 0.0};
            int below = -1;
            if (c < n) {
                below = rowBandPivot(K, c, ipvt, info, step);
                const int rowsBelow = nl < n - c ? nl : n - c;
                for (int r = 1; r <= rowsBelow; ++r)
                    m_multipliers[static_cast<long>(c - 1) * nl + r - 1] = below < 0 ? 0.0 : step[r - 1];
            } else {
                ipvt[n - 1] = n;
            }
            if (growing) growing->step(K, c, ipvt, below, step);
            else rowBandRowOperations(K, c, ipvt, below, step, nullptr);
        }
        double ynorm = z ? lowerEstimate(n, nl, ipvt, z, multiplier) : 0.0;
        double* rhs[2] = {b, b2};
        for (double* v : rhs)
            if (v) lowerSolve(n, nl, ipvt, v, multiplier);
        // Segments from the last: their rows of U again, then the back substitution.
        const int segments = (n + segment - 1) / segment;
        for (int k = segments - 1; k >= 0; --k) {
            const int c0 = 1 + k * segment, c1 = c0 + segment < n + 1 ? c0 + segment : n + 1;
            saved -= savedLength(c0);
            replay(c0, c1, ipvt, saved, buildRows);
            if (z) upperSolveRows(K, c0, c1 - 1, z, &ynorm, rhs, 2);
            else if (b) upperSolveRows(K, c0, c1 - 1, b, nullptr, rhs + 1, 1);
        }
        return z ? finishEstimate(n, z, ynorm, anorm()) : 0.0;
    }

private:
    static int slots(int nl) { return segment + nl + 2; }
    /// Columns of a chunk of the replay: the rows of a segment stay in the first level of
    /// cache while all its steps pass over the chunk.
    static constexpr int chunk = 256;

    /// The rows c0 … c1 − 1 of U again from the rows saved at step c0: the original rows
    /// built, the exchanges made, then the row operations of the steps over one chunk of
    /// columns after another (in step order within a chunk, as each entry had them).
    template <class BuildRows>
    void replay(int c0, int c1, const int* ipvt, const double* from, BuildRows& buildRows)
    {
        const int n = m_n, nl = m_nl, last = c1 - 1 < n - 1 ? c1 - 1 : n - 1;
        RingBandRows& K = m_rows;
        K.resetSlots();
        int rebuilt = restore(c0, from);
        const int needed = last + nl < n ? last + nl : n;
        while (rebuilt < needed) rebuilt = buildRows(rebuilt);
        StepSpan spans[segment];
        int steps = 0;
        for (int c = c0; c <= last; ++c, ++steps) {
            const int p = ipvt[c - 1];
            if (p != c) K.exchange(p, c);
            StepSpan& span = spans[steps];
            span.nl = nl < n - c ? nl : n - c;
            for (int r = 0; r <= span.nl; ++r) span.rows[r] = K.diagonal(c + r) - r;  // at column c
            span.multiplier = &m_multipliers[static_cast<long>(c - 1) * nl];
        }
        for (int j0 = c0 + 1; j0 <= n && steps > 0; j0 += chunk) {
            const int j1 = j0 + chunk <= n + 1 ? j0 + chunk : n + 1;
            StepSpan here[segment];
            int count = 0;
            for (int s = 0; s < steps; ++s) {
                const int c = c0 + s, first = c + 1 > j0 ? c + 1 : j0;
                if (first >= j1) break;
                here[count] = spans[s];
                here[count].count = j1 - first;
                for (int r = 0; r <= spans[s].nl; ++r) here[count].rows[r] = spans[s].rows[r] + (first - c);
                ++count;
            }
            eliminateSteps(count, here);
        }
    }
    long savedLength(int c0) const
    {
        const int rows = m_nl < m_n - c0 + 1 ? m_nl : m_n - c0 + 1;
        return static_cast<long>(rows) * (m_n - c0 + 1);
    }
    /// Saves columns c0 … n of the rows c0 … c0 + nl − 1 (those step c0 starts from partly
    /// eliminated); returns the end of what it saved.
    double* save(int c0, double* to)
    {
        const int rows = m_nl < m_n - c0 + 1 ? m_nl : m_n - c0 + 1, count = m_n - c0 + 1;
        for (int r = 0; r < rows; ++r, to += count) {
            const double* from = &m_rows.at(c0 + r, c0);
            for (int j = 0; j < count; ++j) to[j] = from[j];
        }
        return to;
    }
    /// The saved rows of step c0 back in the ring; returns the rows present then.
    int restore(int c0, const double* from)
    {
        const int rows = m_nl < m_n - c0 + 1 ? m_nl : m_n - c0 + 1, count = m_n - c0 + 1;
        for (int r = 0; r < rows; ++r, from += count) {
            double* to = &m_rows.at(c0 + r, c0);
            for (int j = 0; j < count; ++j) to[j] = from[j];
        }
        return c0 + rows - 1;
    }

    RingBandRows m_rows;
    double* m_multipliers;
    double* m_saved;
    int m_n, m_nl;
};

}  // namespace sylvester

#endif
