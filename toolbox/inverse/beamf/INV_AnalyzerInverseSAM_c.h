// SAM images (synthetic aperture magnetometry) of a source grid from measured trials:
// the analyzer reads the trials through a trial reader, estimates the covariances of
// an active window and, optionally, of a control window and of both together, writes
// them with the channel lists, and scans the grid with a scalar beamformer along each
// node's estimated dipole direction. Every result goes to files named from one base
// name; failures end the process.
//
// Units: data in V or T as the trial reader delivers them; moment images in A·m for a lead
// field per A·m, pseudo statistics dimensionless; positions the grid's, unconverted.
#ifndef INVERSE_BEAMF_INV_ANALYZERINVERSESAM_C_H
#define INVERSE_BEAMF_INV_ANALYZERINVERSESAM_C_H

#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"
#include "toolbox/container/CON_MatrixInStream_t.h"
#include "toolbox/container/CON_MatrixOutStream_t.h"
#include "toolbox/framework/FIL_RefDataReader_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/beamf/INV_BeamfCoeffs.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"
#include "toolbox/utilities/UTI_Progress_c.h"

#include <string>

class INV_AnalyzerInverseSAM_c {
public:
    /// Node lead fields from a matrix in memory: sensors x 3N, column i, N + i, 2N + i
    /// for the x, y, z orientation of node i. Kept by reference.
    INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, const CON_Matrix_t<double>& leadField,
                             DV_GRI_AbstractGridGenerator_c& gridGenerator, const INV_DataCovParams_c& covParams,
                             const INV_SamParams_c& samParams, std::string baseName, const CON_Vector_t<double>* mask);
    /// Node lead fields from a wqMatrix file of 3 rows per node and one column per channel.
    INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, const std::string& leadFieldFileName,
                             DV_GRI_AbstractGridGenerator_c& gridGenerator, const INV_DataCovParams_c& covParams,
                             const INV_SamParams_c& samParams, std::string baseName, const CON_Vector_t<double>* mask);
    /// Node lead fields from a forward simulator (not the precomputed-lead-field one).
    INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                             DV_GRI_AbstractGridGenerator_c& gridGenerator, const INV_DataCovParams_c& covParams,
                             const INV_SamParams_c& samParams, std::string baseName, const CON_Vector_t<double>* mask);
    INV_AnalyzerInverseSAM_c(const INV_AnalyzerInverseSAM_c&) = delete;
    INV_AnalyzerInverseSAM_c& operator=(const INV_AnalyzerInverseSAM_c&) = delete;
    virtual ~INV_AnalyzerInverseSAM_c();

    void run();
    /// The covariance stage: three owned objects (control and combined null without a
    /// control window) and the report text.
    std::string calc_covs(INV_DataCov_c*& active, INV_DataCov_c*& control, INV_DataCov_c*& combined);
    /// lf := the node's lead field (sensors of the data file x 3).
    void get_leadfield(const CON_Vector_t<double>& position, const long& node, const long& numberOfNodes,
                       CON_Matrix_t<double>& lf);

    template <class M, class U>
    void calcSingleStateSAM(const M& mapper, const U& unit, UTI_Progress_c& progress, Grid_c& grid,
                            INV_SingleLeadFieldManager_c& lfm, INV_VecBeamfCoeffs_c& vec,
                            INV_BeamfEstimateDipDir_c& estimator, INV_ScalarBeamfCoeffs_c& active);
    template <class M, class U>
    void calcDualStateSAM(const M& mapper, const U& unit, UTI_Progress_c& progress, Grid_c& grid,
                          INV_SingleLeadFieldManager_c& lfm, INV_VecBeamfCoeffs_c& vec,
                          INV_BeamfEstimateDipDir_c& estimator, INV_ScalarBeamfCoeffs_c& active,
                          INV_ScalarBeamfCoeffs_c& control);

private:
    INV_AnalyzerInverseSAM_c(FIL_RefDataReader_c& reader, DV_GRI_AbstractGridGenerator_c& gridGenerator,
                             const INV_DataCovParams_c& covParams, const INV_SamParams_c& samParams,
                             std::string baseName, const CON_Vector_t<double>* mask);
    /// The stored lead field must match the data file's channels and the grid's nodes.
    void checkLeadField(long numberOfNodes);
    /// The scan shared by both image templates: value(active, control) forms a node's value.
    template <class Value>
    void scan(const char* function, const std::string& settings, const Value& value, UTI_Progress_c& progress,
              Grid_c& grid, INV_SingleLeadFieldManager_c& lfm, INV_VecBeamfCoeffs_c& vec,
              INV_BeamfEstimateDipDir_c& estimator, INV_ScalarBeamfCoeffs_c& active,
              INV_ScalarBeamfCoeffs_c* control);

    int lfSource;
    DV_SIM_AbstractSimulatorEEGMEG_c* simulator = nullptr;
    const CON_Matrix_t<double>* lfMatrix = nullptr;
    CON_MatrixInStream_t<double>* lfInStream = nullptr;
    DV_GRI_AbstractGridGenerator_c& gridGenerator;
    const CON_Vector_t<double>* mask;
    FIL_RefDataReader_c& refDataReader;
    INV_DataCovParams_c dataCovParams;
    INV_SamParams_c samParams;
    std::string baseName;
    /// Every file of a run, one set: the covariances and channel lists, then the image
    /// streams; committed after the last row of the image.
    UTI_ReplacedFiles_c m_files;
    CON_MatrixOutStream_t<double> gridStream{1000}, samStream{1000}, WaStream{1000}, WcStream{1000}, dirStream{1000};
    CON_Matrix_t<double> posMat;
    static const CON_Matrix_t<double> dirMat;
};

#endif
