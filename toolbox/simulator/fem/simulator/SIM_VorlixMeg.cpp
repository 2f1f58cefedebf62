// The MEG system of the FEM simulator: the coil geometry, channels and transformations read
// from the five MEG files of the working folder, the coil flux kernels and the secondary-flux
// integration matrix; and the MEG channel values and gain columns of one dipole.
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"

#include <filesystem>
#include <iostream>

namespace {
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c::initializeMEGSystem";

// Keys under which the file names are registered with the kernel and read back through
// fek::fileName.
constexpr int geometrySlot = 35, systemSlot = 36, channelTransformSlot = 37, secondarySlot = 40, headTransformSlot = 41;
// Node entries reserved per coil element; it sizes m_MEGElementNodes and is passed to the reader
// as its stride.
constexpr int coilNodeSlots = 3;

/// A count read from a file sizes arrays: it must be one the file could hold, at least a
/// card (a few bytes) per counted item.
void refuseCountBeyondFile(const std::string& path, const char* what, long long count, long long perByte = 1)
{
    // The error_code form of file_size does not throw. If the size can't be read the limit becomes
    // 0, so a positive count is refused while zero still passes.
    std::error_code failed;
    const auto bytes = std::filesystem::file_size(path, failed);
    const long long limit = failed ? 0 : perByte * static_cast<long long>(bytes);
    // Besides the file size a fixed cap of 2^26 = 67108864 applies, so a huge file can't justify a
    // huge count. With perByte 3, a 100-byte file may announce at most 300 items.
    if (count < 0 || count > limit || count > (1LL << 26))
        simulatorFailure(where, "  The MEG file " + path + " gives " + std::to_string(count) + " " + what + ".");
}

/// MEG off: no coil nodes or no channels in the files.
int megSwitchedOff()
{
    // Clears the kernel's switch as well; the caller has already set m_NumberMEGChannels to zero,
    // so both sides agree that there is no MEG.
    fek::log1(39) = 0;
    std::cout << "nummeg == 0 ERROR!" << std::flush;
    return 0;
}
}  // namespace

