// Interpolation from a coarse level to the next finer one, and the Galerkin coarse
// matrix P^T A P of a scalar level.
#ifndef KAVRINT_SETUP_PROLONGATION_H
#define KAVRINT_SETUP_PROLONGATION_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/compressed_rows.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/linked_row.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/node.h"

#include <vector>

namespace RS_AMG {

class Prolongation {
public:
    Prolongation(Integer s, Integer t);
    virtual ~Prolongation() = default;
    Prolongation(const Prolongation&) = delete;
    Prolongation& operator=(const Prolongation&) = delete;

    Integer GetSize() const { return size; }
    virtual Integer GetRowSize(Integer p) const = 0;
    /// v := P u.
    virtual void Mult(const Vector& u, Vector& v) const = 0;
    /// v += P^T u.
    virtual void MultT(const Vector& u, Vector& v) const = 0;
    virtual void Print() const = 0;
    virtual void Calc(const Matrix& a, Node& np, Integer* prol) = 0;
    virtual void CoarseMatrix(const Matrix& a, Matrix& ah) = 0;

protected:
    Integer size = 0;
    Integer bsize = 1;
    Integer nsize = 0;
};

/// One row of P: slots of one weight each.
using SPRow = LinkedRow;

struct SPro {
    std::vector<SPRow> row;  // 1..size
};

/// A row of P as stored, read-only: slots 1..acts in insertion order with weight val[s] and
/// column pos[s], linked in ascending column order through ind (ind[0] the first slot, 0
/// ends the list). A view, valid until the interpolation next changes.
struct SPRowView {
    const Double* val = nullptr;
    const Integer* pos = nullptr;
    const Integer* ind = nullptr;
    Integer acts = 0;
};

class SparseProlongation : public Prolongation {
public:
    /// s fine rows; row i with room for rsw[i] entries.
    SparseProlongation(Integer s, const Integer* rsw);

    Integer GetRowSize(Integer p) const override { return Row(p).acts; }
    void Mult(const Vector& u, Vector& v) const override;
    void MultT(const Vector& u, Vector& v) const override;
    void Print() const override;
    void Calc(const Matrix& a, Node& np, Integer* prol) override;
    void CoarseMatrix(const Matrix& a, Matrix& ah) override;

    Double Get(Integer i, Integer j) const;
    /// Row i as stored: its slots in insertion order (the order of Mult and MultT).
    SPRowView Row(Integer i) const
    {
        const size_t r = static_cast<size_t>(i);
        if (isPacked_) {
            const size_t first = packed_.start[r];
            return {packed_.val.data() + first, packed_.pos.data() + first, packed_.ind.data() + first,
                    static_cast<Integer>(packed_.start[r + 1] - first - 1)};
        }
        return {c.row[r].val.data(), c.row[r].pos.data(), c.row[r].ind.data(), c.row[r].acts};
    }
    /// Adds val to column j of h, keeping the list sorted.
    void Insert(SPRow& h, Integer j, Double val);
    void InsertSort(SPRow& h, Integer j, Double val) { Insert(h, j, val); }
    void InsertSort(Integer i, Integer j, Double val);
    /// h += val * g.
    void SparseVecAdd(SPRow& h, const SPRow& g, Double val);
    /// Grows h by 100 slots.
    /// Writes the rows of bh into ah (scaled by 0.5 for aggregation).
    void CopyMatrix(const SPro& bh, Matrix& ah);
    Double Computecij(const Set& h, const SparseMatrix& a, Integer i, Integer j, const Double* sum) const;

    /// The entries of row i in column order.
    template <class F>
    void ForEach(Integer i, F f) const
    {
        const SPRowView r = Row(i);
        for (Integer s = r.ind[0]; s != 0; s = r.ind[static_cast<size_t>(s)])
            f(r.pos[static_cast<size_t>(s)], r.val[static_cast<size_t>(s)]);
    }

private:
    /// One worker's scratch of the standard interpolation: the sets F_i and C_i of the row,
    /// their marks per node (stamp and place in the set) and the row's couplings to them.
    struct WeightScratch {
        struct Mark {
            Integer stamp = 0;
            Integer slot = 0;
        };
        struct Term {
            Integer slot;
            Double value;
        };
        std::vector<Integer> fine, coarse;
        std::vector<Mark> mark;
        std::vector<Double> aik, aij, S;
        std::vector<unsigned char> carried;  // per place in F_i: a_ik is carried over to C_i
        std::vector<Term> terms;
        Integer stamp = 0;
        Set coarseSet, fineSet;  // the neighbour sets of the other interpolation modes
    };

    /// Row i of the direct, equal-weight and flagged interpolations (modes 2, 3, 5).
    void CalcFineRow(const SparseMatrix& a, Node& np, Integer i, Integer* prol, Set& coarse);
    /// The couplings of the sign opposite to the row's diagonal, in row order: of every row
    /// to coarse nodes into coarseCouplings_, of coarse rows to fine nodes into fineCouplings_.
    void CollectCouplings(const SparseMatrix& a, const Integer* types, Integer threads);
    /// F_i and C_i of node i into w.fine and w.coarse, in neighbour order.
    static void SplitNeighbours(const Node& np, Integer i, WeightScratch& w);
    /// Row i of the standard interpolation (mode 1) from w.fine and w.coarse.
    void StandardWeights(const SparseMatrix& a, const Integer* cnn, Integer i, WeightScratch& w);
    /// The interpolation row of node i for the mode in force.
    void CalcRow(const SparseMatrix& a, Node& np, Integer i, Integer* prol, WeightScratch& w);
    void CalcEdges(Node& np);

    /// The rows made by Calc moved into one array each, slots as they were, and the growing
    /// rows given back: a filled interpolation takes its entries' room alone, without the
    /// spare slots and the three allocations per row.
    void Pack();
    /// The packed rows back into growing rows, for an insertion after Calc.
    void Unpack();

    SPro c;  // the rows while they grow; empty once packed
    /// The packed rows: row i (0..size) holds its slots 0..acts (slot 0 carries the list
    /// head ind[0]) at start[i] .. start[i + 1] - 1 of val, pos and ind.
    struct PackedRows {
        std::vector<size_t> start;
        std::vector<Double> val;
        std::vector<Integer> pos, ind;
    } packed_;
    bool isPacked_ = false;
    CompressedRows coarseCouplings_, fineCouplings_;
};

}  // namespace RS_AMG

#endif
