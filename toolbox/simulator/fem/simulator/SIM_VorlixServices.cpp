// The file-driven services of the FEM simulator, from the older FEM program: its own input
// files, sources and influence nodes from Morvak node files, node-source spreading, the
// comparison with the analytic sphere potential and the Morvak result file, debug files
// and one forward run. Every file name comes from a slot of the kernel's file-name record.
//
// The sources of the file-driven run sit at the FE nodes: source arrays hold 3 N entries,
// component c of node i at c * N + i. A reader that cannot go on leaves as an Error; the
// kernel's writers and comparisons end the run with their own messages.
#include "toolbox/simulator/fem/simulator/SIM_AbstractSimulatorEEGMEGVorlix_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyInput.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {
const char* const where = "SIM_AbstractSimulatorEEGMEGVorlix_c";

/// Slot k's name as the kernel's writers take it: blank-padded to the slot's width.
std::string paddedSlot(int slot)
{
    // Assigning past the slot's width cannot happen downstream: resize pads a short name with
    // blanks and cuts a longer one, so the buffer holds exactly fekFileNameLength characters, the
    // length handed to wriknw_, creerg_ and wrispa_ beside it.
    std::string name = fek::fileName(slot);
    name.resize(fekFileNameLength, ' ');
    return name;
}

// Counts entries above zero; zero and negative flags do not count.
int32_t countSet(const std::vector<int32_t>& flags)
{
    return static_cast<int32_t>(std::count_if(flags.begin(), flags.end(), [](int32_t f) { return f > 0; }));
}
}  // namespace

void SIM_AbstractSimulatorEEGMEGVorlix_c::initFiles()
{
    // The order matters for the messages: each name is looked up only when its turn comes, so the
    // names shown for slots 3 and 4 are those in force after the earlier files were read.
    const struct {
        int slot;
        void (*read)();
    } files[] = {{1, fel::readFileList}, {3, fel::readInputFile}, {4, fel::readToleranceFile}};
    for (const auto& f : files) {
        std::cout << "  Reading contents of file: " << fek::fileName(f.slot) << std::endl;
        kernelCall(where, f.read);
    }
}

// Values per source, taken from the kernel record. The range check keeps a reader that fills d * N
// entries within arrays of 3 N.
int SIM_AbstractSimulatorEEGMEGVorlix_c::sourceDegreesOfFreedom() const
{
    const int d = fla1_.dimension;
    if (d < 1 || d > 3)
        simulatorFailure(where, "  A source needs 1 to 3 degrees of freedom, not " + std::to_string(d) + ".");
    return d;
}

// Dipoles go into the caller's arrays with d components per node. Node sources put one value per
// node into a member vector instead, so there only the flags reach the caller and values stays
// untouched.
void SIM_AbstractSimulatorEEGMEGVorlix_c::readSources(int* nodes, double* values)
{
    const std::string name = fek::fileName(8);
    // A missing file is no error: both arrays keep what the caller put there. sourceSimulation
    // passes zeros, so its run then goes on without dipoles.
    if (!qfilda_(name.data(), static_cast<int32_t>(name.size()))) {
        std::cout << "filnam(8) is missing" << std::endl;
        return;
    }
    std::cout << "Read sources " << name << std::endl;
    int32_t count = 0;
    if (m_Settings.m_DipoleSources != 0) {
        const int d = sourceDegreesOfFreedom();
        // With N = 1000 and d = 3, component 2 of node 5 (both from 0) lies at 2005, and the flags
        // use the same layout.
        kernelCall(where, [&] { count = fek::readNodeValues(name, nodes, values, m_NumberNodes, d); });
    } else {
        geo1_.reserved10[2] = 1;  // word 12: node sources
        // Mode 1 selects the volume sources; every other mode selects the surface sources.
        std::vector<double>& target = inv1_.nodadjMode == 1 ? m_VolumeSources : m_SurfaceSources;
        kernelCall(where, [&] { count = fek::readNodeValues(name, nodes, target.data(), m_NumberNodes, 1); });
    }
    std::cout << count << "  Nodal DoF read from file " << name << std::endl;
}

