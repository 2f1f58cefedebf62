// The contents of a scalar multigrid hierarchy as one string of bytes, for comparisons of
// whole hierarchies: every level's matrix (rows in storage order with their diagonal
// position and cached diagonal), interpolation (slots in storage order with their links)
// and coarse-grid factor, values by their bits.
#ifndef KAVRINT_TESTS_HIERARCHY_BYTES_H
#define KAVRINT_TESTS_HIERARCHY_BYTES_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup.h"

#include <string>

inline std::string HierarchyBytes(const RS_AMG::Setup& su)
{
    using namespace RS_AMG;
    std::string bytes;
    auto put = [&bytes](const auto& x) { bytes.append(reinterpret_cast<const char*>(&x), sizeof x); };
    put(su.ahier.size);
    for (Integer l = 0; l < su.ahier.size; ++l) {
        const MHierachyNode& n = su.ahier.mat[static_cast<size_t>(l)];
        const auto& a = dynamic_cast<const SparseMatrix&>(*n.a);
        put(a.GetSize());
        for (Integer i = 1; i <= a.GetSize(); ++i) {
            put(a.GetRowSize(i));
            put(a.GetDiagPos(i));
            put(a.GetDiag(i));
            for (Integer q = 1; q <= a.GetRowSize(i); ++q) put(a.Pos(i, q)), put(a.Get(i, q));
        }
        if (const auto* p = dynamic_cast<const SparseProlongation*>(n.p)) {
            put(p->GetSize());
            for (Integer i = 1; i <= p->GetSize(); ++i) {
                const SPRowView r = p->Row(i);
                put(r.acts);
                put(r.ind[0]);
                for (Integer s = 1; s <= r.acts; ++s) put(r.pos[s]), put(r.val[s]), put(r.ind[s]);
            }
        }
        if (n.b == n.a) {
            bytes += "coarse solve with the level matrix";
        } else if (const auto* b = dynamic_cast<const FullMatrix*>(n.b)) {
            put(b->GetSize());
            put(b->GetWidth());
            bytes.append(reinterpret_cast<const char*>(b->GetPointer() + 1),
                         static_cast<size_t>(b->GetSize()) * b->GetWidth() * sizeof(Double));
        }
    }
    return bytes;
}

#endif
