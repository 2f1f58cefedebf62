// Inverse whose parameters a continuous optimizer searches from an initial guess. The
// reference data live in the goal function the optimizer is bound to.
#ifndef FRAMEWORK_DV_INV_ABSTRACTANALYZERINVERSECONTINUOUS_C_H
#define FRAMEWORK_DV_INV_ABSTRACTANALYZERINVERSECONTINUOUS_C_H

#include "toolbox/framework/DV_INI_AbstractInitialGuess_c.h"
#include "toolbox/framework/DV_INV_AbstractAnalyzer_c.h"
#include "toolbox/framework/DV_OPT_AbstractOptimizer_c.h"

#include <string>

class DV_INV_AbstractAnalyzerInverseContinuous_c : public DV_INV_AbstractAnalyzerInverse_c {
public:
    DV_INV_AbstractAnalyzerInverseContinuous_c(DV_INI_AbstractInitialGuess_c& initialGuess,
                                               DV_OPT_AbstractOptimizerContinuous_c& optimizer)
        : m_InitialGuess(initialGuess), m_Optimizer(optimizer)
    {
    }

    void run() override = 0;
    /// Hands the data to the optimizer's goal function; the analyzer keeps no copy.
    void setReferenceData(CON_Matrix_t<double>& data) override;

    DV_INI_AbstractInitialGuess_c& getInitialGuess() { return m_InitialGuess; }
    DV_OPT_AbstractOptimizerContinuous_c& getOptimizer() { return m_Optimizer; }

    /// Type names of the goal function and of the optimizer, asked once per analyzer and
    /// kept with it.
    const std::string& getGoalFunctionTypeName() const;
    const std::string& getOptimizerTypeName() const;

protected:
    /// The goal function the optimizer minimises.
    DV_GOA_AbstractGoalFunction_c& goalFunction() { return m_Optimizer.m_GoalFunction; }

    DV_INI_AbstractInitialGuess_c& m_InitialGuess;
    DV_OPT_AbstractOptimizerContinuous_c& m_Optimizer;

private:
    mutable std::string m_goalFunctionTypeName;
    mutable std::string m_optimizerTypeName;
};

#endif
