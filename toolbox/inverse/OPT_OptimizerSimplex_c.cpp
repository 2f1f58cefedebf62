/*
 * Minimises a goal function with two nested loops: the outer one builds a simplex around the
 * current base point, the inner one reflects, expands, contracts or shrinks it until the vertex
 * values agree or the count passes the budget. The vertices, their values y and the column sums
 * psum have to stay in step. extrapolate updates all three when it accepts a trial, and a shrink
 * rewrites the vertices and values and then has the sums rebuilt.
 */
#include "toolbox/inverse/OPT_OptimizerSimplex_c.h"

#include "toolbox/inverse/INV_OptimizerVectors.h"

#include <cmath>

namespace {

// Serves both as the previous value before a restart and as the bound that the final value must
// beat to be returned.
constexpr double kNoValue = 1e36;

}  // namespace

OPT_OptimizerSimplex_c::OPT_OptimizerSimplex_c(DV_GOA_AbstractGoalFunction_c& goalFunction)
    : DV_OPT_AbstractOptimizerContinuous_c(goalFunction), m_bValid(true), m_bSettingsSet(false), m_bStopCriteriaSet(false)
{
    setDefaultSettings();
    setDefaultStopCriteria();
}

const std::string& OPT_OptimizerSimplex_c::getTypeName() const
{
    static const std::string name = "Optimizer_Simplex";
    return name;
}

bool OPT_OptimizerSimplex_c::setDefaultSettings()
{
    m_Settings = INV_valuesOf({-1.0, 2.0, 0.5, 0.1});
    m_bSettingsSet = true;
    return true;
}

bool OPT_OptimizerSimplex_c::setDefaultStopCriteria()
{
    m_StopCriteria = INV_valuesOf({99.0, 5000.0, 1e-14});
    m_bStopCriteriaSet = true;
    return true;
}

bool OPT_OptimizerSimplex_c::setSettings(CON_Vector_t<double> settings)
{
    return INV_storeOfLength(m_Settings, m_bSettingsSet, settings, 4);
}

bool OPT_OptimizerSimplex_c::setStopCriteria(CON_Vector_t<double> criteria)
{
    return INV_storeOfLength(m_StopCriteria, m_bStopCriteriaSet, criteria, 3);
}

void OPT_OptimizerSimplex_c::linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments)
{
    m_GoalFunction.linearEstimation(parameters, moments);
}

void OPT_OptimizerSimplex_c::toMatrix(const double* flat, int p, int m, CON_Matrix_t<double>& out)
{
    out.allocate_or_clear(p, m);
    // With p = 3, entry 4 lands in row 1, column 1. initializeSimplex flattens with the same
    // formula, so the two must change together.
    for (int j = 0; j < p * m; ++j) out[j % p][j / p] = flat[j];
}

double OPT_OptimizerSimplex_c::valueOfRow(CON_Matrix_t<double>& simplex, int row, int p, int m)
{
    // m_Trial is shared with extrapolate; each evaluation overwrites the matrix of the one before.
    toMatrix(simplex.rowdata(row), p, m, m_Trial);
    return m_GoalFunction.computeGoalFunction(m_Trial);
}

bool OPT_OptimizerSimplex_c::initializeSimplex(CON_Matrix_t<double>& start, CON_Matrix_t<double>& simplex)
{
    const int p = static_cast<int>(start.height()), m = static_cast<int>(start.length()), n = p * m;
    simplex.allocate_or_clear(n + 1, n);
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j < n; ++j) simplex[i][j] = start[j % p][j / p];
        // Vertex i differs from row 0 in entry i - 1 alone, so the vertices span all n directions
        // as long as the step is not zero.
        if (i > 0) simplex[i][i - 1] += m_Settings[3];
    }
    return true;
}

double OPT_OptimizerSimplex_c::extrapolate(CON_Matrix_t<double>& simplex, CON_Vector_t<double>& y,
                                           CON_Vector_t<double>& psum, int n, int ihi, double factor, int p, int m)
{
    // psum includes vertex ihi itself, and f2 takes its share out again. For n = 2 and factor -1,
    // f1 = 1 and f2 = 2, so the trial is the sum of all three vertices minus twice the highest:
    // the mirror image through the midpoint of the other two.
    const double f1 = (1.0 - factor) / n, f2 = f1 - factor;
    m_TrialVector.allocate_or_clear(n);
    for (int j = 0; j < n; ++j) m_TrialVector[j] = psum[j] * f1 - simplex[ihi][j] * f2;
    toMatrix(m_TrialVector.getdata(), p, m, m_Trial);
    const double value = m_GoalFunction.computeGoalFunction(m_Trial);
    // A trial that is equal or NaN fails this test and leaves the simplex as it was.
    if (value < y[ihi]) {
        y[ihi] = value;
        for (int j = 0; j < n; ++j) {
            // Swaps the old vertex for the new one in the sum without adding up all rows; it has
            // to come before the vertex is overwritten in the next line.
            psum[j] = (m_TrialVector[j] - simplex[ihi][j]) + psum[j];
            simplex[ihi][j] = m_TrialVector[j];
        }
    }
    return value;
}

