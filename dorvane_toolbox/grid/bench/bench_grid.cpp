// Building a grid node by node and asking every node for its neighbours, beside the
// two passes over all nodes that the neighbour definition describes.
#include "dorvane_toolbox/grid/Grid_c.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

CON_Vector_t<double> point(double x, double y, double z)
{
    CON_Vector_t<double> p(3, 0.0);
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return p;
}

/// A jittered cubic lattice of about `count` nodes, spacing 5 mm.
Grid_c jitteredLattice(int count)
{
    // Smallest edge whose cube holds all nodes: 2000 nodes give 13, since 12 cubed is only 1728.
    // The last layer may stay partly filled.
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(count))));
    // The fixed seed gives both neighbour benchmarks the same lattice for the same count.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    Grid_c grid;
    // The index runs fastest in x: with side 13, node 200 sits at step (5, 2, 1), so near (25, 10,
    // 5).
    for (int i = 0; i < count; ++i)
        grid.addGridNode(point(5.0 * (i % side) + jitter(random), 5.0 * (i / side % side) + jitter(random),
                               5.0 * (i / side / side) + jitter(random)),
                         CON_Vector_t<double>());
    return grid;
}

void BM_AddSourceNodes(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh grid in each iteration makes the time cover growth from empty.
        Grid_c grid;
        for (int i = 0; i < count; ++i) grid.addSourceNode(point(i, 2.0 * i, 3.0 * i), CON_Vector_t<double>());
        benchmark::DoNotOptimize(grid.getNodePositionMatrix().getdata());
    }
    // Reports nodes per second, so the rates of the different counts can be compared directly.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddSourceNodes)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_AllNodeNeighbours(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Building the lattice is part of the measured time here; the full-pass benchmark builds
        // it once, before its loop.
        Grid_c grid = jitteredLattice(count);
        long total = 0;
        for (int node = 0; node < count; ++node) total += grid.getNodeNeighbours(node).length();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AllNodeNeighbours)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

/// The neighbours of every node by two passes over all nodes each.
void BM_AllNodeNeighboursFullPasses(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Grid_c grid = jitteredLattice(count);
    const CON_Matrix_t<double>& p = static_cast<const Grid_c&>(grid).getNodePositionMatrix();
    // Rows are coordinates and columns are nodes, so x[i], y[i] and z[i] belong to node i.
    const double* x = p.rowdata(0);
    const double* y = p.rowdata(1);
    const double* z = p.rowdata(2);
    for (auto _ : state) {
        long total = 0;
        for (int node = 0; node < count; ++node) {
            // Larger than any distance in the lattice, so the first other node replaces it.
            double nearest = 1e36;
            for (int i = 0; i < count; ++i) {
                if (i == node) continue;
                const double d = std::sqrt((x[i] - x[node]) * (x[i] - x[node]) + (y[i] - y[node]) * (y[i] - y[node]) +
                                           (z[i] - z[node]) * (z[i] - z[node]));
                if (d < nearest) nearest = d;
            }
            // Needs its own pass, because the nearest distance is final only after all nodes were
            // seen. With a nearest distance of 5, nodes between 4.9 and 5.1 count.
            for (int i = 0; i < count; ++i) {
                if (i == node) continue;
                const double d = std::sqrt((x[i] - x[node]) * (x[i] - x[node]) + (y[i] - y[node]) * (y[i] - y[node]) +
                                           (z[i] - z[node]) * (z[i] - z[node]));
                if (d > 0.98 * nearest && d < 1.02 * nearest) ++total;
            }
        }
        benchmark::DoNotOptimize(total);
    }
}
// The work grows with the square of the count: 20000 nodes take about 800 million distances, hence
// a single iteration.
BENCHMARK(BM_AllNodeNeighboursFullPasses)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
