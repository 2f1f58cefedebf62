// Runs the dipole blocks of one gain computation on the toolbox's worker threads. Each block
// writes its own columns of the gain and keeps its work in its thread's scratch, so the
// blocks need no locks and the result does not depend on how many threads run them.
#ifndef SIMULATOR_BEM_DV_SIM_BLOCKTHREADS_H
#define SIMULATOR_BEM_DV_SIM_BLOCKTHREADS_H

#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"

#include <functional>

/// Threads for `blocks` independent blocks: con_kernel_threads() (the processors the process
/// may use, unless a test or benchmark set a limit), at most one per block; at least 1.
unsigned DV_SIM_blockThreads(int blocks);

/// Runs work(block, thread) once for every block 0 .. blocks - 1; thread (0 .. threads - 1)
/// names the caller's scratch that the call may use. With one thread the blocks run in
/// order on the calling thread. With more they run on that many worker threads, each taking
/// the next block when it is done, while the calling thread waits (its BLAS calls could run
/// on several BLAS threads) and keeps OpenBLAS on one thread (LIN_BlasWorkersScope), so that
/// every BLAS call of the blocks runs on one. The first exception that work throws stops the
/// handing out of blocks and is rethrown here once every thread has stopped; Error code 2
/// when the threads cannot be started.
void DV_SIM_runBlocks(int blocks, unsigned threads, const std::function<void(int block, unsigned thread)>& work);

/// The threads for the gain of n dipoles in blocks of DV_SIM_DipoleBlock::dipoles:
/// DV_SIM_blockThreads of the number of blocks.
unsigned DV_SIM_gainThreads(int n);

/// The gain (sensors x directions * n) of n dipoles, a block of DV_SIM_DipoleBlock::dipoles
/// consecutive ones at a time, run by DV_SIM_runBlocks on `threads` (DV_SIM_gainThreads(n)):
/// fill(first, count, block, thread) puts the values of dipoles first .. first + count - 1
/// into slots 0 .. count - 1 of `block` (the thread's own), which are then written into
/// gain. An exception leaves gain empty and is rethrown.
void DV_SIM_gainInBlocks(
    int n, int sensors, int directions, unsigned threads, CON_Matrix_t<double>& gain,
    const std::function<void(int first, int count, DV_SIM_DipoleBlock& block, unsigned thread)>& fill);

#endif
