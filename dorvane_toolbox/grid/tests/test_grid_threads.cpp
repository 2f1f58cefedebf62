/*
 * Checks that four threads reading a freshly built const grid at once get the same neighbours as a
 * single-threaded read of an identical second grid.
 */
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

Grid_c latticeOfAppendedNodes()
{
    Grid_c grid;
    // Node 75 sits at x = 2 * 3 + 0, y = 2 * 1, z = 2 * 1.
    for (int i = 0; i < 512; ++i) addNode(grid, 2.0 * (i % 8) + 0.01 * (i % 5), 2.0 * (i / 8 % 8), 2.0 * (i / 64));
    return grid;
}

TEST(GridThreads, ConcurrentReadersFinishTheDeferredWorkOnce)
{
    Grid_c reference = latticeOfAppendedNodes();
    std::vector<std::vector<int>> expected;
    for (int node = 0; node < 512; ++node) expected.push_back(toStd(reference.getNodeNeighbours(node)));

    const Grid_c shared = latticeOfAppendedNodes();  // appended nodes not yet settled
    // One counter per thread, so no two threads write the same int.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> readers;
    std::atomic<int> started{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            ++started;  // all readers start together, so they meet the deferred work at once
            while (started.load() < 4) std::this_thread::yield();
            for (int k = 0; k < 512; ++k) {
                // 7 shares no factor with 512, so each thread visits every node once, from its own
                // start: thread 1 reads 131, then 138.
                const int node = (k * 7 + t * 131) % 512;
                if (shared.getNumberofGridNodes() != 512) ++mismatches[t];
                if (shared.getNodePositionComp(2, node) != 2.0 * (node / 64)) ++mismatches[t];
                if (toStd(shared.getNodeNeighbours(node)) != expected[static_cast<size_t>(node)]) ++mismatches[t];
            }
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
