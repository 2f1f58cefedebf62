/*
 * Turns a block matrix into the strength graph that the selection in Node works on, with the
 * GetBlockMax value standing in for a block. Off-diagonal blocks above a tolerance become
 * neighbours, and those that also pass the test of the coarsening mode become strong neighbours.
 * In modes 1 and 3 the strong lists are then inverted into lists of dependents. The constructor
 * allocates the records first, since SetNeighbour writes into them.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_node.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"

#include <cmath>
#include <iostream>

namespace RS_AMG {

BlockNode::BlockNode(Integer s) : Node(s)
{
    AllocateRecords("RS_AMG::BlockNode::BlockNode");
}

void BlockNode::SetNeighbour(const Matrix& m)
{
    const auto* b = dynamic_cast<const BlockMatrix*>(&m.GetMatrix());
    if (!b) Fatal({"... matrix is not a block matrix", "... exit in RS_AMG::BlockNode::SetNeighbour"});
    const BlockMatrix& a = *b;
    if (SHOW_DISPLAY > 1)
        logfile << "... check whether a is symmetric" << std::endl
                << "... not implemented yet; RS_AMG::BlockNode::SetNeighbour" << std::endl;
    // The norm of row i's diagonal block: the block whose column is i (0 when absent).
    auto diagonalNorm = [&](Integer i) { return a.GetBlockMax(i, a.GetPos(i, i)); };
    const Integer rows = size < a.GetSize() ? size : a.GetSize();
    for (Integer i = 1; i <= rows; ++i) {
        const Integer m_i = a.GetRowSize(i);
        if (m_i == 0) Fatal({"... matrix is singular", "... exit in RS_AMG::BlockNode::SetNeighbour"});
        // Room for m_i - 1 neighbours, because the diagonal block is not entered as one.
        AllocateRecord(i, m_i);
        LocalSet& r = node[At(i)];
        const Double d = diagonalNorm(i);
        Double strongest = 0;
        for (Integer l = 1; l <= m_i; ++l)
            if (a.Pos(i, l) != i) strongest = std::fmax(strongest, a.GetBlockMax(i, l));
        for (Integer l = 1; l <= m_i; ++l) {
            const Integer j = a.Pos(i, l);
            if (j == i) continue;
            const Double g = a.GetBlockMax(i, l);
            // The negated form also drops a block whose norm is NaN.
            if (!(g > EPS_MAT * d)) continue;
            if (r.acts >= r.size) continue;  // a column stored twice: the row is full
            bool strong = false;
            // With ALPHA at 0.25 and a strongest coupling of 8, for example, blocks from 2 up are
            // strong.
            if (COARSENING == 1) strong = g >= ALPHA * strongest;
            else if (COARSENING == 3) strong = g >= ALPHA * std::sqrt(d * diagonalNorm(j));
            Insert(r, j, strong ? 1 : 0);
        }
    }
    // Sorting has to come before BuildDependents, which reads s1 as running maxima and carries the
    // order of nh over into s2.
    if (COARSENING == 1)
        for (Integer i = 1; i <= size; ++i) SortLocalSet(node[At(i)]);
    if (COARSENING == 1 || COARSENING == 3) BuildDependents();
}

void BlockNode::UpdateBlockSmooth(Matrix&)
{
    std::cout << "Strong couple Block Smooth not implemented" << std::endl
              << "... RS_AMG::BlockNode::UpdateBlockSmooth" << std::endl;
}

}  // namespace RS_AMG
