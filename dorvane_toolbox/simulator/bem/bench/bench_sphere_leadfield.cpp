// Lead field of many dipoles for the EEG multi-shell and the MEG sphere model. The geometry
// comes from the file named by SPHERE_BENCH_DATA (written by compare_with_mne.py) or, without
// it, from a fixed random draw of the same sizes: 10,000 dipoles, 128 electrodes, 306 point
// magnetometers.
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

namespace {

// One head model with its sensors and sources, all positions in the same frame and not relative to
// the centre. Radii and conductivities run from the outermost shell inwards.
struct Geometry {
    std::vector<double> centre, radii, sigmas;
    std::vector<std::vector<double>> electrodes, coils, dipoles; // coils: x y z nx ny nz
};

// Each block starts with its own row count. On a stream that has already failed the count stays 0,
// so the block comes back empty.
std::vector<std::vector<double>> readRows(std::istream& in, int columns)
{
    int count = 0;
    in >> count;
    std::vector<std::vector<double>> rows(count, std::vector<double>(columns));
    for (auto& r : rows)
        for (double& v : r) in >> v;
    return rows;
}

// A list is stored as a block of one column, so it carries a leading count too.
std::vector<double> readList(std::istream& in)
{
    auto rows = readRows(in, 1);
    std::vector<double> out;
    for (auto& r : rows) out.push_back(r[0]);
    return out;
}

// The generator has a fixed seed and is shared by all draws, so changing the number or order of
// draws changes everything drawn after them.
Geometry synthetic()
{
    Geometry g{{0.0, 0.0, 0.04}, {0.09, 0.086, 0.08, 0.078}, {0.33, 0.0042, 1.79, 0.33}, {}, {}, {}};
    std::mt19937 rng(1);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> u(-1, 1);
    auto onSphere = [&](double radius) {
        // Normalised Gaussian triples are spread evenly over directions; the absolute value of the
        // third keeps the points on the upper half. The unit direction is returned after the
        // position and serves as the outward coil normal.
        std::vector<double> d = {gauss(rng), gauss(rng), std::fabs(gauss(rng))};
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& v : d) v /= l;
        return std::vector<double>{g.centre[0] + radius * d[0], g.centre[1] + radius * d[1],
                                   g.centre[2] + radius * d[2], d[0], d[1], d[2]};
    };
    for (int e = 0; e < 128; ++e) {
        auto p = onSphere(0.09);
        g.electrodes.push_back({p[0], p[1], p[2]});
    }
    // Coils sit at 0.12 from the centre, 0.03 outside the outermost shell of radius 0.09.
    for (int c = 0; c < 306; ++c) g.coils.push_back(onSphere(0.12));
    while (g.dipoles.size() < 10000) {
        const double x = u(rng), y = u(rng), z = u(rng);
        // Rejection from the cube keeps the points evenly spread in a ball. Scaled by 0.07 they
        // lie less than 0.95 * 0.07 = 0.0665 from the centre, well inside the innermost radius of
        // 0.078, where the series converges quickly.
        if (x * x + y * y + z * z < 0.95 * 0.95)
            g.dipoles.push_back({g.centre[0] + 0.07 * x, g.centre[1] + 0.07 * y, g.centre[2] + 0.07 * z});
    }
    return g;
}

// Built on the first call and then shared, so both benchmarks use identical data and the file is
// read once, before the timed loop of whichever runs first.
const Geometry& geometry()
{
    static const Geometry g = [] {
        const char* file = std::getenv("SPHERE_BENCH_DATA");
        if (!file) return synthetic();
        std::ifstream in(file);
        Geometry f;
        // The blocks have no labels, so the order of these reads is the file format.
        f.centre = readList(in);
        f.radii = readList(in);
        f.sigmas = readList(in);
        f.electrodes = readRows(in, 3);
        f.coils = readRows(in, 6);
        f.dipoles = readRows(in, 3);
        return f;
    }();
    return g;
}

CON_Vector_t<double> vec(const std::vector<double>& v)
{
    CON_Vector_t<double> out;
    out.allocate(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out[int(i)] = v[i];
    return out;
}

// One column per dipole, with the three coordinates as rows.
CON_Matrix_t<double> dipolePositions(const Geometry& g)
{
    CON_Matrix_t<double> m(3, long(g.dipoles.size()), 0.0);
    for (size_t j = 0; j < g.dipoles.size(); ++j)
        for (int c = 0; c < 3; ++c) m[c][int(j)] = g.dipoles[j][c];
    return m;
}

/// The lead field of all dipoles, three directions each, once per iteration.
void timeLeadField(benchmark::State& state, DV_SIM_AbstractSimulatorEEGMEG_c& sim, const Geometry& g, int sensors)
{
    // The directions stay empty: no orientation is given for any dipole.
    const CON_Matrix_t<double> positions = dipolePositions(g), directions;
    CON_Matrix_t<double> gain;
    for (auto _ : state) {
        sim.computeGainMatrix(int(g.dipoles.size()), positions, directions, gain);
        // Keeps the compiler from discarding a result that nothing else reads.
        benchmark::DoNotOptimize(gain.getdata());
    }
    state.counters["dipoles"] = double(g.dipoles.size());
    state.counters["sensors"] = double(sensors);
}

// Sensor set and simulator are built before the timed loop, so only the gain computation is
// measured.
void EEGSphereLeadField(benchmark::State& state)
{
    const Geometry& g = geometry();
    anEEGSensorConfiguration_c sensors;
    for (const auto& e : g.electrodes) sensors.addEEGElectrode("E", vec(e));
    CON_Vector_t<double> radii = vec(g.radii), centre = vec(g.centre), sigmas = vec(g.sigmas);
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, radii, centre, sigmas);
    timeLeadField(state, sim, g, int(g.electrodes.size()));
}

void MEGSphereLeadField(benchmark::State& state)
{
    const Geometry& g = geometry();
    const int K = int(g.coils.size());
    // Every channel is one coil with a single integration point of weight 1. The identity couples
    // channel k to coil k alone, and the factors of 1 leave the field unscaled.
    CON_Matrix_t<double> channelCoil(K, K, 0.0), pos(K, 3, 0.0), nrm(K, 3, 0.0), weights(K, 1, 1.0), correction;
    for (int k = 0; k < K; ++k) {
        channelCoil[k][k] = 1.0;
        for (int c = 0; c < 3; ++c) {
            pos[k][c] = g.coils[k][c];
            nrm[k][c] = g.coils[k][3 + c];
        }
    }
    CON_Vector_t<double> areas(1, 1.0), factors(K, 1.0), none;
    CON_Vector_t<int> windings(1, 1), counts(K, 1), polygonCoil;
    CON_Matrix_t<int> polygons;
    CON_Matrix_t<double> empty;
    anMEGSensorConfiguration_c sensors;
    // The positions are passed twice, as coil centres and as integration points: with one point
    // per coil, row k serves as both.
    sensors.setMatrices(channelCoil, correction, pos, nrm, areas, windings, polygons, counts, pos, weights, none,
                        empty, factors, empty, polygonCoil);
    // The simulator keeps references to the sensor set and this vector, so both must be named
    // objects that outlive it.
    CON_Vector_t<double> centre = vec(g.centre);
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, centre);
    timeLeadField(state, sim, g, K);
}

} // namespace

// A fixed count of three passes replaces the library's own search for an iteration number, which
// bounds the run time.
BENCHMARK(EEGSphereLeadField)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MEGSphereLeadField)->Unit(benchmark::kMillisecond)->Iterations(3);
