// FIFF BEM surface sizes: the node and triangle counts of each surface (checked against
// the file's size), the coordinate frame and the conductivities (S/m), each belonging to
// the surface whose id tag came last.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readBemSurfaceSizes(Tag* dir, long ntags, BemSurfaces& bem)
{
    const size_t n = bem.ids.size();
    bem.nnode.assign(n, 0);
    bem.ntri.assign(n, 0);
    bem.sigma.assign(n, 0.0);
    int seen = -1, layer = -1;
    for (long k = 0; k < ntags; ++k) {
        if (dir[k].type & FIFFT_MATRIX_MASK) continue;
        const int kind = dir[k].kind;
        if (kind != FIFF_BEM_SURF_ID && kind != FIFF_BEM_SURF_NNODE && kind != FIFF_BEM_SURF_NTRI &&
            kind != FIFF_BEM_COORD_FRAME && kind != FIFF_BEM_SIGMA)
            continue;
        Tag t;
        if (!readEntry(k, t)) return false;
        const long value = kind == FIFF_BEM_SIGMA ? 0 : intOf(t);
        if (m_failed) return false;
        if (kind == FIFF_BEM_SURF_ID) {
            layer = bem.layerOf[++seen];
        } else if (kind == FIFF_BEM_COORD_FRAME) {
            m_coordframe = static_cast<int>(value);
        } else if (kind == FIFF_BEM_SIGMA) {
            if (layer >= 0) bem.sigma[layer] = t.datavalue;  // a conductivity before any id has no surface
        } else {
            if (layer < 0) return fail("surface size before any surface id \n");
            // Each node takes 12 bytes and each triangle 12 bytes of the file.
            if (value < 0 || value > m_filesize / 12)
                return fail("surface %d has an impossible count %ld \n", bem.ids[seen], value);
            (kind == FIFF_BEM_SURF_NNODE ? bem.nnode : bem.ntri)[layer] = value;
        }
    }
    return true;
}
