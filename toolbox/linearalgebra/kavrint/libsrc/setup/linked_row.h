// One row of an interpolation under construction, shared by the scalar and the block
// interpolation: slots 1..acts filled in insertion order, each holding `width` values
// (1 for scalar rows, bs^2 for block rows), linked through ind in ascending column order.
#ifndef KAVRINT_SETUP_LINKED_ROW_H
#define KAVRINT_SETUP_LINKED_ROW_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

#include <vector>

namespace RS_AMG {

/// Slot s holds the values val[width (s - 1) + 1 ..], coarse column pos[s] and the next
/// slot ind[s] of the column order (ind[0] the first slot, 0 ends the list).
struct LinkedRow {
    std::vector<Double> val;
    std::vector<Integer> pos;
    std::vector<Integer> ind;
    Integer size = 0;
    Integer acts = 0;
};

/// Makes room for `size` slots of `width` values each, all zero.
void ReserveLinkedRow(LinkedRow& h, Integer size, Integer width);

/// Adds the `width` values v[0 ..] to the slot of column j of h; a new slot, made when h
/// has no such column, keeps the column order (h grows by 100 slots when full).
void InsertIntoLinkedRow(LinkedRow& h, Integer j, const Double* v, Integer width);

}  // namespace RS_AMG

#endif
