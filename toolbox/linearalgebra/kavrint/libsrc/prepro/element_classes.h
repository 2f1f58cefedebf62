// Index of the classes of the element preconditioning: finds, for a normalised element
// matrix, the first class whose representative counts as the same matrix (MatrixDiff under
// NULLSPACE, and the same null-space code), trying only the classes hashed near it rather
// than all classes so far. The classification itself (which element opens a class) is the
// caller's.
#ifndef KAVRINT_PREPRO_ELEMENT_CLASSES_H
#define KAVRINT_PREPRO_ELEMENT_CLASSES_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace RS_AMG {

/// Representatives are hashed by the cells of a grid over signed sums of a few rows of
/// their normalised matrices, of width at least twice the tolerance MATRIX_DIFF: two
/// matrices within the tolerance have such sums within it, so a look-up visits the own and
/// the nearer neighbouring cell along each sum. Every representative found there is
/// checked with MatrixDiff's test against a copy of its normalised matrix, so the answer is
/// exactly that of trying the classes in order.
/// With tolerance 0 the hash is that of the exact values; with an infinite one, or where a
/// normalised row sum exceeds 1e300, the classes are tried in order. The store is read, not
/// changed.
class ElementClassIndex {
public:
    /// For the elements `candidates` of emat (ascending, all with a matrix and their
    /// weights); the tolerance and the comparison mode are MATRIX_DIFF and NULLSPACE now.
    ElementClassIndex(const ElementMatrix& emat, const std::vector<Integer>& candidates);

    /// The smallest class whose representative matches element l, normalised now (its
    /// matrix divided by its weight), 0 when none does.
    Integer FirstMatch(Integer l) const;
    /// Element l, normalised now, represents the new class c (classes are added in
    /// ascending order); the compared block of its matrix is kept, so that the element may
    /// be restored afterwards.
    void Add(Integer l, Integer c);

private:
    enum class Mode { Grid, Exact, Never, Scan };

    std::uint64_t GroupKey(const EElementRow& e) const;
    /// Whether every compared entry of e is finite: otherwise e matches nothing.
    bool Comparable(const EElementRow& e) const;
    /// The hashes of the cells of e, appended to keys: its own cell, or when around is
    /// true every cell a matching matrix can lie in.
    void CellKeys(const EElementRow& e, std::uint64_t group, bool around, std::vector<std::uint64_t>& keys) const;
    /// Whether the representative of class c matches element l (MatrixDiff's test).
    bool Matches(Integer c, Integer l) const;

    const ElementMatrix& emat_;
    Mode mode_ = Mode::Grid;
    Double width_ = 0;  // cell width of the grid mode
    std::unordered_map<std::uint64_t, std::vector<Integer>> groups_;  // size and null-space code -> classes
    std::unordered_map<std::uint64_t, Integer> cells_;                // cell hash -> last class hashed there
    // Per class: the previous class of the same cell hash, the representative's order and
    // null-space code, and the start of its normalised compared block in values_.
    std::vector<Integer> next_, order_, nullspace_;
    std::vector<size_t> start_;
    std::vector<Double> values_;
    mutable std::vector<std::uint64_t> keys_;
    mutable std::vector<Integer> found_;
};

}  // namespace RS_AMG

#endif