// Reads moments at the master nodes (slot 17, k directions per grid node), lets simsrc_ turn them
// into c components per node and writes these to slot 8. That is the file readSources reads, so
// this step has to come first if its result is to be used in the same run.
void SIM_AbstractSimulatorEEGMEGVorlix_c::spreadMasterSources(Grid_c& sourceGrid)
{
    if (m_Settings.m_SourceSimulation == 0) return;
    std::cout << "  Prepraring source simulation " << std::endl;
    const std::string master = fek::fileName(17);
    std::cout << "  Read source simulation nodes " << master << std::endl;
    const int32_t s = sourceGrid.n_GridNodes, k = geo1_.sourceDirections, c = fla1_.dimension;
    // These ranges are checked before any array is sized, since k * s and c * s become the vector
    // lengths below.
    if (s < 1 || k < 1 || k > 3 || c < 1 || c > 3 || sourceGrid.getGridNodePosition() == nullptr)
        simulatorFailure(where, "  The source simulation needs a source grid with positions and 1 to 3 directions.");
    // simsrc_ receives no array sizes, so the node count in the kernel record must equal the s
    // used to size the arrays.
    if (fla1_.nodes != s)
        simulatorFailure(where, "  The source simulation runs on the " + std::to_string(fla1_.nodes) +
                                    " nodes of the source grid, which has " + std::to_string(s) + ".");
    // Without directions every source keeps its own components.
    const double* directions = sourceGrid.getGridNodeSourceDirections();
    std::vector<double> ownDirections;
    const CON_Matrix_t<double>& given = sourceGrid.getSourceDirectionMatrix();
    // A matrix with fewer than c rows or another number of sources counts as absent. For c = 3 and
    // s = 100, a 2 x 100 matrix is passed over and 300 ones are used.
    if (directions == nullptr || given.height() < static_cast<unsigned>(c) || given.length() != static_cast<unsigned>(s)) {
        ownDirections.assign(static_cast<size_t>(c) * s, 1.0);
        directions = ownDirections.data();
    }
    std::vector<int32_t> masterFlags(static_cast<size_t>(k) * s), flags(static_cast<size_t>(c) * s);
    std::vector<double> masterMoments(masterFlags.size()), moments(flags.size());
    int32_t count = 0;
    kernelCall(where, [&] { count = fek::readNodeValues(master, masterFlags.data(), masterMoments.data(), s, k); });
    std::cout << count << "  Nodal DoF read from file " << master << std::endl;
    const std::vector<int32_t> candidates(static_cast<size_t>(s), 1);
    simsrc_(masterFlags.data(), flags.data(), candidates.data(), sourceGrid.getGridNodePosition(), nullptr,
            masterMoments.data(), moments.data(), directions);
    // The components lie one after another, so writing a single one takes just the first s entries
    // of flags and moments.
    const int32_t used = fek::log1(5) ? c : 1;
    const std::string sources = paddedSlot(8);
    wriknw_(flags.data(), moments.data(), &s, &used, sources.data(), fekFileNameLength);
    std::cout << countSet(flags) << "   Nodal values written on file " << fek::fileName(8) << std::endl;
}

// Turns the file's node flags into a running numbering and then into a list of nodes. The count
// goes to the kernel record before the check, so it stays set there even when the check fails and
// numbering is left as it came.
void SIM_AbstractSimulatorEEGMEGVorlix_c::readInfluenceNodes(CON_Vector_t<int>& numbering)
{
    const std::string name = fek::fileName(11);
    std::cout << "  Read influence node file " << name << std::endl;
    const int32_t n = m_NumberNodes;
    std::vector<int32_t> running(static_cast<size_t>(n), 0);
    int32_t count = 0;
    kernelCall(where, [&] { count = fek::readNodeList(name, running.data(), n); });
    inf1_.influenceNodes = count;
    std::cout << "  " << count << " Nodes read from file " << name << std::endl;
    // The flags become running numbers 1..count in node order; their inverse lists the nodes.
    int32_t next = 0;
    // Flags 0 1 0 1 1 become 0 1 0 2 3, and the inverse list then has three entries.
    for (int32_t& v : running)
        if (v != 0) v = ++next;
    int32_t ierr = 0;
    const int32_t low = 0;
    chknum_(running.data(), &n, &low, &count, &ierr);
    if (ierr != 0) {
        std::cout << "check influence nodes" << std::endl;
        return;
    }
    // With no influence nodes the list still gets one entry, so its length is not a node count;
    // inf1_.influenceNodes is.
    numbering.allocate_or_clear(count > 0 ? count : 1);
    std::vector<int32_t> nodes(static_cast<size_t>(count > 0 ? count : 1), 0);
    modnum_(running.data(), nodes.data(), &n, &count);
    for (int32_t i = 0; i < count; ++i) numbering[i] = nodes[static_cast<size_t>(i)];
}

