// The gain matrix of the FEM simulator: per dipole and direction a Venant or subtraction
// right-hand side and either one solve or the stored transfer rows; average-referenced EEG
// potentials in V, or the MEG channels' primary minus secondary flux.
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace {
// Prefix handed to simulatorFailure, so that each refused argument is reported under the method's
// name.
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c::computeGainMatrix";
// Shared by all simulators in the process and never reset. It throttles console output: the first
// accepted call prints the headings, each hundredth a dot. Calls refused by the argument checks
// are not counted.
int gainCalls = 0;

const char* directionMessage(int rows)
{
    switch (rows) {
    case 0: return "Computing gain matrix without normal constraint";
    case 3: return "Computing gain matrix with normal constraint";
    case 6: return "Computing gain matrix with tangential constraint";
    default: return "Computing gain matrix with 3 source directions";
    }
}
}  // namespace

// Builds the load of one dipole and returns the number of loaded nodes, which the stored-row
// variant of forwardSimulation needs. dipoleNumber counts from one, so callers pass j + 1. Model 2
// takes its own path and needs neither nearest nodes nor source flags.
int SIM_AbstractSimulatorEEGMEGVorlix_c::computeVecbgo(double* positions, int dipoleNumber, int* nearestNodes,
                                                       int* sourceFlags, double* moments)
{
    if (m_Settings.m_DipoleModel == 2) return computeVecbgoSubtraction(positions, dipoleNumber, moments);
    Grid_c& g = grid();
    int32_t loaded = 0;
    int32_t dipole = dipoleNumber;
    rhsblu_(g.getGridNodeMapDiagonalIndexSymmetric(), g.getGridNodeMapIndexSymmetric(), m_LoadedNodes.data(),
                    g.getGridNodeMapDiagonalIndexAsymmetric(), g.getGridNodeMapIndexAsymmetric(), sourceFlags,
                    nearestNodes, g.getGridNodePosition(), m_VenantDistances.data(), m_VenantPacked.data(),
                    m_VenantY.data(), m_VenantMoments.data(), m_Rhs.data(), moments, m_VenantW.data(), positions,
                    &dipole, &loaded);
    return loaded;
}

