// The optimizer role: minimises the goal function it is bound to. The continuous
// optimizer adds the run over a parameter matrix and the linear estimation step.
#ifndef FRAMEWORK_DV_OPT_ABSTRACTOPTIMIZER_C_H
#define FRAMEWORK_DV_OPT_ABSTRACTOPTIMIZER_C_H

#include "toolbox/framework/DV_GOA_AbstractGoalFunction_c.h"

#include <string>

class DV_INV_AbstractAnalyzerInverseContinuous_c;

class DV_OPT_AbstractOptimizer_c {
    // The continuous analyzer hands reference data to the optimizer's goal function.
    friend class DV_INV_AbstractAnalyzerInverseContinuous_c;

public:
    explicit DV_OPT_AbstractOptimizer_c(DV_GOA_AbstractGoalFunction_c& goalFunction)
        : m_GoalFunction(goalFunction)
    {
    }
    virtual ~DV_OPT_AbstractOptimizer_c() = default;

    virtual bool isValidOptimizer() = 0;
    /// A name that lives as long as the program, e.g. "Optimizer_Marquardt".
    virtual const std::string& getTypeName() const = 0;
    virtual void run() = 0;
    virtual bool setSettings(CON_Vector_t<double> settings) = 0;
    virtual CON_Vector_t<double>& getSettings() = 0;
    virtual bool setStopCriteria(CON_Vector_t<double> criteria) = 0;
    virtual CON_Vector_t<double>& getStopCriteria() = 0;

    /// quality becomes a copy of the last run's quality values, also when there are none.
    bool getOptimizeQuality(CON_Vector_t<double>& quality) const
    {
        quality = m_OptimizeQuality;
        return true;
    }
    /// The type name of the goal function this optimizer minimises.
    const std::string& getGoalFunctionTypeName() const { return m_GoalFunction.getTypeName(); }
    /// Whether the last run was ended by its evaluation limit while its own convergence
    /// tests would have gone on; a run that met its tests is not, whatever its count (the
    /// limit is tested before each iteration, so the last one may take the count past it).
    bool ranOutOfBudget() const { return m_RanOutOfBudget; }

protected:
    DV_GOA_AbstractGoalFunction_c& m_GoalFunction;
    CON_Vector_t<double> m_OptimizeQuality;
    bool m_RanOutOfBudget = false;
};

class DV_OPT_AbstractOptimizerContinuous_c : public DV_OPT_AbstractOptimizer_c {
public:
    using DV_OPT_AbstractOptimizer_c::DV_OPT_AbstractOptimizer_c;

    /// The parameterless run of a continuous optimizer does nothing.
    void run() override {}
    virtual void run(CON_Matrix_t<double>& initial, CON_Matrix_t<double>& result) = 0;
    virtual void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& estimate) = 0;
};

#endif