// Writes the result file column by column, then the potential alone to slot 9. creerg_ must come
// first, because it sets up the file with its number of columns before wrispa_ fills them.
void SIM_AbstractSimulatorEEGMEGVorlix_c::analyticalSolutionAndWriteResults(int* sourceFlags, double* values)
{
    Grid_c& g = grid();
    const int32_t n = m_NumberNodes;
    const size_t nodes = static_cast<size_t>(n);
    std::vector<double> analytic(nodes, 0.0);
    const bool withAnalytic = m_Settings.m_AnalyticalDipole != 0;
    if (withAnalytic) {
        std::cout << " Calculate analytical solution on global FIL_Mesh" << std::endl;
        // In other modes no analytic values are computed and the column "Pot-ana." holds zeros.
        if (inv1_.nodadjMode == 1) {
            const std::vector<int32_t> everyNode(nodes, 1);
            std::vector<double> difference(nodes), work(nodes);
            // dipana_ has no count argument and takes the number of sources from the record. The
            // old value is put back because other methods rely on it, such as
            // computeVecbgoSubtraction for its array stride.
            const int32_t sources = fla1_.nodes;
            fla1_.nodes = n;  // the sources sit at the nodes
            dipana_(sourceFlags, g.getGridNodeMapDiagonalIndexSymmetric(), g.getGridNodeMapIndexSymmetric(), nullptr,
                    everyNode.data(), values, g.getGridNodePosition(), analytic.data(), m_Solution.data(),
                    difference.data(), nullptr, work.data(), m_VolumeMatrix.data(), nullptr, g.getGridNodePosition());
            fla1_.nodes = sources;
        }
    }
    std::cout << "  Reference solution finished, writing results" << std::endl;
    const std::string results = paddedSlot(10);
    // The column count is fixed up front. At most nine columns get data below, and the closing
    // loop fills the rest up to 13 with zeros.
    const int32_t columns = 13, elements = geo1_.elements, dimension = geo1_.dimension;
    creerg_(results.data(), &n, &elements, &dimension, "test", &columns, fekFileNameLength, 4);
    int32_t column = 0;
    // The counter is shared by all calls and both files: dipoles sent to slot 28 still use up
    // numbers 2 to 4, so the column "Quellen" is number 5 either way.
    auto write = [&](const std::string& file, const double* v, const std::string& title) {
        ++column;
        const int32_t j = v ? column : -column;  // a negative column is written as zeros
        wrispa_(file.data(), v, &n, &j, title.data(), fekFileNameLength, static_cast<int32_t>(title.size()));
    };
    write(results, m_Solution.data(), "Potential [uV]");
    if (m_Settings.m_DipoleSources != 0) {
        const std::string dipoles = inv1_.nodadjMode == 2 ? paddedSlot(28) : results;
        for (int c = 0; c < 3; ++c)
            write(dipoles, values + c * nodes, std::string("Dipol-") + cha1_.text[c] + " [nAm]");
    } else {
        write(results, m_VolumeSources.data(), "Src-V [nA/m^3]");
        write(results, m_SurfaceSources.data(), "Src-V [nA/m^2]");
    }
    std::vector<double> scratch(nodes);
    // The right-hand side carries loads with reversed sign, as the unit load of -1 in
    // solveUnitLoadKernel shows, so it is negated for output.
    for (size_t k = 0; k < nodes; ++k) scratch[k] = -m_Rhs[k];
    write(results, scratch.data(), "Quellen [nA]");
    if (withAnalytic) write(results, analytic.data(), "Pot-ana. [uV]");
    // Without a sized u_inf both columns are left out and later ones move up.
    if (m_Settings.m_DipoleModelRango != 0 && m_UInfinity.size() == nodes) {
        write(results, m_UInfinity.data(), "Pot-sng. [uV]");
        for (size_t k = 0; k < nodes; ++k) scratch[k] = m_UInfinity[k] - m_Solution[k];
        write(results, scratch.data(), "Pot-cor. [uV]");
    }
    // matpro_ walks the matrix with the grid's symmetric index arrays, so the product is formed
    // only if the stiffness matrix is as long as the volume matrix.
    if (fek::log1(2) && fek::log1(3) && fek::log1(7) && m_StiffnessMatrix.size() == m_VolumeMatrix.size()) {
        const int32_t l = g.n_GridNodeMapLengthSymmetric;
        matpro_(m_StiffnessMatrix.data(), m_Solution.data(), scratch.data(), g.getGridNodeMapDiagonalIndexSymmetric(),
                g.getGridNodeMapIndexSymmetric(), &l, &n);
        write(results, scratch.data(), "W_Str. [W]");
    }
    while (column < columns) write(results, nullptr, " ");
    // All nodes are flagged, so the whole potential is written, one value per node.
    const std::vector<int32_t> everyNode(nodes, 1);
    const int32_t one = 1;
    const std::string potential = paddedSlot(9);
    wriknw_(everyNode.data(), m_Solution.data(), &n, &one, potential.data(), fekFileNameLength);
}

