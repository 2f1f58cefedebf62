/*
 * Answers gain requests from stored gains of single dipoles and asks the wrapped simulator for
 * those not stored. Requests for several dipoles are put together from single gains once
 * m_Assembly is Exact, a state reached by one comparison with the wrapped simulator's own result.
 * New parameters or a new system matrix first empty the store, because its gains belong to the
 * former setup.
 */
#include "toolbox/inverse/INV_CachingSimulator_c.h"

#include <cstring>
#include <vector>

INV_CachingSimulator_c::INV_CachingSimulator_c(DV_SIM_AbstractSimulatorEEGMEG_c& inner, size_t budgetBytes)
    : m_Inner(inner), m_Budget(budgetBytes)
{
    m_Parameters = inner.m_Parameters;
}

void INV_CachingSimulator_c::forget()
{
    m_Gains.clear();
    m_Used = 0;
}

bool INV_CachingSimulator_c::DoSetParameterValues()
{
    forget();
    // The list has to be handed over before the next call, which makes the wrapped simulator apply
    // its own copy.
    m_Inner.m_Parameters = m_Parameters;
    return m_Inner.DoSetParameterValues();
}

void INV_CachingSimulator_c::setSystemMatrix(const CON_Matrix_t<double>& matrix)
{
    forget();
    m_Inner.setSystemMatrix(matrix);
}

void INV_CachingSimulator_c::setSystemMatrix(const CON_Matrix_t<float>& matrix)
{
    forget();
    m_Inner.setSystemMatrix(matrix);
}

// The result points to a map entry, valid until forget, or, when the gain does not fit the budget,
// to the caller's uncached. The caller must keep uncached alive while it reads through the
// pointer.
const CON_Matrix_t<double>* INV_CachingSimulator_c::dipoleGain(const CON_Matrix_t<double>& positions,
                                                               const CON_Matrix_t<double>& directions, int j,
                                                               CON_Matrix_t<double>& uncached)
{
    const int rows = static_cast<int>(directions.height());
    // Slots without a direction stay zero, so equal dipoles give equal keys. The row count in slot
    // 0 separates a dipole without directions from one whose directions are zero. Nine direction
    // rows fill the array: 1 + 3 + 9 = 13.
    Key key{};
    key[0] = rows;
    CON_Matrix_t<double> p(3, 1, 0.0), d;
    for (int k = 0; k < 3; ++k) key[1 + k] = p[k][0] = positions[k][j];
    if (rows > 0) {
        d.allocate_or_clear(rows, 1);
        for (int r = 0; r < rows; ++r) key[4 + r] = d[r][0] = directions[r][j];
    }
    const auto found = m_Gains.find(key);
    if (found != m_Gains.end()) return &found->second;
    CON_Matrix_t<double> gain;
    m_Inner.computeGainMatrix(1, p, d, gain);
    // A gain of 100 sensors by 3 columns counts 2400 bytes plus 104 for its key.
    const size_t bytes = sizeof(double) * gain.height() * gain.length() + sizeof(Key);
    if (m_Used + bytes > m_Budget) {
        uncached = gain;
        return &uncached;
    }
    m_Used += bytes;
    return &m_Gains.emplace(key, gain).first->second;
}

namespace {

// Compares bytes, not values: 0.0 and -0.0 differ, while NaNs with the same bits match.
bool sameBits(const CON_Matrix_t<double>& a, const CON_Matrix_t<double>& b)
{
    if (a.height() != b.height() || a.length() != b.length()) return false;
    for (unsigned r = 0; r < a.height(); ++r)
        if (a.length() > 0 && std::memcmp(a.rowdata(static_cast<int>(r)), b.rowdata(static_cast<int>(r)),
                                          sizeof(double) * a.length()) != 0)
            return false;
    return true;
}

}  // namespace

void INV_CachingSimulator_c::computeGainMatrix(int numberOfDipoles, const CON_Matrix_t<double>& positions,
                                               const CON_Matrix_t<double>& directions, CON_Matrix_t<double>& gain)
{
    const int n = numberOfDipoles, rows = static_cast<int>(directions.height());
    const bool servable = n >= 1 && positions.height() == 3 && static_cast<int>(positions.length()) == n &&
                          (rows == 0 || ((rows == 3 || rows == 6 || rows == 9) &&
                                         static_cast<int>(directions.length()) == n));
    // A refused assembly concerns several dipoles only; single ones are still served from the
    // store.
    if (!servable || (n > 1 && m_Assembly == Assembly::Refused)) {
        m_Inner.computeGainMatrix(numberOfDipoles, positions, directions, gain);
        return;
    }
    if (n == 1) {
        CON_Matrix_t<double> uncached;
        gain = *dipoleGain(positions, directions, 0, uncached);
        return;
    }
    // Column k n + j of the gain is column k of dipole j's own gain.
    std::vector<CON_Matrix_t<double>> own(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        CON_Matrix_t<double> uncached;
        // Copied, because uncached ends with each pass.
        own[static_cast<size_t>(j)] = *dipoleGain(positions, directions, j, uncached);
    }
    const int sensors = static_cast<int>(own[0].height()), b = static_cast<int>(own[0].length());
    CON_Matrix_t<double> assembled(sensors, b * n, 0.0);
    for (int j = 0; j < n; ++j) {
        const CON_Matrix_t<double>& g = own[static_cast<size_t>(j)];
        // Gains of unequal size cannot share one layout. Leaving the loop with Refused set leads
        // into the branch below, which computes the whole gain.
        if (static_cast<int>(g.height()) != sensors || static_cast<int>(g.length()) != b) {
            m_Assembly = Assembly::Refused;
            break;
        }
        // With 2 dipoles and 3 columns each, column 2 of dipole 1 goes to 2 * 2 + 1 = 5, the last
        // one.
        for (int s = 0; s < sensors; ++s)
            for (int k = 0; k < b; ++k) assembled[s][k * n + j] = g[s][k];
    }
    if (m_Assembly != Assembly::Exact) {
        m_Inner.computeGainMatrix(numberOfDipoles, positions, directions, gain);
        // Only the first assembly is judged. The caller gets the wrapped simulator's gain here
        // whatever the verdict.
        if (m_Assembly == Assembly::Unchecked) m_Assembly = sameBits(gain, assembled) ? Assembly::Exact : Assembly::Refused;
        return;
    }
    gain = assembled;
}
