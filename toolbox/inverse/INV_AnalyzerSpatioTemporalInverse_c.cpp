/*
 * Estimates the source time courses of all samples together by reducing a spatially and temporally
 * regularized problem to one generalized Sylvester equation. run() passes grid, lead field and
 * weights along to form G = W·Lᵀ, builds the temporal penalty, and then sets up the equation in
 * source space or in sensor space. SylvesterSolver() converts the matrices for the external
 * routine and replaces the right-hand side by the solution. Each refusal on the way returns early
 * with a message or, for the weighter, silently, and the execution state stays false.
 */
#include "toolbox/inverse/INV_AnalyzerSpatioTemporalInverse_c.h"

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "toolbox/inverse/INV_GridSources.h"
#include "toolbox/inverse/INV_Sylvester.h"

#include <iostream>
#include <utility>
#include <vector>

namespace {

CON_Matrix_t<double> product(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B)
{
    CON_Matrix_t<double> R;
    CON_Matrix_t<double>::multiply(A, B, R);
    return R;
}

CON_Matrix_t<double> identity(unsigned n)
{
    CON_Matrix_t<double> I;
    I.allocate_or_clear(n, n);
    setupUnityMatrix(I);
    return I;
}

/// λ·I + M for a square M.
CON_Matrix_t<double> shiftedBy(double lambda, const CON_Matrix_t<double>& M)
{
    CON_Matrix_t<double> A = identity(M.height());
    for (unsigned i = 0; i < A.height(); ++i)
        for (unsigned j = 0; j < A.length(); ++j) A[int(i)][int(j)] = lambda * A[int(i)][int(j)] + M[int(i)][int(j)];
    return A;
}

// Lays the matrix out column after column, the order sylg_ works with. In a 2 x 3 matrix, element
// (1, 2) lands at 2 · 2 + 1 = 5.
std::vector<double> columnMajor(const CON_Matrix_t<double>& M)
{
    const unsigned rows = M.height(), cols = M.length();
    std::vector<double> out(static_cast<size_t>(rows) * cols);
    for (unsigned j = 0; j < cols; ++j)
        for (unsigned i = 0; i < rows; ++i) out[static_cast<size_t>(j) * rows + i] = M[int(i)][int(j)];
    return out;
}

bool isSquare(const CON_Matrix_t<double>& M) { return M.height() == M.length(); }

}  // namespace

// Writes every entry, so the previous contents of m do not matter; the size must already be set.
void setupUnityMatrix(CON_Matrix_t<double>& m)
{
    for (unsigned i = 0; i < m.height(); ++i)
        for (unsigned j = 0; j < m.length(); ++j) m[int(i)][int(j)] = i == j ? 1.0 : 0.0;
}

// Each stencil sums to 0, so a constant time course gives 0 and is not penalized. For 5 samples
// and degree 2 the result is 3 x 5, and its row 1 is 0, -1, 2, -1, 0.
CON_Matrix_t<double> temporalDifferenceOperator(int samples, int degree)
{
    CON_Matrix_t<double> Delta;
    // The empty matrix is the signal for an unusable degree; run() tests its height.
    if (degree < 1 || degree >= samples) return Delta;
    std::vector<double> stencil(static_cast<size_t>(degree) + 1, 0.0);
    if (degree == 2) stencil = {-1.0, 2.0, -1.0};
    else if (degree == 3) stencil = {1.0, -3.0, 3.0, -1.0};
    else {
        stencil[0] = 1.0;
        stencil[1] = -1.0;
    }
    Delta.allocate_or_clear(samples - degree, samples);
    for (int r = 0; r < samples - degree; ++r)
        for (int c = 0; c <= degree; ++c) Delta[r][r + c] = stencil[static_cast<size_t>(c)];
    return Delta;
}

// As a scalar example, A = 2, B = 1, C = 3, D = 4 and E = 28 give (2 · 1 + 3 · 4) · X = 28, so X =
// 2.
bool SylvesterSolver(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B, const CON_Matrix_t<double>& C,
                     const CON_Matrix_t<double>& D, CON_Matrix_t<double>& E)
{
    if (!isSquare(A) || !isSquare(B) || !isSquare(C) || !isSquare(D)) return false;
    // A and C act on the rows of the unknown and B and D on its columns, so E must already have
    // the shape of the solution.
    if (A.height() != C.height() || B.height() != D.height() || A.height() != E.height() ||
        B.height() != E.length())
        return false;
    const int n = static_cast<int>(A.height()), m = static_cast<int>(B.height());
    if (n == 0 || m == 0) return false;

    // The solver gets copies, which keeps the const inputs intact and leaves E as it was when the
    // solver reports failure.
    std::vector<double> a = columnMajor(A), b = columnMajor(B), c = columnMajor(C), d = columnMajor(D),
                        e = columnMajor(E);
    // The work array follows the solver's own requirement for these orders (with the
    // condition estimate it is asked for).
    std::vector<double> work(static_cast<size_t>(sylgWorkLength(n, m, true)));
    std::vector<int> iwork(2 * static_cast<size_t>(n));
    // Starts as a failure value, so success has to be reported by the solver.
    int status = 1;
    double rcond = 0.0;
    sylg_(&n, &m, &n, &n, &m, a.data(), b.data(), c.data(), d.data(), e.data(), work.data(), iwork.data(), &status,
          &rcond);
    if (status != 0) return false;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i) E[i][j] = e[static_cast<size_t>(j) * n + i];
    return true;
}

