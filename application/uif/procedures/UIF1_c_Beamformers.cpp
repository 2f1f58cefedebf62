// The beamformer, SAM and data-covariance operations: each builds its analyzer (with the
// simulator of the sensor and forward type, or on a stored lead field), runs it and
// hands back its result.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/procedures/UIF1_Selection.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "toolbox/inverse/beamf/INV_AnalyzerInverseSAM_c.h"
#include "toolbox/inverse/beamf/anAnalyzerInverseBeamformer_c.h"
#include "toolbox/inverse/beamf/anAnalyzerInverseDatacov_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"

namespace {

// Shared last stage of both beamformer operations, which differ only in the simulator and lead
// field they set up beforehand. Success is judged by the analyzer's execution state after the run,
// and both outputs are overwritten even when the answer is false, so a caller must check the
// return value before using them.
bool runBeamformer(anAnalyzerInverseBeamformer_c& beamformer, const std::string& folder, CON_Matrix_t<double>& outResult,
                   std::map<std::string, CON_Matrix_t<double>>& outputMatrices, UIF_FailureNote& failure)
{
    beamformer.setWorkingFolder(folder);
    beamformer.run();
    beamformer.getResult(outResult);
    outputMatrices.clear();
    // Moving spares a copy of the matrices. It leaves the analyzer's own map unspecified, which is
    // harmless as both callers destroy the analyzer right after this returns.
    outputMatrices = std::move(beamformer.outputMatrices);
    // One value per node of the source space: none when it has no nodes.
    if (beamformer.getExecutionState() && outResult.length() == 0) return failure.note(kNoSourceSpaceNodes);
    // A run that did not complete gives false here without a note from this function: the check
    // above records its reason only for a completed run whose result has zero columns.
    return beamformer.getExecutionState();
}

}  // namespace

bool UIF1_c::uif1_beamformer_inbrainvolume(const MatrixD& inReferenceData, Grid& inSourceSpaceGrid,
                                           const UIF1_ForwardModel& inModel, const std::string& inWorkingFolder,
                                           MatrixD& outResult, std::map<std::string, MatrixD>& outputMatrices)
{
    // Declared before the analyzer, which is built on `*s.sim`, so that it is destroyed after it.
    UIF1_Simulator s;
    // Must precede the analyzer: `s.sim` is dereferenced in the next step, and only a successful
    // selection lets control get there.
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    anAnalyzerInverseBeamformer_c beamformer(inReferenceData, *s.sim, inSourceSpaceGrid);
    return runBeamformer(beamformer, inWorkingFolder, outResult, outputMatrices, m_Failure);
}

bool UIF1_c::uif1_beamformer_inbrainvolume_with_leadfield(const MatrixD& inReferenceData, Grid& inSearchSpaceGrid,
                                                          const MatrixD& inLeadFieldMatrix, InverseParameters_c&,
                                                          const std::string& inWorkingFolder, MatrixD& outResult,
                                                          std::map<std::string, MatrixD>& outputMatrices)
{
    // The simulator is built on the same stored matrix that the analyzer is given below by
    // pointer. That matrix belongs to the caller and has to stay alive until the run has ended.
    DV_SIM_SimulatorEEGPrecomputedLeadfieldMatrix_c sim(inLeadFieldMatrix);
    anAnalyzerInverseBeamformer_c beamformer(inReferenceData, sim, inSearchSpaceGrid);
    // Node i's lead field is its own three columns of the stored matrix.
    beamformer.setLeadFieldMatrix(&inLeadFieldMatrix);
    return runBeamformer(beamformer, inWorkingFolder, outResult, outputMatrices, m_Failure);
}

bool UIF1_c::uif1_datacov(const MatrixD& inReferenceData, std::string, InverseParameters_c&)
{
    anAnalyzerInverseDatacov_c datacov(inReferenceData);
    datacov.run();
    return datacov.getExecutionState();
}

// The result leaves through the file name handed to the analyzer, not through an output argument.
// False comes from the simulator selection alone.
bool UIF1_c::uif1_sam(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid, CON_Vector_t<double>* maskPtr,
                      const UIF1_ForwardModel& inModel, const std::string& outResultFilename)
{
    UIF1_Simulator s;
    if (!uif1_selectSimulator(s, inModel, m_Failure)) return false;
    INV_AnalyzerInverseSAM_c sam(refDataReader, *s.sim, inSourceSpaceGrid, inModel.p.m_dataCovParams,
                                 inModel.p.m_samParams, outResultFilename, maskPtr);
    sam.run();
    return true;
}

bool UIF1_c::uif1_sam_with_leadfieldmatrix(FIL_RefDataReader_c& refDataReader, Grid& inSourceSpaceGrid,
                                           CON_Vector_t<double>* maskPtr, const MatrixD& inLeadFieldMatrix,
                                           const std::string& inLeadFieldMatrixFileName,
                                           InverseParameters_c& inParameters, std::string outResultFilename)
{
    // A matrix already in memory is used only if it has rows, columns and storage; a 0 x 300 one,
    // for example, goes to the other branch. The two branches differ just in the constructor's
    // second argument, matrix or file name, so each builds and runs its own analyzer.
    if (inLeadFieldMatrix.height() && inLeadFieldMatrix.length() && inLeadFieldMatrix.exist()) {
        INV_AnalyzerInverseSAM_c sam(refDataReader, inLeadFieldMatrix, inSourceSpaceGrid,
                                     inParameters.m_dataCovParams, inParameters.m_samParams, outResultFilename,
                                     maskPtr);
        sam.run();
    } else {
        INV_AnalyzerInverseSAM_c sam(refDataReader, inLeadFieldMatrixFileName, inSourceSpaceGrid,
                                     inParameters.m_dataCovParams, inParameters.m_samParams, outResultFilename,
                                     maskPtr);
        sam.run();
    }
    return true;
}
