// Cost of one fofagn_ evaluation (values, global derivatives, Jacobian) per element kind.
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Builds the element once before the timed loop, so the timing covers the fofagn_ call and not the
// setup. The arrays hold up to 32 nodes; list names the first `nodes` of them from 1 and leaves
// the rest 0.
void evaluate(benchmark::State& state, int32_t itype, int nodes)
{
    std::vector<int32_t> list(32, 0);
    for (int k = 0; k < nodes; ++k) list[k] = k + 1;
    std::vector<double> xyz(96);
    for (int k = 0; k < 96; ++k) xyz[k] = (k % 3 == k / 3 % 3) ? 1.0 + 0.01 * k : 0.001 * k;
    // An affine, well-shaped element: reference coordinates scaled per axis.
    const fek::ElementCode code = [&] {
        fek::ElementCode c;
        fek::decodeElementType(itype, c);
        return c;
    }();
    const fek::FamilyTopology& t = fek::familyTopology(code.family);
    // Corners come first, then a node one third along each edge, then one at two thirds. On the
    // tetrahedron, with 4 corners and 6 edges, k = 4 and k = 10 both lie on edge 0.
    for (int k = 0; k < t.maximum; ++k) {
        double p[3] = {0, 0, 0};
        if (k < t.corners) {
            for (int i = 0; i < 3; ++i) p[i] = t.corner[k][i];
        } else {
            const int e = (k - t.corners) % t.edges;
            const double along = k < t.corners + t.edges ? 1.0 / 3.0 : 2.0 / 3.0;
            for (int i = 0; i < 3; ++i)
                p[i] = t.corner[t.edge[e][0]][i] + along * (t.corner[t.edge[e][1]][i] - t.corner[t.edge[e][0]][i]);
        }
        // Coordinates are interleaved per node here; the axes are stretched by 1, 1.5 and 2.
        for (int i = 0; i < 3; ++i) xyz[3 * k + i] = (1.0 + 0.5 * i) * p[i];
    }
    double shape[32], grad[96], det = 0;
    int32_t ierr = 0;
    const double xi = 0.2, eta = 0.1, zeta = 0.15;
    for (auto _ : state) {
        fofagn_(&itype, &xi, &eta, &zeta, list.data(), xyz.data(), shape, grad, &det, &ierr);
        benchmark::DoNotOptimize(grad);
    }
    // The inputs do not change between iterations, so the last ierr speaks for the whole loop
    // without adding a test to the timing.
    if (ierr != 0) state.SkipWithError("element evaluation failed");
}

}  // namespace

BENCHMARK_CAPTURE(evaluate, tetrahedron_4, 303, 4);
BENCHMARK_CAPTURE(evaluate, tetrahedron_10, 303, 10);
BENCHMARK_CAPTURE(evaluate, tetrahedron_16, 303, 16);
BENCHMARK_CAPTURE(evaluate, hexahedron_8, 323, 8);
BENCHMARK_CAPTURE(evaluate, hexahedron_20, 323, 20);
BENCHMARK_CAPTURE(evaluate, hexahedron_32, 323, 32);
BENCHMARK_CAPTURE(evaluate, triangle_3_in_space, 302, 3);
