/*
 * Keeps a sparse row in column order without moving values: slots fill in order of arrival and the
 * links alone carry the order. Inserting columns 7, 3, 5 fills slots 1, 2, 3 and links 2, 3, 1.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/linked_row.h"

#include <cstddef>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

}  // namespace

void ReserveLinkedRow(LinkedRow& h, Integer size, Integer width)
{
    h.size = size;
    h.val.assign(At(width) * At(size) + 1, 0.0);
    h.pos.assign(At(size) + 1, 0);
    h.ind.assign(At(size) + 1, 0);
}

void InsertIntoLinkedRow(LinkedRow& h, Integer j, const Double* v, Integer width)
{
    if (h.ind.empty()) h.ind.assign(1, 0);
    Integer prev = 0, s = h.acts ? h.ind[0] : 0;
    // Stops at the first column not below j; prev is the slot to link from.
    for (; s != 0 && h.pos[At(s)] < j; prev = s, s = h.ind[At(s)]) {}
    if (s != 0 && h.pos[At(s)] == j) {
        for (Integer k = 0; k < width; ++k) h.val[At((s - 1) * width + k + 1)] += v[k];
        return;
    }
    // Growing keeps slot numbers, so existing links stay valid.
    if (h.acts == h.size) {
        h.size += 100;
        h.val.resize(At(width) * At(h.size) + 1, 0.0);
        h.pos.resize(At(h.size) + 1, 0);
        h.ind.resize(At(h.size) + 1, 0);
    }
    const Integer n = ++h.acts;
    h.pos[At(n)] = j;
    for (Integer k = 0; k < width; ++k) h.val[At((n - 1) * width + k + 1)] = v[k];
    h.ind[At(n)] = s;
    h.ind[At(prev)] = n;  // prev 0 links the new head through ind[0]
}

}  // namespace RS_AMG
