// The peer solver of the benchmarks: hypre's BoomerAMG-preconditioned CG on one process.
#ifndef KAVRINT_BENCH_HYPRE_PCG_H
#define KAVRINT_BENCH_HYPRE_PCG_H

#include <HYPRE.h>
#include <HYPRE_krylov.h>
#include <HYPRE_parcsr_ls.h>
#include <mpi.h>

/// The assembled vector of the n values (rows index[0..n-1]) on this process, and its
/// ParCSR object; later values go in with HYPRE_IJVectorSetValues.
inline void AssembleHypreVector(HYPRE_BigInt n, const HYPRE_BigInt* index, const double* values, HYPRE_IJVector* v,
                                HYPRE_ParVector* par)
{
    HYPRE_IJVectorCreate(MPI_COMM_WORLD, 0, n - 1, v);
    HYPRE_IJVectorSetObjectType(*v, HYPRE_PARCSR);
    HYPRE_IJVectorInitialize(*v);
    HYPRE_IJVectorSetValues(*v, static_cast<HYPRE_Int>(n), index, values);
    HYPRE_IJVectorAssemble(*v);
    HYPRE_IJVectorGetObject(*v, reinterpret_cast<void**>(par));
}

/// PCG to the relative tolerance tol in the preconditioned residual (energy) norm, at most
/// 1000 iterations, preconditioned by one BoomerAMG V-cycle: classical (Falgout coarsening,
/// classical interpolation, strong threshold 0.25) or, with hmis, hypre's advice for 3-D
/// problems (HMIS coarsening, extended+i interpolation with at most 4 weights, threshold 0.5).
inline void CreateBoomerAmgPcg(double tol, bool hmis, HYPRE_Int printLevel, HYPRE_Solver* pcg, HYPRE_Solver* amg)
{
    HYPRE_ParCSRPCGCreate(MPI_COMM_WORLD, pcg);
    HYPRE_PCGSetMaxIter(*pcg, 1000);
    HYPRE_PCGSetTol(*pcg, tol);
    HYPRE_PCGSetTwoNorm(*pcg, 0);
    HYPRE_BoomerAMGCreate(amg);
    if (hmis) {
        HYPRE_BoomerAMGSetCoarsenType(*amg, 10);
        HYPRE_BoomerAMGSetInterpType(*amg, 6);
        HYPRE_BoomerAMGSetPMaxElmts(*amg, 4);
        HYPRE_BoomerAMGSetStrongThreshold(*amg, 0.5);
    } else {
        HYPRE_BoomerAMGSetCoarsenType(*amg, 3);
        HYPRE_BoomerAMGSetInterpType(*amg, 0);
        HYPRE_BoomerAMGSetStrongThreshold(*amg, 0.25);
    }
    HYPRE_BoomerAMGSetMaxIter(*amg, 1);
    HYPRE_BoomerAMGSetTol(*amg, 0.0);
    HYPRE_BoomerAMGSetPrintLevel(*amg, printLevel);
    HYPRE_PCGSetPrecond(*pcg, reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSolve),
                        reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSetup), *amg);
}

/// Frees the solver, matrix and vectors and ends hypre and MPI.
inline void FinishHypre(HYPRE_Solver pcg, HYPRE_Solver amg, HYPRE_IJMatrix a, HYPRE_IJVector b, HYPRE_IJVector u)
{
    HYPRE_BoomerAMGDestroy(amg);
    HYPRE_ParCSRPCGDestroy(pcg);
    HYPRE_IJMatrixDestroy(a);
    HYPRE_IJVectorDestroy(b);
    HYPRE_IJVectorDestroy(u);
    HYPRE_Finalize();
    MPI_Finalize();
}

#endif
