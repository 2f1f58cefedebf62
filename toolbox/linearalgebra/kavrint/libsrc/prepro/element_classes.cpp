#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_classes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RS_AMG {

namespace {

/// Rows of the compared block that are hashed.
constexpr Integer kHashedRows = 3;
/// How close to the middle of a cell a value must be for both neighbours to be visited:
/// far more than the rounding of the sums and quotients (see CellKeys).
constexpr Double kMargin = 1e-3;

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t bitsOf(Double x)
{
    if (x == 0) x = 0;  // -0 and +0 are the same value to the comparison
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

/// The fixed sign of column j in the sum of hashed row i: mixing all the row's entries
/// with signs spreads the representatives far better than any single entry does.
Double signOf(Integer i, Integer j)
{
    return (mix(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j)) & 1) ? 1.0 : -1.0;
}

}  // namespace

ElementClassIndex::ElementClassIndex(const ElementMatrix& emat, const std::vector<Integer>& candidates) : emat_(emat)
{
    const Double tolerance = MATRIX_DIFF;
    if (std::isnan(tolerance) || tolerance < 0) mode_ = Mode::Never;  // no row sum is <= it
    else if (std::isinf(tolerance)) mode_ = Mode::Scan;               // even infinite entries may match
    else if (tolerance == 0) mode_ = Mode::Exact;
    if (mode_ == Mode::Grid) {
        // Cells at least 2^-30 of the largest hashed row sum of absolute values wide (of the
        // matrices divided by their weights), so that the quotients stay near or below 2^30
        // and their rounding, and that of the sums, stays far below the margin; cells wider
        // than twice the tolerance lose no match. Rows with an infinite or undefined entry
        // match nothing; sums beyond 1e300 could overflow, and such matrices are compared
        // with every class in order.
        Double largest = 0;
        for (Integer l : candidates) {
            const EElementRow& e = emat.Element(l);
            const Integer n = e.mat->GetSize(), m = ComparedOrder(n);
            const Double* v = e.mat->GetPointer() + 1;
            for (Integer i = 0; i < m && i < kHashedRows; ++i) {
                Double s = 0;
                bool finite = true;
                for (Integer j = 0; j < m; ++j) {
                    finite = finite && std::isfinite(v[i * n + j]);
                    s += std::fabs(v[i * n + j]);
                }
                if (!finite) continue;
                if (!(s / e.weight <= 1e300)) mode_ = Mode::Scan;
                else largest = std::max(largest, s / e.weight);
            }
        }
        width_ = std::max(2 * tolerance, std::ldexp(largest, -30));
    }
    cells_.reserve(candidates.size());
}

std::uint64_t ElementClassIndex::GroupKey(const EElementRow& e) const
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.mat->GetSize())) << 32 |
           static_cast<std::uint32_t>(e.nullspace);
}

bool ElementClassIndex::Comparable(const EElementRow& e) const
{
    const Integer n = e.mat->GetSize(), m = ComparedOrder(n);
    const Double* v = e.mat->GetPointer() + 1;
    for (Integer i = 0; i < m; ++i)
        for (Integer j = 0; j < m; ++j)
            if (!std::isfinite(v[i * n + j])) return false;
    return true;
}

