// The spatio-temporal (STR) drivers of cortex, brain-surface and volume source spaces:
// measured data and a lead field (simulated from sensors and head model, or read from a
// file), the STR operation, and the estimate written as rotating dipoles.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF2_RotatingDipoleResult.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <cstdio>

namespace {

// The message text shared by the head model, source space and operation steps. The origin text
// passed beside it tells which driver failed.
const char* const inverseFailed = "Inverse Procedure failed";

/// Origin texts: every record carries `origin`, records 200 and 205 their own texts.
struct STRProcedure {
    // The strings are owned copies, because procedure() puts the origin together at run time and
    // no literal exists that a pointer could refer to.
    std::string origin, origin200, origin205;
    UIF_SourceSpaceKind sourceSpace;
};

// Builds the description of one driver. A null origin200 or origin205 falls back to the common
// origin: the word STR_oncortex with origin200 given as uif2_STR_on_cortex yields
// uif2_STR_oncortex for origin and origin205, and the given text for record 200.
STRProcedure procedure(const std::string& word, UIF_SourceSpaceKind kind, const char* origin200 = nullptr,
                       const char* origin205 = nullptr)
{
    const std::string origin = "uif2_" + word;
    return {origin, origin200 ? origin200 : origin, origin205 ? origin205 : origin, kind};
}

/// Assembles the estimate on the grid the operation generated and writes it. An estimate
/// whose rows do not give the grid's nodes their components (a source space whose nodes
/// carry other directions than its kind) is not written: its dipoles would be wrong.
bool writeEstimate(UIF2_c& layer, UIF2_DriverFrame& f, sensortype_e sensorType, const std::string& outResultFilename,
                   const STRProcedure& p)
{
    // The fit is tested before the write step starts, so a misfit is recorded as a failed
    // operation and not as an unwritten result. This must follow the operation, which generates
    // the grid that is used here.
    const bool fits = f.attempt([&] {
        const UIF2_RotatingDipoleResult result(f.sourceSpaceGrid().getGrid(), p.sourceSpace, sensorType);
        // The number of components per node depends on the source space kind and the sensor type.
        // Both must be the values used for the run, or a correct estimate would be refused.
        if (result.estimateFits(f.outResult)) return true;
        std::printf("\nThe estimate has %u rows; the %d source nodes need %d components each.\n",
                    f.outResult.height(), result.nodes(), uif2_componentsPerNode(p.sourceSpace, sensorType));
        return false;
    });
    // The operation itself reported success, yet the run fails here with record 200 and its own
    // origin text, before any result is written.
    if (!fits) {
        f.record(kRecordOperationFailed, inverseFailed, p.origin200);
        return false;
    }
    return f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        // A fresh result object is made, since the one used for the check ended with its lambda.
        // It has to assemble the estimate before it can write it.
        UIF2_RotatingDipoleResult result(f.sourceSpaceGrid().getGrid(), p.sourceSpace, sensorType);
        result.assemble(f.outResult);
        return result.write(layer, outResultFilename, f.ReferenceDataSettings, f.FileFormats.m_eResultOut);
    }, p.origin205);
}

using SimulatedOperation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&,
                                            const UIF1_ForwardModel&, CON_Matrix_t<double>&);

