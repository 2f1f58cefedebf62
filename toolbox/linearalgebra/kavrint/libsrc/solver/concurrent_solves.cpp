#include "toolbox/linearalgebra/kavrint/libsrc/solver/concurrent_solves.h"

#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/block_solves.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace RS_AMG {

namespace {

/// One thread's right-hand side (which receives the solution), start vector and work vectors.
struct SolveSlot {
    std::vector<Double> f, u;
    std::unique_ptr<SetupView> vectors;
    Integer missed = 0;
    std::exception_ptr failure;
};

void SolveOneAfterAnother(OutBack& system, Integer count, const LoadFunction& load, const DeliverFunction& deliver)
{
    const size_t n = static_cast<size_t>(system.Unknowns());
    std::vector<Double> f(n), u(n);
    for (Integer k = 0; k < count; ++k) {
        std::fill(f.begin(), f.end(), 0.0);
        std::fill(u.begin(), u.end(), 0.0);
        load(k, f.data());
        const Integer missed = system.SolveDiffRHS(f.data(), u.data(), 1);
        deliver(k, f.data(), missed);
    }
}

/// The blocks of all rounds: block b of `blocks` holds the right-hand sides
/// First(b) .. First(b + 1) - 1 of `count`, evenly shared out.
struct BlockPlan {
    Integer count, blocks;
    Integer First(Integer b) const { return static_cast<Integer>(static_cast<long long>(b) * count / blocks); }
    Integer Width(Integer b) const { return First(b + 1) - First(b); }
};

/// One thread's blocked solves: its solver and the outcome of its block of the round.
struct BlockSlot {
    std::unique_ptr<BlockSolves> solves;
    Integer block = -1;
    Integer loaded = 0;  // right-hand sides of the block loaded and solved
    std::exception_ptr failure;
};

// Rounds of one block per thread, each block as wide as the rounds allow (at most
// kMaxBlockWidth right-hand sides, and at most kMaxSolvesInFlight in all the blocks of a
// round), the right-hand sides shared out evenly; the solutions of a round are delivered in
// order once all of its blocks have been solved. A load that fails ends its block's
// loading: the right-hand sides loaded before it are solved and delivered, then the failure
// reaches the caller.
void SolveInBlocks(const OutBack& system, Integer count, Integer threads, const LoadFunction& load,
                   const DeliverFunction& deliver)
{
    // Blocks as wide as they go: a narrower block costs nearly as much time as a full one,
    // so threads beyond those that full blocks keep busy would only add memory and work.
    // The right-hand sides in flight hold the work vectors, so their number is bounded.
    threads = std::min({threads, (count + kMaxBlockWidth - 1) / kMaxBlockWidth, kMaxSolvesInFlight});
    const Integer perRound = threads * std::min(kMaxBlockWidth, kMaxSolvesInFlight / threads);
    const Integer rounds = (count + perRound - 1) / perRound;
    const BlockPlan plan{count, std::min(count, rounds * threads)};
    const size_t n = static_cast<size_t>(system.Unknowns());
    std::vector<BlockSlot> slots(static_cast<size_t>(threads));
    for (Integer t = 0; t < threads; ++t) {
        Integer width = 1;
        for (Integer b = t; b < plan.blocks; b += threads) width = std::max(width, plan.Width(b));
        BlockSlot& s = slots[static_cast<size_t>(t)];
        s.solves = std::make_unique<BlockSolves>(system, width);
    }
    auto solve = [&](BlockSlot& s) {
        s.loaded = 0;
        s.failure = nullptr;
        s.solves->Clear();
        try {
            for (Integer k = plan.First(s.block); k < plan.First(s.block + 1); ++k, ++s.loaded) {
                Double* f = s.solves->LoadRoom();
                load(k, f);
                s.solves->LoadFromZero(s.loaded, f, 1);
            }
        } catch (...) {
            s.failure = std::current_exception();
        }
        try {
            s.solves->Solve();
        } catch (...) {
            s.loaded = 0;
            if (!s.failure) s.failure = std::current_exception();
        }
    };
    std::vector<Double> solution(n);
    for (Integer first = 0; first < plan.blocks; first += threads) {
        const Integer batch = std::min(threads, plan.blocks - first);
        for (Integer t = 0; t < batch; ++t) slots[static_cast<size_t>(t)].block = first + t;
        RunOnThreads(batch, [&](Integer t) { solve(slots[static_cast<size_t>(t)]); });
        for (Integer t = 0; t < batch; ++t) {
            BlockSlot& s = slots[static_cast<size_t>(t)];
            for (Integer j = 0; j < s.loaded; ++j) {
                s.solves->Solution(j, solution.data(), 1);
                ReportMissedSolve(s.solves->Missed(j));
                deliver(plan.First(s.block) + j, solution.data(), s.solves->Missed(j));
            }
            if (s.failure) std::rethrow_exception(s.failure);
        }
    }
}

}  // namespace

void SolveEach(OutBack& system, Integer count, Integer threads, const LoadFunction& load, const DeliverFunction& deliver)
{
    threads = std::min(threads, count);
    if (count > 0 && CanSolveInBlocks(system)) {
        SolveInBlocks(system, count, std::max<Integer>(threads, 1), load, deliver);
        return;
    }
    if (threads <= 1 || !system.CanSolveShared()) {
        SolveOneAfterAnother(system, count, load, deliver);
        return;
    }
    const size_t n = static_cast<size_t>(system.Unknowns());
    std::vector<SolveSlot> slots(static_cast<size_t>(threads));
    for (SolveSlot& s : slots) {
        s.f.resize(n);
        s.u.resize(n);
        s.vectors = system.MakeSolveVectors();
    }
    auto solve = [&](SolveSlot& s, Integer k) {
        try {
            std::fill(s.f.begin(), s.f.end(), 0.0);
            std::fill(s.u.begin(), s.u.end(), 0.0);
            load(k, s.f.data());
            Integer iterations = 0;
            s.missed = system.SolveShared(*s.vectors, s.f.data(), s.u.data(), 1, &iterations);
        } catch (...) {
            s.failure = std::current_exception();
        }
    };
    // Batches of one right-hand side per thread: the solutions of a batch are delivered in
    // order once all of its solves have ended.
    for (Integer first = 0; first < count; first += threads) {
        const Integer batch = std::min(threads, count - first);
        RunOnThreads(batch, [&](Integer j) { solve(slots[static_cast<size_t>(j)], first + j); });
        for (Integer j = 0; j < batch; ++j) {
            SolveSlot& s = slots[static_cast<size_t>(j)];
            if (s.failure) std::rethrow_exception(s.failure);
            ReportMissedSolve(s.missed);
            deliver(first + j, s.f.data(), s.missed);
        }
    }
}

}  // namespace RS_AMG
