/*
 * Turns a directions matrix into moment vectors and puts block results where the gain layout
 * expects them. The row count of the matrix sets the directions per dipole, its column count
 * decides how they are shared among dipoles. The gain must have its full shape before writeTo
 * runs, since that only fills existing rows.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_GainLayout.h"

int DV_SIM_directionCount(const CON_Matrix_t<double>& directions)
{
    switch (directions.height()) {
    case 0: return 3;
    case 3: return 1;
    case 6: return 2;
    case 9: return 3;
    default: return 0;
    }
}

void DV_SIM_direction(const CON_Matrix_t<double>& directions, int numberOfDipoles, int k, int j, double q[3])
{
    const unsigned columns = directions.length();
    if (directions.height() == 0 || columns == 0 || !directions.exist()) {
        for (int c = 0; c < 3; ++c) q[c] = c == k ? 1.0 : 0.0;
        return;
    }
    // With 5 dipoles, 1 to 4 columns select column 0, 5 select column j, and 6 leave -1, hence a
    // zero vector.
    int column = -1;
    if (columns < static_cast<unsigned>(numberOfDipoles)) column = 0;
    else if (columns == static_cast<unsigned>(numberOfDipoles)) column = j;
    for (int c = 0; c < 3; ++c) q[c] = column < 0 ? 0.0 : directions[3 * k + c][column];
}

void DV_SIM_resetGain(CON_Matrix_t<double>& gain, int rows, int columns)
{
    if (rows > 0 && columns > 0 && gain.height() == static_cast<unsigned>(rows) &&
        gain.length() == static_cast<unsigned>(columns) && gain.owns_storage() && gain.is_compact()) {
        gain.allocate(rows, columns); // zero-fills the storage it has
        return;
    }
    gain.clear();
    if (rows > 0 && columns > 0) gain.allocate(rows, columns);
}

void DV_SIM_DipoleBlock::writeTo(CON_Matrix_t<double>& gain, int first, int count, int n) const
{
    for (int s = 0; s < sensors; ++s) {
        double* row = gain.rowdata(s);
        for (int k = 0; k < directions; ++k) {
            // Columns are grouped by direction: with n = 100, direction 2 of dipole 5 lands in
            // column 205.
            double* out = row + static_cast<size_t>(k) * n + first;
            for (int slot = 0; slot < count; ++slot)
                out[slot] = values[(static_cast<size_t>(slot) * directions + k) * sensors + s];
        }
    }
}

bool DV_SIM_isIdentity(const CON_Matrix_t<double>& m)
{
    // The comparison is exact, so an entry off by rounding makes the answer false.
    for (unsigned r = 0; r < m.height(); ++r)
        for (unsigned c = 0; c < m.length(); ++c)
            if (m[int(r)][int(c)] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}