// Fills gain with one column per dipole and direction. Column k * n + j belongs to direction k of
// dipole j, so with n = 4, direction 1 of dipole 2 lands in column 6.
void SIM_AbstractSimulatorEEGMEGVorlix_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                                            const CON_Matrix_t<double>& directions,
                                                            CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles;
    const int rows = static_cast<int>(directions.height());
    const int columns = rows == 0 ? 0 : static_cast<int>(directions.length());
    // Rows 0-2 hold x, y, z; a fit of fixed dipoles hands its whole parameter matrix, whose
    // further rows (the orientation angles) are not read here.
    if (n < 1 || positions.height() < 3 || static_cast<int>(positions.length()) < n)
        simulatorFailure(where, "  The dipole positions need rows x, y, z and " + std::to_string(n) + " columns.");
    if (rows != 0 && rows != 3 && rows != 6 && rows != 9)
        simulatorFailure(where, "  A direction matrix needs 0, 3, 6 or 9 rows, not " + std::to_string(rows) + ".");
    if (rows != 0 && (columns < 1 || columns > n))
        simulatorFailure(where, "  A direction matrix needs one column per dipole or a single column.");
    // Directions per dipole: without a matrix the three coordinate axes, otherwise one per three
    // rows, so 6 rows give 2.
    const int d = rows == 0 ? 3 : rows / 3;

    if (++gainCalls == 1)
        std::cout << "\nComputing gain matrix for " << n << " dipole(s)." << std::endl;
    else if (gainCalls % 100 == 0)
        std::cout << "." << std::flush;

    std::vector<double> p(3 * static_cast<size_t>(n));
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < n; ++j) p[c * n + j] = 1000.0 * positions[c][j];
    fek::log1(14) = rows == 0 ? 0 : 1;
    if (gainCalls == 1) std::cout << directionMessage(rows) << std::endl;
    if (n == 1) {
        std::cout << " Vorlix: Computing gain matrix for: \n Dipole position (in mm): " << p[0] << " " << p[1] << " "
                  << p[2] << "\n";
        if (rows != 0)
            std::cout << " Dipole orientation/magnitude (in uAmm): " << 1e9 * directions[0][0] << " "
                      << 1e9 * directions[1][0] << " " << 1e9 * directions[2][0] << "\n";
        else
            std::cout << "\n";
    }

    fla1_.dimension = 3;
    geo1_.sourceDirections = d;
    inf1_.influenceNodes = n;
    // The kernel reads its sizes from shared globals, so they are set before nodadj_ and the load
    // routines run, with the same n that strides the arrays.
    fla1_.nodes = n;
    // The source arrays are written by every dipole model, whatever the source mode.
    std::vector<int32_t> sourceFlags(3 * static_cast<size_t>(n), 0), nearest(static_cast<size_t>(n), 0);
    std::vector<double> moments(3 * static_cast<size_t>(n), 0.0);
    {
        const int32_t saved = inv1_.nodadjMode;
        // Mode 1 is replaced by 2 for this search only; the saved mode goes back right after, so
        // other users of the global see their own setting.
        if (saved == 1) inv1_.nodadjMode = 2;
        nodadj_(nearest.data(), p.data(), grid().getGridNodePosition());
        inv1_.nodadjMode = saved;
    }
    if (gainCalls == 1) std::cout << "\n  Starting gain matrix" << std::endl;

    const bool meg = m_NumberMEGChannels > 0;
    const int sensors = meg ? m_NumberMEGChannels : m_ChannelCount;
    // Without lead field rows, each MEG value needs the integration matrix, so a released one is
    // refused here before any solve is spent.
    if (meg && m_MagneticLeadField.height() == 0) requireIntegrationMatrix(where);
    CON_Vector_t<double> s(sensors > 0 ? sensors : 1, 0.0);
    gain.allocate_or_clear(gainRows(), static_cast<long>(d) * n);
    // Stored rows are used only if the setting asks for them and the lead field of the wanted
    // modality has rows; otherwise each source costs a solve.
    const bool stored = m_Settings.m_Associativity != 0 &&
                        (meg ? m_MagneticLeadField.height() : m_ElectricLeadField.height()) > 0;
    std::optional<UTI_ProgressLine_c> solves;  // only where each source is a solve of its own
    if (!stored) solves.emplace("FE dipole solves", static_cast<double>(n) * d);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < d; ++k) {
            if (solves) solves->advance();
            double v[3];
            for (int c = 0; c < 3; ++c) {
                // Direction k takes rows 3k to 3k + 2, so the second direction of a 6-row matrix
                // reads rows 3 to 5. The factor 1e9 turns Am into uAmm, since 1 A is 1e6 uA and 1
                // m is 1e3 mm.
                if (rows == 0)
                    v[c] = c == k ? 1e9 : 0.0;
                else
                    v[c] = 1e9 * directions[3 * k + c][columns == 1 ? 0 : j];
            }
            // A vanishing direction costs no solve, and its gain column stays as allocate_or_clear
            // left it. The test precedes the flags, so nothing has to be undone.
            if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) <= 1e-12) continue;
            for (int c = 0; c < 3; ++c) {
                sourceFlags[c * n + j] = 1;
                moments[c * n + j] = v[c];
            }
            const int loaded = computeVecbgo(p.data(), j + 1, nearest.data(), sourceFlags.data(), moments.data());
            if (meg) {
                if (stored)
                    forwardSimulation(s, loaded, 0);
                else
                    forwardSimulation(p.data(), j + 1, nearest.data(), sourceFlags.data(), moments.data());
                // In the stored case s is both input and output. That works because each channel's
                // secondary flux is read before the same entry is overwritten.
                magneticChannelValues(p.data(), moments.data(), j + 1, stored ? &s : nullptr, s);
                writeMagneticColumn(s, gain, k * n + j);
            } else if (stored) {
                forwardSimulation(s, loaded, 0);
            } else {
                forwardSimulation(p.data(), j + 1, nearest.data(), sourceFlags.data(), moments.data());
                // The first channel's node is the reference. A value above the threshold is only
                // reported, and the computation goes on.
                const double reference = m_Solution[static_cast<size_t>(channelNode(0))];
                if (std::fabs(reference) > 1e-16)
                    std::cout << "  ERROR : reference potential > 1e-16 : " << reference << std::endl;
                for (int i = 0; i < sensors; ++i) s[i] = 1e-6 * m_Solution[static_cast<size_t>(channelNode(i))];
            }
            // Subtracting the channel mean makes the column independent of the reference: values
            // 3, 1, 2 have mean 2 and become 1, -1, 0.
            if (!meg) {
                double mean = 0.0;
                for (int i = 0; i < sensors; ++i) mean += s[i];
                if (sensors > 0) mean /= sensors;
                for (int i = 0; i < sensors; ++i) gain[i][k * n + j] = s[i] - mean;
            }
            // Clearing this dipole's entries keeps one active source per load; otherwise the next
            // dipole would be computed together with this one.
            for (int c = 0; c < 3; ++c) {
                sourceFlags[c * n + j] = 0;
                moments[c * n + j] = 0.0;
            }
        }
    }
    if (gainCalls <= 2) std::cout << "  Gain matrix completed. " << std::endl;

    // The last potential, without its mean, for the writers of FE mesh potentials.
    double mean = 0.0;
    // This mean runs over all mesh nodes, not over the channels as above, and the values keep the
    // solver's unit without the factor 1e-6.
    for (double u : m_Solution) mean += u;
    if (!m_Solution.empty()) mean /= static_cast<double>(m_Solution.size());
    double* out = grid().getGridNodeDirichletPotential();
    for (int k = 0; out && k < m_NumberNodes; ++k) out[k] = m_Solution[k] - mean;
}
