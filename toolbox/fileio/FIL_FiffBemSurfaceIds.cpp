// FIFF BEM surface ids: one surface per surface-id tag, and the layer each surface takes
// in the results.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <algorithm>

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readBemSurfaceIds(Tag* dir, long ntags, BemSurfaces& bem)
{
    // Ids 1..n name their layer (id - 1); files with other ids (mne writes 4, 3, 1) get
    // their layers in order of appearance.
    std::vector<int>& ids = bem.ids;
    for (long k = 0; k < ntags; ++k) {
        if (dir[k].kind != FIFF_BEM_SURF_ID) continue;
        Tag t;
        if (!readEntry(k, t)) return false;
        ids.push_back(intOf(t));
        if (m_failed) return false;
    }
    const int n = static_cast<int>(ids.size());
    if (m_numberofboundaries) *m_numberofboundaries = n;
    if (n == 0) return fail("no BEM surface in the file \n");
    std::vector<int> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    bool standard = true;
    for (int i = 0; i < n; ++i) standard = standard && sorted[i] == i + 1;
    bem.layerOf.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) bem.layerOf[i] = standard ? ids[i] - 1 : i;
    if (!standard) std::printf("surface ids are not 1 to %d; surfaces are layered in file order \n", n);
    m_bemSurfaceIds.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) m_bemSurfaceIds[static_cast<size_t>(bem.layerOf[i])] = ids[i];
    return true;
}
