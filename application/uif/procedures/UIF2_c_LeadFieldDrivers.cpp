// The lead-field drivers of cortex, brain-surface and volume source spaces: sensors,
// head model and source space, the lead-field operation and the lead-field file.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <string>

namespace {

// The constant part of a lead-field driver. The four public drivers each fill one and pass it to
// runLeadFieldDriver.
struct LeadFieldProcedure {
    const char* origin;
    // Kind of source space that buildSourceSpace has to make from the grid file.
    UIF_SourceSpaceKind sourceSpace;
    // Number of source directions, passed to the lead-field writer: 1 for the cortex procedure and
    // 3 for brain surface and volume.
    int nSourceDir;
    // Set for both volume procedures and clear for the two surface ones.
    bool balanceCTF;
    bool checkTransferMatrix;  // procedure 3: test an FE transfer-matrix header, compute nothing
};

// Runs a lead-field procedure from the parameter file to the written matrix. inSensorType is a
// copy that reading the sensors may change. The transfer-matrix name is used only when
// checkTransferMatrix is set, so the other procedures leave it at its empty default.
bool runLeadFieldDriver(UIF2_c& layer, const LeadFieldProcedure& procedure,
                        const std::string& inSourceSpaceGridFileName, const std::string& inHeadGridFileName,
                        const std::string& inSensorConfigurationFileName, sensortype_e inSensorType,
                        const std::string& inParameterFileName, const std::string& outLeadFieldMatrixFileName,
                        forwardtype_e inForwardType, const std::string& inTransferMatrixFileName = std::string())
{
    UIF2_DriverFrame f(layer, inParameterFileName, procedure.origin);
    f.readParameterFile();
    // Comes before the head model, the source space and the forward model, because all three take
    // the sensor type that this call may have changed.
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (procedure.balanceCTF) f.balanceCTF();
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, "Procedure failed")) return false;
    // Last of the inputs. The operation below takes the generator made here from the frame.
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, procedure.sourceSpace, inSensorType, "Procedure failed"))
        return false;
    // Both branches give f.outResult to their operation, so the writing step needs no knowledge of
    // which one ran.
    const bool ran = f.operationStep(kRecordOperationFailed, "Procedure failed", [&] {
        // Built inside the step, after sensors and head model have been read, and shared by both
        // branches.
        const UIF1_ForwardModel model = f.forwardModel(inSensorType, inForwardType);
        // The header check also receives source space and model, so it needs the same input steps
        // as a real computation.
        if (procedure.checkTransferMatrix)
            return layer.m_UIF1.uif1_leadfieldmatrix_hlib(inTransferMatrixFileName, f.sourceSpaceGrid(), model,
                                                          f.outResult);
        return layer.m_UIF1.uif1_leadfieldmatrix(f.sourceSpaceGrid(), model, f.outResult);
    });
    if (!ran) return false;
    // Also runs after the header check, whose f.outResult has no rows. Whether that can be stored
    // depends on the ResultOut format.
    const bool written = f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        return layer.uif2_write_LeadFieldMatrix(outLeadFieldMatrixFileName, f.outResult, procedure.nSourceDir,
                                                f.FileFormats.m_eResultOut);
    });
    // The header check computes no lead field: its file holds no rows, which only the Ezu
    // form can store (a Vista image and a wqMatrix file need at least one row).
    if (!written && procedure.checkTransferMatrix && f.outResult.height() == 0 && !f.leftFileUnwritten())
        f.tell("Could not write Result Data: the transfer matrix " + inTransferMatrixFileName +
               " matches the head model, and this procedure computes no lead field: the lead-field file it writes is "
               "empty (no rows), which ResultOut= " + std::to_string(static_cast<int>(f.FileFormats.m_eResultOut) + 1) +
               (f.FileFormats.m_eResultOut == VistaEzuOut ? " (the default)" : "") +
               " cannot hold; give [FileFormats] ResultOut= 2 (Ezu) in the parameter file, or compute the lead field "
               "with leadfieldmatrix_inbrainvolume");
    // The message above adds an explanation but does not change the outcome: an unwritten file
    // still fails the driver. It shows the format's enum value plus one, as the parameter file
    // counts from 1, so a value of 0 appears as ResultOut= 1.
    return written;
}

}  // namespace

// Lead field for sources on the cortex, with one direction per source.
bool UIF2_c::uif2_leadfieldmatrix_oncortex(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                           std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                           std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                           forwardtype_e inForwardType)
{
    // The initialiser goes by position: the 1 is nSourceDir, and the two flags after it are
    // balanceCTF and checkTransferMatrix.
    static const LeadFieldProcedure procedure{"uif2_leadfieldmatrix_oncortex", UIF_SourceSpaceKind::Cortex, 1, false,
                                              false};
    return runLeadFieldDriver(*this, procedure, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName,
                              outLeadFieldMatrixFileName, inForwardType);
}

// Lead field for sources on the brain surface. Unlike the cortex procedure it has three directions
// per source.
bool UIF2_c::uif2_leadfieldmatrix_onbrainsurface(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                                 std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                 std::string inParameterFileName,
                                                 std::string outLeadFieldMatrixFileName, forwardtype_e inForwardType)
{
    static const LeadFieldProcedure procedure{"uif2_leadfieldmatrix_onbrainsurface", UIF_SourceSpaceKind::BrainSurface,
                                              3, false, false};
    return runLeadFieldDriver(*this, procedure, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName,
                              outLeadFieldMatrixFileName, inForwardType);
}

// Lead field for a volume source space, with three directions per source and CTF balancing.
bool UIF2_c::uif2_leadfieldmatrix_inbrainvolume(std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                                std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                std::string inParameterFileName, std::string outLeadFieldMatrixFileName,
                                                forwardtype_e inForwardType)
{
    static const LeadFieldProcedure procedure{"uif2_leadfieldmatrix_inbrainvolume", UIF_SourceSpaceKind::VolumeWithEzu,
                                              3, true, false};
    return runLeadFieldDriver(*this, procedure, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName,
                              outLeadFieldMatrixFileName, inForwardType);
}

// Tests a transfer matrix against the head model. It takes the same settings as the volume
// procedure above, except that checkTransferMatrix selects the other operation.
bool UIF2_c::uif2_leadfieldmatrix_hlib(std::string inTransferMatrixFileName, std::string inSourceSpaceGridFileName,
                                       std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                       sensortype_e inSensorType, std::string inParameterFileName,
                                       std::string outLeadFieldMatrixFileName, forwardtype_e inForwardType)
{
    // Adjacent flags: the first true is balanceCTF, the second checkTransferMatrix.
    static const LeadFieldProcedure procedure{"uif2_leadfieldmatrix_hlib", UIF_SourceSpaceKind::VolumeWithEzu, 3,
                                              true, true};
    // The only call that passes a transfer-matrix name. It stands last here although it is the
    // driver's first parameter.
    return runLeadFieldDriver(*this, procedure, inSourceSpaceGridFileName, inHeadGridFileName,
                              inSensorConfigurationFileName, inSensorType, inParameterFileName,
                              outLeadFieldMatrixFileName, inForwardType, inTransferMatrixFileName);
}
