// Takahashi selected inversion on a symmetric sparse pattern (see selected_inverse.h).
// All index data is checked before the recurrence runs, so the recurrence itself only
// looks up positions known to exist.
#include "plugins/numeric/selected_inverse.h"

#include <algorithm>
#include <cmath>

namespace {

using Index = std::int64_t;

// Position of row r in column c of a compressed-column pattern, or −1.
Index find(const std::vector<Index>& jc, const std::vector<Index>& ir, Index c, Index r) {
    const auto first = ir.begin() + jc[c];
    const auto last = ir.begin() + jc[c + 1];
    const auto it = std::lower_bound(first, last, r);
    return (it != last && *it == r) ? Index(it - ir.begin()) : -1;
}

bool columnsConsistent(std::size_t n, const std::vector<Index>& jc,
                       const std::vector<Index>& ir) {
    if (jc.size() != n + 1 || jc[0] != 0 || jc[n] != Index(ir.size())) return false;
    for (std::size_t c = 0; c < n; ++c) {
        if (jc[c + 1] < jc[c]) return false;
        for (Index p = jc[c]; p < jc[c + 1]; ++p) {
            if (ir[p] < 0 || ir[p] >= Index(n)) return false;
            if (p > jc[c] && ir[p] <= ir[p - 1]) return false;
        }
    }
    return true;
}

}  // namespace

SelectedInverseStatus patternFromDoubles(const double* ir, std::size_t nnz, const double* jc,
                                         std::size_t njc, std::size_t n,
                                         std::vector<std::int64_t>& zir,
                                         std::vector<std::int64_t>& zjc) {
    if (njc != n + 1) return SelectedInverseStatus::badPattern;
    zir.assign(nnz, 0);
    zjc.assign(njc, 0);
    // Every value is range-checked as a double before it is cast.
    for (std::size_t c = 0; c < njc; ++c) {
        if (!std::isfinite(jc[c])) return SelectedInverseStatus::badPattern;
        const double t = std::trunc(jc[c]);
        if (t < 0.0 || t > double(nnz)) return SelectedInverseStatus::badPattern;
        zjc[c] = Index(t);
    }
    for (std::size_t p = 0; p < nnz; ++p) {
        if (!std::isfinite(ir[p])) return SelectedInverseStatus::badPattern;
        const double t = std::trunc(ir[p]);
        if (t < 0.0 || t >= double(n)) return SelectedInverseStatus::badPattern;
        zir[p] = Index(t);
    }
    if (!columnsConsistent(n, zjc, zir)) return SelectedInverseStatus::badPattern;
    return SelectedInverseStatus::ok;
}

SelectedInverseStatus selectedInverse(std::size_t n, const std::vector<std::int64_t>& ljc,
                                      const std::vector<std::int64_t>& lir, const double* lpr,
                                      const std::vector<std::int64_t>& zjc,
                                      const std::vector<std::int64_t>& zir, double* zval,
                                      bool mirrorAlways) {
    for (std::size_t p = 0; p < zir.size(); ++p) zval[p] = 0.0;
    if (!columnsConsistent(n, zjc, zir)) return SelectedInverseStatus::badPattern;
    if (!columnsConsistent(n, ljc, lir)) return SelectedInverseStatus::badFactor;

    // 1. Diagonal position of every column of L; every lower entry must have both of its
    //    places in the pattern, so the recurrence never searches in vain.
    std::vector<Index> diag(n);
    for (std::size_t i = 0; i < n; ++i) {
        diag[i] = find(ljc, lir, Index(i), Index(i));
        if (diag[i] < 0) return SelectedInverseStatus::missingDiagonal;
        for (Index p = diag[i]; p < ljc[i + 1]; ++p) {
            if (find(zjc, zir, Index(i), lir[p]) < 0 || find(zjc, zir, lir[p], Index(i)) < 0)
                return SelectedInverseStatus::patternTooSmall;
        }
    }

    // 2. Columns from the last to the first; within a column rows from the largest to
    //    the diagonal, so every Z(m, r) with m > i is final when it is read.
    std::vector<double> work(n, 0.0);
    for (std::size_t ii = n; ii-- > 0;) {
        const Index i = Index(ii);
        const double lii = lpr[diag[i]];
        Index dmin = Index(n);
        for (Index p = diag[i] + 1; p < ljc[i + 1]; ++p) {
            work[lir[p]] = lpr[p];
            dmin = std::min(dmin, lir[p]);
        }
        for (Index p = ljc[i + 1] - 1; p >= diag[i]; --p) {
            const Index r = lir[p];
            const Index k = find(zjc, zir, i, r);
            if (dmin < Index(n)) {
                double s = 0.0;
                for (Index q = zjc[r + 1] - 1; q >= zjc[r]; --q) {
                    const Index m = zir[q];
                    if (!(m > i && m >= dmin)) break;
                    s += work[m] * zval[q];
                }
                zval[k] -= s;
            }
            zval[k] /= lii;
            if (r == i) {
                zval[k] += 1.0 / (lii * lii);
            } else if (mirrorAlways || zval[k] != 0.0) {
                zval[find(zjc, zir, r, i)] = zval[k];
            }
        }
        for (Index p = diag[i] + 1; p < ljc[i + 1]; ++p) work[lir[p]] = 0.0;
    }
    return SelectedInverseStatus::ok;
}
