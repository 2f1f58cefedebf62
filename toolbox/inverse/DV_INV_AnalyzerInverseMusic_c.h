// MUSIC scan (multiple signal classification). The data's second-moment matrix is split
// into a signal subspace and a noise subspace E (the eigenvectors of its smallest singular
// values); every grid node is rated by 1 / (λ + 1e-20), λ the smallest squared cosine of
// the principal angles between the node's lead-field columns and E. The metric is large
// where a dipole at the node lies in the signal subspace (ceiling 1e20).
//
// The goal function only selects the mode: five parameters per dipole (fixed orientation)
// scan one lead-field column per node along its source direction, anything else three.
//
// Units: node positions those of the grid, unconverted (metres in dorvane's runs); the
// metric and the principal-angle cosines have none.
#ifndef INVERSE_DV_INV_ANALYZERINVERSEMUSIC_C_H
#define INVERSE_DV_INV_ANALYZERINVERSEMUSIC_C_H

#include "toolbox/framework/DV_INV_AbstractAnalyzerInverseDiscrete_c.h"
#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

class DV_INV_AnalyzerInverseMusic_c : public DV_INV_AbstractAnalyzerInverseDiscreteScan_c {
public:
    /// Limit 0.1, one component, limit mode.
    DV_INV_AnalyzerInverseMusic_c(const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                  DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                  DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction);

    /// The relative noise power of the limit mode; false (unchanged) outside [0, 1].
    bool setLimitForSingularValues(double limit);
    /// The signal-subspace dimension of the fixed mode; false (unchanged) below 1.
    bool setNumberOfComponents(int components);
    /// true: limit mode, allowed when the stored limit is > 0; false: fixed mode, allowed
    /// when the stored number of components is >= 1. A refused switch changes nothing.
    bool useLimit(bool limit);

    /// Fails (state false, no result) for empty data, data whose sum of squares is below
    /// 1e-200, a noise subspace without vectors or with all of them (a message on the error
    /// stream), and in oriented mode for source directions without three components.
    void run() override;

    /// Positions (3 x N) of the nodes of the last successful run; empty before.
    const CON_Matrix_t<double>& getScannedNodePositions() const { return m_ScannedPositions; }

    /// basis := K = D Dᵀ / T of the data D (channels x samples), then its left singular
    /// vectors; values := the singular values ascending, order[i] the column of basis that
    /// belongs to values[i] (of equal values the first lands higher). Always true.
    bool DecomposeData(CON_Matrix_t<double>& data, CON_Vector_t<double>& values, CON_Vector_t<int>& order,
                       CON_Matrix_t<double>& basis);
    /// result := the metric of every node of the generator's grid for the noise basis
    /// (channels x k); false in oriented mode without three-component directions.
    bool ComputeMetric(CON_Matrix_t<double>& noiseBasis, int k);
    /// The metric of one node (direction empty: free orientation).
    double ComputeMetricOnePoint(CON_Matrix_t<double>& noiseBasis, int k, CON_Vector_t<double> position,
                                 CON_Vector_t<double> direction);
    /// leadField := its orthonormal column basis U; projection := the leading n x n block
    /// of Uᵀ E Eᵀ U (E the first k columns and `rows` rows of the noise basis). Always true.
    bool ComputeProjectionMatrix(CON_Matrix_t<double>& noiseBasis, int rows, int k, CON_Matrix_t<double>& leadField,
                                 int channels, int n, CON_Matrix_t<double>& projection);
    /// The eigenvalues of a real 3 x 3 matrix in closed form, ascending in row 0 of a 4 x 3
    /// matrix (complex ones by their modulus); with withVectors, rows 1..3 hold a unit
    /// eigenvector of each real eigenvalue in its column (zero where none is found).
    static CON_Matrix_t<double> Compute3dLambda(CON_Matrix_t<double>& M, bool withVectors);

    double getLimitForSingularValues() const { return m_dLimit; }
    int getNumberOfComponents() const { return m_nComponents; }
    bool isLimitUsed() const { return m_bUseLimit; }

private:
    DV_GOA_AbstractGoalFunctionEEGMEG_c& m_GoalFunction;
    double m_dLimit = 0.1;
    int m_nComponents = 1;
    bool m_bUseLimit = true;
    CON_Matrix_t<double> m_ScannedPositions;
};

#endif