INV_AnalyzerSpatioTemporalInverse_c::INV_AnalyzerSpatioTemporalInverse_c(
    const CON_Matrix_t<double>& referenceData, DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
    DV_GRI_AbstractGridGenerator_c& gridGenerator, DV_WEI_AbstractWeighter_c& weighter, double lambda, double mue,
    int degree, int fast)
    : DV_INV_AbstractAnalyzerInverseDiscrete_c(referenceData, simulator, gridGenerator), m_Weighter(weighter),
      m_lambda(lambda), m_mue(mue), m_degree(degree), m_fastModus(fast)
{
}

void INV_AnalyzerSpatioTemporalInverse_c::run()
{
    // Only a complete run may leave a result that reads as valid.
    setExecutionState(false);
    std::cout << "STR:START" << std::endl;
    std::cout << "   lambda: " << m_lambda << std::endl;
    std::cout << "   mue:    " << m_mue << std::endl;
    std::cout << "   degree: " << m_degree << std::endl;
    std::cout << "   fast:   " << m_fastModus << std::endl;

    Grid_c grid(m_GridGenerator.generateGrid());
    if (grid.getNumberofGridNodes() < 1) {
        std::cout << "INV_AnalyzerSpatioTemporalInverse_c::run(): the source space has no nodes; no estimate."
                  << std::endl;
        return;
    }
    CON_Matrix_t<double> L;
    computeGridLeadField(m_Simulator, grid, L);

    CON_Vector_t<double> w;
    CON_Matrix_t<double> Wm;
    // The weighter receives the lead field too, so L must be computed first. It can answer with a
    // vector w or a full matrix Wm; a non-empty Wm takes precedence and w is then ignored.
    if (!m_Weighter.computeWeights(grid, w, Wm, L)) return;
    const unsigned K = L.length();
    const bool fullWeighting = Wm.height() > 0 && Wm.length() > 0;

    // The weighting must have one weight (or one row and column) per lead-field column.
    if (fullWeighting ? (Wm.height() != K || Wm.length() != K) : w.length() != K) {
        std::cout << "INV_AnalyzerSpatioTemporalInverse_c::run(): the weighting does not fit the " << K
                  << " lead-field columns; no estimate." << std::endl;
        return;
    }

    // G = W·Lᵀ.
    CON_Matrix_t<double> Lt(L);
    Lt.transpose();
    CON_Matrix_t<double> G;
    if (fullWeighting) G = product(Wm, Lt);
    else Lt.multiplyleftdiagonal(w, G);

    const int T = static_cast<int>(m_ReferenceData.length());
    const CON_Matrix_t<double> Delta = temporalDifferenceOperator(T, m_degree);
    if (Delta.height() == 0) {
        std::cout << "INV_AnalyzerSpatioTemporalInverse_c::run(): the difference order " << m_degree
                  << " needs more than " << m_degree << " samples and at least order 1 (" << T
                  << " samples); no estimate." << std::endl;
        return;
    }
    CON_Matrix_t<double> DeltaT(Delta);
    DeltaT.transpose();
    CON_Matrix_t<double> Dt = product(DeltaT, Delta);
    // The factor goes in here once, so both modes share the same penalty matrix. For 3 samples,
    // degree 1 and m_mue 0.5, the rows become (0.5, -0.5, 0), (-0.5, 1, -0.5) and (0, -0.5, 0.5).
    for (unsigned i = 0; i < Dt.height(); ++i)
        for (unsigned j = 0; j < Dt.length(); ++j) Dt[int(i)][int(j)] *= m_mue;
    const CON_Matrix_t<double> I_T = identity(static_cast<unsigned>(T));

    CON_Matrix_t<double> A, C, E;
    // The fast mode solves for a matrix with one row per channel instead of one per source
    // component: with 64 channels and 3000 components, A is 64 x 64 rather than 3000 x 3000. With
    // m_mue 0 both modes agree, because G·(λI + L·G) = (λI + G·L)·G.
    if (m_fastModus != 0) {
        A = shiftedBy(m_lambda, product(L, G));
        C = identity(L.height());
        E = m_ReferenceData;
    } else {
        if (fullWeighting) {
            C = Wm;
        } else {
            // Only the diagonal is written, so the remaining entries rely on allocate_or_clear()
            // having zeroed them.
            C.allocate_or_clear(K, K);
            for (unsigned i = 0; i < K; ++i) C[int(i)][int(i)] = w[int(i)];
        }
        A = shiftedBy(m_lambda, product(G, L));
        E = product(G, m_ReferenceData);
    }

    // The solver applies its second and fourth matrices transposed; I_T and Dt are symmetric, so
    // they can be passed as they are. E goes in as the right-hand side and comes back as the
    // solution.
    if (!SylvesterSolver(A, I_T, C, Dt, E)) {
        std::cout << "INV_AnalyzerSpatioTemporalInverse_c::run(): the Sylvester equation could not be solved "
                     "(singular or ill-conditioned); no estimate."
                  << std::endl;
        return;
    }
    // In fast mode E holds the sensor-space solution and still has to be mapped to the sources by
    // G; in normal mode it already is the estimate.
    m_Result = m_fastModus != 0 ? product(G, E) : std::move(E);
    std::cout << "STR:DONE" << std::endl;
    setExecutionState(true);
}
