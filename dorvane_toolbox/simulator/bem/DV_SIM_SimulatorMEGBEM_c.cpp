/*
 * Builds the gain of magnetic channels as the sum of a direct dipole field, integrated over coil
 * points, and a matrix product that carries the volume currents. The constructor takes the
 * surfaces and a node tolerance from the generator; setSystemMatrix must then supply a matrix of
 * matching size, because computeGainMatrix throws until it has. Dipoles are handled in blocks on
 * worker threads with their own buffers, and the sensor correction is applied after the blocks are
 * done. PrimB, PrimaryPotential and PrimPhi evaluate the same physical terms for a single dipole.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"

#include "dorvane_toolbox/simulator/bem/DV_SIM_BlockThreads.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_MEGCoilPoints.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_PrimaryTerms.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SurfaceChecks.h"
#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/utilities/Error.h"

#include <algorithm>
#include <cmath>

namespace {

// 1 / (2 pi), rounded to ten decimals.
constexpr double inverseTwoPi = 0.1591549431;
constexpr double mu0Over4Pi = 1e-7;

[[noreturn]] void fail(const char* what)
{
    throw Error("DV_SIM_SimulatorMEGBEM_c::computeGainMatrix", what, wq_error_wrongmodel);
}

// R runs from the dipole to the node and must not be zero, as the cube of its length is the
// divisor. Moment (0, 0, 1) and R = (0, 0, 2) give 0.159 * 2 / 8, about 0.0398.
double primaryTerm(const double* moment, const double* R)
{
    const double length = std::sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2]);
    return inverseTwoPi * (moment[0] * R[0] + moment[1] * R[1] + moment[2] * R[2]) / (length * length * length);
}

} // namespace

DV_SIM_SimulatorMEGBEM_c::DV_SIM_SimulatorMEGBEM_c(anMEGSensorConfiguration_c& sensors,
                                                   DV_GRI_AbstractGridGenerator_c& generator,
                                                   CON_Vector_t<float>& conductivities)
    : m_MEGSensors(sensors), m_Conductivities(conductivities), m_GridGenerator(generator)
{
    m_Parameters.clear();
    // The grids are generated once, here, so later changes to the generator do not reach this
    // simulator. The tolerance is derived from these same surfaces and has to follow them.
    m_Surfaces = m_GridGenerator.generate_n_Grids();
    m_NodeTolerance = DV_SIM_nodeTolerance(m_Surfaces);
}

int DV_SIM_SimulatorMEGBEM_c::totalNodes() const
{
    long total = 0;
    for (const Grid_c& g : m_Surfaces) total += g.getNumberofGridNodes();
    return static_cast<int>(total);
}

void DV_SIM_SimulatorMEGBEM_c::setSystemMatrix(const CON_Matrix_t<double>& coefficients)
{
    // The matrix is stored even when it does not fit; the flag below then keeps computeGainMatrix
    // from using it. A later call with a fitting matrix makes the simulator valid again.
    m_SystemMatrix = coefficients;
    const bool surfacesUsable = !m_Surfaces.empty() && std::all_of(m_Surfaces.begin(), m_Surfaces.end(), DV_SIM_isUsableSurface);
    // Rows are channels and columns are nodes summed over the surfaces: 150 channels and three
    // surfaces of 500 nodes need a 150 x 1500 matrix. The product in computeGainMatrix takes its
    // dimensions from these counts and would read past the storage of a smaller matrix.
    m_bValidSimulator = surfacesUsable && m_SystemMatrix.exist() &&
                        m_SystemMatrix.height() == static_cast<unsigned>(m_MEGSensors.getNumberOfChannels()) &&
                        m_SystemMatrix.length() == static_cast<unsigned>(totalNodes());
}

void DV_SIM_SimulatorMEGBEM_c::PrimB(CON_Vector_t<double>& field, const CON_Vector_t<double>& moment,
                                     const CON_Vector_t<double>& difference)
{
    const double sum = difference[0] * difference[0] + difference[1] * difference[1] + difference[2] * difference[2];
    const double length = sum > 0.0 ? std::sqrt(sum) : 0.0;
    const double cube = length * length * length;
    field.allocate(3);
    // The limit on the cube corresponds to a distance of about 2.2e-12; at or below it the field
    // is set to zero instead of dividing by almost nothing.
    if (!(cube > 1e-35)) {
        for (int c = 0; c < 3; ++c) field[c] = 0.0;
        return;
    }
    // Cross product of moment and difference. Moment (1, 0, 0) with difference (0, 0, 2) gives
    // only a y component, 1e-7 * (-2) / 8 = -2.5e-8.
    field[0] = mu0Over4Pi * (moment[1] * difference[2] - moment[2] * difference[1]) / cube;
    field[1] = mu0Over4Pi * (moment[2] * difference[0] - moment[0] * difference[2]) / cube;
    field[2] = mu0Over4Pi * (moment[0] * difference[1] - moment[1] * difference[0]) / cube;
}

void DV_SIM_SimulatorMEGBEM_c::PrimaryPotential(const CON_Vector_t<double>& position, const CON_Vector_t<double>& moment,
                                                CON_Vector_t<double>& primary)
{
    primary.allocate(totalNodes());
    const double q[3] = {moment[0], moment[1], moment[2]};
    // Counts on across the surfaces in their stored order and does not restart. With surfaces of 3
    // and 4 nodes, node 1 of the second surface goes to entry 4.
    int index = 0;
    for (const Grid_c& g : m_Surfaces)
        for (int n = 0; n < g.getNumberofGridNodes(); ++n, ++index) {
            double R[3];
            for (int c = 0; c < 3; ++c) R[c] = g.getNodePositionComp(c, n) - position[c];
            primary[index] = primaryTerm(q, R);
        }
}

double DV_SIM_SimulatorMEGBEM_c::PrimPhi(const CON_Vector_t<double>& moment, const CON_Vector_t<double>& difference)
{
    const double q[3] = {moment[0], moment[1], moment[2]}, R[3] = {difference[0], difference[1], difference[2]};
    return primaryTerm(q, R);
}

bool DV_SIM_SimulatorMEGBEM_c::getConductivities(CON_Vector_t<float>& out)
{
    out = m_Conductivities;
    return true;
}

bool DV_SIM_SimulatorMEGBEM_c::setConductivities(CON_Vector_t<float> value)
{
    // Assigns through the reference, so the vector given to the constructor changes too. The gain
    // does not, since computeGainMatrix does not read the conductivities.
    m_Conductivities = value;
    return true;
}

void DV_SIM_SimulatorMEGBEM_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                                 const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles;
    const int D = DV_SIM_directionCount(directions);
    const int M = m_MEGSensors.getNumberOfChannels();
    DV_SIM_resetGain(gain, M, D * n);
    if (D == 0 || n <= 0 || M == 0) return;
    if (!m_bValidSimulator) {
        gain.clear();
        fail("The MEG BEM simulator has no coefficient matrix of this head model and sensor set.");
    }

    const DV_SIM_NodeArrays nodes(m_Surfaces);
    const int T = nodes.count();
    const DV_SIM_MEGCoilPoints points(m_MEGSensors);
    std::vector<double> weberToTesla(static_cast<size_t>(M));
    for (int k = 0; k < M; ++k) weberToTesla[k] = m_MEGSensors.WeberToTesla(k);

    // A block of dipoles at a time: the potential terms of every dipole and direction form
    // the columns of W (T x columns), and the volume-current fields of all channels are one
    // product C = mu0/4pi M W. Blocks run on the worker threads, each with its own W and C.
    const unsigned threads = DV_SIM_gainThreads(n);
    // Sized for the largest block, so the resizes inside the worker allocate on a thread's first
    // block and leave the size alone after that. With 10 dipoles, 3 directions and a block limit
    // of at least 10, this is 30 columns.
    const size_t blockColumns = static_cast<size_t>(std::min(DV_SIM_DipoleBlock::dipoles, n)) * D;
    std::vector<std::vector<double>> Ws(threads), Cs(threads);
    DV_SIM_gainInBlocks(n, M, D, threads, gain, [&](int first, int count, DV_SIM_DipoleBlock& block, unsigned thread) {
        std::vector<double>& W = Ws[thread];
        std::vector<double>& C = Cs[thread];
        W.resize(blockColumns * T);
        C.resize(blockColumns * M);
        // Fills W with one column per dipole and direction. A true result ends the computation
        // before W enters the product.
        if (DV_SIM_blockPrimaryTerms(nodes, positions, directions, n, first, count, D, W.data(), false,
                                     m_NodeTolerance))
            fail("A dipole lies on a node of a BEM surface.");
        // The last block can hold fewer dipoles, so the product and the lookup in C both use this
        // count as their stride, not blockColumns.
        const int columns = count * D;
        const double scale = mu0Over4Pi, zero = 0.0;
        // BLAS reads storage by columns. A row of the system matrix, T values in a run, therefore
        // counts as one column, and channel k's results land in column k of C. This relies on the
        // matrix rows following one another in memory from rowdata(0). The zero factor makes the
        // call overwrite C, so values from the thread's previous block do not leak in.
        lin_dgemm("T", "N", &columns, &M, &T, &scale, W.data(), &T, m_SystemMatrix.rowdata(0), &T, &zero, C.data(),
                  &columns, 1, 1);

        for (int slot = 0; slot < count; ++slot) {
            const int i = first + slot;
            const double position[3] = {positions[0][i], positions[1][i], positions[2][i]};
            double q[3][3];
            for (int j = 0; j < D; ++j) DV_SIM_direction(directions, n, j, i, q[j]);
            for (int k = 0; k < M; ++k) {
                double flux[3] = {0.0, 0.0, 0.0};
                for (size_t p = points.first[k]; p < points.first[k + 1]; ++p) {
                    const DV_SIM_MEGCoilPoints::Point& point = points.points[p];
                    const double R[3] = {point.r[0] - position[0], point.r[1] - position[1], point.r[2] - position[2]};
                    const double sum = R[0] * R[0] + R[1] * R[1] + R[2] * R[2];
                    const double length = sum > 0.0 ? std::sqrt(sum) : 0.0;
                    const double cube = length * length * length;
                    // A coil point that coincides with the dipole adds nothing to the flux, by the
                    // same limit as in PrimB.
                    if (!(cube > 1e-35)) continue;
                    // (q x R) . normal = q . (R x normal)
                    const double* nu = point.normal;
                    // Moving the cross product to R and the normal makes it independent of the
                    // direction, so it is formed once per point. For q = (1, 0, 0), R = (0, 0, 2)
                    // and normal (0, 1, 0) both forms give -2.
                    const double Rn[3] = {R[1] * nu[2] - R[2] * nu[1], R[2] * nu[0] - R[0] * nu[2],
                                          R[0] * nu[1] - R[1] * nu[0]};
                    const double factor = mu0Over4Pi / cube * point.factor;
                    for (int j = 0; j < D; ++j)
                        flux[j] += (q[j][0] * Rn[0] + q[j][1] * Rn[1] + q[j][2] * Rn[2]) * factor;
                }
                // The flux is divided by the channel's factor to become a field; C is already a
                // field and is added as it is. With 12 columns and 3 directions, channel 2, slot
                // 1, direction 0 reads C[2 * 12 + 3], entry 27.
                for (int j = 0; j < D; ++j)
                    block.column(slot, j)[k] = flux[j] / weberToTesla[k] + C[static_cast<size_t>(k) * columns + slot * D + j];
            }
        }
    });

    const CON_Matrix_t<double>& correction = m_MEGSensors.correctionMatrix();
    // The sizes are tested before the identity check. An M x M identity would only copy the gain,
    // so the product is skipped; any other matrix goes on to multiply.
    if (correction.height() == static_cast<unsigned>(M) && correction.length() == static_cast<unsigned>(M) &&
        DV_SIM_isIdentity(correction))
        return;
    // A corrected row mixes the rows of several channels, so the product waits for the finished
    // gain and is written to a separate matrix.
    CON_Matrix_t<double> corrected;
    CON_Matrix_t<double>::multiply(correction, gain, corrected);
    gain = std::move(corrected);
}
