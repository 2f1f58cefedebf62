// The linear-estimation drivers: measured data, the source space and either sensors with
// a head model or a stored lead field; one linear-estimation operation; the estimate
// written as one rotating dipole per source node and time sample.
#include "application/uif/procedures/UIF2_DistributedResult.h"
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

namespace {

// The constant part of a linear-estimation driver. Both run methods below take it, and
// estimateAndWrite uses its origins, source space and volume flag for either of them.
struct LinearEstimationProcedure {
    // Name under which the driver frame is opened, and the fallback for the empty origins below.
    const char* origin;
    /// Origins of records 200 and 205, and of record 201 (empty: the driver's origin).
    const char* operationOrigin;
    // Origin for a failed write alone. It is separate from operationOrigin because the cortex
    // driver sets one and leaves the other empty.
    const char* writeOrigin;
    // Handed to readSensors. The drivers with a stored lead field read no sensors, so there it has
    // no effect.
    const char* sensorOrigin;
    // Selects the generator, the operation, and whether the estimate is assembled as a cortex
    // result.
    UIF_SourceSpaceKind sourceSpace;
    // Passed on as the writer's last argument: 1 for the volume procedures and 0 for cortex and
    // brain surface.
    int volume;
};

// One text for each step that can fail before the result is written. The drivers are told apart by
// origin, not by message.
const char* const operationFailed = "Inverse Procedure failed";

/// Steps 7 and 8: the operation, the assembly of its estimate on the generator's grid
/// and the result file.
bool estimateAndWrite(UIF2_DriverFrame& f, const LinearEstimationProcedure& procedure,
                      const std::function<bool()>& operation, const std::string& outResultFilename)
{
    // The operation is a callback, so the drivers with and without a stored lead field share all
    // that follows. It must leave its estimate in f.outResult, which the assembly reads.
    if (!f.operationStep(kRecordOperationFailed, operationFailed, operation, procedure.operationOrigin)) return false;
    // Copied after the operation has run, because the operation receives the generator by
    // non-const reference and may work on it. The estimate is then assembled on the grid as it
    // stands at that point.
    const Grid_c grid(f.sourceSpaceGrid().getGrid());
    CON_Matrix_t<double> completeResult;
    int nDipoles = 0;
    // The assembly has to know this because the cortex procedure is treated apart from the other
    // source spaces.
    const bool onCortex = procedure.sourceSpace == UIF_SourceSpaceKind::Cortex;
    // Fills completeResult and nDipoles, which the writer needs as a pair. A failure here counts
    // as a failed operation and not as a failed write, so it takes the operation's record code and
    // origin.
    if (!f.step(kRecordOperationFailed, operationFailed,
                [&] { return uif2_assembleDistributedResult(f.outResult, grid, onCortex, completeResult, nDipoles); },
                procedure.operationOrigin))
        return false;
    // The writer takes the element list as it is stored; it does not change it.
    const CON_Vector_t<int>& elements = grid.getGridElementNodesList();
    // An empty list has no element 0 whose address could be taken, so it gives a null pointer
    // instead.
    int* ElementNodes = elements.length() > 0 ? const_cast<int*>(&elements[0]) : nullptr;
    // Tied to the pointer so that the writer never gets a null list together with a count above
    // zero.
    const int nElements = ElementNodes ? static_cast<int>(grid.getNumberofGridElements()) : 0;
    // The estimate is written as rotating dipoles with the count found by the assembly. The
    // element list points into grid, which lives until this method returns.
    return f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        return f.m_Layer.uif2_write_ResultData(outResultFilename, completeResult, f.ReferenceDataSettings,
                                               Model_Rotating, nDipoles, f.FileFormats.m_eResultOut, nElements,
                                               ElementNodes, procedure.volume);
    }, procedure.writeOrigin);
}

