// Construction of the FEM simulator: settings into the kernel records, the evaluation-node
// map, the work arrays, the kernel assembly and the mass properties of the model.
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include <cmath>
#include <iostream>
#include <string>

namespace {
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c";

/// Settings the simulator cannot compute with are refused before the grid is built.
void refuseUnsupportedSettings(const VorlixSim_c& s)
{
    // Method 4 is described in the settings but refused here, since neither the kernel path nor
    // the AMG path serves it.
    const int method = s.m_SolverMethod;
    if (method < 1 || method > 3)
        simulatorFailure(where, "  Solver method " + std::to_string(method) +
                                    " is not available: use 1 (Jacobi-CG), 2 (IC(0)-CG) or 3 (AMG-CG).");
    // Models 1 and 3 get their own message; other values except 0 and 2 fall through to the next
    // test.
    if (s.m_DipoleModel == 1 || s.m_DipoleModel == 3)
        simulatorFailure(where, "  Dipole model " + std::to_string(s.m_DipoleModel) +
                                    " is not available in this build.");
    if (s.m_DipoleModel != 0 && s.m_DipoleModel != 2)
        simulatorFailure(where, "dipolemodel = " + std::to_string(s.m_DipoleModel) + " not implemented.");
}

/// The subtraction model integrates over hexahedra with rules for axis-parallel boxes (or over
/// tetrahedra), chosen by the first element: a mesh it cannot integrate is refused here, before
/// any work, rather than ending the run at its first dipole.
void refuseMeshWithoutSubtractionRules(Grid_c& g)
{
    const int* types = g.getGridElementType();
    const int* counts = g.getGridElementNumberNodes();
    const int* nodes = g.getGridElementNodes();
    // Without elements or without one of the tables there is nothing to check, and the mesh
    // passes.
    if (g.n_GridElements < 1 || !types || !counts || !nodes) return;
    // The first element decides for the whole mesh, so a mixed mesh is refused at the first
    // element with a different node count. Anything that is not a hexahedron is held to 4 nodes,
    // and for those elements the node count is the whole test.
    const bool hexahedra = types[0] == GRID_HexahedronType;
    const int expected = hexahedra ? 8 : 4;
    const long n = g.n_GridNodes;
    const double* xyz = g.getGridNodePosition();
    for (long e = 0; e < g.n_GridElements; ++e) {
        bool takes = counts[e] == expected;
        for (int j = 0; takes && hexahedra && j < 8; ++j) {
            // Node numbers are 1-based. They are checked against the grid before the loops below
            // use them to index the coordinates.
            const int a = nodes[GRID_ElementNodeStride * e + j] - 1;
            if (a < 0 || a >= n) takes = false;
        }
        // An axis-parallel box: along each axis its corners take exactly two coordinates, and
        // the eight corners are the eight combinations of them.
        double low[3], high[3];
        for (int c = 0; takes && hexahedra && c < 3; ++c) {
            // Coordinates are stored component by component: the x values of the n nodes, then the
            // y values, then the z values. Component c of node k (1-based) is therefore at c * n +
            // k - 1.
            low[c] = high[c] = xyz[c * n + nodes[GRID_ElementNodeStride * e] - 1];
            for (int j = 1; j < 8; ++j) {
                const double v = xyz[c * n + nodes[GRID_ElementNodeStride * e + j] - 1];
                low[c] = std::fmin(low[c], v), high[c] = std::fmax(high[c], v);
            }
            // A box without extent along an axis is refused. This also ends the loop over the axes
            // at the first flat one.
            takes = low[c] < high[c];
        }
        unsigned slots = 0;
        for (int j = 0; takes && hexahedra && j < 8; ++j) {
            unsigned slot = 0;
            for (int c = 0; c < 3; ++c) {
                const double v = xyz[c * n + nodes[GRID_ElementNodeStride * e + j] - 1];
                // The comparison is exact: a corner must equal the low or the high value to the
                // last bit, so a slightly shifted one is refused, and so is a NaN. Each axis on
                // its high side sets one bit of slot: a corner that is high in x and z and low in
                // y gets 1 + 4 = 5.
                if (v == high[c]) slot |= 1u << c;
                else if (v != low[c]) takes = false;
            }
            slots |= 1u << slot;
        }
        // Eight corners in eight different slots set the eight low bits, 0xff. If two corners
        // coincide, a bit stays clear and the element is refused, though each of its coordinates
        // is a valid one.
        if (takes && hexahedra && slots != 0xffu) takes = false;
        if (!takes)
            simulatorFailure(where, "  The subtraction dipole model (2) integrates over " +
                                        std::string(hexahedra ? "axis-parallel boxes" : "tetrahedra") + ": element " +
                                        std::to_string(e + 1) + " of the mesh is not one.");
    }
}
}  // namespace

