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

/// A BoomerAMG configuration: hypre's coarsening and interpolation types, the largest number
/// of interpolation weights per row (0: no limit) and the strong threshold.
struct BoomerAmgChoice {
    HYPRE_Int coarsenType;
    HYPRE_Int interpType;
    HYPRE_Int pmax;
    double theta;
};

/// PCG to the relative tolerance tol in the preconditioned residual (energy) norm, at most
/// 1000 iterations, preconditioned by one BoomerAMG V-cycle of the given configuration, with
/// hypre's defaults for everything else (smoother, coarsest solve, cycle).
inline void CreateBoomerAmgPcg(double tol, const BoomerAmgChoice& choice, HYPRE_Int printLevel, HYPRE_Solver* pcg,
                               HYPRE_Solver* amg)
{
    HYPRE_ParCSRPCGCreate(MPI_COMM_WORLD, pcg);
    HYPRE_PCGSetMaxIter(*pcg, 1000);
    HYPRE_PCGSetTol(*pcg, tol);
    HYPRE_PCGSetTwoNorm(*pcg, 0);
    HYPRE_BoomerAMGCreate(amg);
    HYPRE_BoomerAMGSetCoarsenType(*amg, choice.coarsenType);
    HYPRE_BoomerAMGSetInterpType(*amg, choice.interpType);
    if (choice.pmax > 0) HYPRE_BoomerAMGSetPMaxElmts(*amg, choice.pmax);
    HYPRE_BoomerAMGSetStrongThreshold(*amg, choice.theta);
    HYPRE_BoomerAMGSetMaxIter(*amg, 1);
    HYPRE_BoomerAMGSetTol(*amg, 0.0);
    HYPRE_BoomerAMGSetPrintLevel(*amg, printLevel);
    HYPRE_PCGSetPrecond(*pcg, reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSolve),
                        reinterpret_cast<HYPRE_PtrToSolverFcn>(HYPRE_BoomerAMGSetup), *amg);
}

/// The same with classical coarsening (hypre's Ruge-Stueben with its boundary pass, classical
/// interpolation, strong threshold 0.25) or, with hmis, hypre's advice for 3-D problems
/// (HMIS coarsening, extended+i interpolation with at most 4 weights, threshold 0.5).
inline void CreateBoomerAmgPcg(double tol, bool hmis, HYPRE_Int printLevel, HYPRE_Solver* pcg, HYPRE_Solver* amg)
{
    CreateBoomerAmgPcg(tol, hmis ? BoomerAmgChoice{10, 6, 4, 0.5} : BoomerAmgChoice{3, 0, 0, 0.25}, printLevel, pcg, amg);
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
