// Grid scans and annealing on the three-shell EEG sphere: time per node of the goal-function
// scan and the MUSIC scan for 32, 128 and 300 electrodes over a 5 mm volume grid, and one
// simulated-annealing run over a 200-node grid, each with the forward model's gain-matrix
// computations counted ("gains/node", "gains/run").
#include "testsupport/DipoleFitRig.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseGoalFunctionScan_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseMusic_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseSimulatedAnnealing_c.h"
#include "toolbox/inverse/INV_CachingSimulator_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

// Builds a spherical head, a ball-shaped source grid and the noisy data of one dipole, then times
// inverse searches over that grid. The searches reach the forward model through a counting
// wrapper, while the test data come from the sphere simulator directly and so stay out of the
// count. The two scans share one template that sets everything up once and repeats only the run;
// the annealing benchmark builds its search anew in each iteration. The count must be set to zero
// after setup and before the timed loop, because the reported gains are divided by the loop's
// iterations.
constexpr double kPi = 3.14159265358979323846;

CON_Vector_t<double> vec(std::initializer_list<double> values)
{
    CON_Vector_t<double> v(static_cast<int>(values.size()), 0.0);
    int k = 0;
    for (double x : values) v[k++] = x;
    return v;
}

/// The sphere simulator with a count of its gain-matrix computations.
class CountingSimulator : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    // Keeps a reference, so the wrapped simulator must outlive this object.
    explicit CountingSimulator(DV_SIM_AbstractSimulatorEEGMEG_c& inner) : m_Inner(inner) {}
    bool isValidSimulator() override { return m_Inner.isValidSimulator(); }
    void computeGainMatrix(const CON_Vector_t<double>& p, CON_Matrix_t<double>& gain) override
    {
        ++gains;
        m_Inner.computeGainMatrix(p, gain);
    }
    bool DoSetParameterValues() override { return m_Inner.DoSetParameterValues(); }
    void computeGainMatrix(int n, const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>& directions,
                           CON_Matrix_t<double>& gain) override
    {
        // Counts calls, not dipoles: one call for n positions adds one, whatever n is.
        ++gains;
        m_Inner.computeGainMatrix(n, positions, directions, gain);
    }
    void setSystemMatrix(const CON_Matrix_t<double>& m) override { m_Inner.setSystemMatrix(m); }
    void setSystemMatrix(const CON_Matrix_t<float>& m) override { m_Inner.setSystemMatrix(m); }
    long gains = 0;

private:
    DV_SIM_AbstractSimulatorEEGMEG_c& m_Inner;
};

/// Three shells (0.09, 0.085, 0.08 m; 0.33, 0.0042, 0.33 S/m), electrodes spread over the
/// scalp above -0.3 of the radius.
struct Head {
    explicit Head(int electrodes)
        : radii(vec({0.09, 0.085, 0.08})), centre(vec({0, 0, 0})), sigma(vec({0.33, 0.0042, 0.33}))
    {
        const double golden = kPi * (3.0 - std::sqrt(5.0));
        for (int i = 0; i < electrodes; ++i) {
            // Equal steps in z cut the sphere into bands of equal area, so the electrodes are
            // evenly dense. For 32 electrodes z runs from about 0.98 down to about -0.28; the half
            // step keeps the first one off the pole.
            const double z = 1.0 - 1.3 * (i + 0.5) / electrodes, r = std::sqrt(1.0 - z * z);
            // Turning by the golden angle, about 137.5 degrees, from one electrode to the next
            // keeps neighbouring bands from lining up.
            sensors.addEEGElectrode("E" + std::to_string(i),
                                    vec({0.09 * r * std::cos(golden * i), 0.09 * r * std::sin(golden * i), 0.09 * z}));
        }
        sphere = std::make_unique<DV_SIM_SimulatorEEGSpheres_c>(sensors, radii, centre, sigma);
        counting = std::make_unique<CountingSimulator>(*sphere);
    }
    anEEGSensorConfiguration_c sensors;
    CON_Vector_t<double> radii, centre, sigma;
    std::unique_ptr<DV_SIM_SimulatorEEGSpheres_c> sphere;
    // Declared after the sphere it refers to, so that it is destroyed first.
    std::unique_ptr<CountingSimulator> counting;
};

/// Nodes of a `spacing` cube lattice inside a ball of `radius` around (0, 0, 0.03), at most `limit`.
void fillBall(DV_GRI_GridGeneratorSingleDipoles_c& grid, double spacing, double radius, int limit)
{
    const int n = static_cast<int>(radius / spacing);
    int added = 0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            for (int k = -n; k <= n; ++k) {
                const double x = i * spacing, y = j * spacing, z = k * spacing;
                // Once the limit is reached the loops run on without adding. As x grows slowest, a
                // capped grid is the low-x part of the ball, not a smaller ball around the same
                // centre.
                if (added == limit || x * x + y * y + z * z > radius * radius) continue;
                // The empty vector gives the node no orientation of its own.
                grid.addSourceSpaceNode(vec({x, y, 0.03 + z}), CON_Vector_t<double>());
                ++added;
            }
}

