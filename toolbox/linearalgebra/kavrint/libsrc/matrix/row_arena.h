// Storage for the rows of a sparse matrix: zeroed runs of values handed out from large
// chunks, so that rows filled one after another lie one after another in memory and a
// row keeps its address while others are added. A run is given back only with all others.
#ifndef KAVRINT_MATRIX_ROW_ARENA_H
#define KAVRINT_MATRIX_ROW_ARENA_H

#include <cstddef>
#include <memory>
#include <vector>

namespace RS_AMG {

template <class T>
class RowArena {
public:
    /// n zeroed values.
    T* Take(size_t n)
    {
        if (chunks_.empty() || used_ + n > room_) {
            room_ = n > kChunk ? n : kChunk;
            chunks_.emplace_back(new T[room_]());
            used_ = 0;
        }
        T* run = chunks_.back().get() + used_;
        used_ += n;
        return run;
    }
    void Clear()
    {
        chunks_.clear();
        used_ = room_ = 0;
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t used_ = 0, room_ = 0;
};

}  // namespace RS_AMG

#endif