// The settings are copied, so later changes to the caller's record have no effect, while the
// sensors and the grid generator are held by reference and must outlive the simulator. The steps
// build on each other: the settings check, the grid, its largest row length, the channel map, and
// then the kernel records, which take values from the earlier steps.
SIM_AbstractSimulatorEEGMEGVorlix_c::SIM_AbstractSimulatorEEGMEGVorlix_c(anEEGSensorConfiguration_c& sensors,
                                                                         DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                                         VorlixSim_c& settings)
    : m_SensorConfiguration(sensors), m_GridGenerator(gridGenerator), m_Settings(settings)
{
    std::cout << "\n  Entered Vorlix Simulator" << std::endl;
    refuseUnsupportedSettings(m_Settings);
    int32_t units[3] = {0, 0, 0};
    qlbini_(&units[0], &units[1], &units[2], qorvn_.text, &qorvn_.flag, static_cast<int32_t>(sizeof qorvn_.text));
    fofini_(&foflb_.switch1, &foflb_.switch2);
    m_Parameters.emplace_back("Anisotropy ratio: ", "", 0.0, 1e36, 10.0, 0.0, 10.0);

    Grid_c& g = m_GridGenerator.generateGrid();
    m_NumberNodes = g.n_GridNodes;
    m_NumberElements = g.n_GridElements;
    // Checked before anything reads the grid's tables; the sparsity pattern goes to neichk_ a few
    // lines below, and the Dirichlet flags are read without a further test later.
    if (m_NumberNodes < 1 || g.getGridNodeMapDiagonalIndexAsymmetric() == nullptr ||
        g.getGridNodeMapDiagonalIndexSymmetric() == nullptr || g.getGridNodeDirichletIndex() == nullptr)
        simulatorFailure(where, "  The FEM grid is incomplete (nodes, pattern or Dirichlet node missing).");
    // Runs while the grid is fresh, so an unsuitable mesh costs no assembly. With this model the
    // node-to-element sets are kept.
    if (m_Settings.m_DipoleModel == 2) refuseMeshWithoutSubtractionRules(g);
    // After the grid is made, only the subtraction model's source-element search reads its
    // node-to-element sets: with the other models they go at once (some 400 bytes per node).
    else g.deleteGridNodeElements();
    const int32_t n = m_NumberNodes;
    // This number sizes the Venant work arrays and is written into the kernel records, so it must
    // be known before both.
    m_MaxNeighbours = neichk_(g.getGridNodeMapDiagonalIndexAsymmetric(), &n);
    std::cout << "  Maximum number of neighbours of a node " << m_MaxNeighbours << std::endl;
    buildEvaluationNodes();
    writeKernelRecords();
    // A copy, because the grid's own vector is later overwritten with output potentials; the
    // solves must keep seeing the prescribed values.
    m_DirichletValues.assign(g.getGridNodeDirichletPotential(), g.getGridNodeDirichletPotential() + m_NumberNodes);
}

