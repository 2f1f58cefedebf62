// Front end of the multigrid library for one scalar linear system: element or row
// input, Dirichlet points, hierarchy construction and solves.
#ifndef KAVRINT_SOLVER_OUT_BACK_H
#define KAVRINT_SOLVER_OUT_BACK_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup_view.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/drivers.h"

#include <memory>

namespace RS_AMG {

class OutBack {
public:
    virtual ~OutBack();
    OutBack(const OutBack&) = delete;
    OutBack& operator=(const OutBack&) = delete;

    /// Work arrays, timing record, log files (file 1) and the control file.
    virtual void Init(Integer file);
    virtual void Create() = 0;
    virtual void SetParameter(Double epspcg, Double epsiter, Double coarse_a, Double coarse_b, Integer sol_strat,
                              Integer pre_step, Integer coarse_s, Integer coarse_d, Integer max_iter, Integer coarse,
                              Integer inter, Integer numbcycle, Integer numbsmooth, Integer elempre, Double elemkap,
                              Integer convfac);
    virtual void SetSize(Integer w) = 0;
    virtual void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) = 0;
    virtual void SetMatrixRowSize(Integer row, Integer rs) = 0;
    virtual void SetMatrixValue(Integer row, Integer col, Double* val) = 0;
    virtual void ConstructMatrixHierarchy() = 0;
    virtual void ApplyMatrix(Double* u, Double* v, Integer z) = 0;
    virtual const OutBack& GetOutBack() const { return *this; }
    virtual void DeleteElement(Integer del);
    virtual void InitTime();
    virtual void WriteTime(Integer count);
    virtual void MakeFile();

    void GetConnection(Integer* p, Integer q, Integer elemsize, Integer mat, Integer z);
    void CreateMatrix(Integer z);
    void GetElement(Double* v, Integer* p, Integer q, Integer elemsize, Integer elempre, Integer ns, Integer mat, Integer z);
    void GetDirichlet(Integer q, Integer i, Integer c, Double v, Integer p);
    void UpdateDirichlet(Integer q, Double v, Integer p);
    /// A new, empty Dirichlet list of capacity i for the system (p 1) or auxiliary (p 2) matrix.
    void SetDirichletSize(Integer i, Integer p);
    /// The constraint table (csize entries): node map cm, factors cf.
    void GetConstraint(Integer* cm, Double* cf, Integer z);
    void SetCount() { count = 0; }
    Integer GetNumbIter() const { return iter_act; }
    /// Solves A x = f; f receives the solution, u the start vector with its Dirichlet
    /// values. Returns 0, MissedByIterationLimit or MissedByBreakdown (the last
    /// iterate is delivered all the same).
    Integer SolveDiffRHS(Double* f, Double* u, Integer z) { return CalcPrecond(f, u, z); }
    /// Whether SolveShared can be used: a built multigrid hierarchy (SOLVER 1) of a scalar
    /// system, whose solves touch no shared scratch.
    bool CanSolveShared() const;
    /// Work vectors of their own for SolveShared; the front end must outlive them.
    std::unique_ptr<SetupView> MakeSolveVectors() const;
    /// As SolveDiffRHS, bit for bit, but through the work vectors `vectors` and without logs,
    /// timing records or counters: several threads may call it at once, each with its own
    /// vectors, while nothing else uses the front end (CanSolveShared must hold).
    /// *iterations receives the iteration count.
    Integer SolveShared(SetupView& vectors, Double* f, Double* u, Integer z, Integer* iterations) const;
    /// Unknowns of the system (nodes times block size).
    Integer Unknowns() const { return size * bsize; }
    /// Wall-clock seconds of the last ConstructMatrixHierarchy of the scalar front end without
    /// its assemblies: the element preconditioning and the multigrid setup.
    Double SetupSeconds() const { return setupSeconds_; }
    /// The assembled system matrix, Dirichlet penalties included.
    const Matrix& SystemMatrix() const { return *sys_mat; }
    /// As SolveDiffRHS after the system matrix received new values; the hierarchy is reused.
    Integer SolveDiffMAT(Double* f, Double* u, Integer z);
    /// u := one preconditioner application to f.
    void ApplyPrecond(Double* f, Double* u, Integer z);
    void WriteSolution(const Double* u, Integer z) const;
    /// The system matrix (and the auxiliary one) on the output log.
    void Print() const;
    /// The column numbers of every auxiliary matrix row on standard output.
    void PrintGraph() const;
    /// Orders every row of the system matrix by column and records its diagonal.
    void SortMatrix();
    /// Drops the zero entries of the auxiliary matrix.
    void UpdateAuxMat();
    /// Edge numbers from the pattern of the auxiliary matrix (rows sorted by column): for
    /// each of the wsize triples (node a, node b, edge index) read from n2e at index z,
    /// r[edge index - size] := the lower entries of the rows before max(a, b) plus the
    /// position of min(a, b) in row max(a, b).
    void RenumberDOF(Integer* r, Integer* n2e, Integer z) const;
    void RenumberFEPP(Integer* r, Integer* n2e) const { RenumberDOF(r, n2e, 0); }
    /// Edges of an nx x ny x nz node grid numbered consecutively in node order, filed
    /// into the x, y and z blocks of r[1..] by the offset of the lower neighbour.
    void RenumberMAFIA(Integer* r, Integer nx, Integer ny, Integer nz) const;

