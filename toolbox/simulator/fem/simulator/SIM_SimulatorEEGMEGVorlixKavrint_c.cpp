// Preparation of the FEM simulator (kernel or AMG assembly), the dipole solve and the EEG
// transfer rows, file-backed or in memory (the MEG ones: SIM_VorlixMegTransfer.cpp).
#include "toolbox/simulator/fem/simulator/SIM_SimulatorEEGMEGVorlixKavrint_c.h"
#include "toolbox/simulator/fem/simulator/SIM_Failure.h"

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/concurrent_solves.h"
#include "toolbox/utilities/UTI_ProgressLine_c.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>

namespace {
const char* const where = "SIM_SimulatorEEGMEGVorlixKavrint_c";
// Counts dipole solves over the whole process, not per simulator, so a second simulator does not
// print its solver time again.
int forwardCalls = 0;
const char* const amgMissed = "  AMG-CG did not reach its accuracy within its iteration limit (see kavrint.log).";

/// Threads for the independent AMG solves of transfer rows: those the process may use, at
/// most 16 (each holds a set of work vectors as long as the hierarchy's).
int transferThreads()
{
    return static_cast<int>(std::min(uti_usable_threads(), 16u));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ctime ends its text with a newline, so only a flush follows it.
void printNow(const char* prefix)
{
    const std::time_t now = std::time(nullptr);
    std::cout << prefix << std::ctime(&now) << std::flush;
}
}  // namespace

// The base constructor has already refused bad settings, built the grid and filled the kernel
// records. The body then assembles the system, and with m_Associativity set it solves the transfer
// rows at once, which needs the finished system.
SIM_SimulatorEEGMEGVorlixKavrint_c::SIM_SimulatorEEGMEGVorlixKavrint_c(anEEGSensorConfiguration_c& sensors,
                                                                       DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                                       VorlixSim_c& settings)
    : SIM_AbstractSimulatorEEGMEGVorlix_c(sensors, gridGenerator, settings)
{
    prepareSimulatorEEGMEGVorlixkavrint();
    if (m_Settings.m_Associativity != 0) computeElectricLeadField();
    m_NumberMEGChannels = 0;
}

// Defaulted here and not in the header, because the header only forward-declares RS_AMG::OutBack
// and the unique_ptr needs the complete type to delete it.
SIM_SimulatorEEGMEGVorlixKavrint_c::~SIM_SimulatorEEGMEGVorlixKavrint_c() = default;

// The order matters: allocateCompileMatrices sizes the vectors and, for methods 1 and 2, assembles
// the kernel matrices. For method 3 assembleAmgSystem fills the volume matrix instead, and
// examineSimulatorEEGMEGVorlix needs that matrix filled for the volume and mass.
void SIM_SimulatorEEGMEGVorlixKavrint_c::prepareSimulatorEEGMEGVorlixkavrint()
{
    InitClock();
    printNow("");
    allocateCompileMatrices();
    if (m_Settings.m_SolverMethod == 3) assembleAmgSystem();
    examineSimulatorEEGMEGVorlix();
    printNow("PrepareSimulatorEEGMEGVorlixkavrint finished at ");
}

// Builds the AMG system in stages: the element connections give the sparsity pattern, the element
// matrices are added into it, the Dirichlet nodes follow, and the hierarchy is built last from the
// finished matrix. The result is kept in a local pointer until the end, so a failure on the way
// leaves m_AmgSystem null.
void SIM_SimulatorEEGMEGVorlixKavrint_c::assembleAmgSystem()
{
    Grid_c& g = grid();
    const int32_t n = m_NumberNodes, e = m_NumberElements;
    m_AmgStartVector.assign(static_cast<size_t>(n), 0.0);
    std::cout << " Start Kavrint system matrix compilation" << std::endl;
    // The front end takes the number of Dirichlet nodes in its constructor, so they are counted
    // first; at least 1 is passed even when there are none.
    int dirichletCount = 0;
    for (int j = 0; j < n; ++j)
        if (g.getGridNodeDirichletIndex()[j] > 0) ++dirichletCount;
    auto amg = std::make_unique<RS_AMG::SparseOutBack>(n, e, dirichletCount > 0 ? dirichletCount : 1, 0, 1, 0);
    amg->Init(1);
    amg->Create();
    int32_t* nodes = g.getGridElementNodes();
    const int32_t* counts = g.getGridElementNumberNodes();
    // Each element owns 8 node slots whatever its type, so element k (1-based) starts at 8 * (k -
    // 1); its real node count is passed beside it.
    for (int32_t k = 1; k <= e; ++k) amg->GetConnection(nodes + 8 * (k - 1), k, counts[k - 1], 1, 1);
    amg->CreateMatrix(0);
    std::cout << " Compiling stiffness-matrix within Kavrint" << std::endl;
    const int32_t zero = 0;
    percen_(&zero, &e);
    double element[3][64];
    double packed[64];
    UTI_ProgressLine_c assembly("FE stiffness matrix (elements)", e);
    for (int32_t k = 1; k <= e; ++k) {
        kernelCall(where, [&] {
            fek::elementMatrices(nodes, g.getGridElementType(), counts, g.getGridNodePosition(),
                                 g.getGridElementConductivity(), element[0], element[1], element[2],
                                 geo1_.conductivityElements, n, k);
        });
        const int ne = counts[k - 1];
        // The kernel writes the element matrix with a row stride of 8, while the front end gets ne
        // x ne values without gaps. For a tetrahedron (ne = 4) the entry r = 1, c = 2 moves from
        // index 10 to index 6.
        for (int r = 0; r < ne; ++r)
            for (int c = 0; c < ne; ++c) packed[r * ne + c] = element[0][r * 8 + c];
        amg->GetElement(packed, nodes + 8 * (k - 1), k, ne, 0, 1, 1, 1);
        percen_(&k, &e);
        assembly.advance();
    }
    assembly.finish();
    // The AMG front end holds the stiffness matrix, but the mass properties still need the volume
    // matrix in the kernel's storage.
    computeVolumeMatrixforKavrint();
    int counted = 0;
    for (int32_t j = 1; j <= n; ++j) {
        if (g.getGridNodeDirichletIndex()[j - 1] <= 0) continue;
        std::cout << " Dirichlet-value at node " << j << ", implemented with the penalty-method." << std::endl;
        // Both the running Dirichlet number and the node number are 1-based here, while the value
        // comes from the 0-based copy taken at construction.
        amg->GetDirichlet(++counted, j, 1, m_DirichletValues[j - 1], 1);
    }
    amg->SetCount();
    const auto start = std::chrono::steady_clock::now();
    amg->ConstructMatrixHierarchy();
    std::cout << " Time for Matrix-hierarchy construction (wall-clock, in sec.): " << secondsSince(start) << std::endl;
    // From here on amgFrontEnd() hands the system out; before this it would throw.
    m_AmgSystem = std::move(amg);
}

RS_AMG::OutBack& SIM_SimulatorEEGMEGVorlixKavrint_c::amgFrontEnd()
{
    if (!m_AmgSystem)
        simulatorFailure(where, "  The AMG system of this simulator was released by its magnetic transfer matrix or "
                                "lead field: no further solve is possible.");
    return *m_AmgSystem;
}

// m_Solution is load on entry and potential on return, so the caller must write the load just
// before each call. The start vector is zeroed each time, so that a result does not depend on the
// solve before it.
void SIM_SimulatorEEGMEGVorlixKavrint_c::solveAmg()
{
    RS_AMG::OutBack& amg = amgFrontEnd();
    std::fill(m_AmgStartVector.begin(), m_AmgStartVector.end(), 0.0);
    if (amg.SolveDiffRHS(m_Solution.data(), m_AmgStartVector.data(), 1) != 0)
        simulatorFailure(where, amgMissed);
}

// The arguments are unused: the right-hand side must already stand in m_Rhs. After the solve come
// the singular potential, if the dipole model has one, and then the optional mean correction.
void SIM_SimulatorEEGMEGVorlixKavrint_c::forwardSimulation(double*, int, int*, int*, double*)
{
    const bool first = ++forwardCalls == 1;
    InitClock();
    const auto start = std::chrono::steady_clock::now();
    const int method = m_Settings.m_SolverMethod;
    if (method == 3) {
        // m_Rhs holds the negated load for the kernel's K x + b = 0, whereas the AMG library
        // solves K x = f, so the sign is turned. m_Rhs itself stays unchanged.
        for (size_t k = 0; k < m_Solution.size(); ++k) m_Solution[k] = -m_Rhs[k];
        solveAmg();
        if (first)
            std::cout << " Solver time for AMG-CG (wall-clock, in sec.): " << secondsSince(start) << "\n"
                      << " AMG-CG-output has been written to log-file kavrint.log\n\n";
    } else {
        setBoundaryAndSolveCG();
        if (first)
            std::cout << (method == 1 ? " Solver time for Jacobi-CG (wall-clock, in sec.): "
                                      : " Solver time for IC(0)-CG (wall-clock, in sec.): ")
                      << secondsSince(start) << std::endl;
    }
    if (singularPotential()) {
        // The total potential referenced to channel 0, which comes out exactly 0.
        const size_t r = static_cast<size_t>(channelNode(0));
        // Taken before the loop, which overwrites m_Solution[r]. With a correction of 3 and a
        // u_inf of 2 at the reference node, the reference is 5, and a node with 4 + 7 = 11 ends at
        // 6.
        const double reference = m_Solution[r] + m_UInfinity[r];
        for (size_t k = 0; k < m_Solution.size(); ++k) m_Solution[k] = (m_Solution[k] + m_UInfinity[k]) - reference;
    }
    // Comes last so that the mean is taken of the total potential; after it channel 0 is in
    // general no longer 0.
    if (m_Settings.m_AverageCorrection != 0) normalizePotential();
}

void SIM_SimulatorEEGMEGVorlixKavrint_c::solveUnitLoad(int node)
{
    if (m_Settings.m_SolverMethod == 3) {
        std::fill(m_Solution.begin(), m_Solution.end(), 0.0);
        // The load is +1 without a change of sign, because this vector goes straight to the AMG
        // library. Neither u_inf nor the mean correction is applied to a transfer row.
        m_Solution[static_cast<size_t>(node)] = 1.0;
        solveAmg();
    } else {
        solveUnitLoadKernel(node);
    }
}

void SIM_SimulatorEEGMEGVorlixKavrint_c::solveTransferRows(bool progress, const RowSink& store)
{
    const int n = channelCount();
    const int32_t total = n;
    if (m_Settings.m_SolverMethod != 3) {
        // Channel 0 is the reference and is skipped, so channel i goes to row i - 1: 3 channels
        // give rows 0 and 1. The sink gets a pointer into m_Solution, which the next solve
        // overwrites, so it must copy the values.
        for (int32_t i = 1; i < n; ++i) {
            if (progress) percen_(&i, &total);
            solveUnitLoad(channelNode(i));
            store(i - 1, m_Solution.data());
        }
        return;
    }
    // The unit loads are independent: they are solved on several threads against the one
    // hierarchy, each giving the row the one-thread solve gives; rows arrive in order.
    if (n <= 1) return;
    RS_AMG::SolveEach(
        amgFrontEnd(), n - 1, transferThreads(),
        [this](RS_AMG::Integer row, double* load) { load[channelNode(row + 1)] = 1.0; },
        [&](RS_AMG::Integer row, const double* solution, RS_AMG::Integer missed) {
            const int32_t i = row + 1;
            if (progress) percen_(&i, &total);
            // The check stands before the store, so a row that did not converge is never handed
            // on.
            if (missed != 0) simulatorFailure(where, amgMissed);
            store(row, solution);
        });
}

void SIM_SimulatorEEGMEGVorlixKavrint_c::computeElectricTransferMatrix(CON_FileMatrix_t<double>& transfer)
{
    const int n = channelCount();
    // The shape is checked before the first solve, since the solves are the long part. With 0 or 1
    // channels no row is needed.
    if (transfer.getCols() != m_NumberNodes || transfer.getRows() < (n > 1 ? n - 1 : 0))
        simulatorFailure(where, "  The transfer matrix needs at least " + std::to_string(n > 1 ? n - 1 : 0) +
                                    " rows and " + std::to_string(m_NumberNodes) + " columns.");
    std::cout << " Computation of Electric Transfer Matrix: " << std::endl;
    InitClock();
    const auto start = std::chrono::steady_clock::now();
    const int32_t zero = 0, total = n;
    percen_(&zero, &total);
    UTI_ProgressLine_c progress("FE transfer matrix (rows)", n - 1);
    solveTransferRows(true, [&](int row, const double* solution) {
        progress.advance();
        // Row access can fail on a file-backed matrix and then gives null, so it is tested before
        // the copy.
        double* target = transfer[row];
        if (target == nullptr) simulatorFailure(where, "  Row " + std::to_string(row) + " of the transfer matrix could not be written.");
        std::copy(solution, solution + m_NumberNodes, target);
    });
    // The last rows may still sit in the buffer; a failed flush is therefore a failure of the
    // whole computation.
    if (n > 1 && !transfer.flushBuffer()) simulatorFailure(where, "  The transfer matrix could not be written.");
    std::cout << "\n Time for electric transfer matrix computation (wall-clock, in sec.): " << secondsSince(start) << std::endl;
}

void SIM_SimulatorEEGMEGVorlixKavrint_c::computeElectricLeadField()
{
    const int n = channelCount();
    std::cout << " Computation of Electric Lead Field Matrix: " << std::endl;
    const auto start = std::chrono::steady_clock::now();
    // Row k belongs to channel k + 1, as in the transfer matrix. The matrix has one row per
    // channel, so the solves fill rows 0 to n - 2 and leave the last one as allocated.
    m_ElectricLeadField.allocate_or_clear(n > 0 ? n : 1, m_NumberNodes);
    UTI_ProgressLine_c progress("FE lead field (rows)", n - 1);
    solveTransferRows(false, [&](int row, const double* solution) {
        progress.advance();
        for (int j = 0; j < m_NumberNodes; ++j) m_ElectricLeadField[row][j] = solution[j];
    });
    std::cout << "\n Time for electric lead field computation (wall-clock, in sec.): " << secondsSince(start) << std::endl;
}