void OPT_OptimizerSimplex_c::run(CON_Matrix_t<double>& start, CON_Matrix_t<double>& result)
{
    const int p = static_cast<int>(start.height()), m = static_cast<int>(start.length()), n = p * m;
    m_OptimizeQuality.allocate_or_clear(2 * m_GoalFunction.GetReferenceDataLength() + 4);
    if (!m_bSettingsSet) setDefaultSettings();
    if (!m_bStopCriteriaSet) setDefaultStopCriteria();
    const CON_Vector_t<double> stop(m_StopCriteria);

    CON_Matrix_t<double> base(start), simplex;
    CON_Vector_t<double> y, psum, additional;
    double count = 0.0, fPrevious = kNoValue, f = kNoValue;
    const double best = kNoValue;

    // Needed whenever several vertices change at once. The full sum also drops rounding errors
    // gathered by the single updates in extrapolate.
    const auto columnSums = [&] {
        psum.allocate_or_clear(n);
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int i = 0; i <= n; ++i) sum += simplex[i][j];
            psum[j] = sum;
        }
    };

    m_RanOutOfBudget = false;
    if (n == 0) {
        // Nothing to search: the start is the answer.
        f = m_GoalFunction.computeGoalFunction(base);
    }
    while (n > 0) {
        initializeSimplex(base, simplex);
        y.allocate_or_clear(n + 1);
        for (int i = 0; i <= n; ++i) y[i] = valueOfRow(simplex, i, p, m);
        columnSums();

        int ilo = 0;
        for (;;) {
            ilo = 0;
            int ihi, inhi;
            // Seeding with two different vertices, together with the i != ihi test below, keeps
            // one vertex from being both highest and second highest. Values (3, 5, 4) give ilo =
            // 0, ihi = 1, inhi = 2.
            if (y[0] > y[1]) {
                ihi = 0;
                inhi = 1;
            } else {
                ihi = 1;
                inhi = 0;
            }
            for (int i = 0; i <= n; ++i) {
                if (y[i] <= y[ilo]) ilo = i;
                if (y[i] > y[ihi]) {
                    inhi = ihi;
                    ihi = i;
                } else if (y[i] > y[inhi] && i != ihi) {
                    inhi = i;
                }
            }
            // Copied before the moves, so a break below leaves in base the best vertex as this
            // pass found it.
            toMatrix(simplex.rowdata(ilo), p, m, base);

            double v = extrapolate(simplex, y, psum, n, ihi, m_Settings[0], p, m);
            // Books two trials ahead, the reflection and a possible second one; the last branch
            // gives one back when the reflection was enough.
            count += 2;
            if (v <= y[ilo]) {
                // The reflection matched or beat the best vertex, so a further step is tried in
                // the same direction.
                extrapolate(simplex, y, psum, n, ihi, m_Settings[1], p, m);
            } else if (v >= y[inhi]) {
                // Read after the reflection, which may already have replaced vertex ihi by a
                // slightly better point that the contraction now has to beat.
                const double ySave = y[ihi];
                v = extrapolate(simplex, y, psum, n, ihi, m_Settings[2], p, m);
                if (v >= ySave) {
                    // Even the contraction brought no gain: every vertex but the best moves
                    // halfway towards it, which costs n evaluations.
                    for (int i = 0; i <= n; ++i) {
                        if (i == ilo) continue;
                        for (int j = 0; j < n; ++j) simplex[i][j] = 0.5 * (simplex[i][j] + simplex[ilo][j]);
                        y[i] = valueOfRow(simplex, i, p, m);
                    }
                    count += n;
                    columnSums();
                }
            } else {
                count -= 1;
            }

            double spread = 0.0;
            for (int i = 0; i <= n; ++i) spread += (y[ilo] - y[i]) * (y[ilo] - y[i]);
            // Vertex ilo adds zero to the sum, so n counts the other vertices and the result is
            // their root mean square distance from the best value.
            spread = std::sqrt(spread / n);
            // The negated form also ends the loop when the spread is NaN.
            if (!(spread > stop[2] && count <= stop[1])) {
                m_RanOutOfBudget = spread > stop[2];  // the simplex had not shrunk yet
                break;
            }
        }

        f = y[ilo];
        // The goodness of fit is taken at the base vertex, the point a restart or the
        // result starts from, not at the last trial.
        m_GoalFunction.computeGoalFunction(base);
        // A residual share of 0.02 gives 98 percent, which is below the default threshold of 99
        // and asks for a restart while the count allows it.
        if (m_GoalFunction.getAdditionalGoalFunctionValues(additional)) m_OptimizeQuality[0] = 100.0 * (1.0 - additional[0]);
        if (!(m_OptimizeQuality[0] < stop[0] && count <= stop[1])) {
            // A restart the goodness of fit still asked for, which the count no longer allows.
            m_RanOutOfBudget = m_RanOutOfBudget || m_OptimizeQuality[0] < stop[0];
            break;
        }
        // Reached on a restart only; a drop from 2.5 to 2.0 by the next round is then reported as
        // a relative change of 0.25.
        fPrevious = f;
    }

    if (f < best) result = base;

    INV_fillOptimizeQuality(m_GoalFunction, m_OptimizeQuality, std::fabs(f - fPrevious) / f, count);
}