// Turns the grid's table, which gives each node its 1-based channel number or 0, into the opposite
// map from channel to node. With the table 0, 2, 0, 1 there are 2 channels, and the map becomes 3,
// 1: channel 0 sits at node 3 and channel 1 at node 1.
void SIM_AbstractSimulatorEEGMEGVorlix_c::buildEvaluationNodes()
{
    Grid_c& g = grid();
    const int* channelOf = g.getGridEvaluationNodes();
    int count = 0;
    // A grid without the table counts as having no channels; the return below then keeps the
    // second loop from reading the null pointer.
    for (int j = 0; channelOf && j < m_NumberNodes; ++j)
        if (channelOf[j] != 0) ++count;
    std::cout << "  Number of channels " << count << "\n" << std::endl;
    m_ChannelCount = count;
    if (count == 0) {
        // No channel: one entry holding the first Dirichlet flag, as the older program did.
        m_EvaluationNodes.allocate_or_clear(1);
        m_EvaluationNodes[0] = g.getGridNodeDirichletIndex()[0];
        return;
    }
    m_EvaluationNodes.allocate_or_clear(count);
    for (int j = 0; j < m_NumberNodes; ++j) {
        const int k = channelOf[j];
        // The number of marked nodes is also the highest channel number allowed. A gap such as
        // channels 1 and 3 on two nodes is refused here, before 3 - 1 would index past the end of
        // the map.
        if (k < 0 || k > count)
            simulatorFailure(where, "  Channel number " + std::to_string(k) + " of node " + std::to_string(j + 1) +
                                        " lies outside 1.." + std::to_string(count));
        if (k != 0) m_EvaluationNodes[k - 1] = j;
    }
}

