// The finite-element forward simulator of EEG and MEG: settings into the FEM kernel's shared
// records, the kernel's work arrays, assembly and solves (kernel CG, methods 1 and 2),
// Venant right-hand sides and the gain matrix. The concrete class adds the AMG path
// (method 3) and the transfer matrices. Only one FEM simulator may be alive at a time:
// its state lives in the kernel's process-wide records.
//
// Units: the head grid is in mm, conductivities in S/mm; the gain takes positions in m and
// moments in A*m and gives average-referenced EEG potentials in V and MEG fluxes as the
// kernel's flux x 1e-15 (the mean field over a loop's area, in T, for a type factor of 1).
// Sign: the kernel solves K x + b = 0, so m_Rhs holds the negated load.
#ifndef FEM_SIMULATOR_SIM_ABSTRACTSIMULATOREEGMEGVORLIX_C_H
#define FEM_SIMULATOR_SIM_ABSTRACTSIMULATOREEGMEGVORLIX_C_H

#include "toolbox/simulator/fem/settings/SIM_VorlixSettings.h"
#include "toolbox/container/CON_FileMatrix_t.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class SIM_AbstractSimulatorEEGMEGVorlix_c : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    /// Refuses (Error, code 17) a solver method other than 1, 2, 3 and a dipole model
    /// other than Venant (0) or subtraction (2) before the grid is built; then builds the grid once and
    /// writes the settings and sizes into the kernel records.
    SIM_AbstractSimulatorEEGMEGVorlix_c(anEEGSensorConfiguration_c& sensors,
                                        DV_GRI_AbstractGridGenerator_c& gridGenerator, VorlixSim_c& settings);
    ~SIM_AbstractSimulatorEEGMEGVorlix_c() override = default;

    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    /// Gain of n dipoles (positions 3 x n in m; directions 0, 3, 6 or 9 rows in A*m, one
    /// column per dipole, one column for all, or none): channels x (d * n), column
    /// k * n + j for direction k of dipole j, average-referenced, in V.
    void computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                           const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain) override;
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    virtual void computeElectricTransferMatrix(CON_FileMatrix_t<double>& transfer) = 0;
    virtual void computeMagneticTransferMatrix(CON_FileMatrix_t<double>& transfer) = 0;
    /// One solve of the right-hand side already in m_Rhs into m_Solution.
    virtual void forwardSimulation(double* positions, int dipoleNumber, int* nearestNodes, int* sourceFlags,
                                   double* moments) = 0;

    void InitClock();
    /// Node- and matrix-length arrays; the kernel assembly for methods 1 and 2.
    void allocateCompileMatrices();
    /// Volume, weight, centre of gravity and moments of inertia; the Venant work arrays.
    void examineSimulatorEEGMEGVorlix();
    void computeVolumeMatrixforMorvakSolver();
    void computeVolumeMatrixforKavrint();
    /// Dirichlet condition and kernel CG on m_Rhs into m_Solution.
    void setBoundaryAndSolveCG();
    /// Subtracts the volume-weighted mean from m_Solution.
    void normalizePotential();
    /// Channel values from the in-memory transfer rows instead of a solve.
    void forwardSimulation(CON_Vector_t<double>& values, int loadedCount, int);
    /// Adds to the MEG channel values the secondary flux of the subtraction model's u_inf
    /// (referenced to channel 0, as in the solve) through the integration matrix.
    void addSingularSecondaryFlux(CON_Vector_t<double>& values);
    /// Right-hand side of the 1-based dipole into m_Rhs by the dipole model: Venant (the
    /// number of loaded nodes is returned) or subtraction (u_inf into m_UInfinity; 0).
    int computeVecbgo(double* positions, int dipoleNumber, int* nearestNodes, int* sourceFlags, double* moments);
    /// Reads the MEG system from the five MEG files of the working folder ("meggeo.meg",
    /// "megsys.meg", "trameg.meg", "trahed.meg"; "megsec.meg" caches the secondary-flux
    /// integration matrix) and builds that matrix: 1 when it was built, 0 when the files
    /// define no MEG channel (MEG then stays off). Unreadable files throw Error (code 17).
    int initializeMEGSystem();
    /// The MEG channels of the MEG files; 0 for the EEG simulator.
    int numberMEGChannels() const { return m_NumberMEGChannels; }

    // File-driven services of the older FEM program; names come from the kernel's file
    // slots, sources sit at the FE nodes (arrays of 3 N, component-major).
    /// Reads the file list (slot 1), the input file (slot 3) and the tolerance file (slot 4).
    void initFiles();
    /// Node sources from slot 8: flags and values (dipole sources, fla1_ word 3 components)
    /// or scalar volume or surface sources; a missing file is reported and nothing is read.
    void readSources(int* nodes, double* values);
    /// With source simulation on: the master sources of slot 17 spread over the nodes of
    /// the source grid (fla1_ word 1 of them) and written to slot 8.
    void spreadMasterSources(Grid_c& sourceGrid);
    /// The influence nodes of slot 11: numbering receives their node numbers (1-based) in
    /// node order, inf1_ word 1 their count.
    void readInfluenceNodes(CON_Vector_t<int>& numbering);
    /// The optional comparison with the analytic sphere potential; the result file of slot
    /// 10 (13 columns) and the potential as node values in slot 9.
    void analyticalSolutionAndWriteResults(int* sourceFlags, double* values);
    /// Opens (truncates) name_root.dbg, or name_child<number>.dbg for another process.
    void openDebugFile(std::string name);
    /// The file-driven forward run: influence nodes, load nodes, sources, one solve of the
    /// right-hand side in m_Rhs (inv1_ word 6 = 1) and the results. The arguments are not read.
    void sourceSimulation(const CON_Vector_t<double>&, CON_Matrix_t<double>&);
    /// The process this simulator runs in (root, process 0 unless set).
    void setProcess(bool root, int number) { m_IsRoot = root, m_ProcessNumber = number; }

    /// Channel k (0-based) -> 0-based FE node; channel 0 is the reference.
    const CON_Vector_t<int>& evaluationNodes() const { return m_EvaluationNodes; }
    const std::vector<double>& solution() const { return m_Solution; }
    std::vector<double>& rhs() { return m_Rhs; }
    /// The subtraction model's singular potential of the last dipole (empty without it).
    const std::vector<double>& uInfinity() const { return m_UInfinity; }
    int solverMethod() const { return m_Settings.m_SolverMethod; }

