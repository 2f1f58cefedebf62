/*
 * Builds the head-volume grid from files whose names sit in numbered kernel slots, not in
 * arguments passed between the methods. generateGrid sets the shared conductivity flags, reads the
 * geometry and then the conductivities, and has the base class add structure and surface. After
 * that it either places the configured electrodes or, if there are none, reads Dirichlet and
 * evaluation nodes from files. The records geo1_, fla1_, inpu_, meg1_ and inf1_ carry sizes and
 * counts between the steps, so the order of the calls matters.
 */
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVorlix_c.h"

#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "toolbox/simulator/fem/heads/GRI_KernelFiles.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace {

// Used for failures in all methods here, so a failure in getSensorNodes also names generateGrid.
const char* const where = "anVolumeGridGeneratorVorlix_c::generateGrid";
// The constructor with file names fills the geometry and conductivity slots; the other three are
// only read in this class and must be filled elsewhere.
constexpr int geometrySlot = 2, conductivitySlot = 5, dirichletSlot = 6, evaluationSlot = 12, correlationSlot = 27;

}  // namespace

// Starts in tensor mode with the newer conductivity format. The conductivities argument is
// ignored, as the values come from the conductivity file. A refused name does not throw here: the
// message is kept in m_RefusedName and generateGrid raises it.
anVolumeGridGeneratorVorlix_c::anVolumeGridGeneratorVorlix_c(const std::string& headGridFileName,
                                                             anEEGSensorConfiguration_c& electrodes,
                                                             const std::string& permFileName,
                                                             CON_Vector_t<double> /*conductivities*/)
    : m_HeadGridFileName(headGridFileName), m_SensorConfiguration(electrodes), m_TensorConductivity(1),
      m_OldPermFile(0)
{
    // An empty head name leaves both slots as they are; permFileName is then not looked at either.
    if (headGridFileName.empty()) return;
    if (headGridFileName.size() > 79) {
        std::cout << "  Error: HeadGridFileName too long" << std::endl;
        m_RefusedName = "  Error: HeadGridFileName too long";
        return;
    }
    // The conductivity slot is checked first so that neither slot changes on a refusal.
    if (permFileName.size() > 79 || !storeSlotName(conductivitySlot, permFileName)) {
        std::cout << "  Error: PermFileName too long" << std::endl;
        m_RefusedName = "  Error: PermFileName too long";
        return;
    }
    storeSlotName(geometrySlot, headGridFileName);
    std::cout << "  HeadGridFileName : " << headGridFileName << std::endl;
    std::cout << "  PermFileName : " << permFileName << std::endl;
}

// The conductivities are accepted but dropped, and no name slot changes.
anVolumeGridGeneratorVorlix_c::anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes,
                                                             CON_Vector_t<double>)
    : m_SensorConfiguration(electrodes)
{
}

// Both numbers act as switches: any non-zero tensor asks for six values per element, any non-zero
// oldPerm for the range format of the conductivity file.
anVolumeGridGeneratorVorlix_c::anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes, int tensor,
                                                             int oldPerm)
    : m_SensorConfiguration(electrodes), m_TensorConductivity(tensor), m_OldPermFile(oldPerm)
{
}

anVolumeGridGeneratorVorlix_c::anVolumeGridGeneratorVorlix_c(anEEGSensorConfiguration_c& electrodes)
    : m_SensorConfiguration(electrodes)
{
}

anVolumeGridGeneratorVorlix_c::anVolumeGridGeneratorVorlix_c(int tensor, int oldPerm)
    : m_TensorConductivity(tensor), m_OldPermFile(oldPerm)
{
}

