// The abstract matrix of the multigrid library and the row store that the sparse and the
// block matrix share. Rows, columns, positions and blocks are numbered from 1.
#ifndef KAVRINT_MATRIX_MATRIX_H
#define KAVRINT_MATRIX_MATRIX_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <vector>

namespace RS_AMG {

class Matrix {
public:
    /// e != 0 (element store): esize = s, size = t; else size = s, bsize = t (0 gives 1).
    Matrix(Integer s, Integer t, Integer e);
    virtual ~Matrix() = default;
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    /// Adds the dense element matrix v (elemsize x elemsize, row-major) of the nodes p.
    virtual void AssembleElement(Double* v, Integer* p, Integer q, Integer elemsize, Integer z) = 0;
    virtual Integer GetDiagPos(Integer i) const = 0;
    virtual void SetDiagPos(Integer i, Integer j) = 0;
    virtual void SetRowSize(Integer i, Integer rs) = 0;
    virtual Integer GetRowSize(Integer i) const = 0;
    /// Entry (i, j), searching from position *k.
    virtual Double* Fetch(Integer i, Integer j, Integer* k) const = 0;
    virtual Double* Fetch(Integer i, Integer j) const = 0;
    virtual Double Get(Integer i, Integer p) const = 0;
    virtual Integer Pos(Integer i, Integer p) const = 0;
    virtual void Init() = 0;
    virtual void Swap(Integer row, Integer col1, Integer col2) = 0;
    virtual Integer GetPos(Integer i, Integer j) const = 0;
    virtual void DeleteEntries() = 0;
    virtual void Mult(const Vector& u, Vector& v) const = 0;
    /// v = A u on caller arrays with index offset z.
    virtual void Mult(Double* u, Double* v, Integer z) const = 0;
    virtual void SmoothF(Vector& u, Vector& f) = 0;
    virtual void SmoothB(Vector& u, Vector& f) = 0;
    virtual void JAC(const Matrix& a) = 0;
    virtual void ILU(const Matrix& a) = 0;
    virtual void Factor(const Matrix& a) = 0;
    virtual void Solve(Vector& u, const Vector& f) = 0;
    virtual void Print() const = 0;
    virtual const Matrix& GetMatrix() const { return *this; }
    virtual Matrix& GetMatrix() { return *this; }

    Integer GetSize() const { return size; }
    Integer GetBlockSize() const { return bsize; }
    Integer GetElemSize() const { return esize; }
    Integer GetFullSize() const { return nsize; }
    Boolean Created() const { return create; }
    void Create() { create = 1; }
    /// Copies the constraint table: node com[k - z] and factor cof[k - z], k = 1..cs.
    void SetConstraint(Integer* com, Double* cof, Integer cs, Integer z);
    /// Number of entries of the constraint table.
    Integer ConstraintCount() const { return static_cast<Integer>(cm.empty() ? 0 : cm.size() - 1); }

protected:
    /// The iterative coarse solve of the sparse and block matrices: with COARSE_SOLVER 5
    /// or more, 100 forward and backward sweeps from u; otherwise nothing.
    void SmootherSolve(Vector& u, const Vector& f);
    /// The node of a node entry of an element: k > 0 is node k, -j node cm[j]; the entry is
    /// range-checked against the nodes 1..nodes and the constraint table.
    Integer MapNode(Integer entry, Integer nodes, const char* where) const;
    /// The factor of a node entry: cf[j] for -j, else 1.
    Double NodeFactor(Integer entry) const { return entry < 0 ? cf[static_cast<size_t>(-entry)] : 1.0; }

    Integer size = 0;
    Integer bsize = 1;
    Integer nsize = 0;
    Integer esize = 0;
    Integer csize = 0;
    std::vector<Integer> cm;
    std::vector<Double> cf;
    Boolean create = 0;
};

/// One row of the row store.
struct MatRow {
    std::vector<Double> val;   // values by position, val[0] the discard slot
    std::vector<Double> diag;  // diagonal copy (sparse) or inverted diagonal block (block)
    std::vector<Integer> pos;  // column of each position
    Integer dpos = 0;          // position of the diagonal entry
    Integer size = 0;          // capacity in positions
    Integer acts = 0;          // positions in use
};

/// A smoothing block of the sparse matrix.
struct BlockSmooth {
    std::vector<Integer> index;  // rows of the block, 1..size
    std::vector<Double> diag;    // dense block (types 3, 5) or scalar and weights (type 4)
    Integer size = 0;
};

struct Mat {
    std::vector<MatRow> row;         // 1..size
    std::vector<BlockSmooth> node;   // smoothing blocks 1..nsize, or none
    std::vector<Double> minvalues;   // precomputed row minima, or none
    Integer nsize = 0;
};

/// First position of column j in the row, 0 when absent.
inline Integer FindColumn(const MatRow& r, Integer j)
{
    for (Integer p = 1; p <= r.acts; ++p)
        if (r.pos[static_cast<size_t>(p)] == j) return p;
    return 0;
}

/// Releases a row's storage; it holds nothing until its size is set again.
inline void ReleaseRow(MatRow& r, bool withDiagonal)
{
    std::vector<Double>().swap(r.val);
    std::vector<Integer>().swap(r.pos);
    if (withDiagonal) std::vector<Double>().swap(r.diag);
    r.size = 0;
    r.acts = 0;
}

/// The storage of a library vector for a matrix operation (at least `needed` values).
inline Double* VectorData(Vector& u, Integer needed, const char* where)
{
    return StoredVector::StorageOf(u, needed, where);
}
inline const Double* VectorData(const Vector& u, Integer needed, const char* where)
{
    return StoredVector::StorageOf(u, needed, where);
}

}  // namespace RS_AMG

#endif