// Runs an STR operation whose lead field comes from sensors and head model. The inputs are read in
// a fixed order and the first failure ends the run; the operation then fills f.outResult, and
// writeEstimate checks and writes it.
bool runSimulated(UIF2_c& layer, const STRProcedure& p, SimulatedOperation operation,
                  const std::string& inReferenceDataFileName, const std::string& inSourceSpaceGridFileName,
                  const std::string& inHeadGridFileName, const std::string& inSensorConfigurationFileName,
                  sensortype_e inSensorType, const std::string& inParameterFileName,
                  const std::string& outResultFilename, forwardtype_e inForwardType)
{
    UIF2_DriverFrame f(layer, inParameterFileName, p.origin);
    f.readParameterFile();
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    // From here on failures with the inverse text carry origin200, while the sensor and data steps
    // above use the origin given to the frame.
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, inverseFailed, p.origin200)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, p.sourceSpace, inSensorType, inverseFailed, p.origin200))
        return false;
    // The operation works on the grid of the frame and fills its outResult; both are needed again
    // by writeEstimate, so the frame must stay alive until then.
    const bool ran = f.operationStep(
        kRecordOperationFailed, inverseFailed,
        [&] {
            return (layer.m_UIF1.*operation)(f.inReferenceData, f.sourceSpaceGrid(),
                                             f.forwardModel(inSensorType, inForwardType), f.outResult);
        },
        p.origin200);
    if (!ran) return false;
    return writeEstimate(layer, f, inSensorType, outResultFilename, p);
}

using PrecomputedOperation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&,
                                              const CON_Matrix_t<double>&, InverseParameters_c&,
                                              CON_Matrix_t<double>&);

/// The sensor type (from the command line) only decides the brain surface's components.
bool runPrecomputed(UIF2_c& layer, const STRProcedure& p, PrecomputedOperation operation,
                    const std::string& inReferenceDataFileName, const std::string& inSourceSpaceGridFileName,
                    sensortype_e inSensorType, const std::string& inLeadFieldFileName,
                    const std::string& inParameterFileName, const std::string& outResultFilename)
{
    // Neither sensors nor a head model are read on this path. The lead field matrix takes the
    // place of the forward model and is declared here because both the operation and the later
    // check use it.
    UIF2_DriverFrame f(layer, inParameterFileName, p.origin);
    CON_Matrix_t<double> inLeadFieldMatrix;
    if (!f.readDataAndLeadField(inReferenceDataFileName, inLeadFieldFileName, inLeadFieldMatrix)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, p.sourceSpace, inSensorType, inverseFailed, p.origin200))
        return false;
    // Unlike the simulated path, the operation gets the inverse parameters as a separate argument,
    // because there is no forward model to pass.
    const bool ran = f.operationStep(kRecordOperationFailed, inverseFailed, [&] {
        return (layer.m_UIF1.*operation)(f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, f.Parameters,
                                         f.outResult);
    }, p.origin200);
    if (!ran) return false;
    // The lead field is compared with the grid after the operation, since the grid is the one the
    // operation generated. A successful operation is thus not enough for a result to be written.
    const bool fits = f.attempt([&] {
        return UIF2_RotatingDipoleResult(f.sourceSpaceGrid().getGrid(), p.sourceSpace, inSensorType)
            .leadFieldFits(inLeadFieldMatrix);
    });
    // A misfit is recorded as an unusable lead field. No origin text is passed, so the record
    // carries the general origin and not origin200.
    if (!fits) {
        f.record(kRecordLeadFieldUnusable, "Leadfield Matrix does not match the source space grid");
        return false;
    }
    // A second check follows in there: the lead field has matched the grid, and now the rows of
    // the estimate must match it too.
    return writeEstimate(layer, f, inSensorType, outResultFilename, p);
}

}  // namespace

bool UIF2_c::uif2_STR_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                               std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                               sensortype_e inSensorType, std::string inParameterFileName,
                               std::string outResultFilename, forwardtype_e inForwardType)
{
    // The strings are built once, on the first call, and reused. Record 200 gets its own text
    // here, while record 205 falls back to uif2_STR_oncortex.
    static const STRProcedure p = procedure("STR_oncortex", UIF_SourceSpaceKind::Cortex, "uif2_STR_on_cortex");
    return runSimulated(*this, p, &UIF1_c::uif1_STR_oncortex, inReferenceDataFileName, inSourceSpaceGridFileName,
                        inHeadGridFileName, inSensorConfigurationFileName, inSensorType, inParameterFileName,
                        outResultFilename, inForwardType);
}