/// channels x samples data of one dipole at (0.01, 0.02, 0.05) with a sine course and 5 % noise.
CON_Matrix_t<double> oneDipoleData(DV_SIM_AbstractSimulatorEEGMEG_c& sim, int samples)
{
    CON_Matrix_t<double> positions(3, 1, 0.0), noDirections, gain;
    positions[0][0] = 0.01;
    positions[1][0] = 0.02;
    positions[2][0] = 0.05;
    // With an empty direction matrix the gain has three columns, one per moment component, which
    // the loop below combines with the weights 0.3, 0.8 and 0.5.
    sim.computeGainMatrix(1, positions, noDirections, gain);
    const int channels = static_cast<int>(gain.height());
    CON_Matrix_t<double> data(channels, samples, 0.0);
    // The fixed seed gives the same noise in each run, so timings of different runs refer to the
    // same data.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    double rms = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t) {
            data[c][t] = (gain[c][0] * 0.3 + gain[c][1] * 0.8 + gain[c][2] * 0.5) * 1e-8 *
                         std::sin(2.0 * kPi * (t + 0.5) / samples);
            rms += data[c][t] * data[c][t];
        }
    rms = std::sqrt(rms / (channels * samples));
    // A second pass, because the noise is scaled by the RMS of the whole clean signal, which is
    // known only after the first.
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t) data[c][t] += 0.05 * rms * noise(rng);
    return data;
}

// Scan must be constructible from data, simulator, grid and goal function, and offer run() and
// getExecutionState().
template <class Scan>
void scanPerNode(benchmark::State& state)
{
    Head head(static_cast<int>(state.range(0)));
    const CON_Matrix_t<double> data = oneDipoleData(*head.sphere, 20);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    // The limit is out of reach here: at most 19 offsets per axis give 6859 lattice points. The
    // simulated dipole lies on a node, 2, 4 and 4 steps from the ball's centre.
    fillBall(grid, 0.005, 0.045, 1000000);
    const long nodes = grid.generateGrid().getNumberofGridNodes();
    diptest::Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.counting, data);
    Scan scan(data, *head.counting, grid, rig.goal);
    // Drops any computations made while the rig and the scan were constructed.
    head.counting->gains = 0;
    for (auto _ : state) {
        scan.run();
        benchmark::DoNotOptimize(scan.getExecutionState());
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    // The rate is nodes times iterations over time; inverting it gives seconds per node.
    state.counters["s/node"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    // A plain counter is not scaled by the library, so the iterations are divided out here.
    state.counters["gains/node"] =
        static_cast<double>(head.counting->gains) / (static_cast<double>(nodes) * state.iterations());
}

void BM_GoalFunctionScan(benchmark::State& state) { scanPerNode<DV_INV_AnalyzerInverseGoalFunctionScan_c>(state); }
void BM_MusicScan(benchmark::State& state) { scanPerNode<DV_INV_AnalyzerInverseMusic_c>(state); }

BENCHMARK(BM_GoalFunctionScan)->Arg(32)->Arg(128)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicScan)->Arg(32)->Arg(128)->Arg(300)->Unit(benchmark::kMillisecond);

/// One annealing run of one dipole over 200 nodes of a 5 mm grid, one noisy sample, 64
/// electrodes, 20000 steps, with each node's gain computed at every visit (range 1 = 0) or
/// kept after its first (range 1 = 1); its progress lines go to /dev/null.
void BM_SimulatedAnnealing(benchmark::State& state)
{
    Head head(64);
    const CON_Matrix_t<double> sample = oneDipoleData(*head.sphere, 1);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    fillBall(grid, 0.005, 0.03, 200);
    const int steps = static_cast<int>(state.range(0));
    // Text already buffered must leave before descriptor 1 is redirected, or it would end up in
    // /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* sink = std::fopen("/dev/null", "w");
    dup2(fileno(sink), 1);
    head.counting->gains = 0;
    for (auto _ : state) {
        // Built anew in each iteration, so that a run starts with no gains kept. It wraps the
        // counting simulator, so a gain served from the cache is not counted.
        INV_CachingSimulator_c kept(*head.counting);
        // The cast gives both branches the common base type; the two classes do not convert to
        // each other.
        DV_SIM_AbstractSimulatorEEGMEG_c& sim =
            state.range(1) ? static_cast<DV_SIM_AbstractSimulatorEEGMEG_c&>(kept) : *head.counting;
        diptest::Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(sim, sample);
        INV_AnalyzerInverseSimulatedAnnealing_c search(sample, 1, sim, grid, rig.goal, 1.0f, 0.9f, steps);
        search.run();
    }
    // Progress lines still in the buffer must go to /dev/null before the saved descriptor is put
    // back.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(sink);
    state.counters["gains/run"] = static_cast<double>(head.counting->gains) / state.iterations();
    // Inverted as in the scans: a run of 2 s with 20000 steps reports 0.0001 s per step.
    state.counters["s/step"] = benchmark::Counter(static_cast<double>(steps),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_SimulatedAnnealing)->Args({20000, 0})->Args({20000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
