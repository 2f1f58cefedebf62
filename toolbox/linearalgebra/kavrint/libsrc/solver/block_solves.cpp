/*
 * Runs preconditioned conjugate gradients on a block of vectors, with multigrid cycles as the
 * preconditioner. A block goes through Clear, then Load or LoadFromZero for each vector, then
 * Solve, then Solution. Loading puts the right-hand side into r_ and the start vector into z_;
 * Solve turns r_ into the residual and z_ into the solution, so a block must be loaded again
 * before another Solve. The system and its hierarchy are only read through const references, while
 * all work vectors belong to the object, so one object serves one thread at a time.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/solver/block_solves.h"

#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace RS_AMG {

namespace {

size_t At(Integer i) { return static_cast<size_t>(i); }

// Casts what GetMatrix returns, not m itself, and stops through Fatal when that is no
// SparseMatrix.
const SparseMatrix& Sparse(const Matrix& m)
{
    const auto* a = dynamic_cast<const SparseMatrix*>(&m.GetMatrix());
    if (!a) Fatal({"... a level matrix is not a sparse matrix", "... exit in RS_AMG::BlockSolves"});
    return *a;
}

// A null p fails the cast as well, so a level without interpolation also ends in Fatal.
const SparseProlongation& SparseInterpolation(const Prolongation* p)
{
    const auto* q = dynamic_cast<const SparseProlongation*>(p);
    if (!q) Fatal({"... a level has no scalar interpolation", "... exit in RS_AMG::BlockSolves"});
    return *q;
}

// The vector operations of the driver on every vector j of a block, each in the order
// and form of its one-vector operation (StoredVector::Inner, L2Norm, Max, Add).

/// out[j] := sum over i of a(i, j) * b(i, j).
void Inner(const VectorBlock& a, const VectorBlock& b, Double* out)
{
    // The width reaches the lambda as a compile-time constant, which gives the inner loops a fixed
    // length. The sums run over the rows in ascending order; another order would round differently
    // and break the bitwise match with the one-vector solver.
    WithWidth(a.Width(), [&](auto width) {
        constexpr Integer W = width.value;
        Double s[W] = {};
        for (Integer i = 1; i <= a.Rows(); ++i) {
            const Double* ai = a.Row(i);
            const Double* bi = b.Row(i);
            for (Integer j = 0; j < W; ++j) s[j] += ai[j] * bi[j];
        }
        for (Integer j = 0; j < W; ++j) out[j] = s[j];
    });
}

/// out[j] := the l2 norm (NORM 2) or the largest absolute value (NORM 3) of vector j.
void Norms(const VectorBlock& a, Double* out)
{
    const Integer w = a.Width();
    for (Integer j = 0; j < w; ++j) {
        Double m = 0;
        if (NORM == 3) {
            // The maximum starts from row 1, not from zero, so a NaN there survives: each later
            // comparison with it is false. A block without rows gives 0.
            if (a.Rows() >= 1) m = std::fabs(a.Row(1)[j]);
            for (Integer i = 2; i <= a.Rows(); ++i)
                if (std::fabs(a.Row(i)[j]) > m) m = std::fabs(a.Row(i)[j]);
        } else {
            for (Integer i = 1; i <= a.Rows(); ++i) m += a.Row(i)[j] * a.Row(i)[j];
            m = std::sqrt(m);
        }
        out[j] = m;
    }
}

/// a(i, j) := x[j] * a(i, j) + y[j] * b(i, j) for the vectors j with keep[j] unset; the
/// others keep their values.
void Combine(VectorBlock& a, const Double* x, const VectorBlock& b, const Double* y, const char* keep)
{
    WithWidth(a.Width(), [&](auto width) {
        constexpr Integer W = width.value;
        for (Integer i = 1; i <= a.Rows(); ++i) {
            Double* ai = a.Row(i);
            const Double* bi = b.Row(i);
            // A kept vector is written back unchanged, so its factors are not used. Solve relies
            // on this, as beta is no longer updated for a stopped vector.
            for (Integer j = 0; j < W; ++j) ai[j] = keep[j] ? ai[j] : x[j] * ai[j] + y[j] * bi[j];
        }
    });
}

/// a(i, j) += x[j] * b(i, j) for the vectors j with keep[j] unset.
void AddScaled(VectorBlock& a, const VectorBlock& b, const Double* x, const char* keep)
{
    WithWidth(a.Width(), [&](auto width) {
        constexpr Integer W = width.value;
        for (Integer i = 1; i <= a.Rows(); ++i) {
            Double* ai = a.Row(i);
            const Double* bi = b.Row(i);
            for (Integer j = 0; j < W; ++j) ai[j] = keep[j] ? ai[j] : ai[j] + x[j] * bi[j];
        }
    });
}

void ZeroVector(VectorBlock& a, Integer j)
{
    // Row 0 lies before the first unknown but is cleared too, since LoadRoom hands out storage
    // from there on.
    for (Integer i = 0; i <= a.Rows(); ++i) a.Row(i)[j] = 0;
}

}  // namespace

bool CanSolveInBlocks(const OutBack& system)
{
    return system.CanSolveShared() && SOLUTION_STRATEGY == 2 && SMOOTHING_TYPE == 1;
}

// Checks every level once here, so that a wrong matrix or interpolation type shows up before any
// solve starts.
BlockSolves::BlockSolves(const OutBack& system, Integer width)
    : system_(system), su_(system.GetSetup()), width_(width), missed_(At(width), 0), iterations_(At(width), 0)
{
    if (!CanSolveInBlocks(system)) Fatal({"... no blocked solves for this front end", "... exit in RS_AMG::BlockSolves"});
    const Integer levels = su_.ahier.size;
    const Integer n = su_.ahier.mat[0].a->GetSize();
    for (VectorBlock* v : {&z_, &r_, &s_, &d_}) *v = VectorBlock(n, width);
    f_.resize(At(levels));
    x_.resize(At(levels));
    for (Integer l = 0; l < levels; ++l) {
        const MHierachyNode& node = su_.ahier.mat[At(l)];
        // Called only for its check; the result is dropped.
        Sparse(*node.a);
        // The coarsest level has nothing below it and so needs no interpolation.
        if (l + 1 < levels) SparseInterpolation(node.p);
        // The finest level works on the vectors passed to Cycle, so f_[0] and x_[0] stay empty.
        if (l == 0) continue;
        f_[At(l)] = VectorBlock(node.a->GetSize(), width);
        x_[At(l)] = VectorBlock(node.a->GetSize(), width);
    }
    const Integer coarsest = su_.ahier.mat[At(levels) - 1].a->GetSize();
    coarseF_.SetSize(coarsest);
    coarseX_.SetSize(coarsest);
}

void BlockSolves::Clear()
{
    for (VectorBlock* v : {&z_, &r_, &s_, &d_}) v->Zero();
}

void BlockSolves::Load(Integer j, Double* f, Double* u, Integer z)
{
    if (j < 0 || j >= width_) FatalRange("block vector", j, 0, width_ - 1, "RS_AMG::BlockSolves::Load");
    const DirichletPoint& dir = system_.DirichletPoints();
    // Both updates work on the caller's arrays and must come before the copy, or the block would
    // take the values without the Dirichlet data.
    dir.UpdateRHS(f, 1, z);
    dir.UpdateStartSol(u, 1, z);
    for (Integer i = 1; i <= r_.Rows(); ++i) {
        r_.Row(i)[j] = f[i - z];
        z_.Row(i)[j] = u[i - z];
    }
}

void BlockSolves::LoadFromZero(Integer j, Double* f, Integer z)
{
    if (j < 0 || j >= width_) FatalRange("block vector", j, 0, width_ - 1, "RS_AMG::BlockSolves::LoadFromZero");
    const DirichletPoint& dir = system_.DirichletPoints();
    dir.UpdateRHS(f, 1, z);
    // Only r_ and z_ are written here, so f may lie in the storage of s_ that LoadRoom gives out.
    for (Integer i = 1; i <= r_.Rows(); ++i) {
        r_.Row(i)[j] = f[i - z];
        z_.Row(i)[j] = 0;
    }
    // The start vector's Dirichlet values, as UpdateStartSol puts them into a zero vector.
    for (Integer q = 1; q <= dir.GetSize(); ++q) {
        Integer node = 0, component = 0;
        Double value = 0;
        dir.GetDirichlet(q, &node, &component, &value);
        // Components count from 1 within a point whose first unknown is node: node 5 with
        // component 2 names row 6.
        const Integer i = node - 1 + component;
        if (i >= 1 && i <= z_.Rows()) z_.Row(i)[j] = value;  // a point never set names no row
    }
}

Double* BlockSolves::LoadRoom()
{
    // The room runs on from row 0 across the following rows, which relies on the rows of a block
    // lying one after another in memory. Filling it destroys the contents of s_.
    Double* room = s_.Row(0);
    std::fill(room, room + s_.Rows(), 0.0);
    return room;
}

void BlockSolves::Solution(Integer j, Double* f, Integer z) const
{
    for (Integer i = 1; i <= z_.Rows(); ++i) f[i - z] = z_.Row(i)[j];
}

void BlockSolves::Precondition(VectorBlock& target, const VectorBlock& source)
{
    // Further steps continue from the result of the one before; with PRECOND_STEP 0 the target
    // stays zero.
    target.Zero();
    for (Integer s = 0; s < PRECOND_STEP; ++s) Cycle(1, target, source, false);
}

void BlockSolves::Cycle(Integer level, VectorBlock& x, const VectorBlock& f, bool fromZero)
{
    // Levels count from 1 but the hierarchy from 0. So f_[level] and x_[level] below belong to the
    // next coarser level: level 1 uses index 1, the second matrix.
    const MHierachyNode& n = su_.ahier.mat[At(level) - 1];
    if (level == su_.ahier.size) {
        x.Zero();
        CoarseSolve(n, x, f);
        return;
    }
    Integer nu = 0, gamma = 0;
    CycleShape(level, &nu, &gamma);
    if (fromZero) x.Zero();
    const SparseMatrix& a = Sparse(*n.a);
    for (Integer s = 0; s < nu; ++s) GaussSeidelBlock(a, x, f, true);
    // With CYCLE 4 there is no coarse grid correction, just the nu sweeps before and the nu sweeps
    // after.
    if (CYCLE != 4) {
        const SparseProlongation& p = SparseInterpolation(n.p);
        VectorBlock& coarseF = f_[At(level)];
        VectorBlock& coarseX = x_[At(level)];
        coarseF.Zero();
        RestrictResidualBlock(a, p, x, f, coarseF);
        // Only the first visit starts from zero; with gamma 2 the second one improves the
        // correction the first left in coarseX.
        for (Integer g = 0; g < gamma; ++g) Cycle(level + 1, coarseX, coarseF, g == 0);
        ProlongAddBlock(p, coarseX, x);
    }
    // The same number of sweeps as before the correction, with the opposite flag. Conjugate
    // gradients need a symmetric preconditioner, so the two sides must stay matched.
    for (Integer s = 0; s < nu; ++s) GaussSeidelBlock(a, x, f, false);
}

void BlockSolves::CoarseSolve(const MHierachyNode& n, VectorBlock& x, const VectorBlock& f)
{
    if (const auto* a = dynamic_cast<const SparseMatrix*>(n.b)) {
        // The level matrix solves by sweeps (as SparseMatrix::Solve).
        if (COARSE_SOLVER < 5) return;
        // A fixed 100 pairs of sweeps without a convergence test, which makes the work the same
        // for each call.
        for (int k = 0; k < 100; ++k) {
            GaussSeidelBlock(*a, x, f, true);
            GaussSeidelBlock(*a, x, f, false);
        }
        return;
    }
    // The dense factor, one vector at a time.
    for (Integer j = 0; j < width_; ++j) {
        // coarseF_ and coarseX_ are scratch vectors shared by all vectors of the block, so both
        // are refilled for each j.
        for (Integer i = 1; i <= f.Rows(); ++i) coarseF_.Elem(i) = f.Row(i)[j], coarseX_.Elem(i) = x.Row(i)[j];
        n.b->Solve(coarseX_, coarseF_);
        for (Integer i = 1; i <= x.Rows(); ++i) x.Row(i)[j] = coarseX_.Get(i);
    }
}

void BlockSolves::Solve()
{
    // CGSolve::Calc for every vector of the block; a vector that has stopped keeps its
    // solution, and its other vectors are set to zero so that they stay zero.
    const SparseMatrix& a = Sparse(system_.SystemMatrix());
    const size_t w = At(width_);
    std::vector<Double> reference(w), rho0(w), rho(w), rhoNew(w), alpha(w), beta(w), dot(w), current(w);
    // char and not bool, because the vector operations take a plain pointer to the flags.
    std::vector<char> stopped(w, 0);
    std::vector<Double> minusOne(w, -1.0), one(w, 1.0);
    auto stop = [&](size_t j, Integer k, bool converged) {
        stopped[j] = 1;
        iterations_[j] = k;
        missed_[j] = MissedAccuracy(converged ? SolveStatus::Converged : SolveStatus::IterationLimit, k);
        for (VectorBlock* v : {&r_, &s_, &d_}) ZeroVector(*v, static_cast<Integer>(j));
    };
    // Must run while r_ still holds the right-hand sides; two lines further down it becomes the
    // residual f - A z.
    if (NORM != 1) Norms(r_, reference.data());
    MultBlock(a, z_, d_);
    Combine(r_, one.data(), d_, minusOne.data(), stopped.data());
    Precondition(s_, r_);
    Inner(s_, r_, rho0.data());
    if (NORM != 1) Norms(r_, current.data());
    Integer k = 1;
    for (size_t j = 0; j < w; ++j) {
        rho[j] = rho0[j];
        if (NORM == 1) {
            // The negated form also stops on a NaN. A zero right-hand side with a zero start gives
            // rho0 = 0, and 0 > 0 is false, so the vector stops at k = 1.
            if (!(rho0[j] > EPS_PCG * EPS_PCG * rho0[j] && std::sqrt(std::fabs(rho0[j])) > EPS)) stop(j, k, true);
        } else if (!(current[j] > EPS_PCG * reference[j] && current[j] > EPS)) {
            stop(j, k, true);
        }
    }
    auto running = [&] {
        for (char s : stopped)
            if (!s) return true;
        return false;
    };
    // k starts at 1 and counts one more than the steps done: with MAX_NUMBER_ITER 10 there are at
    // most 10 steps and k ends at 11.
    while (running() && k <= MAX_NUMBER_ITER) {
        ++k;
        MultBlock(a, s_, d_);
        Inner(d_, s_, dot.data());
        // A stopped vector has zero d_ and s_, so its dot is 0 and the division would give NaN.
        for (size_t j = 0; j < w; ++j) alpha[j] = stopped[j] ? 0.0 : rho[j] / dot[j];
        AddScaled(z_, s_, alpha.data(), stopped.data());
        for (size_t j = 0; j < w; ++j) alpha[j] = -alpha[j];
        // d_ still holds A s_ here; the next line reuses it for the preconditioned residual, so
        // this update cannot move down.
        AddScaled(r_, d_, alpha.data(), stopped.data());
        Precondition(d_, r_);
        Inner(d_, r_, rhoNew.data());
        if (NORM != 1) Norms(r_, current.data());
        // Convergence is only noted here. Stopping at once would zero the vector before the sign
        // check on rhoNew below.
        std::vector<char> converged(w, 0);
        for (size_t j = 0; j < w; ++j) {
            if (stopped[j]) continue;
            if (NORM == 1) converged[j] = rhoNew[j] <= EPS_PCG * EPS_PCG * rho0[j] || std::sqrt(std::fabs(rhoNew[j])) <= EPS;
            else converged[j] = current[j] <= EPS_PCG * reference[j] || current[j] <= EPS;
            beta[j] = rhoNew[j] / rho[j];
        }
        Combine(s_, beta.data(), d_, one.data(), stopped.data());
        for (size_t j = 0; j < w; ++j) {
            if (stopped[j]) continue;
            // Comes before the stop because a negative rhoNew also meets the NORM 1 test and would
            // pass as converged. One such vector ends the solve for the whole block.
            if (rhoNew[j] < 0) {
                errfile << "... the preconditioner seems to be indefinite " << std::endl
                        << "... check if your sytem matrix is positive definite" << std::endl;
                std::cout << "... EXIT in PCG-SOLVER" << std::endl;
                Fatal({});
            }
            rho[j] = rhoNew[j];
            if (converged[j]) stop(j, k, true);
        }
    }
    // What still runs here has used up the iteration limit.
    for (size_t j = 0; j < w; ++j)
        if (!stopped[j]) stop(j, k, false);
}

}  // namespace RS_AMG