// The sensor configuration decides how the grid is completed: with at least one electrode the
// sensor and Dirichlet nodes are derived from it, otherwise they come from the slot files.
Grid_c& anVolumeGridGeneratorVorlix_c::generateGrid()
{
    // A refused name would leave the default files of the working folder to be read.
    if (!m_RefusedName.empty()) gridFailure(where, m_RefusedName);
    // These settings must come before the reading, because readConductivity sizes its array from
    // conductivityValues. They are written on both outcomes, so a former model's setting does not
    // persist.
    fek::log1(50) = m_TensorConductivity ? 1 : 0;
    geo1_.conductivityValues = m_TensorConductivity ? 6 : 1;
    fek::log1(20) = m_OldPermFile ? 1 : 0;
    readGrid();
    readConductivity();
    setNodalElementStructure();
    std::cout << "\n\n  Compute surface of the fem grid" << std::flush;
    computeSurfaceGrid();
    computeSurfaceNormals();
    if (m_SensorConfiguration.getNumberEEGElectrodes() >= 1) {
        std::cout << " and add sensor positions to the fem grid\n" << std::endl;
        const int reference = setSensorNodes(m_SensorConfiguration);
        // The electrode count is asked again after setSensorNodes; if none is left, the node count
        // is passed in place of the reference.
        allocateAndSetDirichlet(m_SensorConfiguration.getNumberEEGElectrodes() >= 1 ? reference + 1
                                                                                    : m_Grid.n_GridNodes);
    } else {
        std::cout << "\n\n" << std::flush;
        readDirichlet();
        // The correlation node file is optional and read only when this kernel flag is set.
        if (fek::log1(10) != 0) readSurfaceNodes();
        readEEGEvaluationNodes();
    }
    compactStorage(GRID_ElementNodeStride, m_Grid.n_GridNodeMapLengthSymmetric, m_Grid.n_GridNodeMapLengthAsymmetric);
    return m_Grid;
}

// Reads the file in two steps: the header gives the sizes, which are needed to allocate the
// arrays, and the second call fills them. The sizes also go to the shared records, where
// readConductivity and getSensorNodes rely on them or on values next to them.
void anVolumeGridGeneratorVorlix_c::readGrid()
{
    std::cout << "  Reading   header of file: " << slotEcho(geometrySlot) << std::flush;
    const MeshSizes sizes = readMeshSizes(geometrySlot, where);
    geo1_.nodes = sizes.nodes;
    geo1_.elements = sizes.elements;
    geo1_.dimension = sizes.dimension;
    fla1_.nodes = sizes.nodes;
    fla1_.elements = sizes.elements;
    fla1_.dimension = sizes.dimension;
    const int n = sizes.nodes, e = sizes.elements;

    // Filled locally, so a failure while reading the geometry leaves m_Grid as it was.
    Grid_c grid;
    markGrid(grid, false, false, true, HEAD_3D);
    grid.n_GridNodes = n;
    grid.n_GridElements = e;
    grid.allocateGridElementType(e);
    grid.allocateGridElementPartition(e);
    grid.allocateGridElementNodes(GRID_ElementNodeStride * e);
    grid.allocateGridElementNumberNodes(e);
    grid.allocateGridNodePosition(3, n);
    std::cout << "  Read geometry file " << slotEcho(geometrySlot)
              << "  Remark: If you use the old ASCII file format, Vorlix assumes the unit mm! " << std::endl;
    kernelStep(where, [&] {
        fek::readGeometry(fek::fileName(geometrySlot), grid.getGridElementType(), grid.getGridElementNodes(),
                          grid.getGridElementNumberNodes(), grid.getGridNodePosition(), e, GRID_ElementNodeStride, n,
                          sizes.dimension);
    });
    std::cout << "  Geometry file read  " << slotEcho(geometrySlot) << "  Number of elements: " << e
              << "\n  Number of    nodes: " << n << "\n  Spatial dimension:  " << sizes.dimension << "\n" << std::endl;
    m_Grid = grid;
    // Comes after the assignment to m_Grid and before checkBars, which receives the node numbers
    // together with the positions.
    checkElementNodes(GRID_ElementNodeStride, where);
    kernelStep(where, [&] {
        fek::checkBars(m_Grid.getGridElementNodes(), m_Grid.getGridElementType(), m_Grid.getGridNodePosition());
    });
    extgeo_(m_Grid.getGridNodePosition());
}

