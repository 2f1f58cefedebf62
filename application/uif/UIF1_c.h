// The matrix-level operation layer of dorvane: one operation per procedure (the three
// lead-field procedures share one) that builds, binds and runs the framework objects.
// It holds no data; every operation keeps what it builds in the call. Operations whose
// procedures this build cannot run yet are declared here and defined with them.
#ifndef UIF_UIF1_C_H
#define UIF_UIF1_C_H

#include "application/uif/UIF_OptionTypes.h"

#include <map>
#include <string>

// Declarations are enough for these types because the header uses them in signatures, aliases and
// references without creating an object of one. This holds even for the sensor configurations
// passed by value: C++ needs their full definition where a function is defined or called, not
// where it is declared. A source file that calls such an operation therefore has to see the
// defining headers as well.
template <class T> class CON_Matrix_t;
template <class T> class CON_Vector_t;
class DV_GRI_AbstractGridGenerator_c;
class Grid_c;
class anEEGSensorConfiguration_c;
class anMEGSensorConfiguration_c;
class InverseParameters_c;
class noiseParameter_c;
class FIL_RefDataReader_c;

// Inputs and results travel through the parameters as objects, and output matrices are references
// that the caller owns. The bool return is the direct answer of an operation, so test it before
// using an output matrix. The one value that outlives a call is m_BeamformerFolder; it belongs to
// the object, so two objects can point to different folders.
class UIF1_c {
public:
    // A new object starts with the current directory as its folder, through the initializer on
    // m_BeamformerFolder.
    UIF1_c() = default;
    // Declaring the destructor suppresses the implicit move operations, so moving an object copies
    // the folder string instead.
    virtual ~UIF1_c() = default;

    using MatrixD = CON_Matrix_t<double>;
    using MatrixF = CON_Matrix_t<float>;
    using Grid = DV_GRI_AbstractGridGenerator_c;

    // inSensorType is a single value, yet the EEG and the MEG configuration are both parameters,
    // so a caller has to supply both objects. The two grids share one type and stand side by side:
    // swapping source space and head grid compiles without complaint. The BEM matrices are
    // non-const references in spite of their "in" prefix, so the signature does not promise that
    // they come back unchanged.
    bool uif1_leadfieldmatrix(Grid& inSourceSpaceGrid, Grid& inHeadGrid, anEEGSensorConfiguration_c inSensorConfiguration,
                              anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                              InverseParameters_c& inParameters, MatrixD& outLeadFieldMatrix,
                              MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType);
    // Apart from the leading transfer matrix file name, the parameters are those of
    // uif1_leadfieldmatrix in the same order, so a change to the shared part belongs in both.
    bool uif1_leadfieldmatrix_hlib(std::string inTransferMatrixFileName, Grid& inSourceSpaceGrid, Grid& inHeadGrid,
                                   anEEGSensorConfiguration_c inSensorConfiguration,
                                   anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                                   InverseParameters_c& inParameters, MatrixD& outLeadFieldMatrix,
                                   MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix,
                                   forwardtype_e inForwardType);

// One parameter list serves three declarations, so editing it changes all of them, and their
// definitions have to follow or they match no declared member. Do not put a // comment inside the
// body: the backslashes join the lines before comments are removed, so it would swallow the rest
// of the list.
#define UIF1_LINEAR_ESTIMATION(name)                                                                              \
    bool name(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid, Grid& inHeadGrid,                          \
              anEEGSensorConfiguration_c inSensorConfiguration, anMEGSensorConfiguration_c inMEGSensorConfiguration, \
              sensortype_e inSensorType, InverseParameters_c& inParameters, MatrixD& outResult,                   \
              MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType,            \
              linearinversetype_e inInverseType, invertertype_e inInverterType)
    // Expands to "bool uif1_linear_estimation_oncortex(const MatrixD& inReferenceData, ...)"; the
    // closing semicolon comes from this line, not from the macro. A text search for the full
    // signature finds no match here, so search for the name.
    UIF1_LINEAR_ESTIMATION(uif1_linear_estimation_oncortex);
    UIF1_LINEAR_ESTIMATION(uif1_linear_estimation_onbrainsurface);
    UIF1_LINEAR_ESTIMATION(uif1_linear_estimation_inbrainvolume);
#undef UIF1_LINEAR_ESTIMATION
    // With a given lead field matrix, the head grid, sensor configurations, BEM matrices and
    // forward type drop out. This cortex form also has no sensor type, while the brain surface and
    // brain volume forms below take one after the matrix, so the three cannot share a macro like
    // the one above.
    bool uif1_linear_estimation_oncortex_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                        const MatrixD& inLeadFieldMatrix,
                                                        InverseParameters_c& inParameters, MatrixD& outResult,
                                                        linearinversetype_e inInverseType,
                                                        invertertype_e inInverterType);
    // Reference data and lead field matrix are both const MatrixD&, with just the grid between
    // them, so exchanging them compiles and has to be avoided by the caller.
    bool uif1_linear_estimation_onbrainsurface_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                              const MatrixD& inLeadFieldMatrix,
                                                              sensortype_e inSensorType,
                                                              InverseParameters_c& inParameters, MatrixD& outResult,
                                                              linearinversetype_e inInverseType,
                                                              invertertype_e inInverterType);
    // Same parameter types as the brain surface form, so calling one in place of the other is not
    // caught by the compiler.
    bool uif1_linear_estimation_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                                             const MatrixD& inLeadFieldMatrix,
                                                             sensortype_e inSensorType,
                                                             InverseParameters_c& inParameters, MatrixD& outResult,
                                                             linearinversetype_e inInverseType,
                                                             invertertype_e inInverterType);

    // The STR operations and the goal-function and MUSIC scans share one parameter list.
