// The fit-quality report: the goodness of fit and RMS residual per time step, and the
// further values a dipole fit stored between its dipole rows and these two rows.
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/datafiles/UIF_ResultLayout.h"

#include <iostream>

bool UIF2_c::uif2_display_FitQuality(CON_Matrix_t<double>& outResult, ModelType_e ModelType, int nDipoles)
{
    const int rows = static_cast<int>(outResult.height()), columns = static_cast<int>(outResult.length());
    const bool fitted = ModelType == Model_Fixed || ModelType == Model_Rotating || ModelType == Model_Moving;
    // A report needs the two measure rows and at least one column per dipole.
    if (!fitted || rows < 2 || nDipoles <= 0 || columns < nDipoles) {
        std::cout << std::endl << std::endl;
        return true;
    }
    const int steps = columns / nDipoles;
    const UIF_ResultLayout layout(outResult, ModelType, nDipoles);
    const bool moving = ModelType == Model_Moving;
    std::ostream& out = std::cout;
    if (moving) {
        out << std::endl << "Quality of fit for all timesteps: ";
        for (int t = 1; t <= steps; ++t) {
            out << std::endl << t << ": ";
            for (int r = layout.neededRows(); r < layout.runRowsEnd(); ++r) out << outResult[r][(t - 1) * nDipoles] << " ";
        }
    } else {
        out << std::endl << "Quality of fit: " << std::endl;
        for (int r = layout.neededRows(); r < layout.runRowsEnd(); ++r) out << outResult[r][0] << " ";
    }
    auto measure = [&](const char* title, double (UIF_ResultLayout::*value)(int) const) {
        out << std::endl << std::endl << std::endl << title << std::endl;
        for (int t = 0; t < steps; ++t) out << (layout.*value)(moving ? t * nDipoles : t) << " ";
    };
    measure("GOF for each column of referencedata (timesteps): ", &UIF_ResultLayout::sampleGoodness);
    measure("RMS for each column of referencedata (timesteps): ", &UIF_ResultLayout::sampleRms);
    out << std::endl << std::endl;
    return true;
}
