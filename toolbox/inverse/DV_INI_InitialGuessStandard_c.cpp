#include "toolbox/inverse/DV_INI_InitialGuessStandard_c.h"

#include <algorithm>

namespace {

/// The first `rows` rows of m.
CON_Matrix_t<double> leadingRows(const CON_Matrix_t<double>& m, int rows)
{
    CON_Matrix_t<double> out;
    out.allocate_or_clear(rows, m.length());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < static_cast<int>(m.length()); ++c) out[r][c] = m[r][c];
    return out;
}

/// The default start position of dipole k out of n: points near the z and y axes, moved
/// inwards by about a millimetre (in metres) for every further group of three dipoles.
void defaultPosition(int k, int n, double& x, double& y, double& z)
{
    const int q = k / 3;
    const double upper = -0.001 * q + 0.03, lower = 0.00101 * q - 0.03;
    x = y = z = 0.0001;
    if (n % 2 == 1) {
        if (k % 3 == 0) z = -0.001 * q + 0.06;
        else if (k % 3 == 1) y = upper;
        else y = lower;
    } else {
        y = k % 2 == 0 ? upper : lower;
    }
}

}  // namespace

bool DV_INI_InitialGuessStandard_c::setInitialGuessPositions(CON_Matrix_t<double>& positions)
{
    if (positions.height() < 3) return false;
    m_Positions = leadingRows(positions, 3);
    m_bPositionsSet = true;
    return true;
}

bool DV_INI_InitialGuessStandard_c::setInitialGuessDirections(CON_Matrix_t<double>& directions)
{
    if (directions.height() < 2) return false;
    m_Directions = leadingRows(directions, 2);
    m_bDirectionsSet = true;
    return true;
}

CON_Matrix_t<double> DV_INI_InitialGuessStandard_c::getInitialGuessParameters(int p, int n)
{
    CON_Matrix_t<double> start;
    if (p > 0 && n > 0) start.allocate(p, n);
    m_bValid = true;
    if (p != 3 && p != 5) {
        for (int r = 0; r < static_cast<int>(start.height()); ++r)
            for (int c = 0; c < static_cast<int>(start.length()); ++c) start[r][c] = 0.001;
        return start;
    }
    if (n <= 0) return start;

    for (int k = 0; k < n; ++k) {
        defaultPosition(k, n, start[0][k], start[1][k], start[2][k]);
        if (p == 5) start[3][k] = start[4][k] = 0.7853981633974483;
    }
    if (m_bPositionsSet)
        for (int c = 0; c < std::min(static_cast<int>(m_Positions.length()), n); ++c)
            for (int r = 0; r < 3; ++r) start[r][c] = m_Positions[r][c];
    // Stored angles are used only where the parameters have angle rows.
    if (m_bDirectionsSet && p == 5)
        for (int c = 0; c < std::min(static_cast<int>(m_Directions.length()), n); ++c) {
            start[3][c] = m_Directions[0][c];
            start[4][c] = m_Directions[1][c];
        }
    return start;
}
