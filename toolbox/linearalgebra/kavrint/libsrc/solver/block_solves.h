// Several right-hand sides of one front end solved together with AMG-preconditioned
// conjugate gradients: every product, smoothing sweep and grid transfer of an iteration is
// one pass over its matrix for all vectors of the block, while each vector keeps its own
// step lengths and convergence test and stops on its own. Each solution equals, bit for
// bit, the one SolveDiffRHS gives for its right-hand side.
#ifndef KAVRINT_SOLVER_BLOCK_SOLVES_H
#define KAVRINT_SOLVER_BLOCK_SOLVES_H

#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/vector_block.h"

#include <vector>

namespace RS_AMG {

/// Whether a front end's solves can go in blocks: shared solves (CanSolveShared) by
/// conjugate gradients (SOLUTION_STRATEGY 2) with Gauss-Seidel smoothing (SMOOTHING_TYPE 1).
bool CanSolveInBlocks(const OutBack& system);

/// The work vectors and the solver of blocks of up to `width` right-hand sides of one front
/// end with a built hierarchy. Several objects may solve at the same time, on different
/// threads, while nothing else uses the front end; the front end must outlive them.
class BlockSolves {
public:
    /// CanSolveInBlocks(system) must hold; width 1..kMaxBlockWidth.
    BlockSolves(const OutBack& system, Integer width);

    Integer Width() const { return width_; }
    /// A new block: every vector zero and unloaded.
    void Clear();
    /// Vector j (0..Width()-1) of the block: right-hand side f and start vector u (index
    /// offset z), into which the Dirichlet values go first as SolveDiffRHS puts them.
    void Load(Integer j, Double* f, Double* u, Integer z);
    /// As Load with a zero start vector u, which need not be given.
    void LoadFromZero(Integer j, Double* f, Integer z);
    /// Room for a right-hand side in the block's own storage: as many zeros as the system
    /// has unknowns, to be filled and given to LoadFromZero (index offset 1). It is the room
    /// of the search directions, which Solve sets before it reads them: valid until the next
    /// LoadRoom or Solve.
    Double* LoadRoom();
    /// Solves every vector of the block; vectors not loaded are zero and stop at once.
    void Solve();
    /// f[i - z] := solution j.
    void Solution(Integer j, Double* f, Integer z) const;
    /// 0, or MissedByIterationLimit when vector j stopped at the iteration limit.
    Integer Missed(Integer j) const { return missed_[static_cast<size_t>(j)]; }
    /// The iteration count of vector j, as GetNumbIter gives it after SolveDiffRHS.
    Integer Iterations(Integer j) const { return iterations_[static_cast<size_t>(j)]; }

private:
    void Precondition(VectorBlock& target, const VectorBlock& source);
    /// One multigrid cycle on level (from 1) for x and f, as AMGSolve's cycle.
    void Cycle(Integer level, VectorBlock& x, const VectorBlock& f, bool fromZero);
    void CoarseSolve(const MHierachyNode& n, VectorBlock& x, const VectorBlock& f);

    const OutBack& system_;
    const Setup& su_;
    Integer width_;
    VectorBlock z_, r_, s_, d_;             // finest level: solutions, residuals, directions, work
    std::vector<VectorBlock> f_, x_;        // coarser levels (from 1): right-hand sides, corrections
    SparseVector coarseF_, coarseX_;        // one vector of the coarsest level for its factor
    std::vector<Integer> missed_, iterations_;
};

}  // namespace RS_AMG

#endif
