/*
 * The constructors size the vectors and fill in the defaults that are lists; the scalar defaults
 * sit beside their members in the class declarations.
 */
#include "application/uif/settings/UIF_VorlixSettings.h"

VorlixGrid_c::VorlixGrid_c()
{
    const double conductivities[7] = {1.0, 0.33, 0.0042, 1.79, 0.337, 0.14, 1.79};
    const int labels[7] = {1000, 3, 1, 8, 7, 6, 9};
    m_Conductivities.allocate(7);
    m_Labels.allocate(14);  // the tensor labels stay 0
    for (int i = 0; i < 7; ++i) {
        m_Conductivities[i] = conductivities[i];
        m_Labels[i] = labels[i];
    }
}

VorlixCondEstimate_c::VorlixCondEstimate_c() { m_numberofcondpertissue.allocate(1); }
