// Many right-hand sides of one front end, solved against its one hierarchy together: in
// blocks that share each pass over the matrices (BlockSolves), one block per thread, or one
// per thread with work vectors of its own; the results are delivered in order.
#ifndef KAVRINT_SOLVER_CONCURRENT_SOLVES_H
#define KAVRINT_SOLVER_CONCURRENT_SOLVES_H

#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <functional>

namespace RS_AMG {

/// Fills the right-hand side k: Unknowns() values, 0-based, zero on entry.
using LoadFunction = std::function<void(Integer k, Double* f)>;
/// Receives solution k (0-based); missed is 0 or the code SolveDiffRHS returns
/// for a missed solve (MissedByIterationLimit, MissedByBreakdown).
using DeliverFunction = std::function<void(Integer k, const Double* x, Integer missed)>;

/// The most right-hand sides that blocked solves hold at a time: each holds work vectors of
/// four times the system's unknowns and twice the unknowns of the coarser levels (doubles).
constexpr Integer kMaxSolvesInFlight = 32;

/// Solves A x_k = f_k for k = 0 .. count-1 from zero start vectors with the built hierarchy
/// of `system`: in blocks of several right-hand sides on up to `threads` threads when the
/// front end allows it (CanSolveInBlocks; at most kMaxSolvesInFlight at a time), else one per thread when it allows shared solves
/// (CanSolveShared), else one after another through SolveDiffRHS. Every solution is the one
/// SolveDiffRHS gives, bit for bit, whatever the thread count; blocked and shared solves
/// write no log but the missed-solve warnings, from the calling thread. load runs on the
/// worker threads, at once for different k; deliver runs on the calling thread in increasing
/// k, so it may write files and throw (the solves in flight end first). When a load throws,
/// the solutions of the loads before it are delivered and then the exception reaches the
/// caller.
void SolveEach(OutBack& system, Integer count, Integer threads, const LoadFunction& load, const DeliverFunction& deliver);

}  // namespace RS_AMG

#endif
