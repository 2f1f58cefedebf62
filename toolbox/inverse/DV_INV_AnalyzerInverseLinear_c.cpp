#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"

#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/INV_GridSources.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <iostream>
#include <utility>

namespace {

/// op(A)·op(B) through BLAS: the transposes are read in place, never formed.
CON_Matrix_t<double> product(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B, bool transposeA = false,
                             bool transposeB = false)
{
    return Multiply_Matrix_lapack(A, transposeA, B, transposeB);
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
    /// Unit weights: the weighting changes nothing and is skipped.
    bool isIdentity() const
    {
        if (isFullMatrix()) return false;
        for (unsigned i = 0; i < weights.length(); ++i)
            if (weights[static_cast<int>(i)] != 1.0) return false;
        return true;
    }
    /// X := diag(w)·X for a weight vector, in place.
    void scaleRows(CON_Matrix_t<double>& X) const
    {
        if (isFullMatrix() || isIdentity()) return;
        for (unsigned r = 0; r < X.height(); ++r) {
            double* row = X.rowdata(static_cast<int>(r));
            const double w = weights[static_cast<int>(r)];
            for (unsigned c = 0; c < X.length(); ++c) row[c] *= w;
        }
    }
    /// W·X, with X taken over: the rows scaled in place, or the full matrix's product.
    CON_Matrix_t<double> left(CON_Matrix_t<double> X) const
    {
        if (isFullMatrix()) return product(matrix, X);
        scaleRows(X);
        return X;
    }
    /// X·W.
    CON_Matrix_t<double> right(const CON_Matrix_t<double>& X) const
    {
        if (isFullMatrix()) return product(X, matrix);
        if (isIdentity()) return X;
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
    const unsigned columns = m_LeadfieldMatrix.length();

    Weighting W;
    if (!m_Weighter.computeWeights(grid, W.weights, W.matrix, m_LeadfieldMatrix)) return;
    if (!W.fits(m_LeadfieldMatrix.length())) {
        std::cout << "DV_INV_AnalyzerInverseLinear_c::run(): the weighter gave no weights for the "
                  << m_LeadfieldMatrix.length() << " lead-field columns; no estimate." << std::endl;
        return;
    }
    // A weighter that replaced the lead field by one of another shape, or data of another
    // channel count: no estimate can be formed.
    if (m_LeadfieldMatrix.length() != columns || m_ReferenceData.height() != m_LeadfieldMatrix.height())
        throw Error("DV_INV_AnalyzerInverseLinear_c::run()", "Dimension mismatch!", wq_error_array_dimmatch);

    if (static_cast<long>(m_ReferenceData.height()) < sourceComponents) runMinimumNorm(W);
    else runLeastSquares(W);
    setExecutionState(true);
}

void DV_INV_AnalyzerInverseLinear_c::computeLeadField(Grid_c& grid, CON_Matrix_t<double>& leadField)
{
    computeGridLeadField(m_Simulator, grid, leadField);
}

void DV_INV_AnalyzerInverseLinear_c::runMinimumNorm(const Weighting& W)
{
    // Every product reads L and Lᵀ in place. T = W Lᵀ is formed only for a full weighting
    // matrix; weights scale the rows of Lᵀ·(…) instead.
    const CON_Matrix_t<double>& L = m_LeadfieldMatrix;
    CON_Matrix_t<double> T, A;
    if (W.isFullMatrix()) {
        T = product(W.matrix, L, false, true);
        A = product(L, T);
    } else {
        A = W.isIdentity() ? product(L, L, false, true) : product(W.right(L), L, false, true);
    }
    CON_Matrix_t<double> R;
    m_Regularizer.setInvertFlag(true);
    m_Regularizer.run(A, R);

    if (m_bCovMode) {
        // The source covariance of a data covariance D: G D Gᵀ. Both are kept only once
        // both are complete.
        CON_Matrix_t<double> G = W.left(product(L, R, true, false));
        CON_Matrix_t<double> result = product(product(G, m_ReferenceData), G, false, true);
        m_InverseOperator = std::move(G);
        m_Result = std::move(result);
        return;
    }
    // G = W Lᵀ R and the estimate W (Lᵀ (R D)). The sizes were checked before: from here on
    // only the products run, straight into the kept matrices (their storage reused when a
    // run of the same shape came before).
    const CON_Matrix_t<double> RD = product(R, m_ReferenceData);
    if (W.isFullMatrix()) {
        m_InverseOperator = product(T, R);
        m_Result = W.left(product(L, RD, true, false));
        return;
    }
    Multiply_Matrix_lapack(L, true, R, false, m_InverseOperator);
    W.scaleRows(m_InverseOperator);
    Multiply_Matrix_lapack(L, true, RD, false, m_Result);
    W.scaleRows(m_Result);
}

void DV_INV_AnalyzerInverseLinear_c::runLeastSquares(const Weighting& W)
{
    const CON_Matrix_t<double>& L = m_LeadfieldMatrix;
    CON_Matrix_t<double> A = product(L, W.right(L), true, false);
    CON_Matrix_t<double> R;
    // This branch needs the regularised matrix itself, not its inverse, whatever an earlier
    // minimum-norm run of this or another analyzer left in the regularizer.
    m_Regularizer.setInvertFlag(false);
    m_Regularizer.run(A, R);

    // The weighted least-squares estimate x = W y with R y = Lᵀ D: for an unregularised R
    // this is (Lᵀ L)⁻¹ Lᵀ D whatever the weights, so a source the lead field explains
    // exactly is found exactly. One solve for the estimate and the general inverse,
    // W R⁺·[Lᵀ D | Lᵀ]: every column of the solution depends only on its own right-hand side.
    // Here Lᵀ has no more rows than L: its copy is small.
    CON_Matrix_t<double> Lt(L);
    Lt.transpose();
    const CON_Matrix_t<double> B = product(L, m_ReferenceData, true, false);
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
    CON_Matrix_t<double> K;
    CON_Matrix_t<double>::multiply(G, L, K);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) K[static_cast<int>(j)][static_cast<int>(i)] = K[static_cast<int>(i)][static_cast<int>(j)];
    return K;
}
