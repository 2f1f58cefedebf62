// Threads computing MEG sphere gains on one simulator share its gathered integration points.
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

TEST(MEGSphereThreads, ConcurrentGainsEqualTheSerialOnes)
{
    const int K = 24;
    CON_Matrix_t<double> channelCoil(K, K, 0.0), pos(K, 3, 0.0), nrm(K, 3, 0.0), weights(K, 1, 1.0);
    CON_Vector_t<double> areas(K, 1.0), weber(K, 1.0), circleRadii;
    CON_Vector_t<int> windings(K, 1), count(K, 1), polygonCoil;
    for (int k = 0; k < K; ++k) {
        channelCoil[k][k] = 1.0;
        // z runs from 0.9 down to -0.25, so the root below stays real and the coils lie on a
        // sphere of radius 0.12 with radial normals.
        const double a = 0.3 * k, z = 0.9 - 0.05 * k;
        const double r = std::sqrt(1.0 - z * z);
        const double d[3] = {r * std::cos(a), r * std::sin(a), z};
        for (int c = 0; c < 3; ++c) {
            pos[k][c] = 0.12 * d[c];
            nrm[k][c] = d[c];
        }
    }
    CON_Matrix_t<int> polygons;
    CON_Matrix_t<double> circles, polygonPoints, correction;
    anMEGSensorConfiguration_c sensors;
    // pos is passed twice, as coil positions and as integration points: each coil has one point of
    // weight 1.
    sensors.setMatrices(channelCoil, correction, pos, nrm, areas, windings, polygons, count, pos, weights, circleRadii,
                        circles, weber, polygonPoints, polygonCoil);
    CON_Vector_t<double> centre(3, 0.0);
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, centre);

    const int threads = 4;
    std::vector<CON_Matrix_t<double>> positions(threads), serial(threads), parallel(threads);
    // Each thread gets its own dipole, so a result mixed up between threads would differ from its
    // serial reference.
    for (int t = 0; t < threads; ++t) {
        positions[t] = CON_Matrix_t<double>(3, 1, 0.0);
        positions[t][0][0] = 0.01 * t;
        positions[t][2][0] = 0.04;
        sim.computeGainMatrix(1, positions[t], CON_Matrix_t<double>(), serial[t]);
    }
    // Holds the same centre as the first simulator, so both must give the same gains.
    CON_Vector_t<double> moved(3, 0.0);
    DV_SIM_SimulatorMEGSpheres_c fresh(sensors, moved);  // gathers on first use, concurrently
    std::vector<std::thread> pool;
    // t is captured by value because the loop goes on changing it while threads run. Each thread
    // writes only parallel[t].
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int repeat = 0; repeat < 20; ++repeat)
                fresh.computeGainMatrix(1, positions[t], CON_Matrix_t<double>(), parallel[t]);
        });
    // The results may be read only after all threads have finished.
    for (std::thread& worker : pool) worker.join();
    for (int t = 0; t < threads; ++t)
        for (int c = 0; c < K; ++c)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(parallel[t][c][k], serial[t][c][k]);
}