void SIM_AbstractSimulatorEEGMEGVorlix_c::openDebugFile(std::string name)
{
    char file[100];
    // The buffer holds 99 characters and a terminator. The root's suffix has 9 characters, so it
    // survives whole for names of up to 90.
    name = name.substr(0, 99);
    if (m_IsRoot) {
        std::cout << "  Opening the " << name << "-debug-files " << std::endl;
        std::snprintf(file, sizeof file, "%s_root.dbg", name.c_str());
    } else {
        std::snprintf(file, sizeof file, "%s_child%d.dbg", name.c_str(), m_ProcessNumber);
    }
    // Closing a stream that has no open file sets its fail bit; clear() removes it, so the test
    // below reflects the opening alone. An existing file of that name is emptied.
    m_DebugFile.close();
    m_DebugFile.clear();
    m_DebugFile.open(file, std::ios::out | std::ios::trunc);
    if (!m_DebugFile) simulatorFailure(where, std::string("  The debug file ") + file + " cannot be opened.");
}

// One file-driven run: influence nodes, neighbours, sources, solve, results. Neither argument is
// used; the outcome goes to members and files.
void SIM_AbstractSimulatorEEGMEGVorlix_c::sourceSimulation(const CON_Vector_t<double>&, CON_Matrix_t<double>&)
{
    const size_t n = static_cast<size_t>(m_NumberNodes);
    CON_Vector_t<int> influence;
    if (m_IsRoot) readInfluenceNodes(influence);
    std::vector<int32_t> flags(3 * n, 0);
    std::vector<double> moments(3 * n, 0.0);
    // The sources sit at the nodes, so the source count in the record is N from here on and stays
    // so after the run.
    fla1_.nodes = m_NumberNodes;
    Grid_c& g = grid();
    if (m_Settings.m_DipoleModelRango == 0) {
        std::cout << "  Finding neighbours for all influence nodes:" << std::endl
                  << "  Shortcut if influence equals volume geometry" << std::endl;
        std::vector<int32_t> every(n), marks(n);
        const int32_t count = m_NumberNodes;
        setmeg_(every.data(), &count);
        // The node positions are passed twice because influence nodes and volume nodes coincide
        // here.
        sellod_(g.getGridNodeMapDiagonalIndexAsymmetric(), g.getGridNodeMapIndexAsymmetric(), m_LoadedNodes.data(),
                every.data(), marks.data(), g.getGridNodePosition(), g.getGridNodePosition());
    }
    if (m_IsRoot) readSources(flags.data(), moments.data());
    // Only mode 1 solves; in other modes the writer below stores m_Solution as it stands.
    if (inv1_.nodadjMode == 1) forwardSimulation(g.getGridNodePosition(), 1, nullptr, flags.data(), moments.data());
    if (m_IsRoot) analyticalSolutionAndWriteResults(flags.data(), moments.data());
    m_SourceSimulationTime = std::chrono::system_clock::now();
}
