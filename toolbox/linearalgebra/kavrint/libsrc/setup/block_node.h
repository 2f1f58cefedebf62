// Strength graph of a block sparse level matrix: a node is one block row, and the
// couplings are measured by the largest absolute row sum of each block.
#ifndef KAVRINT_SETUP_BLOCK_NODE_H
#define KAVRINT_SETUP_BLOCK_NODE_H

#include "toolbox/linearalgebra/kavrint/libsrc/setup/node.h"

namespace RS_AMG {

class BlockNode : public Node {
public:
    /// s block rows, all undecided (block systems carry no Dirichlet nodes here).
    explicit BlockNode(Integer s);

    void SetNeighbour(const Matrix& a) override;
    /// Block systems have no second splitting pass.
    void UpdateSplitting(const Matrix&) override {}
    void UpdateCoarseEdge(const Matrix&) override {}
    /// Block smoothers of strongly coupled nodes are not provided: a notice, no change.
    void UpdateBlockSmooth(Matrix& a) override;
};

}  // namespace RS_AMG

#endif