#define UIF1_SIMULATED_GRID_OPERATION(name)                                                                        \
    bool name(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, Grid& inHeadGrid,                          \
              anEEGSensorConfiguration_c inSensorConfiguration, anMEGSensorConfiguration_c inMEGSensorConfiguration, \
              sensortype_e inSensorType, InverseParameters_c& inParameters, MatrixD& outResult,                   \
              MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType)
    // The list is that of the linear estimations without the trailing inverse and inverter types;
    // the grid is called search space here but has the same type.
    UIF1_SIMULATED_GRID_OPERATION(uif1_STR_oncortex);
    UIF1_SIMULATED_GRID_OPERATION(uif1_STR_onbrainsurface);
    UIF1_SIMULATED_GRID_OPERATION(uif1_STR_inbrainvolume);
    // The scans have the same function type as the STR operations, so only the name on the call
    // decides which one runs.
    UIF1_SIMULATED_GRID_OPERATION(uif1_goalfunctionscan_oncortex);
    UIF1_SIMULATED_GRID_OPERATION(uif1_goalfunctionscan_onbrainsurface);
    UIF1_SIMULATED_GRID_OPERATION(uif1_goalfunctionscan_inbrainvolume);
    // A parameter needed by MUSIC alone cannot go into the shared macro without also changing the
    // STR and goal function signatures; it would need a list of its own.
    UIF1_SIMULATED_GRID_OPERATION(uif1_MUSIC_oncortex);
    UIF1_SIMULATED_GRID_OPERATION(uif1_MUSIC_onbrainsurface);
    UIF1_SIMULATED_GRID_OPERATION(uif1_MUSIC_inbrainvolume);
#undef UIF1_SIMULATED_GRID_OPERATION

// This list is the shortest of the grid operations: neither sensor type nor inverter type is
// passed, so a caller has no way to state them other than through inParameters or the matrices.
#define UIF1_STR_WITH_LEADFIELD(name)                                                                              \
    bool name(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, const MatrixD& inLeadFieldMatrix,         \
              InverseParameters_c& inParameters, MatrixD& outResult)
    // Unlike in the linear estimations with a lead field, the cortex, surface and volume forms
    // agree completely here, which is what lets one macro declare them.
    UIF1_STR_WITH_LEADFIELD(uif1_STR_oncortex_with_leadfield);
    UIF1_STR_WITH_LEADFIELD(uif1_STR_onbrainsurface_with_leadfield);
    UIF1_STR_WITH_LEADFIELD(uif1_STR_inbrainvolume_with_leadfield);
#undef UIF1_STR_WITH_LEADFIELD

    // Takes a lead field matrix in addition to the head grid, sensor configurations and BEM
    // matrices, where the "_with_leadfield" operations take it in their place. The matrix is
    // const, while the BEM matrices beside it are not.
    bool uif1_conductivityfitting(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, Grid& inHeadGrid,
                                  anEEGSensorConfiguration_c inSensorConfiguration,
                                  anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                                  const MatrixD& inLeadFieldMatrix, InverseParameters_c& inParameters,
                                  MatrixD& outResult, MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix,
                                  int nDipoles, forwardtype_e inForwardType, invertertype_e inInverterType);
    // Differs from uif1_conductivityfitting by the absence of the lead field matrix; nDipoles,
    // forward type and inverter type close both lists in the same order.
    bool uif1_simulatedannealing(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid, Grid& inHeadGrid,
                                 anEEGSensorConfiguration_c inSensorConfiguration,
                                 anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                                 InverseParameters_c& inParameters, MatrixD& outResult, MatrixF& inBEMSystemMatrix,
                                 MatrixD& inMagBEMSystemMatrix, int nDipoles, forwardtype_e inForwardType,
                                 invertertype_e inInverterType);

// No source or search space grid is passed to a fit. The order also departs from the grid
// operations: outResult comes before the BEM matrices and inParameters after them. outResult and
// inMagBEMSystemMatrix are both MatrixD&, so exchanging them compiles.
#define UIF1_DIPOLE_FIT(name)                                                                                      \
    bool name(const MatrixD& inReferenceData, Grid& inHeadGrid, anEEGSensorConfiguration_c inSensorConfiguration,  \
              anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType, MatrixD& outResult, \
              MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix, InverseParameters_c& inParameters,       \
              int nDipoles, forwardtype_e inForwardType, optimizertype_e inOptimizerType,                         \
              criteriatype_e inCriteriaType, invertertype_e inInverterType,                                       \
              searchvolumetype_e inSearchVolumeType, initialguesstype_e inInitialGuessType)
    // The three fits have identical signatures; what distinguishes moving, rotating and fixed is
    // the operation called, not an argument.
    UIF1_DIPOLE_FIT(uif1_movingdipolefit);
    UIF1_DIPOLE_FIT(uif1_rotatingdipolefit);
    UIF1_DIPOLE_FIT(uif1_fixeddipolefit);
