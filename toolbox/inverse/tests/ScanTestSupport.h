// Grids and data of the scan and annealing tests: cubic grids of a given spacing, the
// node nearest a point, and dipole data with independent time courses and noise.
#ifndef INVERSE_TESTS_SCANTESTSUPPORT_H
#define INVERSE_TESTS_SCANTESTSUPPORT_H

#include "toolbox/inverse/tests/DipoleTestSupport.h"

namespace scantest {

using diptest::matrix;
using diptest::vector;

/// A cube of n³ nodes with the given spacing, centred on `centre`, node (i, j, k) at index
/// (i n + j) n + k; each node gets `direction` (none when empty).
inline void addCube(DV_GRI_GridGeneratorSingleDipoles_c& generator, const std::array<double, 3>& centre, int n,
                    double spacing, const std::vector<double>& direction = {})
{
    const double half = 0.5 * (n - 1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                generator.addSourceSpaceNode(vector({centre[0] + (i - half) * spacing, centre[1] + (j - half) * spacing,
                                                     centre[2] + (k - half) * spacing}),
                                             vector(direction));
}

/// Index of the node of the grid nearest to p.
inline int nearestNode(const Grid_c& grid, const std::array<double, 3>& p)
{
    int best = -1;
    double bestDistance = INFINITY;
    for (int i = 0; i < static_cast<int>(grid.getNumberofGridNodes()); ++i) {
        const CON_Vector_t<double> q = grid.getNodePosition(i);
        const double d = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

/// Column of the largest (or smallest) entry of a 1 x N row.
inline int argExtreme(const CON_Matrix_t<double>& row, bool largest)
{
    int best = 0;
    for (int i = 1; i < static_cast<int>(row.length()); ++i)
        if (largest ? row[0][i] > row[0][best] : row[0][i] < row[0][best]) best = i;
    return best;
}

/// Channels x samples data of dipoles (positions 3 x n, moments 3 x n) where dipole i
/// follows sin(2π f_i t / samples + i + 0.7) with f_i = 1 + 1.7 i, plus Gaussian noise of `noise`
/// times the root-mean-square of the clean data.
inline CON_Matrix_t<double> sourcesData(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& positions,
                                        const CON_Matrix_t<double>& moments, int samples, double noise, unsigned seed)
{
    const int n = static_cast<int>(positions.length());
    CON_Matrix_t<double> data;
    for (int i = 0; i < n; ++i) {
        CON_Matrix_t<double> p(3, 1, 0.0), q(3, 1, 0.0);
        for (int k = 0; k < 3; ++k) {
            p[k][0] = positions[k][i];
            q[k][0] = moments[k][i];
        }
        std::vector<double> course;
        for (int t = 0; t < samples; ++t) course.push_back(std::sin(2.0 * diptest::kPi * (1.0 + 1.7 * i) * t / samples + i + 0.7));
        CON_Matrix_t<double> part = diptest::dipoleData(simulator, p, q, course);
        if (i == 0) data = part;
        else
            for (unsigned c = 0; c < data.height(); ++c)
                for (int t = 0; t < samples; ++t) data[int(c)][t] += part[int(c)][t];
    }
    if (noise > 0.0) {
        std::mt19937 rng(seed);
        diptest::addNoise(data, noise, rng);
    }
    return data;
}

}  // namespace scantest

#endif