// Runs an estimation that computes its lead field from sensors and head model. The steps are
// choice of operation, parameters, sensors, data, head model and source space; estimateAndWrite
// then runs the operation. The first failure ends the run, and no later step is tried.
bool runSimulatorDriver(UIF2_c& layer, const LinearEstimationProcedure& procedure,
                        const std::string& inReferenceDataFileName, const std::string& inSourceSpaceGridFileName,
                        const std::string& inHeadGridFileName, const std::string& inSensorConfigurationFileName,
                        sensortype_e inSensorType, const std::string& inParameterFileName,
                        const std::string& outResultFilename, forwardtype_e inForwardType,
                        linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    using Operation =
        bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&, const UIF1_ForwardModel&,
                         CON_Matrix_t<double>&, linearinversetype_e, invertertype_e);
    // The volume operation is the default and the two tests below replace it for the surfaces. A
    // new kind of source space would therefore run as a volume unless a test is added for it.
    Operation operation = &UIF1_c::uif1_linear_estimation_inbrainvolume;
    if (procedure.sourceSpace == UIF_SourceSpaceKind::Cortex) operation = &UIF1_c::uif1_linear_estimation_oncortex;
    if (procedure.sourceSpace == UIF_SourceSpaceKind::BrainSurface)
        operation = &UIF1_c::uif1_linear_estimation_onbrainsurface;

    UIF2_DriverFrame f(layer, inParameterFileName, procedure.origin);
    f.readParameterFile();
    // May change inSensorType, the local copy. Head model, source space and the lambda below all
    // use it afterwards, so the sensors come first.
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType, procedure.sensorOrigin)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, operationFailed)) return false;
    // Needs to be the last input step, since estimateAndWrite goes straight to the operation and
    // takes the generator from the frame.
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, procedure.sourceSpace, inSensorType, operationFailed))
        return false;
    // The lambda captures by reference and runs inside this call, while f and the arguments are
    // still alive. It sees the sensor type as readSensors left it.
    return estimateAndWrite(
        f, procedure,
        [&] {
            // The forward model is built when the operation is called, after sensors and head
            // model are in the frame.
            return (layer.m_UIF1.*operation)(f.inReferenceData, f.sourceSpaceGrid(),
                                             f.forwardModel(inSensorType, inForwardType), f.outResult, inInverseType,
                                             inInverterType);
        },
        outResultFilename);
}

/// The stored lead field must have one row per channel of the data and one column per
/// source component of the grid. Both are checked before the operation runs, so that no
/// estimate is ever computed from a lead field of other sensors or another source space.
bool runLeadFieldDriver(UIF2_c& layer, const LinearEstimationProcedure& procedure,
                        const std::string& inReferenceDataFileName, const std::string& inSourceSpaceGridFileName,
                        sensortype_e inSensorType, const std::string& inLeadFieldFileName,
                        const std::string& inParameterFileName, const std::string& outResultFilename,
                        linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    // No sensors and no head model are read on this path, as the stored matrix stands for both.
    UIF2_DriverFrame f(layer, inParameterFileName, procedure.origin);
    // Owned by this method and only referred to by the two lambdas below, which both run before it
    // goes out of scope.
    CON_Matrix_t<double> inLeadFieldMatrix;
    // Has to come before the grid test, which needs the matrix to compare its columns with the
    // source space.
    if (!f.readDataAndLeadField(inReferenceDataFileName, inLeadFieldFileName, inLeadFieldMatrix)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, procedure.sourceSpace, inSensorType, operationFailed))
        return false;
    // The count has to match exactly: a grid with 300 source components accepts a matrix of 300
    // columns and refuses 299 or 301. The test covers columns only.
    const bool gridFits = f.attempt([&] {
        // The grid is generated here, ahead of the operation, because its component count is
        // needed now.
        const Grid_c& grid = f.sourceSpaceGrid().generateGrid();
        // A source space without nodes is left to the operation, which refuses it.
        return grid.getNumberofGridNodes() < 1 ||
               uif2_sourceComponentCount(grid) == static_cast<long>(inLeadFieldMatrix.length());
    });
    // The attempt above is given no record code or text, so the refusal is recorded here, with a
    // code of its own that sets it apart from a failed operation.
    if (!gridFits) {
        f.record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match the source space grid");
        return false;
    }
    // Passes no forward model: the matrix and f.Parameters take its place in each of the three
    // calls.
    return estimateAndWrite(f, procedure, [&] {
        // A switch and not a member pointer as in runSimulatorDriver, because the three operations
        // do not share one signature.
        switch (procedure.sourceSpace) {
        case UIF_SourceSpaceKind::Cortex:
            // The cortex operation is the only one of the three that takes no sensor type.
            return layer.m_UIF1.uif1_linear_estimation_oncortex_with_leadfield(
                f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, f.Parameters, f.outResult, inInverseType,
                inInverterType);
        case UIF_SourceSpaceKind::BrainSurface:
            return layer.m_UIF1.uif1_linear_estimation_onbrainsurface_with_leadfield(
                f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, inSensorType, f.Parameters, f.outResult,
                inInverseType, inInverterType);
        // Takes the volume source space and any other kind, so every path of the lambda returns
        // the result of an operation.
        default:
            return layer.m_UIF1.uif1_linear_estimation_inbrainvolume_with_leadfield(
                f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, inSensorType, f.Parameters, f.outResult,
                inInverseType, inInverterType);
        }
    }, outResultFilename);
}

}  // namespace

