// Preconditioners over a built hierarchy: the multigrid cycle, Jacobi and incomplete
// LDL^T.
#ifndef KAVRINT_SOLVER_SOLVE_H
#define KAVRINT_SOLVER_SOLVE_H

#include "toolbox/linearalgebra/kavrint/libsrc/setup/setup.h"

namespace RS_AMG {

/// The smoothing sweeps nu on each side and the coarse visits gamma of a multigrid cycle on
/// level (from 1), by CYCLE and SMOOTHING_STEP.
void CycleShape(Integer level, Integer* nu, Integer* gamma);

class Solve {
public:
    virtual ~Solve() = default;
    /// One stationary step on the level's own vectors: improves z for the right-hand side u.
    virtual void Step(Setup& su, Integer level) = 0;
    /// Applies the preconditioner to f, improving x (multigrid) or replacing it.
    virtual void Step(Setup& su, Vector& x, Vector& f, Integer level) = 0;
    /// Statistics of the preconditioner to kavrint.stat.
    virtual void Stat(Setup& su) const = 0;
};

class AMGSolve : public Solve {
public:
    void Step(Setup& su, Integer level) override;
    void Step(Setup& su, Vector& x, Vector& f, Integer level) override;
    void Stat(Setup& su) const override;

private:
    /// One cycle on level for (x, f); fromZero clears x first.
    void Cycle(Setup& su, Vector& x, Vector& f, Integer level, bool fromZero);
};

class SparseJACSolve : public Solve {
public:
    void Step(Setup& su, Integer level) override;
    void Step(Setup& su, Vector& x, Vector& f, Integer level) override;
    void Stat(Setup& su) const override;
};

class SparseILUSolve : public Solve {
public:
    void Step(Setup& su, Integer level) override;
    void Step(Setup& su, Vector& x, Vector& f, Integer level) override;
    void Stat(Setup& su) const override;
};

}  // namespace RS_AMG

#endif