// Reads the sizes first, checks them, allocates, and only then reads the contents, because the
// kernel readers fill arrays provided by the caller. Returns 1 when the integration matrix is
// ready and 0 when MEG stays off; m_NumberMEGChannels tells later code which case holds.
int SIM_AbstractSimulatorEEGMEGVorlix_c::initializeMEGSystem()
{
    struct File {
        const char* label;
        int slot;
        const char* name;
    };
    const File files[5] = {{"  MEG geometrie file : ", geometrySlot, "meggeo.meg"},
                           {"  MEG system file : ", systemSlot, "megsys.meg"},
                           {"  MEG head transformation matrix : ", headTransformSlot, "trahed.meg"},
                           {"  MEG transformation matrix : ", channelTransformSlot, "trameg.meg"},
                           {"  MEG secondary flux matrix : ", secondarySlot, "megsec.meg"}};
    for (const File& f : files) {
        std::cout << f.label << f.name << "\n";
        fek::setFileName(f.slot, f.name);
    }
    // Zero until the headers have been accepted. After an early return gainRows and
    // computeGainMatrix therefore treat the simulator as EEG.
    m_NumberMEGChannels = 0;
    const std::string geometry = fek::fileName(geometrySlot), system = fek::fileName(systemSlot);
    std::cout << "  Reading header of file: " << geometry << std::endl;
    int32_t nodes = 0, elements = 0, dimension = 0;
    kernelCall(where, [&] { fek::readGeometrySizes(geometry, nodes, elements, dimension); });
    meg1_.coilNodes = nodes;
    meg1_.coilElements = elements;
    meg1_.coilDimension = dimension;
    // Tested before the dimension, so a file without coil nodes switches MEG off whatever
    // dimension it states.
    if (nodes == 0) return megSwitchedOff();
    if (dimension != 3) {
        std::cout << "ndmmeg != 3 not possible" << std::flush;
        return 0;
    }
    // Coil nodes may number up to three per byte of the file, the other counts one per byte.
    refuseCountBeyondFile(geometry, "coil nodes", nodes, 3);
    refuseCountBeyondFile(geometry, "coil elements", elements);

    std::cout << "  Inimeg " << system << std::endl;
    // The counts in meg1_ used from here on are valid only after this call.
    kernelCall(where, [&] { fek::readMegSystemHead(system); });
    if (meg1_.channels == 0) return megSwitchedOff();
    refuseCountBeyondFile(system, "channels", meg1_.channels);
    refuseCountBeyondFile(system, "channel types", meg1_.sensorTypes);
    const std::string channelTransforms = fek::fileName(channelTransformSlot);
    const std::string headTransforms = fek::fileName(headTransformSlot);
    refuseCountBeyondFile(headTransforms, "systems", meg1_.systems);

    const int M = meg1_.channels, P = nodes, Q = elements;
    const size_t T = static_cast<size_t>(meg1_.sensorTypes), S = static_cast<size_t>(meg1_.systems);
    const size_t G = static_cast<size_t>(meg1_.elementsPerType), D = static_cast<size_t>(meg1_.barPoints);
    // From here on the simulator counts as MEG: gain rows, sensor count and transfer rows all
    // follow this number.
    m_NumberMEGChannels = M;
    m_MEGCoilNodes = P;
    m_MEGCoilElements = Q;
    m_MEGElementTypes.assign(static_cast<size_t>(Q), 0);
    m_MEGElementNodes.assign(coilNodeSlots * static_cast<size_t>(Q), 0);
    m_MEGElementCounts.assign(static_cast<size_t>(Q), 0);
    m_MEGCoordinates.assign(3 * static_cast<size_t>(P), 0.0);
    m_MEGCoilWork.assign(3 * static_cast<size_t>(P), 0.0);
    // Two integers per channel, and below five per sensor type; each transformation takes 16
    // values, a 4 x 4 matrix.
    m_MEGChannelTable.assign(2 * static_cast<size_t>(M), 0);
    m_MEGTypeTable.assign(5 * T, 0);
    m_MEGTypeFactors.assign(T, 0.0);
    m_MEGChannelTransforms.assign(16 * static_cast<size_t>(M), 0.0);
    m_MEGSystemTransforms.assign(16 * S, 0.0);
    m_MEGCoilElementIndex.assign(static_cast<size_t>(M) * G, 0);
    // Room for 6 * D kernel values for each channel and coil element of its type: 2 channels with
    // 4 elements and D = 1 need 2 * 4 * 6 = 48 doubles.
    m_MEGCoilElementKernels.assign(static_cast<size_t>(M) * G * 6 * D, 0.0);
    m_MEGFlux.assign(static_cast<size_t>(M), 0.0);

    std::cout << "  Read meg geometry file " << geometry << std::endl;
    kernelCall(where, [&] {
        fek::readGeometry(geometry, m_MEGElementTypes.data(), m_MEGElementNodes.data(), m_MEGElementCounts.data(),
                          m_MEGCoordinates.data(), Q, coilNodeSlots, P, 3);
    });
    std::cout << "  Number of MEG elements: " << Q << "\n  Number of MEG nodes: " << P << std::endl;
    std::cout << "  Read meg system " << system << std::endl;
    kernelCall(where, [&] {
        fek::readMegSystem(system, m_MEGTypeTable.data(), m_MEGChannelTable.data(), m_MEGTypeFactors.data());
        // Has to follow readMegSystem, since it compares the geometry with the type table filled
        // there.
        fek::checkAndSortMegGeometry(m_MEGCoordinates.data(), m_MEGElementNodes.data(), m_MEGElementTypes.data(),
                                     m_MEGElementCounts.data(), m_MEGTypeTable.data());
    });
    std::cout << "  Read head transformation matrix " << headTransforms << "\n  Read meg transformation matrix "
              << channelTransforms << std::endl;
    kernelCall(where, [&] {
        fek::readTransformations(meg1_.systems, m_MEGSystemTransforms.data(), headTransforms);
        fek::readTransformations(M, m_MEGChannelTransforms.data(), channelTransforms);
    });
    // Needs the channel table and both sets of transformations, and must run before
    // prepareCoilIntegration, which is handed the channel transformations.
    gettra_(m_MEGChannelTable.data(), m_MEGSystemTransforms.data(), m_MEGChannelTransforms.data());
    kernelCall(where, [&] {
        fek::prepareCoilIntegration(m_MEGElementNodes.data(), m_MEGElementTypes.data(), m_MEGElementCounts.data(),
                                    m_MEGCoordinates.data(), m_MEGCoilElementIndex.data(),
                                    m_MEGCoilElementKernels.data(), m_MEGCoilWork.data(),
                                    m_MEGChannelTransforms.data(), m_MEGTypeTable.data(), m_MEGChannelTable.data(),
                                    m_MEGTypeFactors.data());
    });

    Grid_c& g = grid();
    // Dense storage with one row per channel and one column per mesh node, row i starting at i *
    // m_NumberNodes. 150 channels on 100000 nodes take 15 million doubles, about 120 MB, which is
    // why the transfer computation frees it.
    m_MEGIntegrationMatrix.assign(static_cast<size_t>(M) * static_cast<size_t>(m_NumberNodes), 0.0);
    m_MEGIntegrationReleased = false;
    kernelCall(where, [&] {
        // Uses the coil kernels prepared above and the element conductivities as they are now;
        // conductivities changed later do not reach this matrix.
        fek::secondaryFluxMatrix(g.getGridElementNodes(), g.getGridElementType(), g.getGridElementNumberNodes(),
                                 m_MEGIntegrationMatrix.data(), g.getGridNodePosition(),
                                 g.getGridElementConductivity(), m_MEGCoilElementIndex.data(),
                                 m_MEGCoilElementKernels.data(), m_MEGChannelTable.data(), m_MEGTypeTable.data());
    });
    std::cout << "  Integration matrix for secondary flux finished" << std::endl;
    return 1;
}

