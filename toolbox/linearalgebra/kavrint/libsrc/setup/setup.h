// The multigrid matrix hierarchy: level matrices, interpolations, work vectors and the
// coarse-grid factor, built level by level from the system matrix.
#ifndef KAVRINT_SETUP_SETUP_H
#define KAVRINT_SETUP_SETUP_H

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/sparse_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/dirichlet_point.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/node.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"

#include <memory>
#include <vector>

namespace RS_AMG {

/// One level; level 0 is the finest. Objects are owned by the setup.
struct MHierachyNode {
    Matrix* a = nullptr;
    Matrix* ag = nullptr;  // accumulated matrix, a second reference to a
    Matrix* b = nullptr;   // coarse-grid solver (coarsest level only), may equal a
    Prolongation* p = nullptr;
    Vector *u = nullptr, *v = nullptr, *w = nullptr, *z = nullptr;
    Vector *r = nullptr, *s = nullptr, *d = nullptr, *h = nullptr, *g = nullptr;
};

struct MHierachy {
    std::vector<MHierachyNode> mat;  // 0..maxlevel
    Integer size = 0;                // levels built
};

class Setup {
public:
    /// Room for s + 1 level slots.
    explicit Setup(Integer s);
    virtual ~Setup();
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    /// Builds the hierarchy on a, which belongs to the setup from now on.
    void Calc(Matrix& a, DirichletPoint& dp);
    /// Edge-element hierarchy: the splitting of the nodal matrix b drives the coarsening
    /// of the edge matrix a. With SOLVER 1 both belong to the setup from now on.
    void Calc(Matrix& a, Matrix& b, DirichletPoint& dp);
    /// Empties the hierarchy (level 0's matrix and Krylov vectors stay).
    virtual void DeleteEntries();
    void Print() const;

    virtual void MakeVector(Integer l, Integer s, Integer t) = 0;
    virtual void MakeMatrix(Integer l, Integer s, Integer t, Integer r) = 0;
    virtual void MakeProlongation(Integer l, Integer s, Integer t, Integer* rsw, Integer** prol) = 0;
    virtual void MakeNode(Integer l, Integer s, DirichletPoint& dp) = 0;
    virtual void SetDiag(Integer s, Integer r) = 0;
    virtual void SetDiag(Matrix& ai, Integer s) = 0;
    virtual void CalcFactor(Integer l, Integer s, Integer t, Integer r) = 0;
    virtual void TempMatrix(Integer l, Integer s, Integer t, Integer r) = 0;
    virtual void TempProlongation(Integer l, Integer s, Integer t, Integer* rsw) = 0;
    /// Level 0's right-hand side := f[i - z], i = 1..n (n values of the finest level).
    virtual void GetRHS(const Double* f, Integer z);
    /// Level 0's start vector := u[i - z].
    virtual void GetStartSol(const Double* u, Integer z);
    /// f[i - z] := level 0's solution.
    virtual void PutSolution(Double* f, Integer z) const;
    virtual void ConvertVector(Integer, Vector&) const {}
    virtual Matrix* GetAccuMatrix(Integer alevel, Matrix& a)
    {
        ahier.mat[static_cast<size_t>(alevel)].ag = &a;
        return &a;
    }
    virtual const Setup& GetSetup() const { return *this; }
    virtual Setup& GetSetup() { return *this; }
    virtual Integer GetGlobalSize(Integer size) const { return size; }
    virtual Integer GetInterfaceSize(Integer) const { return 0; }

    MHierachy ahier;
    Integer maxlevel = 0;

protected:
    void FreeLevel(MHierachyNode& n, bool keepMatrixAndKrylov);

    /// SOLVER 2 or 3: level l keeps the matrix, level l + 1 the Jacobi or ILU matrix.
    void PreconditionerLevels(Integer level, Integer size, Integer bsize);
    /// Level 0's Krylov vectors for the solution strategy, made by make().
    template <class Make>
    void MakeKrylovVectors(Make make)
    {
        MHierachyNode& n = ahier.mat[0];
        if (SOLUTION_STRATEGY == 2 || SOLUTION_STRATEGY == 3)
            for (Vector** v : {&n.r, &n.s, &n.d}) *v = make();
        if (SOLUTION_STRATEGY == 3)
            for (Vector** v : {&n.h, &n.g}) *v = make();
    }
    /// The error of a hierarchy deeper than MAX_LEVEL allows.
    [[noreturn]] void TooManyLevels(bool edges) const;

    Matrix* mat_a = nullptr;
    Matrix* mat_ag = nullptr;
    Matrix* mat_b = nullptr;
    std::unique_ptr<Matrix> mat_t;
    std::unique_ptr<Prolongation> pro;
    std::unique_ptr<Node> nd;
};

class SparseSetup : public Setup {
public:
    /// s level slots; Krylov vectors of length t for the chosen solution strategy.
    SparseSetup(Integer s, Integer t);

    void MakeVector(Integer l, Integer s, Integer t) override;
    void MakeMatrix(Integer l, Integer s, Integer t, Integer r) override;
    void MakeProlongation(Integer l, Integer s, Integer t, Integer* rsw, Integer** prol) override;
    void MakeNode(Integer l, Integer s, DirichletPoint& dp) override;
    void SetDiag(Integer s, Integer r) override;
    void SetDiag(Matrix& ai, Integer s) override;
    void CalcFactor(Integer l, Integer s, Integer t, Integer r) override;
    void TempMatrix(Integer l, Integer s, Integer t, Integer r) override;
    void TempProlongation(Integer l, Integer s, Integer t, Integer* rsw) override;
};

/// Hierarchy of a block system: block matrices, vectors and interpolations.
class BlockSetup : public Setup {
public:
    /// s level slots; Krylov vectors of t blocks of size r.
    BlockSetup(Integer s, Integer t, Integer r);

    void MakeVector(Integer l, Integer s, Integer t) override;
    void MakeMatrix(Integer l, Integer s, Integer t, Integer r) override;
    void MakeProlongation(Integer l, Integer s, Integer t, Integer* rsw, Integer** prol) override;
    void MakeNode(Integer l, Integer s, DirichletPoint& dp) override;
    /// Inverts every diagonal block of the level matrix into its row.
    void SetDiag(Integer s, Integer r) override;
    void SetDiag(Matrix&, Integer) override {}
    void CalcFactor(Integer l, Integer s, Integer t, Integer r) override;
    void TempMatrix(Integer l, Integer s, Integer t, Integer r) override;
    void TempProlongation(Integer l, Integer s, Integer t, Integer* rsw) override;
};

}  // namespace RS_AMG

#endif
