// Strength graph and splitting repairs of a scalar sparse level matrix, and the dense
// blocks of the block Gauss-Seidel smoothers.
#ifndef KAVRINT_SETUP_SPARSE_NODE_H
#define KAVRINT_SETUP_SPARSE_NODE_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/dirichlet_point.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/node.h"

namespace RS_AMG {

class SparseMatrix;

class SparseNode : public Node {
public:
    explicit SparseNode(Integer s);
    /// On level 1 (the finest) every Dirichlet point's node is typed Dirichlet and hidden.
    SparseNode(Integer s, const DirichletPoint& dp, Integer level);

    void SetNeighbour(const Matrix& a) override;
    void UpdateSplitting(const Matrix& a) override;
    void UpdateCoarseEdge(const Matrix& a) override;
    void UpdateBlockSmooth(Matrix& a) override;

    /// Inverts the p x p row-major matrix val[1..p*p] in place.
    static void CalcInverse(Integer p, Double* val);
    Double Distance(Integer i, const Set& h, const Matrix& a) const;
    Double Distance(Integer i, Integer k, const Matrix& a) const;

private:
    /// The neighbours and strong neighbours of row i into its record (laid out already).
    void StrengthRow(const SparseMatrix& a, Integer i);
};

}  // namespace RS_AMG

#endif
