// The front end of edge-element systems.
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <ctime>
#include <iostream>

namespace RS_AMG {

// The base class gets fixed values for r and e; the real ones are set here, and Create reads
// dhsize as the number of edges.
WhitneyOutBack::WhitneyOutBack(Integer s, Integer t, Integer r, Integer d, Integer e, Integer sym)
    : OutBack(s, t, 1, d, 0)
{
    fsize = r;
    dhsize = e;
    SetSystemKind(1, sym, 0, 1);
    ASSMAT = 1;
}

void WhitneyOutBack::Create()
{
    CheckProblemSize();
    if (SMOOTHING_TYPE != 3 && SMOOTHING_TYPE != 4) SMOOTHING_TYPE = 3;
    EPS_MAT = 0;
    aux_mat = std::make_unique<SparseMatrix>(size, 0);
    // With dhsize 0 the edge matrices and the setup object wait for a later call of SetSize.
    if (dhsize > 0) MakeEdgeObjects(dhsize);
    if (fsize > 0) aux_elem = std::make_unique<ElementMatrix>(fsize, size, bsize, csize);
    sys_dir = std::make_unique<DirichletPoint>(dsize);
    aux_dir = std::make_unique<DirichletPoint>(0);
    if (SOLVER == 1) so = std::make_unique<AMGSolve>();
    else if (SOLVER == 2) so = std::make_unique<SparseJACSolve>();
    else if (SOLVER == 3) so = std::make_unique<SparseILUSolve>();
}

void WhitneyOutBack::SetSize(Integer w) { MakeEdgeObjects(w); }

void WhitneyOutBack::MakeEdgeObjects(Integer w)
{
    // Objects of an earlier edge count are released first.
    ReleaseMatrices();
    su.reset();
    hierarchyOwnsSystem_ = false;
    wsize = w;
    sys_elem.reset();
    if (esize > 0) sys_elem = std::make_unique<ElementMatrix>(esize, wsize, bsize, csize);
    sys_mat = new SparseMatrix(wsize, size);
    // Unless all three conditions hold, spe_mat is a second name for sys_mat, so the one object
    // must be deleted only once.
    spe_mat = DIFFMAT == 1 && SOLVER == 1 && SOLUTION_STRATEGY > 1 ? new SparseMatrix(wsize, size) : sys_mat;
    su = std::make_unique<SparseSetup>(MAX_LEVEL, wsize);
}

void WhitneyOutBack::GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z)
{
    SparseMatrix* a = nullptr;
    if (mat == 1) a = dynamic_cast<SparseMatrix*>(sys_mat);
    else if (mat == 2) a = dynamic_cast<SparseMatrix*>(aux_mat.get());
    // Any other mat, or a matrix that is not a SparseMatrix, is ignored without a message.
    if (!a) return;
    a->SetRowSize(row, rowsize);
    for (Integer k = 1; k <= rowsize; ++k) {
        // z is the index of the first entry's offset: z = 1 reads the arrays from index 0, z = 0
        // from index 1.
        const Integer col = pos[k - z];
        // The edge matrix is stored with its diagonal raised by 1 %.
        a->SetValue(row, col, mat == 1 && col == row ? val[k - z] * 1.01 : val[k - z]);
    }
}

void WhitneyOutBack::SetMatrixRowSize(Integer row, Integer rs)
{
    if (sys_mat) sys_mat->SetRowSize(row, rs);
}

void WhitneyOutBack::SetMatrixValue(Integer row, Integer col, Double* val)
{
    // Stores the value as given, without the diagonal raise of GetMatrixRow.
    if (auto* a = dynamic_cast<SparseMatrix*>(sys_mat)) a->SetValue(row, col, *val);
}

void WhitneyOutBack::ConstructMatrixHierarchy()
{
    if (!su || !aux_mat) {
        // Without edges, or once the hierarchy took over the nodal matrix, nothing is built.
        errfile << "... no edge matrix or nodal matrix for the setup" << std::endl
                << "... exit in RS_AMG::WhitneyOutBack::ConstructMatrixHierarchy" << std::endl;
        return;
    }
    su->DeleteEntries();
    RestoreCoarseSolver();
    PrepareAssembledMatrices();
    DeleteElement(1);
    AnnounceSetup();
    const std::clock_t t0 = std::clock();
    // The reference is taken before the release, so Calc can still use the matrix once aux_mat is
    // empty. With SOLVER 1 a second call therefore stops at the check above until Create makes a
    // new nodal matrix; with other solvers aux_mat keeps it.
    Matrix& nodal = *aux_mat;
    if (SOLVER == 1) aux_mat.release();  // the hierarchy owns and releases it
    su->Calc(*spe_mat, nodal, *aux_dir);
    hierarchyOwnsSystem_ = true;
    // clock() counts processor time, not elapsed time, and only Calc lies between the two
    // readings.
    TIME[1] = static_cast<Double>(std::clock() - t0) / CLOCKS_PER_SEC;
    std::cout << "setup time " << TIME[1] << std::endl;
}

void WhitneyOutBack::ApplyMatrix(Double* u, Double* v, Integer z)
{
    // Without an edge matrix v is left as it was.
    if (sys_mat) sys_mat->Mult(u, v, z);
}

}  // namespace RS_AMG
