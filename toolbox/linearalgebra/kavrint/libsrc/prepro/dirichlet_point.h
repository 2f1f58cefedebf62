// Dirichlet conditions of one linear system, imposed by the penalty method.
#ifndef KAVRINT_PREPRO_DIRICHLET_POINT_H
#define KAVRINT_PREPRO_DIRICHLET_POINT_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/matrix.h"

#include <vector>

namespace RS_AMG {

struct DPointRow {
    Integer ind = 0;   // node, from 1
    Integer comp = 0;  // component, from 1
    Double val = 0;    // prescribed value
    // The penalised diagonal value of the point's row after the last BuildIn into the
    // system matrix (0 before); UpdateRHS writes it times val.
    Double rhsScale = 0;
};

class DirichletPoint {
public:
    /// Room for s points, all zero.
    explicit DirichletPoint(Integer s);
    virtual ~DirichletPoint() = default;

    /// Point q (1..dsize) := node i (>= 1), component c (>= 1), value v.
    void SetDirichlet(Integer q, Integer i, Integer c, Double v);
    void GetDirichlet(Integer q, Integer* i, Integer* c, Double* v) const;
    void Update(Integer q, Double v);
    Integer GetNode(Integer q) const;
    Integer GetSize() const { return dsize; }

    /// Raises the diagonal entry of every Dirichlet row by penalty times the largest
    /// diagonal entry of a (MATRIX_TYPE 1 sparse, 2 block). rhsScale != 0 marks a as the
    /// system matrix whose right-hand sides UpdateRHS prepares; a second, preconditioning
    /// matrix is built in with rhsScale 0.
    void BuildIn(Matrix& a, Boolean rhsScale = 1);
    /// f at every point := the penalised diagonal value of the point's row times the
    /// prescribed value (the value itself before any BuildIn), so that the solution takes
    /// the prescribed value there.
    void UpdateRHS(Double* f, Integer bsize, Integer z) const;
    /// u at every point := the prescribed value.
    void UpdateStartSol(Double* u, Integer bsize, Integer z) const;
    void UpdateSolution(Double* f, Integer bsize, Integer z) const;
    /// Writes the list to whitney.dir (DEFINITE 1) or poisson.dir in the file folder.
    void Print() const;

private:
    void CheckPoint(Integer q, const char* where) const;
    template <class Scale, class Index, class Entry>
    void AddPenalty(Matrix& a, Scale diagonalScale, Index valueIndex, Entry entry, Boolean rhsScale);
    static long long VectorIndex(const DPointRow& p, Integer bsize, Integer z)
    {
        return static_cast<long long>(bsize) * (p.ind - 1) + p.comp - z;
    }

    Integer dsize = 0;
    Double penalty = 1e14;
    struct {
        std::vector<DPointRow> point;  // 1..dsize
    } d;
};

}  // namespace RS_AMG

#endif
