// Outer iterations over a built hierarchy: Richardson, preconditioned CG and BiCGStab.
// Each solves A z = u on the finest level from the start vector in z and writes the
// convergence history of the solve to kavrint.con, unless told not to record: solves
// that run at once on separate work vectors write no shared file or log.
#ifndef KAVRINT_SOLVER_DRIVERS_H
#define KAVRINT_SOLVER_DRIVERS_H

#include "toolbox/linearalgebra/kavrint/libsrc/solver/solve.h"

namespace RS_AMG {

/// Outcome of a solve: converged, or stopped by the iteration limit (the last iterate is
/// kept), or ended by a breakdown of BiCGStab.
enum class SolveStatus { Converged, IterationLimit, Breakdown };

class ITSolve {
public:
    /// record false: no convergence history, log lines or display output.
    explicit ITSolve(bool record = true) : record_(record) {}
    virtual ~ITSolve() = default;
    SolveStatus Calc(Setup& su, Solve& so);
    /// Energy-norm contraction of one preconditioner step (power iteration).
    Double Cond(Setup& su, Solve& so);
    Integer GetIteration() const { return k; }

private:
    Integer k = 0;
    bool record_ = true;
};

class CGSolve {
public:
    /// record false: no convergence history, log lines or display output.
    explicit CGSolve(bool record = true) : record_(record) {}
    virtual ~CGSolve() = default;
    SolveStatus Calc(Setup& su, Solve& so, const Matrix& a);
    /// Mean residual reduction per iteration over 20 iterations.
    Double Cond(Setup& su, Solve& so, const Matrix& a);
    Integer GetIteration() const { return k; }

private:
    Integer k = 0;
    bool record_ = true;
};

class BiCGStabSolve {
public:
    /// record false: no convergence history, log lines or display output.
    explicit BiCGStabSolve(bool record = true) : record_(record) {}
    virtual ~BiCGStabSolve() = default;
    SolveStatus Calc(Setup& su, Solve& so, const Matrix& a);
    Integer GetIteration() const { return k; }

private:
    Integer k = 0;
    bool record_ = true;
};

}  // namespace RS_AMG

#endif
