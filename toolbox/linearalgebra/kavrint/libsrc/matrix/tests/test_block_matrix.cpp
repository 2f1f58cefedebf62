/*
 * Checks the block matrix through its public calls: storing and finding blocks, assembling element
 * matrices, multiplying, smoothing and editing. Small cases compare against hand-computed values,
 * larger ones against a dense Eigen matrix or the scalar sparse matrix. A row gets its size first,
 * then its blocks, which are kept in order of arrival and not by column. Block values are handed
 * over row by row behind an unused slot 0, while inverses and element matrices start at index 0.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"

using namespace RS_AMG;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

class BlockMatrixTest : public AmgTest {};

TEST_F(BlockMatrixTest, BlockMaximumAndInverseStore)
{
    BlockMatrix a(1, 2);
    a.SetRowSize(1, 1);
    Double block[5] = {0, 1, -2, 3, 0.5};
    a.SetValue(1, 1, block);
    // The block maximum is the largest row sum of absolute values: |1| + |-2| = 3 and |3| + |0.5|
    // = 3.5.
    EXPECT_EQ(a.GetBlockMax(1, 1), 3.5);
    EXPECT_EQ(a.GetDiagPos(1), 1);  // appending the diagonal block records its position
    Double inv[4] = {0.1, 0.2, 0.3, 0.4}, back[4] = {0};
    a.SetInv(1, inv);
    a.GetInv(1, back);
    EXPECT_EQ(std::vector<Double>(back, back + 4), std::vector<Double>(inv, inv + 4));
}

TEST_F(BlockMatrixTest, FetchLeavesTheStartPosition)
{
    BlockMatrix a(2, 2);
    a.SetRowSize(1, 2);
    Double x[5] = {0, 1, 2, 3, 4}, y[5] = {0, 5, 6, 7, 8};
    // Column 2 is stored first, so it takes position 1 and the diagonal block takes position 2.
    a.SetValue(1, 2, x);
    a.SetValue(1, 1, y);
    // k is the position where the search starts. The block is found at position 2, yet k stays 1,
    // so a caller cannot read the found position from it.
    Integer k = 1;
    EXPECT_EQ(*a.Fetch(1, 1, &k), 5);
    EXPECT_EQ(k, 1);
    k = 2;
    EXPECT_EQ(a.Fetch(1, 2, &k), nullptr);  // before the start position
    EXPECT_EQ(k, 2);
    EXPECT_EQ(a.Fetch(2, 1), nullptr);
    EXPECT_EQ(a.GetPos(1, 1), 2);
    // The second argument counts single values through the row, so 3 is the third value of the
    // block at position 1, the one for column 2.
    EXPECT_EQ(a.Get(1, 3), 3);
}

TEST_F(BlockMatrixTest, AssembleElementAddsNodeBlocks)
{
    BlockMatrix a(3, 2);
    Double zero[5] = {0};
    for (Integer i = 1; i <= 3; ++i) a.SetRowSize(i, 1);  // rows grow as blocks arrive
    a.SetValue(1, 1, zero);
    a.SetValue(1, 3, zero);
    a.SetValue(3, 1, zero);
    a.SetValue(3, 3, zero);
    a.SetValue(2, 2, zero);
    Double v[16];
    // Entry (r, c) of the 4 x 4 element matrix is 4(r - 1) + c, so each expected block can be
    // worked out by hand.
    for (int k = 0; k < 16; ++k) v[k] = k + 1;
    Integer p[2] = {3, 1};
    a.AssembleElement(v, p, 1, 2, 1);
    // The second call shows that values are added and not overwritten: block (3, 1) takes 3, 4, 7,
    // 8 and ends as 6, 8, 14, 16.
    a.AssembleElement(v, p, 1, 2, 1);
    // Node 3 is local node 1: block (3, 3) = rows 1-2, columns 1-2 of the element.
    const Double* b33 = a.Fetch(3, 3);
    EXPECT_EQ(std::vector<Double>(b33, b33 + 4), (std::vector<Double>{2, 4, 10, 12}));
    const Double* b31 = a.Fetch(3, 1);
    EXPECT_EQ(std::vector<Double>(b31, b31 + 4), (std::vector<Double>{6, 8, 14, 16}));
    const Double* b13 = a.Fetch(1, 3);
    EXPECT_EQ(std::vector<Double>(b13, b13 + 4), (std::vector<Double>{18, 20, 26, 28}));
    const Double* b11 = a.Fetch(1, 1);
    EXPECT_EQ(std::vector<Double>(b11, b11 + 4), (std::vector<Double>{22, 24, 30, 32}));
    EXPECT_EQ(FatalReport([&] {
                  Integer bad[2] = {4, 1};
                  a.AssembleElement(v, bad, 1, 2, 1);
              }),
              "... node number 4 outside 1..3\n... exit in RS_AMG::BlockMatrix::AssembleElement\n");
}

TEST_F(BlockMatrixTest, ProductEqualsTheDenseProduct)
{
    const Integer t = 3, s = 4;
    const MatrixXd m = spdMatrix(s * t, 21);
    BlockMatrix a(s, t);
    for (Integer I = 1; I <= s; ++I) {
        a.SetRowSize(I, s);
        // The diagonal block therefore does not come first in rows 1 to 3, and the product must
        // not depend on the order.
        for (Integer K = s; K >= 1; --K) {  // blocks in descending order
            const MatrixXd block = m.block((I - 1) * t, (K - 1) * t, t, t);
            if (block.isZero()) continue;
            std::vector<Double> x(1, 0);
            for (Integer k = 0; k < t; ++k)
                for (Integer l = 0; l < t; ++l) x.push_back(block(k, l));
            a.SetValue(I, K, x.data());
        }
    }
    ReleaseWorkArrays();  // the products take the room they need
    const VectorXd x = VectorXd::LinSpaced(s * t, -1, 1);
    BlockVector u(s, t), v(s, t);
    copyInto(x, u);
    a.Mult(u, v);
    EXPECT_LT((toEigen(v) - m * x).norm(), 1e-13);
    // The pointer form works on packed arrays of s * t values without an unused first slot.
    std::vector<Double> in(x.data(), x.data() + s * t), out(s * t);
    a.Mult(in.data(), out.data(), 1);
    EXPECT_LT((Eigen::Map<VectorXd>(out.data(), s * t) - m * x).norm(), 1e-13);
}

TEST_F(BlockMatrixTest, BlockSizeOneBehavesLikeTheSparseMatrix)
{
    const MatrixXd m = spdMatrix(6, 8);
    auto sparse = sparseFrom(m);
    BlockMatrix block(6, 1);
    for (Integer i = 1; i <= 6; ++i) {
        block.SetRowSize(i, sparse->GetRowSize(i));
        for (Integer p = 1; p <= sparse->GetRowSize(i); ++p) {
            Double x[2] = {0, sparse->Get(i, p)};
            block.SetValue(i, sparse->Pos(i, p), x);
        }
        // The block sweep multiplies by a stored inverse where the sparse one divides by the
        // diagonal, hence the tolerance instead of exact equality.
        Double inv = 1 / m(i - 1, i - 1);
        block.SetInv(i, &inv);
    }
    const VectorXd f = VectorXd::LinSpaced(6, 1, 3);
    SparseVector su(6), sf(6);
    BlockVector bu(6, 1), bf(6, 1);
    copyInto(f, sf);
    copyInto(f, bf);
    sparse->SmoothF(su, sf);
    block.SmoothF(bu, bf);
    EXPECT_LT((toEigen(su) - toEigen(bu)).norm(), 1e-15);
}

TEST_F(BlockMatrixTest, PrintAndEditing)
{
    BlockMatrix a(1, 2);
    a.SetRowSize(1, 1);
    Double x[5] = {0, 1, 2, 3, 4};
    a.SetValue(1, 1, x);
    a.Print();
    EXPECT_EQ(OutputLog(), "1\n1\n2\n1 1 1\n1 1 2\n1 1 3\n1 1 4\n\n");
    Double y[5] = {0, 5, 6, 7, 8};
    a.PutValue(1, 1, y);
    // Value 4 is the last of the block, so 8 becomes 9.
    a.AddValue(1, 4, 1);
    EXPECT_EQ(a.Get(1, 4), 9);
    EXPECT_EQ(FatalReport([&] { a.PutValue(1, 2, y); }),
              "... value index 2 outside 1..4\n... exit in RS_AMG::BlockMatrix::PutValue\n");
    a.Init();
    EXPECT_EQ(a.Get(1, 1), 0);
    a.DeleteEntries();
    EXPECT_EQ(a.GetRowSize(1), 0);
    SMOOTHING_TYPE = 3;
    BlockVector u(1, 2), f(1, 2);
    testing::internal::CaptureStdout();
    a.SmoothF(u, f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no b-block smoother\n");
}

}  // namespace
