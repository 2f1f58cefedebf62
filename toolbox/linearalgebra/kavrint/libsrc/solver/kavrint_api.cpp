/*
 * Keeps a single front end behind free functions and hands calls on to it. SetSize picks the
 * class, after which the usual order is Init, Create, matrix and Dirichlet input,
 * ConstructMatrixHierarchy, solves and CleanUp. Init comes before Create because Create reads
 * flags that Init loads. The trailing 0 in the array calls is the index offset for arrays that
 * start at 1.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/kavrint_api.h"

#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <iostream>
#include <memory>

namespace {

std::unique_ptr<RS_AMG::OutBack> fe_code;

template <class F>
void Forward(F f)
{
    if (fe_code) f(*fe_code);
}

}  // namespace

// The pointer is only borrowed: it dangles once SetSize replaces the front end or CleanUp destroys
// it.
RS_AMG::OutBack* RS_AMG::CurrentFrontEnd() { return fe_code.get(); }

void SetSize(int size, int bsize, int esize, int dsize, int csize, int wsize, int mtype, int sym, int, int dm)
{
    // An unknown matrix type leaves the front end already held in place.
    if (mtype < 1 || mtype > 3) return;
    // The old destructor restores COARSE_SOLVER, closes the logs and releases the work arrays, all
    // library-wide state, so it has to finish before a new front end is constructed.
    fe_code.reset();  // a front end still held is replaced
    if (mtype == 1) {
        std::cout << "+++ USING SPARSE OUTBACK" << std::endl;
        fe_code = std::make_unique<RS_AMG::SparseOutBack>(size, esize, dsize, csize, sym, dm);
    } else if (mtype == 2) {
        std::cout << "+++ USING BLOCK OUTBACK" << std::endl;
        fe_code = std::make_unique<RS_AMG::BlockOutBack>(size, esize, bsize, dsize, csize, sym, dm);
    } else {
        std::cout << "+++ USING WHITNEY OUTBACK" << std::endl;
        fe_code = std::make_unique<RS_AMG::WhitneyOutBack>(size, esize, 0, dsize, wsize, sym);
    }
}

void Init() { Forward([](RS_AMG::OutBack& f) { f.Init(1); }); }
void Create() { Forward([](RS_AMG::OutBack& f) { f.Create(); }); }
void SetConnection(int* p, int q, int es, int mat) { Forward([&](RS_AMG::OutBack& f) { f.GetConnection(p, q, es, mat, 0); }); }
void CreateMatrix() { Forward([](RS_AMG::OutBack& f) { f.CreateMatrix(0); }); }
void SetElement(double* v, int* p, int q, int es, int ep, int ns, int mat)
{
    Forward([&](RS_AMG::OutBack& f) { f.GetElement(v, p, q, es, ep, ns, mat, 0); });
}
void SetMatrixRow(int row, int rs, int* p, double* val, int mat)
{
    Forward([&](RS_AMG::OutBack& f) { f.GetMatrixRow(row, rs, p, val, mat, 0); });
}
// The closing 1 selects the Dirichlet list of the system matrix; the auxiliary list (2) is not
// reached from here.
void SetDirichlet(int i, int ind, int comp, double val) { Forward([&](RS_AMG::OutBack& f) { f.GetDirichlet(i, ind, comp, val, 1); }); }
void UpdateDirichlet(int i, double val) { Forward([&](RS_AMG::OutBack& f) { f.UpdateDirichlet(i, val, 1); }); }
void SetConstraint(int* cm, double* cf) { Forward([&](RS_AMG::OutBack& f) { f.GetConstraint(cm, cf, 0); }); }
void RenumberDOF(int* r, int* n2e) { Forward([&](RS_AMG::OutBack& f) { f.RenumberDOF(r, n2e, 0); }); }
void SetCount() { Forward([](RS_AMG::OutBack& f) { f.SetCount(); }); }
void ConstructMatrixHierarchy() { Forward([](RS_AMG::OutBack& f) { f.ConstructMatrixHierarchy(); }); }
int SolveDiffRHS(double* f, double* u) { return fe_code ? fe_code->SolveDiffRHS(f, u, 0) : 0; }
int SolveDiffMAT(double* f, double* u) { return fe_code ? fe_code->SolveDiffMAT(f, u, 0) : 0; }
void ApplyPrecond(double* f, double* u) { Forward([&](RS_AMG::OutBack& o) { o.ApplyPrecond(f, u, 0); }); }
void ApplyMatrix(double* f, double* u) { Forward([&](RS_AMG::OutBack& o) { o.ApplyMatrix(f, u, 0); }); }
int GetNumbIter() { return fe_code ? fe_code->GetNumbIter() : 0; }
void CleanUp() { fe_code.reset(); }
