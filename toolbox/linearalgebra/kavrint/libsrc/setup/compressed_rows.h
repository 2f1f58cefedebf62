// Rows of (column, value) pairs held one after another, and the sums of one sparse row,
// for the work arrays of the hierarchy construction.
#ifndef KAVRINT_SETUP_COMPRESSED_ROWS_H
#define KAVRINT_SETUP_COMPRESSED_ROWS_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace RS_AMG {

/// Row r (from 1) at [start[r - 1], start[r]). Filled row by row (Append, EndRow), or, by
/// its users, from counts per row placed into start and summed up.
struct CompressedRows {
    explicit CompressedRows(Integer rows = 0) : start(static_cast<size_t>(rows) + 1, 0) {}
    struct Entry {
        Integer column;
        Double value;
    };
    void Reserve(size_t entries) { entry.reserve(entries); }
    void Append(Integer c, Double v) { entry.push_back({c, v}); }
    void EndRow(Integer r) { start[static_cast<size_t>(r)] = entry.size(); }
    size_t Begin(Integer r) const { return start[static_cast<size_t>(r) - 1]; }
    size_t End(Integer r) const { return start[static_cast<size_t>(r)]; }

    std::vector<size_t> start;
    std::vector<Entry> entry;
};

/// Rows 1..n made by chunks of `grain` consecutive rows (a power of two), chunk c holding rows
/// c * grain + 1 .. (c + 1) * grain in a CompressedRows of its own (rows from 1 there), so
/// that chunks can be filled at the same time.
class ChunkedRows {
public:
    ChunkedRows(Integer rows, Integer grain) : shift_(Log2(grain)), chunks_(rows > 0 ? Index(rows) + 1 : 0) {}
    /// The empty chunk of rows first..last (first must start a chunk), to be filled in row order.
    CompressedRows& Chunk(Integer first, Integer last)
    {
        CompressedRows& c = chunks_[Index(first)];
        c = CompressedRows(last - first + 1);
        return c;
    }
    /// Gives back the storage of the chunk that starts at row first.
    void Release(Integer first) { chunks_[Index(first)] = CompressedRows(); }
    const CompressedRows::Entry* Begin(Integer r) const { return At(r, false); }
    const CompressedRows::Entry* End(Integer r) const { return At(r, true); }

private:
    static Integer Log2(Integer grain)
    {
        Integer shift = 0;
        while ((Integer(1) << (shift + 1)) <= grain) ++shift;
        return shift;
    }
    size_t Index(Integer r) const { return static_cast<size_t>((r - 1) >> shift_); }
    const CompressedRows::Entry* At(Integer r, bool end) const
    {
        const CompressedRows& c = chunks_[Index(r)];
        const Integer local = ((r - 1) & ((Integer(1) << shift_) - 1)) + 1;
        return c.entry.data() + (end ? c.End(local) : c.Begin(local));
    }

    Integer shift_;
    std::vector<CompressedRows> chunks_;
};

/// The sums of one row at a time over the columns 1..n: each column's terms added in the
/// order they come, the columns listed in the order of their first term. A column joins
/// the list when its mark is not the row's; a taken sum is back at 0 for the next row.
class RowSums {
public:
    explicit RowSums(Integer n) : sum_(static_cast<size_t>(n) + 1, 0.0), mark_(sum_.size(), 0), columns_(sum_.size()) {}
    /// A new row; every sum of the last one must have been taken.
    void Start()
    {
        ++row_;
        count_ = 0;
    }
    void Add(Integer column, Double term)
    {
        const size_t c = static_cast<size_t>(column);
        columns_[count_] = column;
        count_ += mark_[c] != row_;
        mark_[c] = row_;
        sum_[c] += term;
    }
    void Sort() { std::sort(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(count_)); }
    size_t Count() const { return count_; }
    const Integer* begin() const { return columns_.data(); }
    const Integer* end() const { return columns_.data() + count_; }
    Double Take(Integer column)
    {
        const Double s = sum_[static_cast<size_t>(column)];
        sum_[static_cast<size_t>(column)] = 0;
        return s;
    }

private:
    std::vector<Double> sum_;
    std::vector<Integer> mark_;
    std::vector<Integer> columns_;
    Integer row_ = 0;
    size_t count_ = 0;
};

}  // namespace RS_AMG

#endif
