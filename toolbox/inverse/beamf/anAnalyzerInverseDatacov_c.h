// Analyzer of the data-covariance procedure: it keeps a copy of the measured data and
// its run only marks the run as done (the covariance itself is INV_DataCov_c's work).
#ifndef INVERSE_BEAMF_ANANALYZERINVERSEDATACOV_C_H
#define INVERSE_BEAMF_ANANALYZERINVERSEDATACOV_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"

class anAnalyzerInverseDatacov_c : public DV_INV_AbstractAnalyzerInverse_c {
public:
    anAnalyzerInverseDatacov_c() = default;
    explicit anAnalyzerInverseDatacov_c(const CON_Matrix_t<double>& data) { setReferenceData(data); }

    void run() override { m_bExecutionState = true; }
    void setReferenceData(CON_Matrix_t<double>& data) override
    {
        m_bExecutionState = false;
        referenceData = data;
    }
    virtual void setReferenceData(const CON_Matrix_t<double>& data)
    {
        m_bExecutionState = false;
        referenceData = data;
    }
    const CON_Matrix_t<double>& getReferenceData() const { return referenceData; }

private:
    CON_Matrix_t<double> referenceData;
};

#endif
