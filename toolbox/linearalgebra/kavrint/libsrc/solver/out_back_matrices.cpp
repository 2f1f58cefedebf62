// Front-end services on the stored matrices: Dirichlet lists and constraints, printing,
// row ordering, and the numbering of edge unknowns from the nodal pattern.
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <iostream>
#include <vector>

namespace RS_AMG {

// p picks the list: 1 for the system matrix, 2 for the auxiliary matrix. Other values change
// nothing. A new list replaces the one held before, so its size has to be set before nodes are
// entered.
void OutBack::SetDirichletSize(Integer i, Integer p)
{
    if (p == 1) sys_dir = std::make_unique<DirichletPoint>(i);
    else if (p == 2) aux_dir = std::make_unique<DirichletPoint>(i);
}

void OutBack::GetConstraint(Integer* cm, Double* cf, Integer z)
{
    // The assembled matrices take the constraints only when ASSMAT is 1, the element matrices in
    // either case. spe_mat may point to the same object as sys_mat, and the comparison keeps that
    // object from being constrained twice.
    if (ASSMAT == 1) {
        if (sys_mat) sys_mat->SetConstraint(cm, cf, csize, z);
        if (spe_mat && spe_mat != sys_mat) spe_mat->SetConstraint(cm, cf, csize, z);
    }
    if (sys_elem) sys_elem->SetConstraint(cm, cf, csize, z);
}

void OutBack::Print() const
{
    std::cout << "printing stiffness matrix" << std::endl;
    if (sys_mat) sys_mat->Print();
    if (aux_mat) {
        std::cout << "printing auxillary matrix" << std::endl;
        aux_mat->Print();
    }
}

void OutBack::PrintGraph() const
{
    if (AUXMAT != 1 || !aux_mat) {
        std::cout << "... no auxillary matrix available for printing" << std::endl;
        return;
    }
    for (Integer i = 1; i <= aux_mat->GetSize(); ++i) {
        std::cout << "*** row number " << i << std::endl;
        for (Integer p = 1; p <= aux_mat->GetRowSize(i); ++p) std::cout << aux_mat->Pos(i, p) << " ";
        std::cout << std::endl;
    }
}

void OutBack::SortMatrix()
{
    if (!sys_mat) return;
    SeparateSystemMatrix(true);  // the finest level of the hierarchy keeps its order
    Matrix& a = *sys_mat;
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        const Integer n = a.GetRowSize(i);
        // Exchange sort by column number: passes over the row repeat until one of them swaps
        // nothing. Rows with fewer than two entries leave after the first pass.
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (Integer p = 1; p < n; ++p)
                if (a.Pos(i, p) > a.Pos(i, p + 1)) {
                    a.Swap(i, p, p + 1);
                    exchanged = true;
                }
        }
        // The swaps may have moved the diagonal entry, so its stored position is looked up again.
        a.SetDiagPos(i, a.GetPos(i, i));
    }
}

void OutBack::UpdateAuxMat()
{
    // Acts on a SparseMatrix alone. For another matrix type, or with no auxiliary matrix, the cast
    // gives null and nothing happens.
    if (auto* a = dynamic_cast<SparseMatrix*>(aux_mat.get())) a->DeleteZeros();
}

// The number of an edge is its rank among the entries left of the diagonal, counted row by row.
// With 0, 1 and 2 such entries in rows 1 to 3, edge (3,1) gets 1 + 1 = 2 and edge (3,2) gets 1 + 2
// = 3. GetPos counts from the row start, so the lower entries must come first in their row.
void OutBack::RenumberDOF(Integer* r, Integer* n2e, Integer z) const
{
    if (!aux_mat) return;
    const Matrix& a = *aux_mat;
    const Integer n = a.GetSize();
    // lowerBefore[i]: entries left of the diagonal in the rows 1..i-1.
    std::vector<Integer> lowerBefore(static_cast<size_t>(n) + 2, 0);
    for (Integer i = 1; i <= n; ++i) {
        Integer lower = 0;
        for (Integer p = 1; p <= a.GetRowSize(i); ++p) lower += a.Pos(i, p) < i;
        lowerBefore[static_cast<size_t>(i) + 1] = lowerBefore[static_cast<size_t>(i)] + lower;
    }
    for (Integer k = 0; k < wsize; ++k) {
        // n2e holds triples from index z on: two nodes in either order, then the edge number. The
        // edge belongs to the row of its larger node.
        const Integer na = n2e[z + 3 * k], nb = n2e[z + 3 * k + 1], edge = n2e[z + 3 * k + 2];
        const Integer hi = na > nb ? na : nb, lo = na > nb ? nb : na;
        if (hi < 1 || hi > n) FatalRange("node number", hi, 1, n, "RS_AMG::OutBack::RenumberDOF");
        r[edge - size] = lowerBefore[static_cast<size_t>(hi)] + a.GetPos(hi, lo);
    }
}

void OutBack::RenumberMAFIA(Integer* r, Integer nx, Integer ny, Integer nz) const
{
    if (!aux_mat) return;
    const Matrix& a = *aux_mat;
    // r holds the x edges first, then the y edges, then the z edges. For a 3 x 4 x 2 grid these
    // are 2*4*2 = 16 and 3*3*2 = 18, so the z edges start at r[35].
    const Integer xEdges = (nx - 1) * ny * nz, yEdges = nx * (ny - 1) * nz;
    Integer edge = 0, x = 0, y = 0, z = 0;
    for (Integer i = 1; i <= a.GetSize(); ++i) {
        Integer visited = 0;
        for (Integer p = 1; p <= a.GetRowSize(i) && visited < 3; ++p) {
            const Integer offset = i - a.Pos(i, p);
            if (offset <= 0) continue;
            ++visited;
            ++edge;
            // The distance between the two node numbers gives the direction: with nx = 3 and ny =
            // 4, 1 is x, 3 is y, and 12 or 15 is z.
            if (offset == 1) r[++x] = edge;
            else if (offset == nx) r[xEdges + ++y] = edge;
            else if (offset == nx * ny || offset == nx * (ny + 1)) r[xEdges + yEdges + ++z] = edge;
        }
    }
}

}  // namespace RS_AMG
