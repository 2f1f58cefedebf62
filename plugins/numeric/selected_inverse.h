// Selected entries of the inverse of a sparse symmetric matrix A = L·L' from its
// Cholesky factor L by the Takahashi recurrence: the core of the facsub and facsubx
// plug-ins (no MEX calls). Sparse matrices are compressed-column: n + 1 column starts
// jc, 0-based row numbers ir, values; rows ascend within a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Why a selected inversion was refused; nothing is read or written out of bounds.
enum class SelectedInverseStatus {
    ok,
    badPattern,       ///< ir/jc do not describe n columns with ascending rows in 0..n−1
    badFactor,        ///< L's own column starts or rows are inconsistent
    missingDiagonal,  ///< a column of L lacks its diagonal entry
    patternTooSmall,  ///< the pattern lacks an entry (r, i) or (i, r) of L's pattern
};

/// Converts the pattern given as doubles (as the plug-in receives it; truncated toward
/// zero) into integers after checking it: njc = n + 1 starts from 0, non-decreasing,
/// ending at nnz; rows strictly ascending within each column and in 0..n−1.
SelectedInverseStatus patternFromDoubles(const double* ir, std::size_t nnz, const double* jc,
                                         std::size_t njc, std::size_t n,
                                         std::vector<std::int64_t>& zir,
                                         std::vector<std::int64_t>& zjc);

/// Fills zval (zir.size() values) with the entries of (L·L')⁻¹ on the pattern (zir,
/// zjc) of L + L': Z(r, i) = δ(r, i)/L(i, i)² − (1/L(i, i))·Σ_{m>i} L(m, i)·Z(m, r).
/// Entries of L above the diagonal are ignored. mirrorAlways chooses how the mirrored
/// entry Z(i, r) is stored (always, or only when non-zero); both give the same values.
/// Checks L and the pattern first and leaves zval all zero when refusing.
SelectedInverseStatus selectedInverse(std::size_t n, const std::vector<std::int64_t>& ljc,
                                      const std::vector<std::int64_t>& lir, const double* lpr,
                                      const std::vector<std::int64_t>& zjc,
                                      const std::vector<std::int64_t>& zir, double* zval,
                                      bool mirrorAlways);