protected:
    /// The subtraction model's potential is the correction plus u_inf: every solve adds
    /// m_UInfinity and references the sum to channel 0, with the singular-potential option
    /// or with dipole model 2, which has no meaning without it.
    bool singularPotential() const { return m_Settings.m_DipoleModelRango != 0 || m_Settings.m_DipoleModel == 2; }
    int channelCount() const { return m_ChannelCount; }
    /// Channel i's node (0-based).
    int channelNode(int i) const { return m_EvaluationNodes[i]; }
    Grid_c& grid() { return m_GridGenerator.getGrid(); }
    /// The bare kernel solve of a unit (or given) load, for transfer rows.
    void solveUnitLoadKernel(int node);
    /// Rows of the gain: the MEG channels (less the references under CTF balancing) of a
    /// MEG simulator, else the EEG channels. A CTF coefficient matrix smaller than the
    /// balancing needs throws Error (code 17).
    int gainRows() const;
    /// Primary flux of the 1-based dipole minus the secondary flux (secondary: the stored
    /// rows' shortcut value, else the integration matrix on m_Solution), in T, into s.
    void magneticChannelValues(double* positions, double* moments, int dipoleNumber, const CON_Vector_t<double>* shortcut,
                               CON_Vector_t<double>& s);
    /// The gain column of the MEG channel values s: s itself, or its CTF-balanced form.
    void writeMagneticColumn(const CON_Vector_t<double>& s, CON_Matrix_t<double>& gain, int column) const;
    /// Refuses MEG work that needs the integration matrix after a magnetic transfer matrix
    /// or magnetic lead field released it.
    void requireIntegrationMatrix(const char* what) const;

    anEEGSensorConfiguration_c& m_SensorConfiguration;
    DV_GRI_AbstractGridGenerator_c& m_GridGenerator;
    VorlixSim_c m_Settings;
    CON_Vector_t<int> m_EvaluationNodes;
    int m_ChannelCount = 0;
    int m_MaxNeighbours = 0;
    int m_NumberNodes = 0;
    int m_NumberElements = 0;
    int m_NumberMEGChannels = 0;
    CON_Matrix_t<double> m_ElectricLeadField;
    CON_Matrix_t<double> m_MagneticLeadField;
    double m_Timers[4] = {0, 0, 0, 0};

    // Kernel work arrays (see the kernel's routines for their roles).
    std::vector<double> m_Rhs, m_Solution, m_StiffnessMatrix, m_VolumeMatrix, m_RangoMatrix, m_UInfinity,
        m_IcFactor, m_Cg1, m_Cg2, m_Cg3, m_WorkVector1, m_WorkVector2, m_VolumeSources, m_SurfaceSources;
    std::vector<int32_t> m_LoadedNodes;
    std::vector<double> m_VenantMoments, m_VenantPacked, m_VenantY, m_VenantW, m_VenantDistances;
    /// The Dirichlet values the solves apply, taken from the grid at construction; the grid's
    /// node-potential vector receives the output potential of each gain computation.
    std::vector<double> m_DirichletValues;
    bool m_IsRoot = true;
    int m_ProcessNumber = 0;
    std::ofstream m_DebugFile;
    std::chrono::system_clock::time_point m_SourceSimulationTime;

    // The MEG system (MEG simulator only): coil geometry (element types, 3 node slots per
    // element, node counts; coordinates and the coil-point work array 3 x P column-major),
    // channel table (M x 2: type, system), type table (T x 5), type factors, transformations
    // (16 per channel, 16 per system), the coil-element point counts (G x M) and flux kernels
    // (6 x D x G x M), the flux of the current dipole (M) and the secondary-flux integration
    // matrix (M x N, row a = channel a).
    std::vector<int32_t> m_MEGElementTypes, m_MEGElementNodes, m_MEGElementCounts;
    std::vector<double> m_MEGCoordinates, m_MEGCoilWork;
    std::vector<int32_t> m_MEGChannelTable, m_MEGTypeTable;
    std::vector<double> m_MEGTypeFactors, m_MEGChannelTransforms, m_MEGSystemTransforms;
    std::vector<int32_t> m_MEGCoilElementIndex;
    std::vector<double> m_MEGCoilElementKernels, m_MEGFlux, m_MEGIntegrationMatrix;
    int m_MEGCoilNodes = 0, m_MEGCoilElements = 0;
    /// Set once a magnetic transfer matrix or lead field has released the integration matrix.
    bool m_MEGIntegrationReleased = false;

private:
    /// Subtraction model: u_inf at every node and the correction's right-hand side.
    int computeVecbgoSubtraction(double* positions, int dipoleNumber, double* moments);
    /// fla1_ word 3, the components of a node source; refused outside 1..3.
    int sourceDegreesOfFreedom() const;
    void writeKernelRecords();
    void buildEvaluationNodes();
};

#endif