#undef UIF1_DIPOLE_FIT

    // The result is a float matrix, the element type in which the other operations take
    // inBEMSystemMatrix, so it can be passed on without conversion. It has to exist before
    // uif1_BEMmagsystemmatrix is called, and a caller that needs it after that call has to keep a
    // copy.
    bool uif1_BEMsystemmatrix(Grid& inBEMHeadGrid, MatrixF& outBEMSystemMatrix, InverseParameters_c& inParameters);
    /// The conductivities of inParameters' sphere settings are those the electric matrix
    /// was computed with: their jumps weight the surfaces' volume currents. The electric
    /// matrix is given up (empty afterwards): it is widened to double in its place.
    bool uif1_BEMmagsystemmatrix(Grid& inBEMHeadGrid, anMEGSensorConfiguration_c& inMEGSensorConfiguration,
                                 MatrixF& inBEMSystemMatrix, MatrixD& outBEMmagSystemMatrix,
                                 InverseParameters_c& inParameters);
    // No output matrix is returned: the result is identified by a file name, and
    // uif1_leadfieldmatrix_hlib likewise takes a transfer matrix by file name.
    bool uif1_FEtransfermatrix(Grid& inHeadGrid, anEEGSensorConfiguration_c inSensorConfiguration,
                               anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                               InverseParameters_c& inParameters, std::string outResultFilename);
    // Has no reference data, since the sources are the input here. Positions and Moments are
    // neighbouring MatrixF references, so a swap compiles unnoticed.
    bool uif1_sourcesimulation(Grid& inHeadGrid, anEEGSensorConfiguration_c inSensorConfiguration,
                               anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                               InverseParameters_c& inParameters, MatrixF& Positions, MatrixF& Moments,
                               noiseParameter_c& noiseParams, MatrixD& outResultMatrix, MatrixF& inBEMSystemMatrix,
                               MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType);
    // Set m_BeamformerFolder before the call. Besides outResult, results can come back in
    // outputMatrices, keyed by name; the caller owns the map and needs the full matrix type to
    // create it.
    bool uif1_beamformer_inbrainvolume(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid, Grid& inHeadGrid,
                                       anEEGSensorConfiguration_c inSensorConfiguration,
                                       anMEGSensorConfiguration_c inMEGSensorConfiguration,
                                       sensortype_e inSensorType, MatrixF& inBEMSystemMatrix,
                                       MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType,
                                       InverseParameters_c& inParameters, MatrixD& outResult,
                                       std::map<std::string, MatrixD>& outputMatrices);
    // The folder rule of uif1_beamformer_inbrainvolume applies here too, and the map of named
    // matrices is kept.
    bool uif1_beamformer_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                      const MatrixD& inLeadFieldMatrix,
                                                      InverseParameters_c& inParameters, MatrixD& outResult,
                                                      std::map<std::string, MatrixD>& outputMatrices);
    // Reference data arrive through a reader object instead of a matrix. The mask is the one input
    // passed by pointer; the usage text describes it as optional, with no mask as the default.
    bool uif1_sam(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid, CON_Vector_t<double>* maskPtr,
                  Grid& inHeadGrid, anEEGSensorConfiguration_c inSensorConfiguration,
                  anMEGSensorConfiguration_c inMEGSensorConfiguration, sensortype_e inSensorType,
                  MatrixF& inBEMSystemMatrix, MatrixD& inMagBEMSystemMatrix, forwardtype_e inForwardType,
                  InverseParameters_c& inParameters, std::string outResultFilename);
    // Takes both the lead field matrix and the name of its file, so the caller has to keep the two
    // consistent. The other string is the result file, and mixing up the names compiles.
    bool uif1_sam_with_leadfieldmatrix(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid,
                                       CON_Vector_t<double>* maskPtr, const MatrixD& inLeadFieldMatrix,
                                       const std::string& inLeadFieldMatrixFileName,
                                       InverseParameters_c& inParameters, std::string outResultFilename);
    // Takes no sensor information at all, so any choice of channels has to be made before the
    // reference data are handed over.
    bool uif1_datacov(const MatrixD& inReferenceData, std::string outResultFilename, InverseParameters_c& inParameters);

    /// The folder of the beamformer procedures' fixed-name files ("PARAMS", "R", ...):
    /// the drivers set it to the folder of the result file.
    std::string m_BeamformerFolder = ".";
};

/// Fingerprint of an FE head grid: the bytes of the mean x coordinate (each term divided
/// by the node count before it is added), least significant first, each in lower-case hex
/// without leading zeros.
std::string uif1_FEMchecksum(Grid_c& grid);

#endif
