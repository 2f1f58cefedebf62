#include "solver/concurrent_solves.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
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

}  // namespace

void SolveEach(OutBack& system, Integer count, Integer threads, const LoadFunction& load, const DeliverFunction& deliver)
{
    threads = std::min(threads, count);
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
        std::vector<std::thread> workers;
        workers.reserve(static_cast<size_t>(batch));
        Integer started = 1;
        try {
            for (; started < batch; ++started)
                workers.emplace_back(solve, std::ref(slots[static_cast<size_t>(started)]), first + started);
        } catch (const std::system_error&) {
            // A thread that cannot be created (memory, process limits): its solves run here.
        }
        solve(slots[0], first);
        for (Integer j = started; j < batch; ++j) solve(slots[static_cast<size_t>(j)], first + j);
        for (std::thread& w : workers) w.join();
        for (Integer j = 0; j < batch; ++j) {
            SolveSlot& s = slots[static_cast<size_t>(j)];
            if (s.failure) std::rethrow_exception(s.failure);
            ReportMissedSolve(s.missed);
            deliver(first + j, s.f.data(), s.missed);
        }
    }
}

}  // namespace RS_AMG
