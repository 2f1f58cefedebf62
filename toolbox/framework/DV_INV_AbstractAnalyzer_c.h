// Root of every analyzer (an algorithm that is run and then yields a result matrix) and
// the analyzer of an inverse problem, which owns the result and hands out copies of it
// only after a successful run.
#ifndef FRAMEWORK_DV_INV_ABSTRACTANALYZER_C_H
#define FRAMEWORK_DV_INV_ABSTRACTANALYZER_C_H

#include "toolbox/container/CON_Matrix_t.h"

class DV_INV_AbstractAnalyzer_c {
public:
    DV_INV_AbstractAnalyzer_c() = default;
    virtual ~DV_INV_AbstractAnalyzer_c() = default;

    virtual void run() = 0;

    bool getExecutionState() const { return m_bExecutionState; }
    void setExecutionState(bool state) { m_bExecutionState = state; }

protected:
    /// True once a derived run() has completed its result.
    bool m_bExecutionState = false;
    /// A matrix a derived analyzer keeps for later queries (the linear inverse operator).
    CON_Matrix_t<double> m_InverseOperator;
};

class DV_INV_AbstractAnalyzerInverse_c : public DV_INV_AbstractAnalyzer_c {
public:
    void run() override = 0;
    virtual void setReferenceData(CON_Matrix_t<double>& data) = 0;

    /// After a successful run the target becomes a deep copy of the result; otherwise it
    /// is left as it was. Answers the execution state in both cases.
    bool getResult(CON_Matrix_t<double>& result) const;

protected:
    CON_Matrix_t<double> m_Result;
};

#endif
