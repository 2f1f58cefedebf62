// The beamformer drivers (with a forward model, with a stored lead field) and the
// data-covariance driver. The beamformer result is written as node positions over one
// value per node; the beamformer's fixed-name files go to the folder of the result.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_ResultFiles.h"

#include "toolbox/inverse/beamf/INV_WorkFiles.h"

#include <functional>
#include <iostream>
#include <map>

namespace {

/// Result steps: positions of the source nodes over the values, the copy
/// "completeResult" (procedure with forward model only), the result file and the named
/// extra matrices.
bool writeBeamformerResult(UIF2_c& layer, UIF2_DriverFrame& f, const std::string& outResultFilename,
                           std::map<std::string, CON_Matrix_t<double>>& outputMatrices, bool saveCompleteResult)
{
    // N counts the columns of the beamformer's result, one per value. The position matrix gets the
    // same number of columns so that the two can be joined further down.
    const int N = static_cast<int>(f.outResult.length());
    CON_Matrix_t<double> completeResult(3, N, 0.0);
    Grid_c grid = f.sourceSpaceGrid().getGrid();
    // The positions come from the grid of the source-space generator, one column per source node
    // with x, y and z in rows 0 to 2.
    const CON_Matrix_t<double> positionMatrix = grid.extractSourceSpaceNodePositionMatrix();
    const int K = static_cast<int>(positionMatrix.length());
    // More nodes than values would make the copy loop write past column N - 1 of completeResult,
    // so this case ends here. The opposite case passes: with K = 4 and N = 5 the fifth value is
    // kept.
    if (K > N) {
        std::cout << "\nThe source space has " << K << " source nodes but the beamformer gave " << N
                  << " values: no result written." << std::endl;
        // This refusal comes before the reported step below, so it has to make its own record. It
        // uses the same code and text as a failed write.
        f.record(kRecordResultUnwritten, "Could not write Result Data");
        return false;
    }
    // Columns K to N - 1 are not touched and keep the 0.0 they were created with, so a value
    // without a source node stands under the position (0, 0, 0).
    for (int i = 0; i < K; ++i)
        for (int r = 0; r < 3; ++r) completeResult[r][i] = positionMatrix[r][i];
    // Puts the values under the three position rows. From here on rows 0 to 2 are positions and
    // the beamformer's values start at row 3, which is the layout that both the result file and
    // its copy receive.
    completeResult = completeResult & f.outResult;
    const int nElements = static_cast<int>(grid.getNumberofGridElements());
    // The element list is taken from the local grid, which stays alive until the reported step at
    // the end of this method is over.
    int* ElementNodes = grid.getGridElementNodes();
    // Every file of the result is checked before the first is written: the result
    // writer checks its own, the copies follow it. The result, its copy and the extra
    // matrices replace the old files in one commit.
    UIF_ResultFiles out(layer.m_ResultFiles);
    // The order inside this step matters: check the extra matrices, write the result, save the
    // copies, commit. A return of false at any point leaves the step before the commit is reached.
    return f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        // The extra matrices are keyed by name, and that name serves both the message here and the
        // file name further down.
        for (const auto& entry : outputMatrices) {
            const CON_Matrix_t<double>& m = entry.second;
            if (!uif_finiteResult(
                    m.height(), m.length(), false, [&](unsigned r, unsigned c) { return m[static_cast<int>(r)][static_cast<int>(c)]; },
                    [&](unsigned r, unsigned c) {
                        // The indices count from 0 and the message counts from 1, so an entry
                        // found at r = 0, c = 2 is reported as row 1, column 3.
                        return "the " + entry.first + " entry of row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
                    },
                    layer.failure()))
                return false;
        }
        // N is passed as the dipole count, so it equals the number of columns of completeResult,
        // including those without a source node. The last argument is 1 for a volume source space,
        // as in the volume procedures of the linear estimation.
        if (!layer.uif2_write_ResultData(outResultFilename, completeResult, f.ReferenceDataSettings, Model_Scalar, N,
                                         f.FileFormats.m_eResultOut, nElements, ElementNodes, 1))
            return false;
        // Saves one matrix through the file set of out, so that it takes part in the same commit
        // as the result. On failure writeFailed gets the file name and the layer's failure text,
        // and its return value ends the step.
        const auto save = [&](const CON_Matrix_t<double>& m, const std::string& name) {
            if (m.save(name.c_str(), out.files())) return true;
            std::cerr << "ERROR: Cannot save '" << name << "'." << std::endl;
            return out.writeFailed(name, layer.failure());
        };
        // This file is named after the folder of the result and not after the result itself, so
        // two results written to one folder share the name of this copy.
        if (saveCompleteResult && !save(completeResult, INV_workFile(INV_folderOf(outResultFilename), "completeResult")))
            return false;
        // The key is appended to the full result name: a result "out" with a matrix "w" gives the
        // file "out-w".
        for (const auto& entry : outputMatrices)
            if (!save(entry.second, outResultFilename + "-" + entry.first)) return false;
        // Has to stay the last action, because everything saved above takes the place of the old
        // files only here. A failed commit fails the whole step.
        return out.commit(layer.failure());
    });
}

