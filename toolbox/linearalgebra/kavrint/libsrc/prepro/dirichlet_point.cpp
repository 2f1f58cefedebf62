/*
 * Keeps a list of prescribed values, numbered from 1, and forces them on a linear system through
 * very large diagonal entries. The points are set first, then BuildIn raises the diagonals and
 * records the results, and UpdateRHS multiplies the prescribed values by them. Update changes only
 * a value, so the right-hand side can be prepared again without another BuildIn, whereas
 * SetDirichlet clears the recorded diagonal and needs one.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/dirichlet_point.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"

#include <fstream>
#include <new>

namespace RS_AMG {

DirichletPoint::DirichletPoint(Integer s)
{
    if (s < 0) FatalMemory("RS_AMG::DirichletPoint::DirichletPoint");
    dsize = s;
    // With no points the list stays empty and CheckPoint rejects every q, as the range is 1..0.
    if (s == 0) return;
    try {
        // Entry 0 is unused, so that q indexes directly.
        d.point.resize(static_cast<size_t>(s) + 1);
    } catch (const std::bad_alloc&) {
        FatalMemory("RS_AMG::DirichletPoint::DirichletPoint");
    }
}

void DirichletPoint::CheckPoint(Integer q, const char* where) const
{
    if (q < 1 || q > dsize) FatalRange("Dirichlet number", q, 1, dsize, where);
}

void DirichletPoint::SetDirichlet(Integer q, Integer i, Integer c, Double v)
{
    CheckPoint(q, "RS_AMG::DirichletPoint::SetDirichlet");
    if (i < 1) FatalRange("node number", i, 1, 0x7fffffff, "RS_AMG::DirichletPoint::SetDirichlet");
    if (c < 1) FatalRange("component", c, 1, 0x7fffffff, "RS_AMG::DirichletPoint::SetDirichlet");
    DPointRow& p = d.point[static_cast<size_t>(q)];
    p.ind = i;
    p.comp = c;
    p.val = v;
    // The recorded diagonal belonged to the node and component set before.
    p.rhsScale = 0;
}

void DirichletPoint::GetDirichlet(Integer q, Integer* i, Integer* c, Double* v) const
{
    CheckPoint(q, "RS_AMG::DirichletPoint::GetDirichlet");
    const DPointRow& p = d.point[static_cast<size_t>(q)];
    *i = p.ind;
    *c = p.comp;
    *v = p.val;
}

void DirichletPoint::Update(Integer q, Double v)
{
    CheckPoint(q, "RS_AMG::DirichletPoint::Update");
    d.point[static_cast<size_t>(q)].val = v;
}

Integer DirichletPoint::GetNode(Integer q) const
{
    CheckPoint(q, "RS_AMG::DirichletPoint::GetNode");
    return d.point[static_cast<size_t>(q)].ind;
}

void DirichletPoint::BuildIn(Matrix& a, Boolean rhsScale)
{
    if (dsize == 0) return;
    const Integer n = a.GetSize();
    // All points are checked before the matrix is touched. A point never set still has node 0 and
    // ends the process here.
    for (Integer q = 1; q <= dsize; ++q) {
        const DPointRow& p = d.point[static_cast<size_t>(q)];
        if (p.ind < 1 || p.ind > n) FatalRange("Dirichlet node", p.ind, 1, n, "RS_AMG::DirichletPoint::BuildIn");
        if (p.comp < 1 || p.comp > a.GetBlockSize())
            FatalRange("Dirichlet component", p.comp, 1, a.GetBlockSize(), "RS_AMG::DirichletPoint::BuildIn");
    }
    if (MATRIX_TYPE == 1) {
        auto* sparse = dynamic_cast<SparseMatrix*>(&a);
        if (!sparse) Fatal({"... Dirichlet points need a sparse matrix", "... exit in RS_AMG::DirichletPoint::BuildIn"});
        AddPenalty(
            *sparse, [sparse](Integer i, Integer dp) { return sparse->Get(i, dp); },
            [](const DPointRow&, Integer dp) { return dp; },
            [sparse](Integer i, Integer index) -> Double& { return sparse->Value(i, index); }, rhsScale);
    } else if (MATRIX_TYPE == 2) {
        auto* block = dynamic_cast<BlockMatrix*>(&a);
        if (!block) Fatal({"... Dirichlet points need a block matrix", "... exit in RS_AMG::DirichletPoint::BuildIn"});
        const Integer t = block->GetBlockSize();
        // Values of a block lie row after row, t * t per block, counted from 1. For t = 3, the
        // second block of the row and component 2, the index is 1*9 + 1*3 + 2 = 14, the middle
        // diagonal entry of that block.
        AddPenalty(
            *block, [block](Integer i, Integer dp) { return block->GetBlockMax(i, dp); },
            [t](const DPointRow& p, Integer dp) { return (dp - 1) * t * t + (p.comp - 1) * t + p.comp; },
            [block](Integer i, Integer index) -> Double& { return block->Value(i, index); }, rhsScale);
    }
}

// Shared by both matrix kinds: diagonalScale gives the size of a row's diagonal, valueIndex the
// place of the entry to raise, and entry a reference to it.
template <class Scale, class Index, class Entry>
void DirichletPoint::AddPenalty(Matrix& a, Scale diagonalScale, Index valueIndex, Entry entry, Boolean rhsScale)
{
    // The recorded diagonal position, or the one found in the row when it is not recorded.
    auto diagonalPosition = [&a](Integer i) {
        Integer dp = a.GetDiagPos(i);
        if (dp < 1 || dp > a.GetRowSize(i) || a.Pos(i, dp) != i) dp = a.GetPos(i, i);
        return dp;
    };
    // The maximum is taken over the whole matrix before any entry is raised; otherwise penalised
    // entries would enter the scale.
    Double m = 0;
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer dp = diagonalPosition(i);
        if (dp > 0 && diagonalScale(i, dp) > m) m = diagonalScale(i, dp);
    }
    for (Integer q = 1; q <= dsize; ++q) {
        DPointRow& p = d.point[static_cast<size_t>(q)];
        const Integer dp = diagonalPosition(p.ind);
        if (dp == 0) Fatal({"... Dirichlet row without diagonal entry", "... exit in RS_AMG::DirichletPoint::BuildIn"});
        Double& diagonal = entry(p.ind, valueIndex(p, dp));
        diagonal += m * penalty;
        // With rhsScale 0 the value recorded for the system matrix stays, so building in a
        // preconditioning matrix does not disturb UpdateRHS.
        if (rhsScale) p.rhsScale = diagonal;
    }
}

// Entries are overwritten, not added to. The index is bsize * (node - 1) + component - z: node 2,
// component 1 and bsize 3 give 4 - z, thus 3 for an array from 0 with z = 1.
void DirichletPoint::UpdateRHS(Double* f, Integer bsize, Integer z) const
{
    for (Integer q = 1; q <= dsize; ++q) {
        const DPointRow& p = d.point[static_cast<size_t>(q)];
        // With diagonal 4 and largest diagonal 4, the row holds about 4e14; a prescribed 2 gives
        // about 8e14 on the right, and the row's other entries hardly move the quotient from 2.
        f[VectorIndex(p, bsize, z)] = p.rhsScale != 0 ? p.rhsScale * p.val : p.val;
    }
}

void DirichletPoint::UpdateStartSol(Double* u, Integer bsize, Integer z) const
{
    for (Integer q = 1; q <= dsize; ++q) {
        const DPointRow& p = d.point[static_cast<size_t>(q)];
        u[VectorIndex(p, bsize, z)] = p.val;
    }
}

void DirichletPoint::UpdateSolution(Double* f, Integer bsize, Integer z) const
{
    UpdateStartSol(f, bsize, z);
}

// Writes the count, then each point's number and node; components and values are left out. If the
// file cannot be opened, nothing is reported.
void DirichletPoint::Print() const
{
    std::ofstream file(FilePath(DEFINITE == 1 ? "whitney.dir" : "poisson.dir"), std::ios::out | std::ios::trunc);
    if (!file) return;
    file << dsize << "\n";
    for (Integer q = 1; q <= dsize; ++q) file << q << " " << d.point[static_cast<size_t>(q)].ind << "\n";
}

}  // namespace RS_AMG
