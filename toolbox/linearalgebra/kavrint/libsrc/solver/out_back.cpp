/*
 * Carries a linear system from input to solution. Values go straight into assembled matrices
 * (ASSMAT 1) or are stored as elements and summed later (ASSMAT 0). The hierarchy is set up on
 * spe_mat, while the outer iteration may run on a different sys_mat. A solve loads f and u into
 * the level 0 vectors, runs the driver chosen by SOLUTION_STRATEGY and writes the result over f.
 * Init must precede Create, which reads the flags loaded there. Settings, times and logs are
 * library-wide, and count, raised by CalcPrecond, decides whether a separate preconditioning
 * matrix still takes new values.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/element_precond.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/read_kavrint.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>

namespace RS_AMG {

namespace {

// Processor time of the whole process, so with several threads at work it can run ahead of the
// wall clock. The TIME entries use it, whereas SetupSeconds is measured with WallSeconds.
Double CpuSeconds() { return static_cast<Double>(std::clock()) / CLOCKS_PER_SEC; }

/// The set-up's freed work rows back to the system: glibc keeps freed memory within its heap
/// resident until asked, and the solves that follow allocate their vectors anew.
void ReturnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Double WallSeconds()
{
    return std::chrono::duration<Double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Breakdown is tested first, so it wins even when the limit was passed too. A count above the
// limit is a miss whatever the status: with MAX_NUMBER_ITER 100, a converged solve gives 0 at 100
// iterations and MissedByIterationLimit at 101.
Integer MissedAccuracy(SolveStatus status, Integer iterations)
{
    if (status == SolveStatus::Breakdown) return MissedByBreakdown;
    return iterations > MAX_NUMBER_ITER || status == SolveStatus::IterationLimit ? MissedByIterationLimit : 0;
}

void OutBack::SetSystemKind(Integer matrixType, Integer symmetric, Integer diffmat, Integer auxmat)
{
    MATRIX_TYPE = matrixType;
    SYMMETRIC = symmetric;
    DEFINITE = 0;
    DIFFMAT = diffmat;
    AUXMAT = auxmat;
}

// The matrices go first, while hierarchyOwnsSystem_ still tells which of them the hierarchy in su
// will free itself.
OutBack::~OutBack()
{
    ReleaseMatrices();
    su.reset();
    RestoreCoarseSolver();
    CloseLogFiles();
    ReleaseWorkArrays();
}

// The two pointers may name one matrix, which must be deleted once. The first test skips a shared
// sys_mat, and the second leaves spe_mat to the hierarchy once that has taken it over.
void OutBack::ReleaseMatrices()
{
    if (sys_mat != spe_mat) delete sys_mat;
    if (!hierarchyOwnsSystem_) delete spe_mat;
    sys_mat = spe_mat = nullptr;
}

void OutBack::RestoreCoarseSolver()
{
    // Zero means that no configured value was recorded, as before Init, and COARSE_SOLVER then
    // stays as it is.
    if (coarse_solver_) COARSE_SOLVER = coarse_solver_;
}

void OutBack::CheckProblemSize() const
{
    // The limit applies to 80 % of the nodes: with MAX_NUMBER_SIZE 1000, a size of 1200 gives 960
    // and passes, while 1300 gives 1040 and ends the process.
    if (size * 0.8 > static_cast<Double>(MAX_NUMBER_SIZE)) {
        std::cout << "... size of the problem is too big" << std::endl
                  << "... MAX_NUMBER_SIZE = " << MAX_NUMBER_SIZE << std::endl;
        UTI_fatalExit(1);
    }
}

void OutBack::PrepareAssembledMatrices()
{
    // Assembled matrices already hold their values from element or row input, so just the
    // Dirichlet points are missing. The separate preconditioning matrix gets them only while count
    // is 0, since after a solve it belongs to a hierarchy in use.
    if (ASSMAT != 0) {
        sys_dir->BuildIn(*sys_mat);
        if (aux_dir && aux_mat) aux_dir->BuildIn(*aux_mat, 0);
        if (DIFFMAT == 1 && count == 0 && spe_mat != sys_mat) sys_dir->BuildIn(*spe_mat, 0);
        return;
    }
    AssembleSystemFromElements();
    if (count == 0 && DIFFMAT == 1 && spe_mat != sys_mat && sys_elem) AssembleElementsInto(*spe_mat, 0);
}

void OutBack::AssembleElementsInto(Matrix& a, Boolean rhsScale)
{
    // Emptying comes first so that the sums do not add to an earlier assembly, and the Dirichlet
    // points come last because they are built into the finished sums.
    a.DeleteEntries();
    if (sys_elem) sys_elem->Assemble(a);
    sys_dir->BuildIn(a, rhsScale);
}

void OutBack::AssembleSystemFromElements()
{
    const Double t0 = CpuSeconds();
    AssembleElementsInto(*sys_mat, 1);
    TIME[0] = CpuSeconds() - t0;
}

void OutBack::AnnounceSetup() const
{
    if (SHOW_DISPLAY <= 0) return;
    logfile << "$$$ -------- setup phase -------- $$$" << std::endl;
    std::cout << "$$$ setup phase" << std::endl;
}

void OutBack::Init(Integer file)
{
    AllocateWorkArrays(size * bsize, 1);
    InitTime();
    if (file == 1) MakeFile();
    ReadKavrint reader;
    reader.ReadFlags();
    if (!reader.CheckFlags()) {
        std::cout << "... there is an essential error in kavrint.inp" << std::endl
                  << "... please, check it and start again :-)" << std::endl;
        UTI_fatalExit(1);
    }
    // Recorded after the control file is read, so that the value put back later is the configured
    // one and not the one in force before.
    coarse_solver_ = COARSE_SOLVER;
}

void OutBack::SetParameter(Double epspcg, Double epsiter, Double coarse_a, Double coarse_b, Integer sol_strat,
                           Integer pre_step, Integer coarse_s, Integer coarse_d, Integer max_iter, Integer coarse,
                           Integer inter, Integer numbcycle, Integer numbsmooth, Integer elempre, Double elemkap,
                           Integer convfac)
{
    EPS_PCG = epspcg;
    EPS_ITER = epsiter;
    ALPHA = coarse_a;
    BETA = coarse_b;
    SOLUTION_STRATEGY = sol_strat;
    PRECOND_STEP = pre_step;
    COARSE_SYSTEM = coarse_s;
    COARSE_SOLVER = coarse_d;
    // The recorded copy has to change along with COARSE_SOLVER; otherwise the next hierarchy build
    // would bring back the value from the control file.
    coarse_solver_ = coarse_d;
    MAX_NUMBER_ITER = max_iter;
    COARSENING = coarse;
    INTERPOLATION = inter;
    CYCLE = numbcycle;
    SMOOTHING_STEP = numbsmooth;
    ELEMENT_PRECOND = elempre;
    ELEMENT_KAPPA = elemkap;
    CONV_FACTOR = convfac;
}

void OutBack::DeleteElement(Integer del)
{
    if (del == 1 && sys_elem) sys_elem->DeleteElements();
    else if (del == 2 && aux_elem) aux_elem->DeleteElements();
}

void OutBack::InitTime()
{
    for (Double& t : TIME) t = 0;
}

void OutBack::WriteTime(Integer n)
{
    if (SHOW_DISPLAY <= 0) return;
    logfile << "$$$ KAVRINT was called " << n << " time(s)" << std::endl << "$$$ time stuff" << std::endl;
    struct Line {
        const char* label;
        int index;
    };
    static const Line lines[] = {
        {"... element precond      : ", 10}, {"... assemble time        : ", 0}, {"... solution time        : ", 9},
        {"... setup time           : ", 1},  {"...... setneighbour      : ", 2}, {"...... make splitting    : ", 3},
        {"...... pweights          : ", 4},  {"...... coarse matrix     : ", 5}, {"...... factorization     : ", 8},
        {"... solver               : ", 6},  {"...... one cycle         : ", 7},
    };
    // The first call lists the whole table, later ones just the solver time (index 6), because a
    // repeated solve normally reuses the setup.
    for (const Line& l : lines)
        if (n == 1 || l.index == 6) logfile << l.label << TIME[l.index] << " sek" << std::endl;
}

void OutBack::MakeFile() { OpenLogFiles(); }

void OutBack::GetConnection(Integer* p, Integer q, Integer elemsize, Integer mat, Integer z)
{
    // Connections serve to lay out a matrix before its values arrive. With ASSMAT 0 the node
    // numbers come with each element in GetElement instead.
    if (ASSMAT != 1) return;
    if (mat == 1 && sys_elem) sys_elem->SetConnection(p, q, elemsize, z);
    else if (mat == 2 && aux_elem) aux_elem->SetConnection(p, q, elemsize, z);
}

void OutBack::CreateMatrix(Integer z)
{
    if (z == 0 && ASSMAT == 1 && sys_elem) {
        // The first call lays out the matrices from the stored connections; later calls keep them
        // and go through Init. The separate preconditioning matrix is left alone once count is
        // above 0, matching the test in GetElement, so it keeps the values its hierarchy was built
        // on.
        if (!sys_mat->Created()) {
            sys_elem->CreateMatrix(*sys_mat);
            sys_mat->Create();
            if (DIFFMAT == 1 && spe_mat != sys_mat) {
                sys_elem->CreateMatrix(*spe_mat);
                spe_mat->Create();
            }
        } else {
            sys_mat->Init();
            if (DIFFMAT == 1 && count == 0 && spe_mat != sys_mat) spe_mat->Init();
        }
    }
    if (aux_elem && aux_mat) aux_elem->CreateMatrix(*aux_mat);
}

void OutBack::GetElement(Double* v, Integer* p, Integer q, Integer elemsize, Integer elempre, Integer ns, Integer mat, Integer z)
{
    if (mat == 1) {
        if (ASSMAT == 1) {
            sys_mat->AssembleElement(v, p, q, elemsize, z);
            if (DIFFMAT == 1 && count == 0 && spe_mat != sys_mat) spe_mat->AssembleElement(v, p, q, elemsize, z);
        } else if (sys_elem) {
            sys_elem->SetElement(v, p, q, elemsize, elempre, ns, z);
        }
    } else if (mat == 2 && aux_mat) {
        aux_mat->AssembleElement(v, p, q, elemsize, z);
    }
}

void OutBack::GetDirichlet(Integer q, Integer i, Integer c, Double v, Integer p)
{
    if (p == 1 && sys_dir) sys_dir->SetDirichlet(q, i, c, v);
    else if (p == 2 && aux_dir) aux_dir->SetDirichlet(q, i, c, v);
}

void OutBack::UpdateDirichlet(Integer q, Double v, Integer p)
{
    if (p == 1 && sys_dir) sys_dir->Update(q, v);
    else if (p == 2 && aux_dir) aux_dir->Update(q, v);
}

void OutBack::SeparateSystemMatrix(bool keepEntries)
{
    // Applies only while hierarchy and front end share one matrix. The shared one is not deleted
    // here: spe_mat still points to it and the hierarchy owns it. The new matrix belongs to the
    // front end, and ReleaseMatrices frees it because the two pointers now differ.
    if (!systemIsFinest_) return;
    const auto& finest = dynamic_cast<const SparseMatrix&>(*sys_mat);
    auto own = std::make_unique<SparseMatrix>(size, 0);
    for (Integer i = 1; keepEntries && i <= size; ++i) {
        own->SetRowSize(i, finest.GetRowSize(i));
        for (Integer p = 1; p <= finest.GetRowSize(i); ++p) own->SetValue(i, finest.Pos(i, p), finest.Get(i, p));
        own->SetDiagPos(i, finest.GetDiagPos(i));
        own->SetDiag(i, finest.GetDiag(i));
    }
    sys_mat = own.release();
    systemIsFinest_ = false;
}

Integer OutBack::SolveDiffMAT(Double* f, Double* u, Integer z)
{
    // Before the first solve there are no old values to replace, so the call is a plain solve.
    // Later, the times are cleared first, which keeps the setup time of the reused hierarchy out
    // of the new total in TIME[9].
    if (count != 0) {
        InitTime();
        if (ASSMAT == 0) {
            // The new values must not reach the hierarchy, built on the old ones.
            SeparateSystemMatrix(false);
            sys_mat->DeleteEntries();
            if (sys_elem) sys_elem->Assemble(*sys_mat);
            sys_dir->BuildIn(*sys_mat);
            // The elements are dropped after summing, so the next change of values must supply
            // them all again.
            DeleteElement(1);
        } else {
            sys_dir->BuildIn(*sys_mat);
        }
    }
    return CalcPrecond(f, u, z);
}

Integer OutBack::CalcPrecond(Double* f, Double* u, Integer z)
{
    if (!so || !su || su->ahier.size == 0) {
        // A block front end has no Jacobi or ILU preconditioner, and an edge front end
        // without edges or hierarchy has nothing to solve with.
        errfile << "... no preconditioner or matrix hierarchy available (SOLVER = " << SOLVER << ")" << std::endl
                << "... nothing solved" << std::endl;
        return 1;
    }
    // Raised before the solve, so the first one runs with count 1: WriteTime then prints its full
    // table and the statistics are written once per setup. The early return above leaves count, f
    // and u untouched.
    ++count;
    // The Dirichlet values must be worked into f and u before GetRHS and GetStartSol hand these to
    // the level 0 vectors.
    sys_dir->UpdateRHS(f, bsize, z);
    sys_dir->UpdateStartSol(u, bsize, z);
    su->GetRHS(f, z);
    su->GetStartSol(u, z);
    if (SHOW_DISPLAY > 0) std::cout << "$$$ solution phase" << std::endl;
    logfile << std::endl << "$$$ -------- new calculation -------- $$$" << std::endl << std::endl;
    const Double t0 = CpuSeconds();
    const SolveStatus status = RunDriver(*su, true, &iter_act);
    TIME[6] = CpuSeconds() - t0;
    // A start vector that is already good enough can end the solve with 0 iterations, hence the
    // test before dividing. For example, 3 seconds over 12 iterations give 0.25 per cycle.
    TIME[7] = iter_act > 0 ? TIME[6] / iter_act : 0;
    const Integer missed = MissedAccuracy(status, iter_act);
    ReportMissedSolve(missed);
    // The solution leaves the work vectors before the convergence measurements below, which run on
    // the same su and so and could overwrite it.
    su->PutSolution(f, z);
    TIME[9] = TIME[1] + TIME[6];
    WriteTime(count);
    if (SYMMETRIC != 1) {
        logfile << "$$$ no convergence stuff available for non-symmetric problems" << std::endl;
    } else if (CONV_FACTOR == 1) {
        logfile << "$$$ convergence stuff" << std::endl;
        if (ELEMENT_PRECOND == 0) logfile << "... iterative = " << ITSolve().Cond(*su, *so) << std::endl;
        if (SOLUTION_STRATEGY == 2) logfile << "... pcg = " << CGSolve().Cond(*su, *so, *sys_mat) << std::endl;
    }
    if (SHOW_DISPLAY > 0) {
        if (count == 1) {
            statfile << "$$$ ------ statistic stuff - new setup ------ $$$" << std::endl;
            so->Stat(*su);
        }
        logfile << "$$$ check kavrint.err if there are WARNINGS" << std::endl << std::endl;
    }
    return missed;
}

void ReportMissedSolve(Integer missed)
{
    if (missed == MissedByIterationLimit)
        errfile << "... number of iterations exceeded MAX_NUMBER_ITER = " << MAX_NUMBER_ITER << std::endl
                << "... desired accuracy may not be achieved" << std::endl;
    else if (missed == MissedByBreakdown)
        errfile << "... BiCGStab broke down: desired accuracy may not be achieved" << std::endl;
}

// CG and BiCGStab are given sys_mat explicitly, so they solve the true system even when the
// hierarchy in s, their preconditioner, was built on a different spe_mat. Richardson gets no
// matrix besides s. Any strategy other than 1 or 2 selects BiCGStab.
SolveStatus OutBack::RunDriver(Setup& s, bool record, Integer* iterations) const
{
    const bool show = record && SHOW_DISPLAY > 0;
    SolveStatus status;
    if (SOLUTION_STRATEGY == 1) {
        if (show) logfile << "$$$ solution with Richardson-iteration" << std::endl;
        ITSolve it(record);
        status = it.Calc(s, *so);
        *iterations = it.GetIteration();
    } else if (SOLUTION_STRATEGY == 2) {
        if (show) logfile << "$$$ solution with preconditioned CG-solver" << std::endl;
        CGSolve cg(record);
        status = cg.Calc(s, *so, *sys_mat);
        *iterations = cg.GetIteration();
    } else {
        if (show) logfile << "$$$ solution with preconditioned BiCGStab-solver" << std::endl;
        BiCGStabSolve bi(record);
        status = bi.Calc(s, *so, *sys_mat);
        *iterations = bi.GetIteration();
    }
    return status;
}

bool OutBack::CanSolveShared() const
{
    // SolveShared uses sys_dir, so and sys_mat without testing them, so this check has to be made
    // before it is called.
    return SOLVER == 1 && MATRIX_TYPE == 1 && bsize == 1 && so && su && su->ahier.size > 0 && sys_mat && sys_dir;
}

std::unique_ptr<SetupView> OutBack::MakeSolveVectors() const
{
    if (!su) Fatal({"... no matrix hierarchy available", "... exit in RS_AMG::OutBack::MakeSolveVectors"});
    return std::make_unique<SetupView>(*su);
}

// Leaves count, iter_act and TIME alone, which is what allows concurrent calls; the iteration
// count goes out through the pointer, which must not be null. Each thread also needs its own f and
// u, since f is overwritten with the solution.
Integer OutBack::SolveShared(SetupView& vectors, Double* f, Double* u, Integer z, Integer* iterations) const
{
    sys_dir->UpdateRHS(f, bsize, z);
    sys_dir->UpdateStartSol(u, bsize, z);
    vectors.GetRHS(f, z);
    vectors.GetStartSol(u, z);
    const SolveStatus status = RunDriver(vectors, false, iterations);
    vectors.PutSolution(f, z);
    return MissedAccuracy(status, *iterations);
}

// Needs a built hierarchy and a solver. Unlike CalcPrecond it leaves the Dirichlet values out of f
// and u and delivers the result in u. The printed time is static, so it adds up over all calls in
// the process, whichever front end makes them.
void OutBack::ApplyPrecond(Double* f, Double* u, Integer z)
{
    static Double accutime = 0;
    const Double t0 = CpuSeconds();
    su->GetRHS(f, z);
    su->GetStartSol(u, z);
    MHierachyNode& n = su->ahier.mat[0];
    so->Step(*su, *n.z, *n.u, 1);
    su->PutSolution(u, z);
    accutime += CpuSeconds() - t0;
    std::cout << "accutime " << accutime << std::endl;
}

void OutBack::WriteSolution(const Double* u, Integer z) const
{
    std::ofstream out(FilePath("kavrint.sol"), std::ios::trunc);
    // Here z is the index of shift: with z 0 the values are read from u[1] onwards, with z 1 from
    // u[0].
    for (Integer i = 1; i <= size * bsize; ++i) out << u[i - z] << "\n";
}

SparseOutBack::SparseOutBack(Integer s, Integer t, Integer d, Integer c, Integer sym, Integer dm)
    : OutBack(s, t, 1, d, c)
{
    SetSystemKind(1, sym, dm, 0);
}

void SparseOutBack::Create()
{
    CheckProblemSize();
    if (SMOOTHING_TYPE != 1 && SMOOTHING_TYPE != 2 && SMOOTHING_TYPE != 5) SMOOTHING_TYPE = 1;
    // Element preconditioning replaces element matrices before they are summed, so it needs them
    // stored (ASSMAT 0); otherwise values are assembled as they arrive.
    ASSMAT = ELEMENT_PRECOND == 1 ? 0 : 1;
    sys_mat = new SparseMatrix(size, 0);
    // A second matrix is worthwhile only for CG or BiCGStab with multigrid, where system and
    // preconditioner may differ. SOLUTION_STRATEGY 2, SOLVER 1 and DIFFMAT 1 give two matrices;
    // with SOLUTION_STRATEGY 1 both pointers name the same one, which ReleaseMatrices allows for.
    spe_mat = SOLUTION_STRATEGY > 1 && SOLVER == 1 && (ELEMENT_PRECOND == 1 || DIFFMAT == 1) ? new SparseMatrix(size, 0)
                                                                                              : sys_mat;
    if (AUXMAT == 1) aux_mat = std::make_unique<SparseMatrix>(size, 0);
    su = std::make_unique<SparseSetup>(MAX_LEVEL, size);
    if (SOLVER == 1) so = std::make_unique<AMGSolve>();
    else if (SOLVER == 2) so = std::make_unique<SparseJACSolve>();
    else so = std::make_unique<SparseILUSolve>();
    if (esize != 0) sys_elem = std::make_unique<ElementMatrix>(esize, size, bsize, csize);
    sys_dir = std::make_unique<DirichletPoint>(dsize);
}

void SparseOutBack::GetMatrixRow(Integer row, Integer rowsize, Integer* pos, Double* val, Integer mat, Integer z)
{
    SparseMatrix* a = nullptr;
    // A row changed after the setup must not alter the finest level of the hierarchy. The other
    // rows are copied because the caller may replace just a few.
    if (mat == 1) SeparateSystemMatrix(true);
    if (mat == 1) a = dynamic_cast<SparseMatrix*>(sys_mat);
    else if (mat == 2 && AUXMAT == 1) a = dynamic_cast<SparseMatrix*>(aux_mat.get());
    if (!a) Fatal({"... error no such matrix available", "... error in RS_AMG::SparseOutBack::SetRowSize"});
    a->SetRowSize(row, rowsize);
    for (Integer k = 1; k <= rowsize; ++k) a->SetValue(row, pos[k - z], val[k - z]);
}

void SparseOutBack::ConstructMatrixHierarchy()
{
    setupSeconds_ = 0;
    // A system matrix that is the finest level of the hierarchy becomes a matrix of its own
    // again (assembled anew below); the finest level is emptied with the hierarchy.
    SeparateSystemMatrix(false);
    su->DeleteEntries();
    RestoreCoarseSolver();
    if (ASSMAT == 0) {
        // The system is summed before the element preconditioning, which may replace matrices in
        // the element store; spe_mat is then summed from the changed store.
        AssembleSystemFromElements();
        if (count == 0 && sys_elem) {
            if (ELEMENT_PRECOND == 1) {
                if (SHOW_DISPLAY > 0) logfile << "$$$ element preconditioning" << std::endl;
                const Double t1 = CpuSeconds(), w1 = WallSeconds();
                ElementPrecond precond(esize);
                precond.Calc(*sys_elem);
                TIME[10] = CpuSeconds() - t1;
                setupSeconds_ += WallSeconds() - w1;
                if (precond.ReplacedClasses() == 0 && spe_mat != sys_mat && AUXMAT == 0) {
                    // Every element kept its matrix, so the preconditioning matrix would be
                    // the system matrix entry for entry: the hierarchy is built on the
                    // system matrix itself, which is held once. (The matrix given up may be
                    // the emptied finest level of an earlier hierarchy, replaced below.)
                    delete spe_mat;
                    spe_mat = sys_mat;
                    systemIsFinest_ = true;
                } else {
                    // Where both pointers name one matrix, it is also the system matrix and keeps
                    // the right-hand side scaling (1); a separate preconditioning matrix takes 0.
                    AssembleElementsInto(*spe_mat, spe_mat == sys_mat ? 1 : 0);
                }
            } else if (DIFFMAT == 1 && spe_mat != sys_mat) {
                AssembleElementsInto(*spe_mat, 0);
            }
        }
    } else {
        PrepareAssembledMatrices();
    }
    // Every assembly is done by now, so the element store is emptied before the hierarchy needs
    // memory. A later rebuild from elements needs them supplied again.
    DeleteElement(1);
    AnnounceSetup();
    const Double t0 = CpuSeconds(), w0 = WallSeconds();
    if (AUXMAT == 0) {
        su->Calc(*spe_mat, *sys_dir);
        // From here on the hierarchy frees spe_mat, and ReleaseMatrices must not.
        hierarchyOwnsSystem_ = true;
    } else {
        std::cout << "AUXMAT not implemented yet!" << std::endl;
    }
    TIME[1] = CpuSeconds() - t0;
    setupSeconds_ += WallSeconds() - w0;
    ReturnFreedMemory();
}

void SparseOutBack::ApplyMatrix(Double* u, Double* v, Integer z) { sys_mat->Mult(u, v, z); }

}  // namespace RS_AMG
