// The rows of the result matrix by model.
#include "UIF_ResultLayout.h"

#include <cmath>
#include <cstdio>

int UIF_ResultLayout::neededRows() const
{
    switch (model) {
    case Model_Moving:
    case Model_Rotating: return 7;
    case Model_Fixed: return 6;
    default: return 4;
    }
}

bool UIF_ResultLayout::valid() const
{
    if (n <= 0 || m.length() % static_cast<unsigned>(n) != 0) {
        std::printf("Error: a result of %u columns does not hold %d sources\n", m.length(), n);
        return false;
    }
    if (static_cast<int>(m.height()) < neededRows()) {
        std::printf("Error: a result of %u rows does not hold the model's %d rows\n", m.height(), neededRows());
        return false;
    }
    return true;
}

std::array<double, 3> UIF_ResultLayout::positionMm(int i, int t) const
{
    const int c = model == Model_Moving ? column(i, t) : i;
    return {1000.0 * m[0][c], 1000.0 * m[1][c], 1000.0 * m[2][c]};
}

std::array<double, 3> UIF_ResultLayout::direction(int i, int t) const
{
    if (model == Model_Fixed) {
        const double phi = m[3][i];
        double theta = m[4][i];
        if (std::fabs(theta) > 1000.0) theta = 0.0;
        return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    }
    const int c = column(i, t);
    return {m[3][c], m[4][c], m[5][c]};
}

double UIF_ResultLayout::magnitude(int i, int t) const
{
    const int c = column(i, t);
    switch (model) {
    case Model_Fixed: return 1e9 * m[5][c];
    case Model_Scalar: return m[3][c];
    default: return 1e9 * m[6][c];
    }
}
