// The goal-function scan and MUSIC drivers: sensors, measured data, head model and source
// space, one scan operation, then the node positions with one value per node written as a
// scalar field over the source space's elements.
#include "application/uif/procedures/UIF2_DriverFrame.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include "toolbox/inverse/INV_ScanGrid.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using ScanOperation = bool (UIF1_c::*)(const CON_Matrix_t<double>&, DV_GRI_AbstractGridGenerator_c&,
                                       const UIF1_ForwardModel&, CON_Matrix_t<double>&);

// What distinguishes one scan driver from another. The fields must agree with each other:
// sourceSpace decides which grid is built, and inVolume how the elements of that grid are read
// when the result is written.
struct ScanProcedure {
    const char* origin;
    // A member function of UIF1_c, called on the m_UIF1 object of the layer; the six scan
    // operations used here share this signature.
    ScanOperation operation;
    UIF_SourceSpaceKind sourceSpace;
    bool goodnessOfFit;  // relative residuals are written as goodness of fit in percent
    // 1 for volume elements with 8 nodes, 0 for surface elements with 4. It sets the stride of the
    // element check and is passed on to the writer.
    int inVolume;
};

/// Every relative residual v becomes the goodness of fit (1 - v) x 100.
void toGoodnessOfFit(CON_Matrix_t<double>& values)
{
    // The matrix is changed in place, so a second call would convert percentages again. A residual
    // of 0.25 becomes 75, 0 becomes 100 and 1 becomes 0; a residual above 1 gives a negative
    // value.
    for (unsigned r = 0; r < values.height(); ++r)
        for (unsigned c = 0; c < values.length(); ++c)
            values[static_cast<int>(r)][static_cast<int>(c)] = (1.0 - values[static_cast<int>(r)][static_cast<int>(c)]) * 100.0;
}

/// The 4 x N matrix of the scanned node positions over the values. The positions are those
/// of the grid's nodes in node order, as the scan visited them, so that column i holds node
/// i's position and value even where only some nodes are flagged as source nodes.
bool scalarField(const Grid_c& grid, const CON_Matrix_t<double>& values, CON_Matrix_t<double>& completeResult)
{
    const CON_Matrix_t<double> positions = inv_scan::nodePositions(grid);
    // The scan must give exactly one row with one column per grid node. Otherwise the columns of
    // the two matrices could not be paired, and a value would be written at the position of
    // another node.
    if (values.height() != 1 || positions.length() != values.length()) {
        std::printf("\nThe scan result has %u values for %u source nodes.\n", values.length(), positions.length());
        return false;
    }
    // The & operator puts the row of values below the three position rows, which gives the 4 x N
    // layout that the writer receives.
    completeResult = positions & values;
    return true;
}

// Common path of the six drivers below. Each input step returns false at once on failure, so later
// steps can rely on the earlier ones. The procedure supplies the operation, the source space kind
// and the treatment of the result; the rest is the same for goal-function scans and MUSIC.
bool runScanDriver(UIF2_c& layer, const ScanProcedure& procedure, const std::string& inReferenceDataFileName,
                   const std::string& inSourceSpaceGridFileName, const std::string& inHeadGridFileName,
                   const std::string& inSensorConfigurationFileName, sensortype_e inSensorType,
                   const std::string& inParameterFileName, const std::string& outResultFilename,
                   forwardtype_e inForwardType)
{
    const std::string failed = "Inverse Procedure failed";
    UIF2_DriverFrame f(layer, inParameterFileName, procedure.origin);
    f.readParameterFile();
    if (!f.readSensors(inSensorConfigurationFileName, inSensorType)) return false;
    if (!f.readReferenceData(inReferenceDataFileName)) return false;
    if (!f.readHeadModel(inHeadGridFileName, inForwardType, inSensorType, failed)) return false;
    if (!f.buildSourceSpace(inSourceSpaceGridFileName, procedure.sourceSpace, inSensorType, failed)) return false;
    // The frame is captured by reference: the operation reads its data and grid and leaves its
    // values in f.outResult, which the steps below convert and write.
    const bool ran = f.operationStep(kRecordOperationFailed, failed, [&] {
        // The parentheses around the member pointer expression are required, because the call
        // would otherwise bind before the .* operator.
        return (layer.m_UIF1.*procedure.operation)(f.inReferenceData, f.sourceSpaceGrid(),
                                                   f.forwardModel(inSensorType, inForwardType), f.outResult);
    });
    if (!ran) return false;
    // The conversion comes after a successful scan and before the write. It must run once per
    // result, and MUSIC values skip it because they are not residuals.
    if (procedure.goodnessOfFit) toGoodnessOfFit(f.outResult);
    // A return inside this lambda leaves the step, not the driver. Returning false from it makes
    // the step fail under the record for an unwritten result.
    return f.reportedStep(kRecordResultUnwritten, "Could not write Result Data", [&] {
        const Grid_c& grid = f.sourceSpaceGrid().getGrid();
        CON_Matrix_t<double> completeResult;
        if (!scalarField(grid, f.outResult, completeResult)) return false;
        const CON_Vector_t<int>& list = grid.getGridElementNodesList();
        // The writer takes the element nodes as a plain int pointer, so the list is copied into
        // contiguous storage, which lives until the write call has returned.
        std::vector<int> ElementNodes(list.length());
        for (unsigned k = 0; k < list.length(); ++k) ElementNodes[k] = list[static_cast<int>(k)];
        // Without element nodes the element count is forced to 0, whatever the grid reports.
        // Positions and values are then still written, but no elements, and the writer is told to
        // expect none from the empty array.
        const int nElements = ElementNodes.empty() ? 0 : static_cast<int>(grid.getNumberofGridElements());
        // The writer reads 8 nodes per volume element and 4 per surface element.
        const size_t stride = procedure.inVolume ? 8 : 4;
        // Guards the writer against reading past the array: 10 volume elements need 80 entries, so
        // a list of 79 is refused, while a longer list passes. The max with 0 keeps a negative
        // count from turning into a huge unsigned number.
        if (static_cast<size_t>(std::max(nElements, 0)) * stride > ElementNodes.size()) {
            std::printf("\nThe source space lists %d elements but only %zu element nodes.\n", nElements,
                        ElementNodes.size());
            return false;
        }
        // The node count is the column length of the combined matrix, which scalarField has
        // already matched to the grid nodes.
        return layer.uif2_write_ResultData(outResultFilename, completeResult, f.ReferenceDataSettings, Model_Scalar,
                                           static_cast<int>(completeResult.length()), f.FileFormats.m_eResultOut,
                                           nElements, ElementNodes.data(), procedure.inVolume);
    });
}

}  // namespace

