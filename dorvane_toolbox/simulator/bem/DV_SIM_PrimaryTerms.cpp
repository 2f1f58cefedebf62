/*
 * Computes the infinite-medium potential term of dipoles at the surface nodes, one output column
 * per dipole moment. DV_SIM_NodeArrays first flattens the surfaces into one coordinate array per
 * axis, and its order fixes the row numbering of the columns. DV_SIM_blockPrimaryTerms then walks
 * a range of dipoles, reads up to three moments for each and lets DV_SIM_primaryTerms fill their
 * columns from distances computed once per dipole. A dipole found on a node ends the block early
 * with true, and the columns are then incomplete.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_PrimaryTerms.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double inverseTwoPi = 0.1591549431;
}

DV_SIM_NodeArrays::DV_SIM_NodeArrays(const std::vector<Grid_c>& surfaces)
{
    for (const Grid_c& g : surfaces)
        for (int n = 0; n < g.getNumberofGridNodes(); ++n) {
            x.push_back(g.getNodePositionComp(0, n));
            y.push_back(g.getNodePositionComp(1, n));
            z.push_back(g.getNodePositionComp(2, n));
        }
}

bool DV_SIM_primaryTerms(const DV_SIM_NodeArrays& nodes, const double p[3], const double (*q)[3], int D,
                         double* const* w, bool cubeFloor, double onNode)
{
    // Nodes a chunk at a time, so that the differences and cubes stay in the first-level
    // cache while each moment's column is written. The loops without tests run in vector
    // instructions; the tests of the lengths follow in a loop of their own.
    constexpr int chunk = 256;
    double R0[chunk], R1[chunk], R2[chunk], length[chunk], cube[chunk];
    bool near = false;
    const int T = nodes.count();
    const double p0 = p[0], p1 = p[1], p2 = p[2];
    for (int g0 = 0; g0 < T; g0 += chunk) {
        const int m = std::min(chunk, T - g0);
        const double *x = nodes.x.data() + g0, *y = nodes.y.data() + g0, *z = nodes.z.data() + g0;
        for (int i = 0; i < m; ++i) {
            R0[i] = x[i] - p0;
            R1[i] = y[i] - p1;
            R2[i] = z[i] - p2;
            length[i] = std::sqrt(R0[i] * R0[i] + R1[i] * R1[i] + R2[i] * R2[i]);
            cube[i] = length[i] * length[i] * length[i];
        }
        for (int i = 0; i < m; ++i) {
            // The negated comparison also sends a NaN length to the fixed divisor. For a node
            // exactly at the dipole the numerator is 0, so the floor gives 0 instead of 0/0.
            if (cubeFloor && !(length[i] > 1e-25)) cube[i] = 1e-6 * 1e-6 * 1e-6;
            if (length[i] <= onNode) near = true;
        }
        for (int j = 0; j < D; ++j) {
            double* out = w[j] + g0;
            for (int i = 0; i < m; ++i)
                out[i] = inverseTwoPi * (q[j][0] * R0[i] + q[j][1] * R1[i] + q[j][2] * R2[i]) / cube[i];
        }
    }
    return near;
}

bool DV_SIM_blockPrimaryTerms(const DV_SIM_NodeArrays& nodes, const CON_Matrix_t<double>& positions,
                              const CON_Matrix_t<double>& directions, int n, int first, int count, int D, double* W,
                              bool cubeFloor, double onNode)
{
    const size_t T = static_cast<size_t>(nodes.count());
    for (int slot = 0; slot < count; ++slot) {
        const int i = first + slot;
        const double p[3] = {positions[0][i], positions[1][i], positions[2][i]};
        double q[3][3];
        double* columns[3];
        for (int j = 0; j < D; ++j) {
            DV_SIM_direction(directions, n, j, i, q[j]);
            // Columns count from the start of the block, dipoles from the start of the gain: with
            // first = 8, D = 3, slot = 2 and j = 1, direction 1 of dipole 10 goes to column 7.
            columns[j] = W + static_cast<size_t>(slot * D + j) * T;
        }
        if (DV_SIM_primaryTerms(nodes, p, q, D, columns, cubeFloor, onNode)) return true;
    }
    return false;
}