using OutputMatrices = std::map<std::string, CON_Matrix_t<double>>;

/// The volume source space, the operation (record 200 when it fails) and the result.
bool scanAndWrite(UIF2_c& layer, UIF2_DriverFrame& f, const std::string& inSourceSpaceGridFileName,
                  sensortype_e inSensorType, const std::string& outResultFilename, bool saveCompleteResult,
                  const std::function<bool(const std::string&, OutputMatrices&)>& operation)
{
    // Both callers have read the measured data by now. The source space comes last before the
    // operation, which takes its generator from the frame.
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, UIF_SourceSpaceKind::VolumeWithEzu, inSensorType,
                            "Inverse Procedure failed"))
        return false;
    // Filled by the operation and read by the result step, so it is declared outside the lambda
    // and outlives both.
    OutputMatrices outputMatrices;
    // The beamformer's fixed-name files go to the folder of the result.
    const std::string workingFolder = INV_folderOf(outResultFilename);
    // The && keeps the result step from running after a failed operation, when f.outResult and
    // outputMatrices may be empty or half filled.
    return f.operationStep(kRecordOperationFailed, "Inverse Procedure failed", [&] {
        return operation(workingFolder, outputMatrices);
    }) && writeBeamformerResult(layer, f, outResultFilename, outputMatrices, saveCompleteResult);
}

}  // namespace

// Runs the beamformer with a forward model: parameters, sensors, data and head model are read in
// this order, each failure ending the driver, and scanAndWrite does the rest. The operation is
// handed over as a lambda, so the forward model is built only after all input has been read.
bool UIF2_c::uif2_beamformer_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                           std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                           sensortype_e inSensorType, std::string inParameterFileName,
                                           std::string outResultFilename, forwardtype_e inForwardType)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_beamformer_inbrainvolume");
    f.readParameterFile();
    // Reading the sensors may change inSensorType, which is a local copy. The head model, the
    // source space and the forward model below must see the changed value, so this step stays in
    // front of them.
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, "Inverse Procedure failed")) return false;
    return scanAndWrite(*this, f, inSourceSpaceGridFileName, inSensorType, outResultFilename, true,
                        [&](const std::string& folder, OutputMatrices& outputMatrices) {
                            // The operation leaves its values in f.outResult and its named extras
                            // in outputMatrices, the two places from which writeBeamformerResult
                            // takes them.
                            return m_UIF1.uif1_beamformer_inbrainvolume(f.inReferenceData, f.sourceSpaceGrid(),
                                                                        f.forwardModel(inSensorType, inForwardType),
                                                                        folder, f.outResult, outputMatrices);
                        });
}

// The forward type has no name because it is not used: the stored lead field takes the place of
// sensors, head model and forward model.
bool UIF2_c::uif2_beamformer_inbrainvolume_with_leadfield(std::string inReferenceDataFileName,
                                                          std::string inSourceSpaceGridFileName,
                                                          std::string inLeadFieldFileName, sensortype_e inSensorType,
                                                          std::string inParameterFileName,
                                                          std::string outResultFilename, forwardtype_e)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_beamformer_inbrainvolume_with_leadfield");
    // Lives in the driver because the lambda below refers to it while scanAndWrite runs.
    CON_Matrix_t<double> inLeadFieldMatrix;
    // One call covers all input but the source space. It must succeed before f.Parameters and the
    // lead field go to the operation.
    if (!f.readDataAndLeadField(inReferenceDataFileName, inLeadFieldFileName, inLeadFieldMatrix)) return false;
    return scanAndWrite(*this, f, inSourceSpaceGridFileName, inSensorType, outResultFilename, false,
                        [&](const std::string& folder, OutputMatrices& outputMatrices) {
                            return m_UIF1.uif1_beamformer_inbrainvolume_with_leadfield(
                                f.inReferenceData, f.sourceSpaceGrid(), inLeadFieldMatrix, f.Parameters, folder,
                                f.outResult, outputMatrices);
                        });
}

// Computes the data covariance. There is no result step here: the operation receives the result
// file name itself, so a failure to write is reported as a failed operation.
bool UIF2_c::uif2_datacov(std::string inReferenceDataFileName, std::string inSensorConfigurationFileName,
                          sensortype_e inSensorType, std::string inParameterFileName, std::string outResultFilename)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_datacov");
    f.readParameterFile();
    // Sensors are read for EEG alone. For other sensor types the && stops at its first operand and
    // the sensor file name is never used.
    if (inSensorType == sensortype_EEG && !f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    return f.operationStep(kRecordOperationFailed, "Inverse Procedure failed",
                  [&] { return m_UIF1.uif1_datacov(f.inReferenceData, outResultFilename, f.Parameters); });
}