    Setup& GetSetup() { return *su; }
    const Setup& GetSetup() const { return *su; }
    /// The Dirichlet points of the system matrix.
    const DirichletPoint& DirichletPoints() const { return *sys_dir; }

protected:
    /// n nodes of block size bs, e elements, d Dirichlet points and c constraints.
    OutBack(Integer n, Integer e, Integer bs, Integer d, Integer c)
        : size(n), esize(e), bsize(bs), dsize(d), csize(c)
    {
    }
    /// The kind of system in the library's state: matrix type (1 sparse, 2 block), whether
    /// it is symmetric, whether a separate preconditioning matrix and an auxiliary matrix
    /// are used; not known to be definite.
    static void SetSystemKind(Integer matrixType, Integer symmetric, Integer diffmat, Integer auxmat);
    Integer CalcPrecond(Double* f, Double* u, Integer z);
    /// The configured outer iteration on the vectors of s (level 0 holds right-hand side
    /// and start vector); record false keeps it off the logs and files.
    SolveStatus RunDriver(Setup& s, bool record, Integer* iterations) const;
    /// Ends the process when the problem exceeds MAX_NUMBER_SIZE.
    void CheckProblemSize() const;
    /// The configured coarse solver back in force (a stalled coarsening changes it).
    void RestoreCoarseSolver();
    /// Penalty and, for element input, assembly of the matrices of assembled front ends.
    void PrepareAssembledMatrices();
    /// a := the sum of the stored elements with the Dirichlet points built in; rhsScale 1
    /// for the system matrix, 0 for a separate preconditioning matrix.
    void AssembleElementsInto(Matrix& a, Boolean rhsScale);
    /// The system matrix from the stored elements, its time in TIME[0].
    void AssembleSystemFromElements();
    /// The setup-phase announcement on the log and standard output.
    void AnnounceSetup() const;
    /// Frees the system matrices the hierarchy does not own.
    void ReleaseMatrices();
    /// When the system matrix is the finest level of the hierarchy: a system matrix of its
    /// own, a copy of that level's rows (keepEntries) or empty, so that the hierarchy is not
    /// changed with it.
    void SeparateSystemMatrix(bool keepEntries);

