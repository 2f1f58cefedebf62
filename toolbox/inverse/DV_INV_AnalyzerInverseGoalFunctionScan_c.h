// Goal-function scan: a single dipole is placed at every node of a grid in turn and the
// goal function's relative residual of that placement is recorded (1 x N, column i for
// node i). Nothing is optimised. With a fixed-orientation goal function (five parameters
// per dipole) the dipole points along each node's own source direction.
//
// Units: node positions in the grid's unit, passed to the goal function unconverted; the
// result is dimensionless.
#ifndef INVERSE_DV_INV_ANALYZERINVERSEGOALFUNCTIONSCAN_C_H
#define INVERSE_DV_INV_ANALYZERINVERSEGOALFUNCTIONSCAN_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

class DV_INV_AnalyzerInverseGoalFunctionScan_c : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    /// The goal function must be built over the same data; it is not owned.
    DV_INV_AnalyzerInverseGoalFunctionScan_c(const CON_Matrix_t<double>& referenceData,
                                             DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                             DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction);

    /// Scans the generator's current grid. Fails (state false, no result) in oriented mode
    /// when node 0's source direction does not have three components.
    void run() override;

    /// Positions (3 x N) of the nodes the last successful run scanned, column i belonging
    /// to result column i; empty before.
    const CON_Matrix_t<double>& getScannedNodePositions() const { return m_ScannedPositions; }

private:
    DV_GOA_AbstractGoalFunctionEEGMEG_c& m_GoalFunction;
    CON_Matrix_t<double> m_ScannedPositions;
};

#endif
