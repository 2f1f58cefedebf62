// Interpolation of block systems: every weight is a dense bs x bs block, row i of P
// holds P_iJ = D_i V_iJ with one block D_i per row. Also the block Galerkin product.
#ifndef KAVRINT_SETUP_BLOCK_PROLONGATION_H
#define KAVRINT_SETUP_BLOCK_PROLONGATION_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/linked_row.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"

#include <vector>

namespace RS_AMG {

/// One row: block V of slot s at val[bs^2 (s - 1) + 1 ..], coarse column pos[s], slots
/// linked in ascending column order through ind (ind[0] first, 0 ends); dval[1..bs^2]
/// the row block D.
struct BPRow : LinkedRow {
    std::vector<Double> dval;
};

struct BPro {
    std::vector<BPRow> row;  // 1..size
};

class BlockProlongation : public Prolongation {
public:
    /// n block rows of block size bs; row i with room for rsw[i] blocks.
    BlockProlongation(Integer n, Integer bs, const Integer* rsw);

    Integer GetRowSize(Integer p) const override { return c.row[static_cast<size_t>(p)].acts; }
    /// v_i := D_i sum_s V_s u_pos(s).
    void Mult(const Vector& u, Vector& v) const override;
    /// v_pos(s) += V_s^T D_i^T u_i (v is not cleared).
    void MultT(const Vector& u, Vector& v) const override;
    void Print() const override;
    void Calc(const Matrix& a, Node& np, Integer* prol) override;
    void CoarseMatrix(const Matrix& a, Matrix& ah) override;

    /// Adds block v[1..bs^2] to column j of h (a new slot keeps the column order).
    void Insert(BPRow& h, Integer j, const Double* v);
    void InsertSort(Integer i, Integer j, const Double* v) { Insert(c.row[static_cast<size_t>(i)], j, v); }
    /// Largest absolute row sum of the block u[1..bs^2].
    Double Max(const Double* u) const;
    /// Writes the rows of bh unscaled into the block matrix ah.
    void CopyMatrix(const BPro& bh, Matrix& ah) const;
    /// The interpolation block P_iJ (zero when row i has no entry J), in x[1..bs^2].
    void GetBlock(Integer i, Integer J, Double* x) const;

private:
    /// Row i := D with the given blocks; identity when d is null.
    void SetRowBlock(Integer i, const Double* d);
    void CalcFineRow(const BlockMatrix& a, Node& np, Integer i, Set& fine, Set& coarse);
    /// Block (i, j) of a, or a zero block when row i does not store column j.
    const Double* BlockOf(const BlockMatrix& a, Integer i, Integer j) const;

    BPro c;
    std::vector<Double> zero_;
};

}  // namespace RS_AMG

#endif