// Estimates sources on the cortex with a computed forward model.
bool UIF2_c::uif2_linear_estimation_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                             std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                             sensortype_e inSensorType, std::string inParameterFileName,
                                             std::string outResultFilename, forwardtype_e inForwardType,
                                             linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    // The strings are in the order origin, operationOrigin, writeOrigin, sensorOrigin. Failed
    // operations are recorded under a name spelled differently from the driver's, while the two
    // empty strings fall back to the driver's own.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_oncortex", "uif2_linearestimationoncortex", "", "", UIF_SourceSpaceKind::Cortex, 0};
    return runSimulatorDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                              inForwardType, inInverseType, inInverterType);
}

// Estimates sources on the brain surface with a computed forward model.
bool UIF2_c::uif2_linear_estimation_onbrainsurface(std::string inReferenceDataFileName,
                                                   std::string inSourceSpaceGridFileName,
                                                   std::string inHeadGridFileName,
                                                   std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                   std::string inParameterFileName, std::string outResultFilename,
                                                   forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                                   invertertype_e inInverterType)
{
    // The only procedure that sets all four origins. They have three different spellings, so
    // whoever searches the records for this driver has to look for each of them.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_onbrainsurface", "uif2_linearestimationonbrainsurface",
        "uif2_linearestimationonbrainsurface",   "uif2_estimation_onbrainsurface",
        UIF_SourceSpaceKind::BrainSurface,       0};
    return runSimulatorDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                              inForwardType, inInverseType, inInverterType);
}

// Estimates sources in the brain volume with a computed forward model.
bool UIF2_c::uif2_linear_estimation_inbrainvolume(std::string inReferenceDataFileName,
                                                  std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                                  std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                  std::string inParameterFileName, std::string outResultFilename,
                                                  forwardtype_e inForwardType, linearinversetype_e inInverseType,
                                                  invertertype_e inInverterType)
{
    // Operation and write share one origin here, and sensor failures carry the driver's. The final
    // 1 is the volume flag and has to agree with the volume source space before it.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_inbrainvolume", "uif2_linearestimationinbrainvolume",
        "uif2_linearestimationinbrainvolume",   "",
        UIF_SourceSpaceKind::VolumeWithEzu,     1};
    return runSimulatorDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                              inForwardType, inInverseType, inInverterType);
}

// The forward type names no model here: the stored lead field is the model.

bool UIF2_c::uif2_linear_estimation_oncortex_with_leadfield(
    std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
    std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename, forwardtype_e,
    linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    // With all three origins empty, each record of this driver carries the driver's own name. The
    // same holds for the two drivers below.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_oncortex_with_leadfield", "", "", "", UIF_SourceSpaceKind::Cortex, 0};
    return runLeadFieldDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inSensorType,
                              inLeadFieldFileName, inParameterFileName, outResultFilename, inInverseType,
                              inInverterType);
}

// Same run as the cortex driver above, but its operation also receives the sensor type.
bool UIF2_c::uif2_linear_estimation_onbrainsurface_with_leadfield(
    std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
    std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename, forwardtype_e,
    linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    // The source space chosen here decides both the grid that the columns are tested against and
    // the operation in the switch.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_onbrainsurface_with_leadfield", "", "", "", UIF_SourceSpaceKind::BrainSurface, 0};
    return runLeadFieldDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inSensorType,
                              inLeadFieldFileName, inParameterFileName, outResultFilename, inInverseType,
                              inInverterType);
}

bool UIF2_c::uif2_linear_estimation_inbrainvolume_with_leadfield(
    std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
    std::string inLeadFieldFileName, std::string inParameterFileName, std::string outResultFilename, forwardtype_e,
    linearinversetype_e inInverseType, invertertype_e inInverterType)
{
    // Volume source space and volume flag 1 go together, as in the driver with a computed forward
    // model.
    static const LinearEstimationProcedure procedure{
        "uif2_linear_estimation_inbrainvolume_with_leadfield", "", "", "", UIF_SourceSpaceKind::VolumeWithEzu, 1};
    return runLeadFieldDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inSensorType,
                              inLeadFieldFileName, inParameterFileName, outResultFilename, inInverseType,
                              inInverterType);
}
