// The BEM row fills and the lead fields start as many worker threads as the process is given
// processors: none beside the calling thread when it is pinned to one (taskset -c 0), fewer
// when OMP_NUM_THREADS asks for fewer. Thread starts are counted by defining pthread_create in
// this program (each call goes on to the C library's); the sanitizer run-times define it
// themselves, so this program is left out of the sanitizer builds. Every case runs in a
// forked child, whose affinity mask and environment stay its own.
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerMagSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"
#include "dorvane_toolbox/simulator/bem/tests/MEGTestSupport.h"
#include "testsupport/PinnedChild.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>

namespace {
std::atomic<int> g_threadsStarted{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++g_threadsStarted;
    return next(thread, attributes, start, argument);
}

namespace {

/// The threads `work` starts in a child of `processors` allowed processors with
/// OMP_NUM_THREADS set to `openMP` (nullptr: unset).
int threadsStartedInChild(unsigned processors, const char* openMP, void (*work)())
{
    const PinnedOutcome child = numberFromPinnedChild(processors, openMP, [&] {
        // OpenBLAS on one thread between calls, as dorvane sets it at its start. This program
        // links the shared library, which starts its own threads at the first setting: they
        // are not counted.
        lin_blas_program_start();
        const int before = g_threadsStarted.load();
        work();
        std::printf("%d", g_threadsStarted.load() - before);
    });
    EXPECT_TRUE(child.ok) << child.err;
    return static_cast<int>(child.number);
}

/// Three shells of 162 vertices and eight point magnetometers above them.
struct Model {
    Model() : unit(readIcosphere(162)), generator(shells(unit, {1.0, 0.92, 0.87}))
    {
        for (int i = 0; i < 8; ++i) {
            const double phi = 0.8 * i;
            coils.points.push_back({1.1 * 0.6 * std::cos(phi), 1.1 * 0.6 * std::sin(phi), 1.1 * 0.8});
            coils.normals.push_back({0.0, 0.0, 1.0});
            coils.areas.push_back(1.0);
            coils.windings.push_back(1);
            coils.weber.push_back(1.0);
        }
        coils.correction = CON_Matrix_t<double>(8, 8, 0.0);
        for (int k = 0; k < 8; ++k) coils.correction[k][k] = 1.0;
    }
    Icosphere unit;
    SurfaceGenerator generator;
    PointCoils coils;
};

void fillEEGWeights()
{
    Model m;
    CON_Vector_t<float> sigma(3, 1.0f), inner(5, 0.0f), outer(5, 0.0f);
    CON_Vector_t<int> offsets(5, 0);
    for (int s = 0; s < 3; ++s) {
        inner[s + 1] = 1.0f;
        outer[s + 1] = s ? 1.0f : 0.0f;
        offsets[s + 1] = offsets[s] + 162;
    }
    DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(m.generator, sigma);
    analyzer.ComputePotMatrix(0, 2, inner, outer, offsets);
}

void fillMEGCoefficients()
{
    Model m;
    anMEGSensorConfiguration_c sensors = m.coils.build();
    CON_Matrix_t<double> T;
    const CON_Vector_t<float> sigma(3, 0.33f);
    DV_SIM_AnalyzerMagSystemMatrixComputation_c analyzer(m.generator, sensors, T, sigma);
    analyzer.coefficients();
}

/// The MEG sphere gain of 200 dipoles: four blocks of sources.
void computeSphereLeadField()
{
    Model m;
    anMEGSensorConfiguration_c sensors = m.coils.build();
    CON_Vector_t<double> centre(3, 0.0);
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, centre);
    CON_Matrix_t<double> positions(3, 200, 0.0), gain;
    for (int i = 0; i < 200; ++i) positions[0][i] = 0.001 * i, positions[2][i] = 0.3;
    sim.computeGainMatrix(200, positions, CON_Matrix_t<double>(), gain);
}

}  // namespace

TEST(BEMWorkerThreads, FollowTheProcessorsGivenAndOpenMPNumThreads)
{
    const int all = static_cast<int>(allowedProcessors().size());
    if (all < 3) GTEST_SKIP() << "needs three processors";
    const struct {
        const char* name;
        void (*work)();
        bool callerWaits;  // the calling thread only waits for the workers
    } fills[] = {{"EEG weights", fillEEGWeights, false},
                 {"MEG coefficients", fillMEGCoefficients, false},
                 {"lead field", computeSphereLeadField, true}};
    const struct {
        unsigned processors;
        const char* openMP;
        int threads;  // the threads working, the calling one among them
    } cases[] = {{1, nullptr, 1}, {2, nullptr, 2}, {3, nullptr, 3}, {3, "2", 2}, {1, "4", 1}};
    for (const auto& f : fills)
        for (const auto& c : cases) {
            const int started = c.threads == 1 || !f.callerWaits ? c.threads - 1 : c.threads;
            EXPECT_EQ(threadsStartedInChild(c.processors, c.openMP, f.work), started)
                << f.name << ", " << c.processors << " processors, OMP_NUM_THREADS "
                << (c.openMP ? c.openMP : "(unset)");
        }
}