// The driver supplies just its description; reading, scanning and writing happen in runScanDriver.
bool UIF2_c::uif2_goalfunctionscan_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                            std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                            sensortype_e inSensorType, std::string inParameterFileName,
                                            std::string outResultFilename, forwardtype_e inForwardType)
{
    // The description holds constants and nothing from the call, so one static object can serve
    // repeated runs. The origin names this driver in the records of the frame.
    static const ScanProcedure procedure{"uif2_goalfunctionscan_oncortex", &UIF1_c::uif1_goalfunctionscan_oncortex,
                                         UIF_SourceSpaceKind::Cortex, true, 0};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}

bool UIF2_c::uif2_goalfunctionscan_onbrainsurface(std::string inReferenceDataFileName,
                                                  std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                                  std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                  std::string inParameterFileName, std::string outResultFilename,
                                                  forwardtype_e inForwardType)
{
    // Same result handling as for the cortex: residuals become percentages, and elements are
    // written with 4 nodes. The source space kind and the operation differ.
    static const ScanProcedure procedure{"uif2_goalfunctionscan_onbrainsurface",
                                         &UIF1_c::uif1_goalfunctionscan_onbrainsurface,
                                         UIF_SourceSpaceKind::BrainSurface, true, 0};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}

bool UIF2_c::uif2_goalfunctionscan_inbrainvolume(std::string inReferenceDataFileName,
                                                 std::string inSourceSpaceGridFileName, std::string inHeadGridFileName,
                                                 std::string inSensorConfigurationFileName, sensortype_e inSensorType,
                                                 std::string inParameterFileName, std::string outResultFilename,
                                                 forwardtype_e inForwardType)
{
    // The volume kind goes together with inVolume 1. With 0 the check and the writer would take
    // the 8-node elements as surface elements of 4 nodes.
    static const ScanProcedure procedure{"uif2_goalfunctionscan_inbrainvolume",
                                         &UIF1_c::uif1_goalfunctionscan_inbrainvolume,
                                         UIF_SourceSpaceKind::VolumeWithEzu, true, 1};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}

bool UIF2_c::uif2_MUSIC_oncortex(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                 std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                 sensortype_e inSensorType, std::string inParameterFileName,
                                 std::string outResultFilename, forwardtype_e inForwardType)
{
    // MUSIC uses the same cortex source space as the goal-function scan, but goodnessOfFit is
    // false, so its values reach the file unconverted.
    static const ScanProcedure procedure{"uif2_MUSIC_oncortex", &UIF1_c::uif1_MUSIC_oncortex,
                                         UIF_SourceSpaceKind::Cortex, false, 0};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}

bool UIF2_c::uif2_MUSIC_onbrainsurface(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                       std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                       sensortype_e inSensorType, std::string inParameterFileName,
                                       std::string outResultFilename, forwardtype_e inForwardType)
{
    // Differs from the goal-function scan on the brain surface in the operation and in leaving the
    // values as they are.
    static const ScanProcedure procedure{"uif2_MUSIC_onbrainsurface", &UIF1_c::uif1_MUSIC_onbrainsurface,
                                         UIF_SourceSpaceKind::BrainSurface, false, 0};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}

bool UIF2_c::uif2_MUSIC_inbrainvolume(std::string inReferenceDataFileName, std::string inSourceSpaceGridFileName,
                                      std::string inHeadGridFileName, std::string inSensorConfigurationFileName,
                                      sensortype_e inSensorType, std::string inParameterFileName,
                                      std::string outResultFilename, forwardtype_e inForwardType)
{
    // Combines the 8-node volume elements with unconverted MUSIC values; the source space is of
    // the same kind as in the volume goal-function scan.
    static const ScanProcedure procedure{"uif2_MUSIC_inbrainvolume", &UIF1_c::uif1_MUSIC_inbrainvolume,
                                         UIF_SourceSpaceKind::VolumeWithEzu, false, 1};
    return runScanDriver(*this, procedure, inReferenceDataFileName, inSourceSpaceGridFileName, inHeadGridFileName,
                         inSensorConfigurationFileName, inSensorType, inParameterFileName, outResultFilename,
                         inForwardType);
}