// Needs m_MaxNeighbours and m_ChannelCount, so it runs after both are set. The kernel routines
// read their sizes and tolerances from these records and not from arguments, so a setting changed
// later in m_Settings does not reach them by itself.
void SIM_AbstractSimulatorEEGMEGVorlix_c::writeKernelRecords()
{
    Grid_c& g = grid();
    const VorlixSim_c& s = m_Settings;
    const int m = m_MaxNeighbours;
    geo1_.symmetricEntries = g.n_GridNodeMapLengthSymmetric;
    geo1_.unsymmetricEntries = g.n_GridNodeMapLengthAsymmetric;
    geo1_.largestRowLength = m;
    // Size of one triangle of a symmetric m x m matrix with its diagonal: m = 27 gives 27 * 28 / 2
    // = 378. examineSimulatorEEGMEGVorlix allocates m_VenantPacked by the same formula, and the
    // two must agree.
    geo1_.packedVenantSize = m * (m + 1) / 2;
    geo1_.analyticSolution = s.m_AnalyticSolution;
    geo1_.venantOrder = s.m_DipoleModelOrder;
    inf1_.evaluationNodes = m_ChannelCount;
    inv1_.nodadjMode = 2;
    // The same integration degree goes to two records, one in tol1_ and one in meg1_; change them
    // together.
    tol1_.integrationDegree = s.m_DegreeOfIntegration;
    meg1_.barPoints = s.m_DegreeOfIntegration;
    tol1_.venantSmoothness = s.m_DipoleSmoothness;
    tol2_.tolerance = s.m_ToleranceForwardSolution;
    dip1_.modelDistance = s.m_DipoleModelDistance;
    dip1_.modelScale = s.m_DipoleModelScale;
    dip1_.threshold = s.m_SimulationDipoleThreshold;
    inpu_.epsilon = s.m_SimulationEpsilonDirac;
    inv2_.lambda = s.m_DipoleModelLambda;
    // The switches are only set, never cleared.
    if (s.m_DipoleSources != 0) fek::log1(5) = 1;
    if (s.m_AverageCorrection != 0) fek::log1(19) = 1;
    if (s.m_DipoleModelRango != 0) fek::log1(48) = 1;
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::InitClock()
{
    for (double& t : m_Timers) t = 0.0;
}

// Node vectors have one entry per node, matrices one per entry of the symmetric pattern. Sizing
// comes before assembly because the kernel writes through raw pointers into these vectors.
void SIM_AbstractSimulatorEEGMEGVorlix_c::allocateCompileMatrices()
{
    const size_t n = static_cast<size_t>(m_NumberNodes);
    const size_t l = static_cast<size_t>(grid().n_GridNodeMapLengthSymmetric);
    m_VolumeSources.assign(n, 0.0);
    m_SurfaceSources.assign(n, 0.0);
    m_WorkVector1.assign(n, 0.0);
    m_WorkVector2.assign(n, 0.0);
    m_Rhs.assign(n, 0.0);
    // Stays empty without a singular potential, which uInfinity() promises its callers.
    if (singularPotential()) m_UInfinity.assign(n, 0.0);
    m_Solution.assign(n, 0.0);
    m_VolumeMatrix.assign(l, 0.0);
    const int method = m_Settings.m_SolverMethod;
    // Method 3 needs none of these arrays for its solves: its system matrix lives in the AMG front
    // end, and its volume matrix is filled later from there.
    if (method == 1 || method == 2) {
        m_StiffnessMatrix.assign(l, 0.0);
        m_Cg1.assign(n, 0.0);
        m_Cg2.assign(n, 0.0);
        m_Cg3.assign(n, 0.0);
        // Method 1 needs no factor; the kernel may still fall back from 2 to 1.
        m_IcFactor.assign(method == 2 ? l : 1, 0.0);
        std::cout << " Compiling system matrices" << std::endl;
        computeVolumeMatrixforMorvakSolver();
    }
}

// Fills the stiffness and volume matrices in one pass over the elements; allocateCompileMatrices
// must have sized both.
void SIM_AbstractSimulatorEEGMEGVorlix_c::computeVolumeMatrixforMorvakSolver()
{
    Grid_c& g = grid();
    double* rango = nullptr;
    // Only the option itself asks for the third matrix. Dipole model 2 without the option has a
    // u_inf vector but leaves this pointer null.
    if (m_Settings.m_DipoleModelRango) {
        m_RangoMatrix.assign(static_cast<size_t>(g.n_GridNodeMapLengthSymmetric), 0.0);
        rango = m_RangoMatrix.data();
        std::cout << " Compiling stiffness/volume/rng-matrices for \n"
                  << " analytical treatment of source potential singularity \n";
    } else {
        std::cout << " Compiling volume-matrix \n";
    }
    kernelCall(where, [&] {
        fek::assemble(g.getGridElementNodes(), g.getGridElementType(), g.getGridElementNumberNodes(),
                      g.getGridNodeMapDiagonalIndexSymmetric(), g.getGridNodeMapIndexSymmetric(),
                      m_StiffnessMatrix.data(), m_VolumeMatrix.data(), g.getGridNodePosition(),
                      g.getGridElementConductivity(), rango);
    });
}

// The counterpart for method 3. The volume matrix is always assembled, while the stiffness matrix
// is passed as null unless the singular-potential option is on, because the AMG front end already
// holds its own.
void SIM_AbstractSimulatorEEGMEGVorlix_c::computeVolumeMatrixforKavrint()
{
    Grid_c& g = grid();
    double* stiffness = nullptr;
    double* rango = nullptr;
    if (m_Settings.m_DipoleModelRango) {
        m_StiffnessMatrix.assign(static_cast<size_t>(g.n_GridNodeMapLengthSymmetric), 0.0);
        m_RangoMatrix.assign(static_cast<size_t>(g.n_GridNodeMapLengthSymmetric), 0.0);
        stiffness = m_StiffnessMatrix.data();
        rango = m_RangoMatrix.data();
        std::cout << " Compiling stiffness/volume/rng-matrices for\n"
                  << " analytical treatment of source potential singularity" << std::endl;
    } else {
        std::cout << " Compiling volume-matrix" << std::endl;
    }
    kernelCall(where, [&] {
        fek::assemble(g.getGridElementNodes(), g.getGridElementType(), g.getGridElementNumberNodes(),
                      g.getGridNodeMapDiagonalIndexSymmetric(), g.getGridNodeMapIndexSymmetric(), stiffness,
                      m_VolumeMatrix.data(), g.getGridNodePosition(), g.getGridElementConductivity(), rango);
    });
}

// Gets volume and mass by multiplying the volume matrix with constant vectors and adding up the
// result, so that matrix must be assembled first. It also sizes the Venant arrays, which later
// right-hand sides rely on.
void SIM_AbstractSimulatorEEGMEGVorlix_c::examineSimulatorEEGMEGVorlix()
{
    Grid_c& g = grid();
    const int32_t n = m_NumberNodes, l = g.n_GridNodeMapLengthSymmetric;
    if (singularPotential()) m_UInfinity.assign(static_cast<size_t>(n), 0.0);
    const int32_t* ia = g.getGridNodeMapDiagonalIndexSymmetric();
    const int32_t* ja = g.getGridNodeMapIndexSymmetric();
    auto sum = [](const std::vector<double>& v) {
        double s = 0.0;
        for (double x : v) s += x;
        return s;
    };
    m_WorkVector1.assign(static_cast<size_t>(n), 1.0);
    // With a vector of ones each entry of the product is a row sum, the share of the volume that
    // belongs to that node; together they give the total volume.
    matpro_(m_VolumeMatrix.data(), m_WorkVector1.data(), m_WorkVector2.data(), ia, ja, &l, &n);
    geo3_.volume = sum(m_WorkVector2);
    std::cout << "  Volume  of the FEM Geometry " << geo3_.volume << " [mm^3] \n";
    const double density = 1e-6;
    // The same product with the density gives nodal masses in m_WorkVector2, which the centre of
    // gravity and the moments of inertia use below. A volume of 1,500,000 mm^3 gives 1.5 kg.
    m_WorkVector1.assign(static_cast<size_t>(n), density);
    matpro_(m_VolumeMatrix.data(), m_WorkVector1.data(), m_WorkVector2.data(), ia, ja, &l, &n);
    geo3_.mass = sum(m_WorkVector2);
    std::cout << "  Weight  of the FEM Geometry " << geo3_.mass << " [kg]\n"
              << "  assumed constant density is " << density << " [kg/mm^3]\n";
    const double* xyz = g.getGridNodePosition();
    const char* names[3] = {"x_s", "y_s", "z_s"};
    for (int c = 0; c < 3; ++c) {
        double moment = 0.0;
        for (int k = 0; k < n; ++k) moment += m_WorkVector2[k] * xyz[c * n + k];
        // The mass-weighted mean of the node coordinates; a model without mass gets 0 instead of a
        // division by zero.
        geo2_.centreOfGravity[c] = geo3_.mass > 0.0 ? moment / geo3_.mass : 0.0;
        std::cout << "  Center of Gravity " << names[c] << " " << geo2_.centreOfGravity[c] << " [mm]\n";
    }
    inrmom_(xyz, m_WorkVector2.data());
    const char* axes[3] = {"J_xx", "J_yy", "J_zz"};
    for (int c = 0; c < 3; ++c)
        std::cout << "  Moment of Inertia " << axes[c] << " " << geo2_.momentsOfInertia[c] << " [kg mm^2]\n";
    std::cout << std::flush;
    // The Venant arrays are needed by every Venant right-hand side, whatever the source mode.
    const size_t m = static_cast<size_t>(m_MaxNeighbours);
    // m_MaxNeighbours bounds the loaded nodes of one dipole, so the arrays are sized once here and
    // reused for each dipole.
    m_LoadedNodes.assign(m, 0);
    // Three components per moment order, so order 2 gives 6 values; an order below 1 still gets
    // room for one.
    m_VenantMoments.assign(3 * static_cast<size_t>(m_Settings.m_DipoleModelOrder > 0 ? m_Settings.m_DipoleModelOrder : 1),
                           0.0);
    m_VenantPacked.assign(m * (m + 1) / 2, 0.0);
    m_VenantY.assign(m, 0.0);
    m_VenantW.assign(m, 0.0);
    // The loaded nodes' offsets from the dipole, 3 per node: the kernel uses no more of it.
    m_VenantDistances.assign(3 * m, 0.0);
}
