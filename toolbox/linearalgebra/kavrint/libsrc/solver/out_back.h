// Front end of the multigrid library for one scalar linear system: element or row
// input, Dirichlet points, hierarchy construction and solves.
#ifndef KAVRINT_SOLVER_OUT_BACK_H
#define KAVRINT_SOLVER_OUT_BACK_H

#include "prepro/element_matrix.h"
#include "solver/drivers.h"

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
    virtual void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) = 0;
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
    void SetCount() { count = 0; }
    Integer GetNumbIter() const { return iter_act; }
    /// Solves A x = f; f receives the solution, u the start vector with its Dirichlet
    /// values. Returns 0, or 1 when the iteration limit ended the solve (the last
    /// iterate is delivered all the same).
    Integer SolveDiffRHS(Double* f, Double* u, Integer z) { return CalcPrecond(f, u, z); }
    /// As SolveDiffRHS after the system matrix received new values; the hierarchy is reused.
    Integer SolveDiffMAT(Double* f, Double* u, Integer z);
    /// u := one preconditioner application to f.
    void ApplyPrecond(Double* f, Double* u, Integer z);
    void WriteSolution(const Double* u, Integer z) const;

    Setup& GetSetup() { return *su; }

protected:
    OutBack() = default;
    Integer CalcPrecond(Double* f, Double* u, Integer z);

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
};

class SparseOutBack : public OutBack {
public:
    /// s nodes, t elements, room for d Dirichlet points, c constraint entries.
    SparseOutBack(Integer s, Integer t, Integer d, Integer c, Integer sym, Integer dm);
    ~SparseOutBack() override;

    void Create() override;
    void GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z) override;
    void ConstructMatrixHierarchy() override;
    void ApplyMatrix(Double* u, Double* v, Integer z) override;
};

}  // namespace RS_AMG

#endif
