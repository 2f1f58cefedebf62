#include "DV_SIM_GainLayout.h"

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
    int column = -1;
    if (columns < static_cast<unsigned>(numberOfDipoles)) column = 0;
    else if (columns == static_cast<unsigned>(numberOfDipoles)) column = j;
    for (int c = 0; c < 3; ++c) q[c] = column < 0 ? 0.0 : directions[3 * k + c][column];
}

void DV_SIM_resetGain(CON_Matrix_t<double>& gain, int rows, int columns)
{
    gain.clear();
    if (rows > 0 && columns > 0) gain.allocate(rows, columns);
}