// Number of rows of the gain matrix. Without MEG it is the EEG channel count. With CTF balancing
// the R references are folded into the other channels, so 10 channels with 2 references give 8
// rows. A reference count outside 0 to M - 1 leaves balancing off.
int SIM_AbstractSimulatorEEGMEGVorlix_c::gainRows() const
{
    const int M = m_NumberMEGChannels;
    if (M <= 0) return m_ChannelCount;
    const int R = m_Settings.m_NumberMEGReferences;
    if (!m_Settings.m_CTFBalancing || R < 0 || R >= M) return M;
    const CON_Matrix_t<double>& C = m_Settings.m_CTFCoeffMatrix;
    if (static_cast<int>(C.height()) < M - R || static_cast<int>(C.length()) < M)
        simulatorFailure("SIM_AbstractSimulatorEEGMEGVorlix_c::computeGainMatrix",
                         "  CTF balancing of " + std::to_string(M) + " MEG channels with " + std::to_string(R) +
                             " references needs a coefficient matrix of at least " + std::to_string(M - R) + " x " +
                             std::to_string(M) + ".");
    return M - R;
}

// Guards the uses of the integration matrix once it has been given up. It tests only the release
// flag, not whether a MEG system was set up.
void SIM_AbstractSimulatorEEGMEGVorlix_c::requireIntegrationMatrix(const char* what) const
{
    if (m_MEGIntegrationReleased)
        simulatorFailure(what, "  The MEG integration matrix of this simulator was released by its magnetic transfer "
                               "matrix or lead field: build a new simulator for further MEG computations.");
}

// Gives the channel values of one dipole as primary flux minus secondary flux. The secondary part
// comes from shortcut if given; otherwise it is the product of the integration matrix with
// m_Solution, which must then hold this dipole's potential.
void SIM_AbstractSimulatorEEGMEGVorlix_c::magneticChannelValues(double* positions, double* moments, int dipoleNumber,
                                                               const CON_Vector_t<double>* shortcut,
                                                               CON_Vector_t<double>& s)
{
    const int M = m_NumberMEGChannels;
    const size_t N = static_cast<size_t>(m_NumberNodes);
    // Removes the previous source's fluxes before primeg_ receives the array.
    std::fill(m_MEGFlux.begin(), m_MEGFlux.end(), 0.0);
    const int32_t dipole = dipoleNumber;
    primeg_(m_MEGCoilElementIndex.data(), m_MEGCoilElementKernels.data(), m_MEGChannelTable.data(),
            m_MEGTypeTable.data(), positions, moments, m_MEGFlux.data(), &dipole);
    for (int i = 0; i < M; ++i) {
        double secondary = 0.0;
        if (shortcut != nullptr) {
            secondary = (*shortcut)[i];
        } else {
            const double* row = m_MEGIntegrationMatrix.data() + static_cast<size_t>(i) * N;
            for (size_t k = 0; k < N; ++k) secondary += row[k] * m_Solution[k];
        }
        // The shortcut value for this channel has been read by now, so s may be the same vector. A
        // primary flux of 5 and a secondary of 2 give 3e-15.
        m_MEGFlux[static_cast<size_t>(i)] -= secondary;
        s[i] = 1e-15 * m_MEGFlux[static_cast<size_t>(i)];
    }
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::writeMagneticColumn(const CON_Vector_t<double>& s, CON_Matrix_t<double>& gain,
                                                             int column) const
{
    const int M = m_NumberMEGChannels, rows = gainRows();
    // Without references to fold in, the channel values go into the column unchanged.
    if (rows == M) {
        for (int i = 0; i < M; ++i) gain[i][column] = s[i];
        return;
    }
    const CON_Matrix_t<double>& C = m_Settings.m_CTFCoeffMatrix;
    for (int a = 0; a < rows; ++a) {
        double t = 0.0;
        // The sum runs over all M channels, references included. With M = 3 and one reference,
        // each of the two rows combines three values; gainRows has already checked that the
        // coefficient matrix is large enough.
        for (int i = 0; i < M; ++i) t += s[i] * C[a][i];
        gain[a][column] = t;
    }
}
