/*
 * Splits a gain into runs of consecutive dipoles and hands them out through a shared atomic
 * counter, so a slow block holds up only the thread running it. DV_SIM_gainInBlocks turns each
 * block index into a dipole range and passes it to DV_SIM_runBlocks. The thread count must be
 * settled first, because it also sizes the scratch.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_BlockThreads.h"

#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

unsigned DV_SIM_blockThreads(int blocks)
{
    if (blocks <= 1) return 1; // a single dipole (the fits) asks for no thread count
    return std::max(1u, std::min(con_kernel_threads(), static_cast<unsigned>(blocks)));
}

void DV_SIM_runBlocks(int blocks, unsigned threads, const std::function<void(int block, unsigned thread)>& work)
{
    if (blocks <= 0) return;
    if (threads <= 1) {
        for (int b = 0; b < blocks; ++b) work(b, 0);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto worker = [&](unsigned t) {
        const unsigned thread = t - 1; // uti_start_threads numbers its threads from 1
        // An index drawn after stop is set is dropped; blocks already running still finish.
        for (int b = next.fetch_add(1); b < blocks && !stop.load(); b = next.fetch_add(1)) {
            try {
                work(b, thread);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                // The lock keeps two failing workers from writing the pointer together; later
                // exceptions are discarded.
                if (!failure) failure = std::current_exception();
                stop.store(true);
            }
        }
    };
    const LIN_BlasWorkersScope oneBlasThread;
    std::vector<std::thread> pool;
    uti_start_threads(pool, threads, worker);
    for (std::thread& th : pool) th.join();
    if (failure) std::rethrow_exception(failure);
}

unsigned DV_SIM_gainThreads(int n)
{
    constexpr int perBlock = DV_SIM_DipoleBlock::dipoles;
    // Rounds up: 130 dipoles give (130 + 63) / 64 = 3 blocks.
    return DV_SIM_blockThreads((n + perBlock - 1) / perBlock);
}

void DV_SIM_gainInBlocks(
    int n, int sensors, int directions, unsigned threads, CON_Matrix_t<double>& gain,
    const std::function<void(int first, int count, DV_SIM_DipoleBlock& block, unsigned thread)>& fill)
{
    constexpr int perBlock = DV_SIM_DipoleBlock::dipoles;
    // Needs threads >= 1, as the serial path uses slot 0. Scratch is not zeroed between blocks, so
    // fill must overwrite every value it hands on.
    std::vector<DV_SIM_DipoleBlock> values(threads, DV_SIM_DipoleBlock(sensors, directions));
    auto gainOfBlock = [&](int b, unsigned thread) {
        // The last block may be short: with n = 130, block 2 starts at 128 and holds 2.
        const int first = b * perBlock, count = std::min(perBlock, n - first);
        fill(first, count, values[thread], thread);
        values[thread].writeTo(gain, first, count, n);
    };
    try {
        DV_SIM_runBlocks((n + perBlock - 1) / perBlock, threads, gainOfBlock);
    } catch (...) {
        gain.clear();
        throw;
    }
}
