/*
 * Builds the interpolation P of a block system and applies it. A row keeps its blocks V in a
 * linked row and one common factor D beside them, so the true weight is the product D V, and
 * whoever reads V alone gets an unscaled value. Calc fills the rows from the finished splitting in
 * Node; after that Mult and MultT apply P and its transpose, and CoarseMatrix forms the triple
 * product P^T A P. Blocks passed as v[1..] or x[1..] leave entry 0 unused, while the small block
 * helpers count from 0.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_prolongation.h"

#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_inverse.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

// Dense bs x bs blocks, row-major, addressed from their first value.

/// c := a b.
void BlockMult(Double* c, const Double* a, const Double* b, Integer t)
{
    // c is written while a and b are still being read, so it must not share storage with either.
    for (Integer k = 0; k < t; ++k)
        for (Integer l = 0; l < t; ++l) {
            Double s = 0;
            for (Integer m = 0; m < t; ++m) s += a[k * t + m] * b[m * t + l];
            c[k * t + l] = s;
        }
}

/// c += a^T b.
void BlockAddTransMult(Double* c, const Double* a, const Double* b, Integer t)
{
    for (Integer k = 0; k < t; ++k)
        for (Integer l = 0; l < t; ++l) {
            // Reading a by column index first gives the transpose without forming it.
            Double s = 0;
            for (Integer m = 0; m < t; ++m) s += a[m * t + k] * b[m * t + l];
            c[k * t + l] += s;
        }
}

void SetIdentity(Double* d, Integer t, Double x)
{
    for (Integer k = 0; k < t * t; ++k) d[k] = 0;
    for (Integer k = 0; k < t; ++k) d[k * t + k] = x;
}

/// A scatter of blocks over the coarse columns: the columns touched, in order of touch.
struct BlockAccumulator {
    // Values per block; block J starts at acc[J * t2], which leaves block 0 unused.
    Integer t2;
    std::vector<Double> acc;
    // The stamp of the row that last touched a column. Comparing it with the current stamp spares
    // clearing acc between rows.
    std::vector<Integer> mark;
    std::vector<Integer> cols;
    Integer stamp = 0;
    BlockAccumulator(Integer columns, Integer t2_) : t2(t2_), acc(At(columns + 1) * At(t2_), 0.0), mark(At(columns) + 1, 0) {}
    // Must run before the first Block call: marks and stamp both begin at 0, so without it a
    // column would pass as touched and never be listed in cols.
    void Start()
    {
        ++stamp;
        cols.clear();
    }
    // The first touch in a row zeroes the block and lists the column; later calls return the same
    // block with its sums. Asking again for a listed column leaves cols unchanged, so a loop over
    // cols may call this.
    Double* Block(Integer J)
    {
        Double* b = &acc[At(J) * At(t2)];
        if (mark[At(J)] != stamp) {
            mark[At(J)] = stamp;
            std::fill(b, b + t2, 0.0);
            cols.push_back(J);
        }
        return b;
    }
};

}  // namespace

// Row i gets rsw[i] slots; a null rsw or a count below 1 gives none, and Insert then grows the
// row. D starts as zero, so a row that Calc does not fill maps to zero in Mult.
BlockProlongation::BlockProlongation(Integer n, Integer bs, const Integer* rsw) : Prolongation(n, bs)
{
    const size_t t2 = At(bs) * At(bs);
    try {
        c.row.resize(At(n < 0 ? 0 : n) + 1);
        for (Integer i = 1; i <= n; ++i) {
            BPRow& r = c.row[At(i)];
            ReserveLinkedRow(r, rsw && rsw[i] > 0 ? rsw[i] : 0, bs * bs);
            r.dval.assign(t2 + 1, 0.0);
        }
        zero_.assign(t2 + 1, 0.0);
    } catch (const std::bad_alloc&) {
        Fatal({"... error in memory allocation", "... exit in RS_AMG::BlockProlongation::BlockProlongation"});
    }
}

// Callers pass v with its first value at v[1], the linked row wants it at v[0], hence the shift by
// one.
void BlockProlongation::Insert(BPRow& h, Integer j, const Double* v) { InsertIntoLinkedRow(h, j, v + 1, bsize * bsize); }

// For bs = 2 and u[1..4] = 1, -2, 3, 0.5 the row sums are 3 and 3.5, so the result is 3.5.
Double BlockProlongation::Max(const Double* u) const
{
    Double m = 0;
    for (Integer k = 0; k < bsize; ++k) {
        Double s = 0;
        for (Integer l = 1; l <= bsize; ++l) s += std::fabs(u[k * bsize + l]);
        m = std::fmax(m, s);
    }
    return m;
}

void BlockProlongation::SetRowBlock(Integer i, const Double* d)
{
    Double* D = &c.row[At(i)].dval[1];
    if (d) std::copy(d, d + bsize * bsize, D);
    else SetIdentity(D, bsize, 1.0);
}

// The zero block is shared by all absent couplings, so the result is for reading only. It points
// at the first value, unlike the blocks counted from 1.
const Double* BlockProlongation::BlockOf(const BlockMatrix& a, Integer i, Integer j) const
{
    const Double* b = a.Fetch(i, j);
    return b ? b : &zero_[1];
}

// Needs the splitting and the coarse node numbers to be final, and rows without entries, because
// Insert adds to a column that is already there. A coarse node gets the identity at its own coarse
// number; a node that is neither coarse nor fine, such as a Dirichlet node, keeps an empty row.
void BlockProlongation::Calc(const Matrix& m, Node& np, Integer*)
{
    const auto* a = dynamic_cast<const BlockMatrix*>(&m.GetMatrix());
    if (a && INTERPOLATION >= 1 && INTERPOLATION <= 3) {
        std::vector<Double> identity(At(bsize * bsize) + 1, 0.0);
        SetIdentity(&identity[1], bsize, 1.0);
        Set fine, coarse;
        for (Integer i = 1; i <= size; ++i) {
            if (np.IsCoarse(i)) {
                SetRowBlock(i, nullptr);
                Insert(c.row[At(i)], np.CoarseNodeNumber(i), identity.data());
            } else if (np.IsFine(i)) {
                CalcFineRow(*a, np, i, fine, coarse);
            }
        }
    }
    if (SHOW_DISPLAY > 1) Print();
}

// Fills D and the blocks V of fine row i by one of three rules: 1 uses the inverse diagonal block
// and spreads fine couplings over coarse ones, 2 scales the direct coarse couplings to sum to the
// identity, 3 takes the plain average. In modes 2 and 3 a node without coarse neighbours keeps an
// empty row.
void BlockProlongation::CalcFineRow(const BlockMatrix& a, Node& np, Integer i, Set& fine, Set& coarse)
{
    const Integer t = bsize, t2 = t * t;
    BPRow& row = c.row[At(i)];
    np.GetNeighbourC(coarse, i);
    std::vector<Double> w(At(t2) + 1, 0.0);
    if (INTERPOLATION == 1) {
        // A fine-fine coupling A_ik is shared equally among the coarse neighbours that i
        // and k have in common.
        a.GetInv(i, &row.dval[1]);
        np.GetNeighbourF(fine, i);
        // Flags the coarse neighbours of i, so that the common ones of a fine neighbour k are
        // counted in one pass over k's list.
        std::vector<Integer> inCi(At(a.GetSize()) + 1, 0);
        for (Integer l = 1; l <= coarse.acts; ++l) inCi[At(coarse.elem[At(l)])] = 1;
        std::vector<Double> share(At(fine.acts) + 1, 0.0);
        Set ck;
        for (Integer f = 1; f <= fine.acts; ++f) {
            np.GetNeighbourC(ck, fine.elem[At(f)]);
            Integer common = 0;
            for (Integer l = 1; l <= ck.acts; ++l) common += inCi[At(ck.elem[At(l)])];
            // If i has coarse neighbours 4 and 7 and k has 4, 7 and 9, two are common and each
            // receives half of A_ik. With none in common the share is 0 and A_ik is left out.
            share[At(f)] = common > 0 ? 1.0 / common : 0.0;
        }
        for (Integer l = 1; l <= coarse.acts; ++l) {
            const Integer mnode = coarse.elem[At(l)];
            const Double* aim = BlockOf(a, i, mnode);
            // Overwrites w, so nothing of the previous coarse neighbour remains in it.
            for (Integer k = 1; k <= t2; ++k) w[At(k)] = aim[k - 1];
            const LocalSet& rm = np.GetRecord(mnode);
            for (Integer f = 1; f <= fine.acts; ++f) {
                const Integer k = fine.elem[At(f)];
                // The share was counted from k's list, but whether mnode receives it is looked up
                // in mnode's list; the shares add up to 1 when the neighbour lists are symmetric.
                if (share[At(f)] == 0 || std::find(rm.nh.begin() + 1, rm.nh.begin() + 1 + rm.acts, k) == rm.nh.begin() + 1 + rm.acts)
                    continue;
                const Double* aik = BlockOf(a, i, k);
                for (Integer q = 1; q <= t2; ++q) w[At(q)] += share[At(f)] * aik[q - 1];
            }
            if (Max(w.data()) <= EPS_INT) continue;
            // The sign comes from solving row i for its own unknown: A_ii e_i = - sum of the
            // couplings times their values. D holds the inverse of A_ii.
            for (Integer q = 1; q <= t2; ++q) w[At(q)] = -w[At(q)];
            Insert(row, np.CoarseNodeNumber(mnode), w.data());
        }
    } else if (coarse.acts > 0 && INTERPOLATION == 2) {
        // D becomes the inverse of the summed coarse couplings, so the weights D A_iJ add up to
        // the identity as long as no block falls under EPS_INT. Scalar case: couplings -1 and -3
        // sum to -4, D is -0.25 and the weights are 0.25 and 0.75. No sign change is needed here,
        // since it cancels in the quotient.
        std::vector<Double> sum(At(t2), 0.0);
        for (Integer l = 1; l <= coarse.acts; ++l) {
            const Double* ail = BlockOf(a, i, coarse.elem[At(l)]);
            for (Integer q = 0; q < t2; ++q) sum[At(q)] += ail[q];
        }
        CalcBlockInverse(sum.data(), &row.dval[1], t);
        for (Integer l = 1; l <= coarse.acts; ++l) {
            const Double* ail = BlockOf(a, i, coarse.elem[At(l)]);
            std::copy(ail, ail + t2, &w[1]);
            if (Max(w.data()) > EPS_INT) Insert(row, np.CoarseNodeNumber(coarse.elem[At(l)]), w.data());
        }
    } else if (coarse.acts > 0 && INTERPOLATION == 3) {
        SetRowBlock(i, nullptr);
        // Four coarse neighbours give 0.25 times the identity each.
        SetIdentity(&w[1], t, 1.0 / coarse.acts);
        for (Integer l = 1; l <= coarse.acts; ++l) Insert(row, np.CoarseNodeNumber(coarse.elem[At(l)]), w.data());
    }
}

void BlockProlongation::GetBlock(Integer i, Integer J, Double* x) const
{
    const Integer t2 = bsize * bsize;
    const BPRow& r = c.row[At(i)];
    // Clearing first is what makes an absent column come out as a zero block.
    for (Integer k = 1; k <= t2; ++k) x[k] = 0;
    for (Integer s = 1; s <= r.acts; ++s)
        if (r.pos[At(s)] == J) BlockMult(&x[1], &r.dval[1], &r.val[At((s - 1) * t2 + 1)], bsize);
}

void BlockProlongation::Mult(const Vector& uu, Vector& vv) const
{
    const Integer t = bsize, t2 = t * t;
    const Double* u = VectorData(uu, 0, "RS_AMG::BlockProlongation::Mult");
    Double* v = VectorData(vv, nsize, "RS_AMG::BlockProlongation::Mult");
    std::vector<Double> sum(At(t));
    for (Integer i = 1; i <= size; ++i) {
        const BPRow& r = c.row[At(i)];
        std::fill(sum.begin(), sum.end(), 0.0);
        for (Integer s = 1; s <= r.acts; ++s) {
            const Double* V = &r.val[At((s - 1) * t2 + 1)];
            // Node J owns the values (J - 1) t + 1 to J t: for t = 2 and J = 3 these are u[5] and
            // u[6].
            const Double* x = &u[(r.pos[At(s)] - 1) * t + 1];
            for (Integer k = 0; k < t; ++k)
                for (Integer l = 0; l < t; ++l) sum[At(k)] += V[k * t + l] * x[l];
        }
        // D is common to the row, so it is applied once to the finished sum instead of to every
        // block.
        const Double* D = &r.dval[1];
        for (Integer k = 0; k < t; ++k) {
            Double s = 0;
            for (Integer l = 0; l < t; ++l) s += D[k * t + l] * sum[At(l)];
            v[(i - 1) * t + k + 1] = s;
        }
    }
}

void BlockProlongation::MultT(const Vector& uu, Vector& vv) const
{
    const Integer t = bsize, t2 = t * t;
    const Double* u = VectorData(uu, nsize, "RS_AMG::BlockProlongation::MultT");
    Double* v = VectorData(vv, 0, "RS_AMG::BlockProlongation::MultT");
    std::vector<Double> r(At(t));
    for (Integer i = 1; i <= size; ++i) {
        const BPRow& row = c.row[At(i)];
        if (row.acts == 0) continue;
        const Double* D = &row.dval[1];
        const Double* x = &u[(i - 1) * t + 1];
        // The transpose of D V is V^T D^T, so D^T acts on u_i first and the result r serves all
        // blocks of the row.
        for (Integer k = 0; k < t; ++k) {
            Double s = 0;
            for (Integer l = 0; l < t; ++l) s += D[l * t + k] * x[l];
            r[At(k)] = s;
        }
        for (Integer s = 1; s <= row.acts; ++s) {
            const Double* V = &row.val[At((s - 1) * t2 + 1)];
            Double* y = &v[(row.pos[At(s)] - 1) * t + 1];
            for (Integer k = 0; k < t; ++k)
                for (Integer l = 0; l < t; ++l) y[k] += V[l * t + k] * r[At(l)];
        }
    }
}

// Forms mh = P^T A P in two stages, first the rows of A P, then their sums weighted by P^T. Both
// arguments must hold block matrices, or the reference casts throw std::bad_cast. Scalar example:
// with weights 0.5, 1, 0.5 into one coarse node and A = tridiag(-1, 2, -1), A P is 0, 1, 0 and the
// coarse entry is 1.
void BlockProlongation::CoarseMatrix(const Matrix& m, Matrix& mh)
{
    const auto& a = dynamic_cast<const BlockMatrix&>(m.GetMatrix());
    auto& ah = dynamic_cast<BlockMatrix&>(mh.GetMatrix());
    const Integer t = bsize, t2 = t * t, nc = ah.GetSize();
    // The rows of P as explicit blocks D_i V_iJ, in list order.
    std::vector<std::vector<Integer>> pcol(At(size) + 1);
    std::vector<std::vector<Double>> pval(At(size) + 1);
    for (Integer i = 1; i <= size; ++i) {
        const BPRow& r = c.row[At(i)];
        for (Integer s = r.acts ? r.ind[0] : 0; s != 0; s = r.ind[At(s)]) {
            // Columns outside the coarse matrix are dropped, because they index pt and the
            // accumulators below.
            if (r.pos[At(s)] < 1 || r.pos[At(s)] > nc) continue;
            pcol[At(i)].push_back(r.pos[At(s)]);
            pval[At(i)].resize(pval[At(i)].size() + At(t2));
            BlockMult(&pval[At(i)][pval[At(i)].size() - At(t2)], &r.dval[1], &r.val[At((s - 1) * t2 + 1)], t);
        }
    }
    // Coarse row I accumulates P_iI^T (A P)_i over the fine rows i that reach I.
    std::vector<std::vector<Integer>> pt(At(nc) + 1);
    // The transposed pattern of P: for coarse J the fine rows that interpolate from it, in
    // ascending order.
    for (Integer i = 1; i <= size; ++i)
        for (Integer J : pcol[At(i)]) pt[At(J)].push_back(i);
    BlockAccumulator w(nc, t2), rowI(nc, t2);
    std::vector<Double> prod(At(t2));
    std::vector<std::vector<Integer>> apcol(At(size) + 1);
    std::vector<std::vector<Double>> apval(At(size) + 1);
    for (Integer i = 1; i <= size; ++i) {
        if (pcol[At(i)].empty()) continue;  // a row without interpolation adds nothing
        w.Start();
        for (Integer l = 1; l <= a.GetRowSize(i); ++l) {
            const Integer j = a.Pos(i, l);
            if (j < 1 || j > size) continue;
            const Double* aij = a.Fetch(i, j, &l);
            for (size_t q = 0; q < pcol[At(j)].size(); ++q) {
                BlockMult(prod.data(), aij, &pval[At(j)][q * At(t2)], t);
                Double* b = w.Block(pcol[At(j)][q]);
                for (Integer k = 0; k < t2; ++k) b[k] += prod[At(k)];
            }
        }
        // The accumulator is reused for the next row, so columns and blocks are copied out in
        // matching order; block e of the row belongs to column apcol[i][e].
        apcol[At(i)] = w.cols;
        for (Integer J : w.cols) {
            const Double* b = w.Block(J);
            apval[At(i)].insert(apval[At(i)].end(), b, b + t2);
        }
    }
    for (Integer I = 1; I <= nc; ++I) {
        rowI.Start();
        for (Integer i : pt[At(I)]) {
            // The search succeeds because pt was built from these same column lists.
            const auto q = std::find(pcol[At(i)].begin(), pcol[At(i)].end(), I) - pcol[At(i)].begin();
            const Double* piI = &pval[At(i)][At(q) * At(t2)];
            for (size_t e = 0; e < apcol[At(i)].size(); ++e)
                BlockAddTransMult(rowI.Block(apcol[At(i)][e]), piI, &apval[At(i)][e * At(t2)], t);
        }
        // Columns were listed in order of first touch; sorting a copy gives ascending entries in
        // the coarse row.
        std::vector<Integer> cols = rowI.cols;
        std::sort(cols.begin(), cols.end());
        ah.SetRowSize(I, static_cast<Integer>(cols.size()));
        // SetValue is handed the address one before the first value, hence the extra entry 0.
        std::vector<Double> x(At(t2) + 1);
        for (Integer J : cols) {
            const Double* b = rowI.Block(J);
            std::copy(b, b + t2, &x[1]);
            ah.SetValue(I, J, x.data());
        }
    }
}

void BlockProlongation::CopyMatrix(const BPro& bh, Matrix& mh) const
{
    auto& ah = dynamic_cast<BlockMatrix&>(mh.GetMatrix());
    const Integer t2 = bsize * bsize;
    for (Integer I = 1; I <= ah.GetSize() && At(I) < bh.row.size(); ++I) {
        // The address (s - 1) t2 lies one before the first value of slot s, the same convention as
        // in CoarseMatrix. Following ind writes the columns in ascending order.
        const BPRow& r = bh.row[At(I)];
        ah.SetRowSize(I, r.acts);
        for (Integer s = r.acts ? r.ind[0] : 0; s != 0; s = r.ind[At(s)])
            ah.SetValue(I, r.pos[At(s)], const_cast<Double*>(&r.val[At((s - 1) * t2)]));
    }
}

void BlockProlongation::Print() const
{
    const Integer t2 = bsize * bsize;
    outfile << "$$$ ----------- prolongation operator ----------- $$$" << std::endl;
    outfile << "... " << t2 << "double values belong to one node" << std::endl;
    for (Integer i = 1; i <= size; ++i) {
        // Lists the blocks V as stored, without the factor D, and in slot order, which need not be
        // column order; the column numbers follow in that same order.
        const BPRow& r = c.row[At(i)];
        outfile << "*** point " << i << std::endl;
        for (Integer k = 1; k <= t2 * r.acts; ++k) outfile << r.val[At(k)] << ",";
        outfile << std::endl;
        for (Integer s = 1; s <= r.acts; ++s) outfile << r.pos[At(s)] << ",";
        outfile << std::endl;
    }
    outfile << std::endl;
}

}  // namespace RS_AMG
