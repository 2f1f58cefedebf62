// The front end of block systems.
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"

#include <ctime>
#include <iostream>

namespace RS_AMG {

BlockOutBack::BlockOutBack(Integer s, Integer t, Integer r, Integer d, Integer c, Integer sym, Integer dm)
    : OutBack(s, t, r, d, c)
{
    SetSystemKind(2, sym, dm, 0);
    ASSMAT = 1;
}

void BlockOutBack::Create()
{
    CheckProblemSize();
    if (SMOOTHING_TYPE != 1 && SMOOTHING_TYPE != 2) SMOOTHING_TYPE = 1;
    sys_mat = new BlockMatrix(size, bsize);
    // Unless all three settings ask for a matrix of its own, spe_mat is the same object as
    // sys_mat: a change through one shows in the other, and the object may be deleted only once.
    spe_mat = DIFFMAT == 1 && SOLUTION_STRATEGY > 1 && SOLVER == 1 ? new BlockMatrix(size, bsize) : sys_mat;
    if (AUXMAT == 1) aux_mat = std::make_unique<SparseMatrix>(size, 0);
    su = std::make_unique<BlockSetup>(MAX_LEVEL, size, bsize);
    if (SOLVER == 1) so = std::make_unique<AMGSolve>();
    if (esize > 0) sys_elem = std::make_unique<ElementMatrix>(esize, size, bsize, csize);
    sys_dir = std::make_unique<DirichletPoint>(dsize);
}

void BlockOutBack::GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z)
{
    if (mat == 1) {
        auto& a = dynamic_cast<BlockMatrix&>(*sys_mat);
        const Integer t2 = bsize * bsize;
        a.SetRowSize(row, rowsize);
        Double* block = WorkDoubles(t2);
        for (Integer k = 1; k <= rowsize; ++k) {
            // The caller packs the blocks one after another, and z is the index of its first entry
            // subtracted from 1. With bsize 2, t2 is 4, so block 2 starts at val[4] for z = 1 and
            // at val[5] for z = 0.
            for (Integer q = 1; q <= t2; ++q) block[q] = val[t2 * (k - 1) + q - z];
            a.SetValue(row, pos[k - z], block);
        }
    } else if (mat == 2 && AUXMAT == 1 && aux_mat) {
        auto& a = dynamic_cast<SparseMatrix&>(*aux_mat);
        a.SetRowSize(row, rowsize);
        // The auxiliary matrix is scalar: one value per position, not a block of t2 values.
        for (Integer k = 1; k <= rowsize; ++k) a.SetValue(row, pos[k - z], val[k - z]);
    } else {
        Fatal({"... error no such matrix available", "... error in RS_AMG::BlockOutBack::SetRowSize"});
    }
}

void BlockOutBack::SetMatrixRowSize(Integer row, Integer rs) { sys_mat->SetRowSize(row, rs); }

void BlockOutBack::SetMatrixValue(Integer row, Integer col, Double* val)
{
    const Integer t2 = bsize * bsize;
    Double* block = WorkDoubles(t2);  // the block matrix reads its blocks from index 1
    for (Integer q = 1; q <= t2; ++q) block[q] = val[q - 1];
    dynamic_cast<BlockMatrix&>(*sys_mat).SetValue(row, col, block);
}

void BlockOutBack::ConstructMatrixHierarchy()
{
    // The entries of an earlier setup go first, before the matrices are prepared and the new
    // hierarchy is computed from spe_mat.
    su->DeleteEntries();
    RestoreCoarseSolver();
    PrepareAssembledMatrices();
    DeleteElement(1);
    AnnounceSetup();
    const std::clock_t t0 = std::clock();
    if (AUXMAT == 0) {
        su->Calc(*spe_mat, *sys_dir);
        hierarchyOwnsSystem_ = true;
    } else {
        std::cout << "AUXMAT not implemented yet" << std::endl;
    }
    // std::clock counts processor time of the whole process, so this is not elapsed time.
    TIME[1] = static_cast<Double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

void BlockOutBack::ApplyMatrix(Double* u, Double* v, Integer z) { sys_mat->Mult(u, v, z); }

}  // namespace RS_AMG