// Needs the element count from readGrid and the values per element from generateGrid. The file's
// values are scaled to S/mm in place; mismatches in the number of assignments are only printed.
void anVolumeGridGeneratorVorlix_c::readConductivity()
{
    const int e = m_Grid.n_GridElements;
    const int values = geo1_.conductivityValues;
    geo1_.conductivityElements = e;
    // One mark per element, set by the kernel reader and counted at the end to detect repeated
    // assignments.
    std::vector<int32_t> flags(static_cast<size_t>(e));
    m_Grid.allocateGridElementConductivity(values, e);
    double* sigma = m_Grid.getGridElementConductivity();
    std::cout << " Read conductivity file " << slotEcho(conductivitySlot)
              << " Remark: If you use the old ASCII file format, Vorlix assumes the unit S/m! " << std::endl;
    const std::string path = fek::fileName(conductivitySlot);
    int32_t count = 0;
    kernelStep(where, [&] {
        // The old format takes precedence: the tensor switch chooses the reader only when
        // m_OldPermFile is 0.
        if (m_OldPermFile) count = fek::readRanges(path, flags.data(), sigma);
        else if (m_TensorConductivity) count = fek::readTensors(path, flags.data(), sigma, e, 6);
        else count = fek::readNodeValues(path, flags.data(), sigma, e, 1);
    });
    std::cout << " [SCALING]: Vorlix scales the conductivity of \n"
              << e << (m_TensorConductivity && !m_OldPermFile ? " tensor elements, i.e., \n" : " elements, i.e., \n")
              << static_cast<long>(e) * values << " conductivity values to S/mm! " << std::endl;
    // Runs over all components, so 0.33 S/m becomes 0.00033 S/mm. The cast keeps the product of
    // elements and values from being formed in int.
    for (long i = 0; i < static_cast<long>(e) * values; ++i) sigma[i] /= 1000;
    std::cout << "  " << count << " Nodal DoF read from file " << slotEcho(conductivitySlot) << std::flush;

    // With six values per element only the first 3 * e entries enter the average; in
    // component-by-component storage these are the diagonal entries, so the shear terms do not
    // pull the mean down.
    const long averaged = values == 6 ? 3L * e : e;
    double sum = 0;
    for (long i = 0; i < averaged; ++i) sum += sigma[i];
    inpu_.sigma0 = sum / averaged;
    std::cout << "  Average conductivity is (in S/mm): " << inpu_.sigma0 << std::endl;
    // The average above is for the printout only; sigma_0 ends up at 0.33 S/m whatever the file
    // contains.
    inpu_.sigma0 = 3.3e-4;
    std::cout << "  Now permeb is fixed (in S/mm): " << inpu_.sigma0 << std::endl;
    // Fewer marked elements than values read means repeats: 100 values with 98 marks leave two
    // assigned more than once. The comparison with the element count is made only if no repeat was
    // found.
    const long marked = std::count(flags.begin(), flags.end(), 1);
    if (marked < count)
        std::cout << "  The conductivity of at least\n  one element/node is assigned twice!" << std::endl;
    else if (count != e)
        std::cout << "  Number of conductivities\n  does not match number of elements!" << std::endl;
}

// Used when there are no electrodes to derive the Dirichlet node from. Flags and potentials have
// one entry per node, and a non-zero flag marks a node whose potential is prescribed.
void anVolumeGridGeneratorVorlix_c::readDirichlet()
{
    const int n = m_Grid.n_GridNodes;
    m_Grid.allocateGridNodeDirichletIndex(n);
    m_Grid.allocateGridNodeDirichletPotential(n);
    std::cout << "  Read dirichlet boundary condition " << slotEcho(dirichletSlot) << std::flush;
    int* flags = m_Grid.getGridNodeDirichletIndex();
    double* potentials = m_Grid.getGridNodeDirichletPotential();
    int32_t count = 0;
    kernelStep(where, [&] { count = fek::readNodeValues(fek::fileName(dirichletSlot), flags, potentials, n, 1); });
    std::cout << "  " << count << " Nodal DoF read from file " << slotEcho(dirichletSlot) << std::flush;
    for (int i = 1; i <= n; ++i)
        if (flags[i - 1] != 0)
            std::cout << "  Dirichlet value of node " << i << " is: " << potentials[i - 1] << std::endl;
}

