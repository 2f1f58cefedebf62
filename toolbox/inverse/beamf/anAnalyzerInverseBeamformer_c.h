// Beamformer scan of a source grid: one source-power value per node, by one of five
// variants read at run time from the vector file "PARAMS" (old vector and scalar
// beamformers from plain matrix products, vector and scalar beamformers on the
// coefficient classes, and the SAM beamformer with its orientation estimate). The run
// parameters are read from, and the intermediate matrices written to, the working
// folder (by default the current one).
//
// Units: source power in the square of the data's unit over the lead field's ((A·m)² for
// data in V or T and a lead field per A·m; pseudo statistics dimensionless); positions the
// grid's, unconverted.
#ifndef INVERSE_BEAMF_ANANALYZERINVERSEBEAMFORMER_C_H
#define INVERSE_BEAMF_ANANALYZERINVERSEBEAMFORMER_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"

#include <map>
#include <string>

class anAnalyzerInverseBeamformer_c : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    anAnalyzerInverseBeamformer_c(const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                  DV_GRI_AbstractGridGenerator_c& gridGenerator);
    ~anAnalyzerInverseBeamformer_c() override;

    /// The scan. The execution state stays false, with a message on standard error, when
    /// "PARAMS" is unusable, the data have fewer than 2 samples, a stored lead field does
    /// not fit, or the variant needs the covariance inverse and the covariance has none.
    void run() override;
    using DV_INV_AbstractAnalyzerInverseDiscrete_c::setReferenceData;

    /// start[k] <= position[k] <= end[k] for k = 0, 1, 2.
    static bool inside(const CON_Vector_t<double>& start, const CON_Vector_t<double>& end,
                       const CON_Vector_t<double>& position);

    /// The folder of "PARAMS" and of the written matrices.
    void setWorkingFolder(const std::string& folder) { m_WorkingFolder = folder; }
    /// Node lead fields from a stored matrix (sensors x 3N, grouped by orientation:
    /// columns i, N + i, 2N + i for node i) instead of the simulator. Not copied.
    void setLeadFieldMatrix(const CON_Matrix_t<double>* leadField) { m_LeadField = leadField; }

    std::map<std::string, CON_Matrix_t<double>> outputMatrices;

private:
    std::string m_WorkingFolder = ".";
    const CON_Matrix_t<double>* m_LeadField = nullptr;
};

#endif