void ElementClassIndex::CellKeys(const EElementRow& e, std::uint64_t group, bool around,
                                 std::vector<std::uint64_t>& keys) const
{
    const Integer n = e.mat->GetSize(), m = ComparedOrder(n);
    const Double* v = e.mat->GetPointer() + 1;
    if (mode_ == Mode::Exact) {
        std::uint64_t h = group;
        for (Integer i = 0; i < m; ++i)
            for (Integer j = 0; j < m; ++j) h = mix(h, bitsOf(v[i * n + j]));
        keys.push_back(h);
        return;
    }
    // Hashed row i gives the signed sum x_i of its compared entries. Two matrices within the
    // tolerance t differ in x_i by at most their row's sum of absolute differences, <= t, so
    // by at most half a cell (width >= 2t): the other lies in the own cell or in the
    // neighbour on the side of the nearer border, or in either when x_i is near the middle.
    // The sums have at most m + 1 roundings of relative 2^-53 of a row sum of absolute
    // values, the quotients (below 2^30) one of 2^-53: together below 2^-20 (m + 2) cells.
    const Integer d = std::min(m, kHashedRows);
    const Double margin = kMargin + std::ldexp(m + 2.0, -20);
    long long cell[kHashedRows];
    Integer first[kHashedRows], count[kHashedRows], step[kHashedRows] = {};
    for (Integer i = 0; i < d; ++i) {
        Double x = 0;
        for (Integer j = 0; j < m; ++j) x += signOf(i, j) * v[i * n + j];
        // |q| <= 2^30 here; the bound only keeps the conversion defined whatever the input.
        const Double q = std::fmax(-0x1p52, std::fmin(x / width_, 0x1p52)), own = std::floor(q), fraction = q - own;
        cell[i] = static_cast<long long>(own);
        first[i] = 0, count[i] = 1;
        if (!around) continue;
        if (std::fabs(fraction - 0.5) <= margin) first[i] = -1, count[i] = 3;
        else if (fraction > 0.5) count[i] = 2;
        else first[i] = -1, count[i] = 2;
    }
    for (;;) {
        std::uint64_t h = group;
        for (Integer i = 0; i < d; ++i) h = mix(h, static_cast<std::uint64_t>(cell[i] + first[i] + step[i]));
        keys.push_back(h);
        Integer i = 0;
        while (i < d && ++step[i] == count[i]) step[i++] = 0;
        if (i == d) break;
    }
}

bool ElementClassIndex::Matches(Integer c, Integer l) const
{
    const EElementRow& e = emat_.Element(l);
    const size_t k = static_cast<size_t>(c);
    const Integer n = e.mat->GetSize(), m = ComparedOrder(n);
    return n == order_[k] && e.nullspace == nullspace_[k] &&
           RowsWithin(values_.data() + start_[k], m, e.mat->GetPointer() + 1, n, m, MATRIX_DIFF);
}

Integer ElementClassIndex::FirstMatch(Integer l) const
{
    const EElementRow& e = emat_.Element(l);
    const std::uint64_t key = GroupKey(e);
    const auto group = groups_.find(key);
    if (group == groups_.end()) return 0;
    const std::vector<Integer>& classes = group->second;
    if (ComparedOrder(e.mat->GetSize()) == 0) return classes.front();
    if (mode_ == Mode::Never) return 0;
    if (mode_ == Mode::Scan) {
        for (Integer c : classes)
            if (Matches(c, l)) return c;
        return 0;
    }
    if (!Comparable(e)) return 0;
    keys_.clear();
    CellKeys(e, key, true, keys_);
    found_.clear();
    for (std::uint64_t cellKey : keys_) {
        const auto cell = cells_.find(cellKey);
        if (cell == cells_.end()) continue;
        for (Integer c = cell->second; c != 0; c = next_[static_cast<size_t>(c)]) found_.push_back(c);
    }
    // Cells whose hashes collide share a chain: a class may be found twice.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    for (Integer c : found_)
        if (Matches(c, l)) return c;
    return 0;
}

void ElementClassIndex::Add(Integer l, Integer c)
{
    const EElementRow& e = emat_.Element(l);
    const std::uint64_t key = GroupKey(e);
    groups_[key].push_back(c);
    const Integer n = e.mat->GetSize(), m = ComparedOrder(n);
    const size_t k = static_cast<size_t>(c);
    if (order_.size() <= k) {
        order_.resize(k + 1, 0);
        nullspace_.resize(k + 1, 0);
        start_.resize(k + 1, 0);
        next_.resize(k + 1, 0);
    }
    order_[k] = n;
    nullspace_[k] = e.nullspace;
    start_[k] = values_.size();
    const Double* v = e.mat->GetPointer() + 1;
    for (Integer i = 0; i < m; ++i) values_.insert(values_.end(), v + i * n, v + i * n + m);
    if (mode_ == Mode::Never || mode_ == Mode::Scan || m == 0 || !Comparable(e)) return;
    keys_.clear();
    CellKeys(e, key, false, keys_);
    Integer& last = cells_[keys_.front()];
    next_[k] = last;
    last = c;
}

}  // namespace RS_AMG