// Turns the node marks from the file into channel numbers and updates the shared channel counts.
// The caller's array must hold one entry per node; the number of nodes read is returned.
int anVolumeGridGeneratorVorlix_c::readChannelNumbers(int* channels, int nodes)
{
    int32_t count = 0;
    kernelStep(where, [&] { count = fek::readNodeList(fek::fileName(evaluationSlot), channels, nodes); });
    meg1_.electrodes = count;
    int channel = 0;
    // Channels are numbered by ascending node, not by their order in the file: marks at nodes 4, 9
    // and 2 give node 2 channel 1, node 4 channel 2 and node 9 channel 3. Unmarked nodes keep 0.
    for (int i = 0; i < nodes; ++i)
        if (channels[i] != 0) channels[i] = ++channel;
    std::cout << "  " << count << " Nodes read from file " << slotEcho(evaluationSlot) << std::flush;
    // The MEG count is not set here but taken from the shared record: 32 electrodes and 10 MEG
    // channels give 42.
    inf1_.evaluationNodes = meg1_.electrodes + meg1_.channels;
    std::cout << "  Number of EEG-channels   " << meg1_.electrodes << "\n  Number of MEG-channels   " << meg1_.channels
              << "\n  Total number of channels " << inf1_.evaluationNodes << std::endl;
    return count;
}

// Stores the channel numbers in the grid, one entry per node, whereas getSensorNodes uses a
// temporary array and leaves the grid alone.
void anVolumeGridGeneratorVorlix_c::readEEGEvaluationNodes()
{
    std::cout << "  Read eeg-evaluation node file " << slotEcho(evaluationSlot) << std::flush;
    m_Grid.allocateGridEvaluationNodes(m_Grid.n_GridNodes);
    readChannelNumbers(m_Grid.getGridEvaluationNodes(), m_Grid.n_GridNodes);
}

// The flags go into the grid and their count into the shared record inf1_.
void anVolumeGridGeneratorVorlix_c::readSurfaceNodes()
{
    std::cout << "  Read correlation nodes " << slotEcho(correlationSlot) << std::flush;
    const int n = m_Grid.n_GridNodes;
    m_Grid.allocateGridSurfaceNodes(n);
    int* flags = m_Grid.getGridSurfaceNodes();
    kernelStep(where, [&] { inf1_.correlationNodes = fek::readNodeList(fek::fileName(correlationSlot), flags, n); });
    std::cout << "  " << inf1_.correlationNodes << " Nodes read from file " << slotEcho(correlationSlot) << std::flush;
}

// Takes the node count from geo1_, not from m_Grid, so the sizes must have been stored there
// before. Reading the file again also rewrites the shared channel counts.
void anVolumeGridGeneratorVorlix_c::getSensorNodes(CON_Vector_t<int>& nodes)
{
    std::cout << "  Read eeg-evaluation node file " << slotEcho(evaluationSlot) << std::flush;
    const int32_t n = geo1_.nodes;
    // A negative node count would turn into a huge size in the cast, so it is raised to 0.
    std::vector<int32_t> channels(static_cast<size_t>(std::max(n, 0)));
    const int eeg = readChannelNumbers(channels.data(), n);
    // The list has room for EEG and MEG channels together and at least for the EEG nodes just
    // read.
    nodes.allocate(std::max(inf1_.evaluationNodes, eeg));
    int32_t unused = 0;
    // An empty list has no first element to take the address of, so a null pointer is passed
    // instead.
    modnum_(channels.data(), nodes.length() ? &nodes[0] : nullptr, &n, &unused);
}
