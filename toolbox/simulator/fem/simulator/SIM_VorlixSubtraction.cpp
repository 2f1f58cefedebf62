// The subtraction dipole model of the FEM simulator: the singular potential u_inf of the
// dipole in the unbounded conductor of its element at every node, and the right-hand side
// of the correction potential (volume and surface parts, cube rules on hexahedral grids,
// simplex rules on tetrahedral ones). The solve adds u_inf back (SIM_SimulatorEEGMEGVorlixKavrint_c).
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/subtraction/SUB_Subtraction.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c::computeVecbgo";
const char* const bye = "+++++ END IMPROVED SUBTRACTION MODEL +++++\n\n\n";
}  // namespace

// Fills m_UInfinity and m_Rhs for one dipole, numbered from 1: locate its element, take that
// element's conductivity, evaluate u_inf at each node, then integrate the volume and surface
// parts. Both exits return 0; a bad conductivity goes through simulatorFailure.
int SIM_AbstractSimulatorEEGMEGVorlix_c::computeVecbgoSubtraction(double* positions, int dipoleNumber,
                                                                  double* moments)
{
    Grid_c& g = grid();
    const int n = m_NumberNodes;
    std::cout << "\n\n+++++ BEGIN IMPROVED SUBTRACTION MODEL +++++" << std::endl;
    // Cleared before the search, so the early exit for an outside dipole leaves a zero right-hand
    // side.
    std::fill(m_Rhs.begin(), m_Rhs.end(), 0.0);

    // The number of sources is also the stride of both arrays. With nd = 4 and dipoleNumber 2, i
    // is 1 and the components lie at 1, 5 and 9.
    const int nd = fla1_.nodes;
    inf1_.influenceNodes = nd;
    const int i = dipoleNumber - 1;
    double p[3] = {positions[i], positions[nd + i], positions[2 * nd + i]};
    double m[3] = {moments[i], moments[nd + i], moments[2 * nd + i]};

    const long element = find_source_elem(g, p);
    if (element == -1) {
        std::cout << "[New SUBTRACTION] Source is lying outside the FEM volume conductor. u^inf and RHS for u^corr "
                     "will be set to zero."
                  << std::endl;
        // u_inf must be zeroed too, or values of an earlier dipole would remain. The return value
        // does not tell this case from a normal one.
        std::fill(m_UInfinity.begin(), m_UInfinity.end(), 0.0);
        std::cout << bye << std::flush;
        return 0;
    }

    double sigma[6];
    get_cond_tens_of_elem_newSub(element, g.n_GridElements, g.getGridElementConductivity(), sigma);
    // Written as a negated comparison so that a determinant that is not a number is refused along
    // with zero and negative ones.
    if (!(det_sigma(sigma) > 0.0))
        simulatorFailure(where, " !!! W A R N I N G !!! Sigma is zero in element. Giving up.");
    std::cout << " sigma: 0: " << sigma[0] << ", 1: " << sigma[1] << ", 2: " << sigma[2] << "\n"
              << " sigma: 3: " << sigma[3] << ", 4: " << sigma[4] << ", 5: " << sigma[5] << "\n";
    std::cout << "[NEW SUBTRACTION] Dipole position:              " << p[0] << " " << p[1] << " " << p[2] << "\n"
              << "[NEW SUBTRACTION] Dipole moment:                " << m[0] << " " << m[1] << " " << m[2] << "\n"
              << "[NEW SUBTRACTION] Sensor Node0 (Reference Node) " << channelNode(0) << "\n";

    const double* xyz = g.getGridNodePosition();
    for (int k = 0; k < n; ++k) {
        // Vector from the dipole to the node; positions are stored as all x, then all y, then all
        // z.
        double d[3] = {xyz[k] - p[0], xyz[n + k] - p[1], xyz[2 * n + k] - p[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // The potential grows without bound towards the dipole. A distance of 1e-3 is evaluated
        // silently, 3e-7 with a warning, and 1e-12 gives zero.
        if (r >= 1e-5) {
            m_UInfinity[k] = compute_U_infinity_newSub(d, m[0], m[1], m[2], sigma);
        } else if (r >= 1e-10) {
            std::cout << "[New SUBTRACTION] Warning: Source very close to next FE node. Distance: " << r << "\n";
            m_UInfinity[k] = compute_U_infinity_newSub(d, m[0], m[1], m[2], sigma);
        } else {  // on the node (or a distance that is not a number)
            std::cout << "[New SUBTRACTION] WARNING: Source too close to next FE node. Distance: " << r << "\n"
                      << "[New SUBTRACTION] WARNING: Set u_inf to zero.\n";
            m_UInfinity[k] = 0.0;
        }
    }

    std::cout << "[New SUBTRACTION] Integration ...(with Grid_c add-on)\n"
              << " Pos: " << p[0] << " " << p[1] << " " << p[2] << " // numdip: " << i << ", nd: " << nd << "\n"
              << " Dir: " << m[0] << " " << m[1] << " " << m[2] << " // numdip: " << i << ", nd: " << nd << std::endl;
    // This vector is shared with the solver and normalizePotential, so it may hold their
    // leftovers.
    std::fill(m_WorkVector2.begin(), m_WorkVector2.end(), 0.0);
    std::vector<double> surfacePart(static_cast<size_t>(n), 0.0);
    Grid_c& surface = m_GridGenerator.getSurfaceGrid();
    // The first element's type decides for the whole grid, and the count is tested first so that
    // an empty grid is not read.
    if (g.n_GridElements > 0 && g.getGridElementType()[0] == GRID_HexahedronType) {
        compute_vecbgo_volume_part_newSub_cube(p, m, sigma, 2, g, m_WorkVector2.data());
        compute_vecbgo_surface_part_newSub_cube(p, m, sigma, 2, g, surface, surfacePart.data());
    } else {
        compute_vecbgo_optimized_newSub(p, m, sigma, g, surface, m_WorkVector2.data(), surfacePart.data());
    }
    std::cout << "[New SUBTRACTION] ... Integration done!...\n[New SUBTRACTION] Generate RHS ..." << std::endl;
    // The load can be nonzero at any node, which is why forwardSimulation sums over all nodes, not
    // just the loaded ones, when there is a singular potential.
    for (int k = 0; k < n; ++k) m_Rhs[k] = m_WorkVector2[k] + surfacePart[k];
    std::cout << "[New SUBTRACTION] ... RHS Generated\n" << bye << std::flush;
    return 0;
}
