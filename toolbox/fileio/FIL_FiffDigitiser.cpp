// FIFF digitiser points (the isotrak block of the measurement information): listed on
// standard output in mm, not kept.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_FiffEntries.h"

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::listDigitiserPoints()
{
    m_isotrak = firstBlock(m_measinfo, FIFFB_ISOTRAK);
    if (!m_isotrak) return true;
    std::printf("digitized points(isotrak) = %ld  \n", m_isotrak->nent);
    return forEntries(m_isotrak, [&](long index) {
        if (kindAt(index) != FIFF_DIG_POINT) return true;
        Tag t;
        if (!readEntry(index, t)) return false;
        if (t.type == FIFFT_DIG_POINT_STRUCT && m_tagdata.pos)
            std::printf("%f %f %f [mm] \n", m_tagdata.pos[0] * 1000.0, m_tagdata.pos[1] * 1000.0,
                        m_tagdata.pos[2] * 1000.0);
        return true;
    });
}
