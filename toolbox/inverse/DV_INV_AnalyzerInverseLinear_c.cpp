#include "inverse/DV_INV_AnalyzerInverseLinear_c.h"

#include "Error.h"
#include "inverse/INV_GridSources.h"
#include "linearalgebra/LIN_Auxil.h"

#include <iostream>
#include <utility>

namespace {

CON_Matrix_t<double> product(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B)
{
    CON_Matrix_t<double> R;
    CON_Matrix_t<double>::multiply(A, B, R);
    return R;
}

CON_Matrix_t<double> transposed(const CON_Matrix_t<double>& A)
{
    CON_Matrix_t<double> T(A);
    T.transpose();
    return T;
}

/// Columns first .. first + count - 1 of M.
CON_Matrix_t<double> columnBlock(const CON_Matrix_t<double>& M, unsigned first, unsigned count)
{
    CON_Matrix_t<double> block;
    block.allocate_or_clear(M.height(), count);
    for (unsigned r = 0; r < block.height(); ++r)
        for (unsigned c = 0; c < count; ++c)
            block[static_cast<int>(r)][static_cast<int>(c)] = M[static_cast<int>(r)][static_cast<int>(first + c)];
    return block;
}

}  // namespace

struct DV_INV_AnalyzerInverseLinear_c::Weighting {
    CON_Vector_t<double> weights;
    CON_Matrix_t<double> matrix;

    bool isFullMatrix() const { return matrix.height() > 0 && matrix.length() > 0; }
    /// Whether the weighting has one entry (or one row and column) per source component.
    bool fits(unsigned components) const
    {
        return isFullMatrix() ? matrix.height() == components && matrix.length() == components
                              : weights.length() == components;
    }
    /// W·X.
    CON_Matrix_t<double> left(const CON_Matrix_t<double>& X) const
    {
        if (isFullMatrix()) return product(matrix, X);
        CON_Matrix_t<double> R;
        X.multiplyleftdiagonal(weights, R);
        return R;
    }
    /// X·W.
    CON_Matrix_t<double> right(const CON_Matrix_t<double>& X) const
    {
        if (isFullMatrix()) return product(X, matrix);
        CON_Matrix_t<double> R;
        X.multiplyrightdiagonal(weights, R);
        return R;
    }
};

DV_INV_AnalyzerInverseLinear_c::DV_INV_AnalyzerInverseLinear_c(const CON_Matrix_t<double>& referenceData,
                                                               DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                                               DV_GRI_AbstractGridGenerator_c& gridGenerator,
                                                               DV_WEI_AbstractWeighter_c& weighter,
                                                               DV_REG_AbstractRegularizer_c& regularizer)
    : DV_INV_AbstractAnalyzerInverseDiscrete_c(referenceData, simulator, gridGenerator), m_Weighter(weighter),
      m_Regularizer(regularizer)
{
}

void DV_INV_AnalyzerInverseLinear_c::run()
{
    // A run that stops early (weighter, error) must never leave an earlier run's result
    // looking valid: the state is set again only when this run completes.
    setExecutionState(false);

    // The generator is asked at every run: a goal function moves its dipoles between runs.
    Grid_c grid(m_GridGenerator.generateGrid());
    const long nodes = grid.getNumberofGridNodes();
    const long sourceComponents = sourceDirectionLength(grid) > 0 ? nodes : 3 * nodes;

    computeLeadField(grid, m_LeadfieldMatrix);
    const CON_Matrix_t<double> Lt = transposed(m_LeadfieldMatrix);

    Weighting W;
    if (!m_Weighter.computeWeights(grid, W.weights, W.matrix, m_LeadfieldMatrix)) return;
    if (!W.fits(m_LeadfieldMatrix.length())) {
        std::cout << "DV_INV_AnalyzerInverseLinear_c::run(): the weighter gave no weights for the "
                  << m_LeadfieldMatrix.length() << " lead-field columns; no estimate." << std::endl;
        return;
    }
    if (Lt.height() != m_LeadfieldMatrix.length())
        throw Error("DV_INV_AnalyzerInverseLinear_c::run()", "Dimension mismatch!", wq_error_array_dimmatch);

    if (static_cast<long>(m_ReferenceData.height()) < sourceComponents) runMinimumNorm(Lt, W);
    else runLeastSquares(Lt, W);
    setExecutionState(true);
}

void DV_INV_AnalyzerInverseLinear_c::computeLeadField(Grid_c& grid, CON_Matrix_t<double>& leadField)
{
    computeGridLeadField(m_Simulator, grid, leadField);
}

void DV_INV_AnalyzerInverseLinear_c::runMinimumNorm(const CON_Matrix_t<double>& Lt, const Weighting& W)
{
    const CON_Matrix_t<double> T = W.left(Lt);
    CON_Matrix_t<double> A = product(m_LeadfieldMatrix, T);
    CON_Matrix_t<double> R;
    m_Regularizer.setInvertFlag(true);
    m_Regularizer.run(A, R);

    // Both are kept only once both are complete: a product that throws changes neither.
    CON_Matrix_t<double> G, result;
    if (!m_bCovMode) {
        G = product(T, R);
        result = W.left(product(Lt, product(R, m_ReferenceData)));
    } else {
        // The source covariance of a data covariance D: G D Gᵀ.
        G = W.left(product(Lt, R));
        result = product(product(G, m_ReferenceData), transposed(G));
    }
    m_InverseOperator = std::move(G);
    m_Result = std::move(result);
}

void DV_INV_AnalyzerInverseLinear_c::runLeastSquares(const CON_Matrix_t<double>& Lt, const Weighting& W)
{
    CON_Matrix_t<double> A = product(Lt, W.right(m_LeadfieldMatrix));
    CON_Matrix_t<double> R;
    // This branch needs the regularised matrix itself, not its inverse, whatever an earlier
    // minimum-norm run of this or another analyzer left in the regularizer.
    m_Regularizer.setInvertFlag(false);
    m_Regularizer.run(A, R);

    // The weighted least-squares estimate x = W y with R y = Lᵀ D: for an unregularised R
    // this is (Lᵀ L)⁻¹ Lᵀ D whatever the weights, so a source the lead field explains
    // exactly is found exactly. One solve for the estimate and the general inverse,
    // W R⁺·[Lᵀ D | Lᵀ]: every column of the solution depends only on its own right-hand side.
    const CON_Matrix_t<double> B = product(Lt, m_ReferenceData);
    const CON_Matrix_t<double> rightHandSides = B | Lt;
    CON_Matrix_t<double> X;
    PseudoInverseAndSolve(static_cast<int>(R.height()), static_cast<int>(R.length()),
                          static_cast<int>(rightHandSides.length()), R, rightHandSides, X);
    CON_Matrix_t<double> result = W.left(columnBlock(X, 0, B.length()));
    m_InverseOperator = W.left(columnBlock(X, B.length(), Lt.length()));
    m_Result = std::move(result);
}

CON_Matrix_t<double> DV_INV_AnalyzerInverseLinear_c::getResolutionKernel() const
{
    const CON_Matrix_t<double>& G = m_InverseOperator;
    const CON_Matrix_t<double>& L = m_LeadfieldMatrix;
    const unsigned n = L.length();
    if (n == 0 || G.height() != n || G.length() != L.height()) return {};
    CON_Matrix_t<double> K = product(G, L);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) K[static_cast<int>(j)][static_cast<int>(i)] = K[static_cast<int>(i)][static_cast<int>(j)];
    return K;
}
