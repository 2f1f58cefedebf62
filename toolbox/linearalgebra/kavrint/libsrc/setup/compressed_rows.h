// Rows of (column, value) pairs held one after another, for the work arrays of the
// hierarchy construction.
#ifndef KAVRINT_SETUP_COMPRESSED_ROWS_H
#define KAVRINT_SETUP_COMPRESSED_ROWS_H

#include "prepro/amg_state.h"

#include <vector>

namespace RS_AMG {

/// Row r (from 1) at [start[r - 1], start[r]). Filled row by row (Append, EndRow), or from
/// counts per row (Count, Distribute, Place).
struct CompressedRows {
    explicit CompressedRows(Integer rows = 0) : start(static_cast<size_t>(rows) + 1, 0) {}
    struct Entry {
        Integer column;
        Double value;
    };
    void Reserve(size_t entries) { entry.reserve(entries); }
    void Append(Integer c, Double v) { entry.push_back({c, v}); }
    void EndRow(Integer r) { start[static_cast<size_t>(r)] = entry.size(); }
    void Count(Integer r) { ++start[static_cast<size_t>(r)]; }
    void Distribute()
    {
        for (size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
        entry.resize(start.back());
        next.assign(start.begin(), start.end() - 1);
    }
    void Place(Integer r, Integer c, Double v)
    {
        const size_t at = next[static_cast<size_t>(r) - 1]++;
        entry[at] = {c, v};
    }
    size_t Begin(Integer r) const { return start[static_cast<size_t>(r) - 1]; }
    size_t End(Integer r) const { return start[static_cast<size_t>(r)]; }

    std::vector<size_t> start;
    std::vector<Entry> entry;
    std::vector<size_t> next;
};

}  // namespace RS_AMG

#endif
