// The source-simulation driver: sensors, head model and sources, the simulation, the
// dipoles' fields combined per sample, and the simulated data as reference data.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "application/uif/datafiles/UIF_ResultFiles.h"
#include "application/uif/datafiles/noiseParameter_c.h"

#include <iostream>

namespace {

/// One sample: each dipole's field alone; several samples: the dipoles' fields summed
/// per sample (gain columns ordered dipole-major).
CON_Matrix_t<double> combineDipoles(const CON_Matrix_t<double>& gain, int nDipoles, int nSamples)
{
    const int rows = static_cast<int>(gain.height());
    CON_Matrix_t<double> combined;
    if (nSamples == 1) {
        combined.allocate_or_clear(rows, nDipoles);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < nDipoles; ++k) combined[r][k] = gain[r][k];
        return combined;
    }
    if (nSamples == 0) {
        nDipoles = 1;
        nSamples = static_cast<int>(gain.length());
    }
    combined.allocate_or_clear(rows, nSamples);
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < nSamples; ++j)
            for (int k = 0; k < nDipoles; ++k) combined[r][j] += gain[r][j + k * nSamples];
    return combined;
}

}  // namespace

bool UIF2_c::uif2_sourcesimulation(std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                   sensortype_e inSensorType, std::string inParameterFileName,
                                   std::string inSourcesFileName, std::string outResultFilename,
                                   forwardtype_e inForwardType)
{
    UIF2_DriverFrame f(*this, inParameterFileName, "uif2_sourcesimulation");
    CON_Matrix_t<float> Positions, Directions, Magnitudes, allPositions, allMoments;
    noiseParameter_c noiseParams;
    f.readParameterFile();
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    f.balanceCTF();
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, "Inverse Procedure failed")) return false;
    // A sources file that was named but cannot be read ends the run: simulating the
    // initial guess instead would write data of dipoles nobody asked for.
    if (!inSourcesFileName.empty() &&
        !f.readStep(kRecordInputUnreadableWarning, "Could not read source configuration", inSourcesFileName, [&] {
            const bool read = uif2_read_sources(inSourcesFileName, Positions, Directions, Magnitudes, noiseParams,
                                                f.FileFormats.m_eDipoleInFileType);
            if (!read) std::cout << std::endl << "Could not read file: " << inSourcesFileName << std::endl;
            return read;
        }))
        return false;

    noiseParams.unit = inSensorType == sensortype_EEG ? 'V' : 'T';  // the data's SI unit: volt or tesla
    int nDipoles = static_cast<int>(Positions.height());
    int nSamples = static_cast<int>(Magnitudes.length());
    // A partly read sources file may leave the matrices of unequal size: only dipoles
    // with a position, a direction and magnitudes are simulated.
    if (static_cast<int>(Directions.height()) < nDipoles || static_cast<int>(Magnitudes.height()) < nDipoles ||
        Directions.length() != 3)
        nDipoles = nSamples = 0;
    CON_Matrix_t<double> combineResult;
    const bool ran = f.operationStep(kRecordOperationFailed, "Inverse Procedure failed", [&] {
        allPositions.allocate_or_clear(nDipoles * nSamples, 3);
        allMoments.allocate_or_clear(nDipoles * nSamples, 3);
        for (int i = 0; i < nDipoles; ++i)
            for (int j = 0; j < nSamples; ++j)
                for (int c = 0; c < 3; ++c) {
                    allPositions[i * nSamples + j][c] = Positions[i][c];
                    allMoments[i * nSamples + j][c] = Directions[i][c] * Magnitudes[i][j];
                }
        if (!m_UIF1.uif1_sourcesimulation(f.forwardModel(inSensorType, inForwardType), allPositions, allMoments,
                                          noiseParams, f.outResult))
            return false;
        combineResult = combineDipoles(f.outResult, nDipoles, nSamples);
        return true;
    });
    if (!ran) return false;
    // The simulated data and, for the FEM, its outputs beside the head grid are one result:
    // they replace the old files in one commit.
    UIF_ResultFiles result(m_ResultFiles);
    return f.reportedStep(kRecordResultUnwritten, "Could not write simulation result", [&] {
        if (!uif2_write_ReferenceData(outResultFilename, combineResult, f.ReferenceDataSettings,
                                      f.inEEGSensorConfiguration, f.inMEGSensorConfiguration,
                                      f.FileFormats.m_eResultOut))
            return false;
        if (inForwardType == forwardtype_FEM) {
            if (f.FileFormats.m_eHeadGridFileType == VistaGrid &&
                (!uif2_add_FEMPotentialToVistaGrid(inHeadGridFileName, f.headGrid()) ||
                 !uif2_add_ElementPartitionToVistaGrid(inHeadGridFileName, f.headGrid())))
                return false;
            if (!uif2_write_FEMMeshPotentialToBaskel(inHeadGridFileName, outResultFilename, f.headGrid()))
                return false;
        }
        return result.commit(failure());
    });
}