bool UIF2_c::uif2_STR_onbrainsurface(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                     std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                     sensortype_e inSensorType, std::string inParameterFileName,
                                     std::string outResultFilename, forwardtype_e inForwardType)
{
    // The null argument keeps the common origin for record 200; only record 205 gets a text of its
    // own. The argument cannot be left out, because origin205 comes after it.
    static const STRProcedure p =
        procedure("STR_onbrainsurface", UIF_SourceSpaceKind::BrainSurface, nullptr, "uif2_STR_nonbrainsurface");
    return runSimulated(*this, p, &UIF1_c::uif1_STR_onbrainsurface, inReferenceDataFileName, inSourceSpaceGridFileName,
                        inHeadGridFileName, inSensorConfigurationFileName, inSensorType, inParameterFileName,
                        outResultFilename, inForwardType);
}

bool UIF2_c::uif2_STR_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                    std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                    sensortype_e inSensorType, std::string inParameterFileName,
                                    std::string outResultFilename, forwardtype_e inForwardType)
{
    // This uses the kind Volume, where the volume scan and SAM drivers use VolumeWithEzu. The same
    // kind is used to build the source space and to derive the components of each node, so both
    // change together.
    static const STRProcedure p =
        procedure("STR_inbrainvolume", UIF_SourceSpaceKind::Volume, nullptr, "uif2_STR_nbrainvolume");
    return runSimulated(*this, p, &UIF1_c::uif1_STR_inbrainvolume, inReferenceDataFileName, inSourceSpaceGridFileName,
                        inHeadGridFileName, inSensorConfigurationFileName, inSensorType, inParameterFileName,
                        outResultFilename, inForwardType);
}

// The forward type is part of the call and unused: the lead field is read from its file.

bool UIF2_c::uif2_STR_oncortex_with_leadfield(std::string inReferenceDataFileName,
                                              std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                              std::string inLeadFieldFileName, std::string inParameterFileName,
                                              std::string outResultFilename, forwardtype_e)
{
    // With no further texts given, the three origins are all uif2_STR_oncortex_with_leadfield.
    static const STRProcedure p = procedure("STR_oncortex_with_leadfield", UIF_SourceSpaceKind::Cortex);
    return runPrecomputed(*this, p, &UIF1_c::uif1_STR_oncortex_with_leadfield, inReferenceDataFileName,
                          inSourceSpaceGridFileName, inSensorType, inLeadFieldFileName, inParameterFileName,
                          outResultFilename);
}

bool UIF2_c::uif2_STR_onbrainsurface_with_leadfield(std::string inReferenceDataFileName,
                                                    std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                                    std::string inLeadFieldFileName, std::string inParameterFileName,
                                                    std::string outResultFilename, forwardtype_e)
{
    // For this kind the sensor type matters even though no sensors are read: it decides how many
    // components each node has, and so whether lead field and estimate pass their checks.
    static const STRProcedure p = procedure("STR_onbrainsurface_with_leadfield", UIF_SourceSpaceKind::BrainSurface);
    return runPrecomputed(*this, p, &UIF1_c::uif1_STR_onbrainsurface_with_leadfield, inReferenceDataFileName,
                          inSourceSpaceGridFileName, inSensorType, inLeadFieldFileName, inParameterFileName,
                          outResultFilename);
}

bool UIF2_c::uif2_STR_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                                   std::string inSourceSpaceGridFileName, sensortype_e inSensorType,
                                                   std::string inLeadFieldFileName, std::string inParameterFileName,
                                                   std::string outResultFilename, forwardtype_e)
{
    // The same volume kind as in the simulated driver, so a lead field file must follow the
    // component layout of that kind to pass the check in runPrecomputed.
    static const STRProcedure p = procedure("STR_inbrainvolume_with_leadfield", UIF_SourceSpaceKind::Volume);
    return runPrecomputed(*this, p, &UIF1_c::uif1_STR_inbrainvolume_with_leadfield, inReferenceDataFileName,
                          inSourceSpaceGridFileName, inSensorType, inLeadFieldFileName, inParameterFileName,
                          outResultFilename);
}