    Matrix* sys_mat = nullptr;
    Matrix* spe_mat = nullptr;
    std::unique_ptr<Matrix> aux_mat;
    std::unique_ptr<Setup> su;
    std::unique_ptr<Solve> so;
    std::unique_ptr<ElementMatrix> sys_elem;
    std::unique_ptr<ElementMatrix> aux_elem;
    std::unique_ptr<DirichletPoint> sys_dir;
    std::unique_ptr<DirichletPoint> aux_dir;
    Integer size = 0, esize = 0, fsize = 0, wsize = 0, bsize = 1, dsize = 0, dhsize = 0, csize = 0;
    Integer count = 0;
    Integer iter_act = 0;
    // The configured coarse solver: a stalled coarsening changes COARSE_SOLVER for the
    // hierarchy it builds, and the front end puts the configured value back before the
    // next build and when it ends.
    Integer coarse_solver_ = 0;
    bool hierarchyOwnsSystem_ = false;
    // The system matrix is the hierarchy's finest level (no element was replaced by the
    // element preconditioning): owned by the hierarchy, held once.
    bool systemIsFinest_ = false;
    Double setupSeconds_ = 0;
};

/// Non-zero results of a solve: the iteration limit ended it, or BiCGStab broke down
/// before the tolerance was met. The last iterate is delivered all the same.
constexpr Integer MissedByIterationLimit = 1;
constexpr Integer MissedByBreakdown = 2;

/// The warning of a missed solve (one of the codes above) on the error log; nothing for 0.
void ReportMissedSolve(Integer missed);
/// 0 for a solve that reached its accuracy, MissedByBreakdown or MissedByIterationLimit.
Integer MissedAccuracy(SolveStatus status, Integer iterations);

class SparseOutBack : public OutBack {
public:
    /// s nodes, t elements, room for d Dirichlet points, c constraint entries.
    SparseOutBack(Integer s, Integer t, Integer d, Integer c, Integer sym, Integer dm);

    void Create() override;
    /// Row input only; these do nothing for scalar systems.
    void SetSize(Integer) override {}
    void SetMatrixRowSize(Integer, Integer) override {}
    void SetMatrixValue(Integer, Integer, Double*) override {}
    void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) override;
    void ConstructMatrixHierarchy() override;
    void ApplyMatrix(Double* u, Double* v, Integer z) override;
};

/// Front end of systems whose nodes carry r unknowns each, coupled by dense r x r blocks.
class BlockOutBack : public OutBack {
public:
    /// s block rows, t elements, block size r, room for d Dirichlet points, c constraint
    /// entries; dm asks for a separate preconditioning matrix.
    BlockOutBack(Integer s, Integer t, Integer r, Integer d, Integer c, Integer sym, Integer dm);

    void Create() override;
    void SetSize(Integer) override {}
    /// mat 1: one block row, the bsize^2 values of entry k from val[bsize^2 (k - 1) + 1 - z];
    /// mat 2 (with an auxiliary matrix): one scalar row.
    void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) override;
    void SetMatrixRowSize(Integer row, Integer rs) override;
    /// Appends the block val[0..bsize^2 - 1] (row by row) at column col.
    void SetMatrixValue(Integer row, Integer col, Double* val) override;
    void ConstructMatrixHierarchy() override;
    void ApplyMatrix(Double* u, Double* v, Integer z) override;
};

/// Front end of edge-element systems: the edge matrix is coarsened along the splitting of
/// an auxiliary nodal matrix.
class WhitneyOutBack : public OutBack {
public:
    /// s nodes, t edge elements, r nodal elements, room for d Dirichlet points (edges),
    /// e edges (0: given later through SetSize).
    WhitneyOutBack(Integer s, Integer t, Integer r, Integer d, Integer e, Integer sym);

    void Create() override;
    /// w edges: makes the edge matrix, its hierarchy and element store.
    void SetSize(Integer w) override;
    /// mat 1: an edge matrix row (its diagonal raised by 1 %); mat 2: a nodal matrix row.
    void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) override;
    void SetMatrixRowSize(Integer row, Integer rs) override;
    void SetMatrixValue(Integer row, Integer col, Double* val) override;
    void ConstructMatrixHierarchy() override;
    void ApplyMatrix(Double* u, Double* v, Integer z) override;

private:
    void MakeEdgeObjects(Integer w);
};

}  // namespace RS_AMG

#endif
