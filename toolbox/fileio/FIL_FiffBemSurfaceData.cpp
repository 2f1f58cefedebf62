// FIFF BEM surface data: the node matrix (float, metres, returned in mm) and the triangle
// matrix (integer, 1-based, returned 0-based) of each surface, checked against the stated
// counts, and the check that every triangle names nodes of its own surface.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readBemSurfaceData(Tag* dir, long ntags, BemSurfaces& bem, CON_Block_t<double>& nodes,
                                    CON_Block_t<double>& triangles)
{
    const size_t n = bem.ids.size();
    int seen = -1, layer = -1;
    bem.hasNodes.assign(n, 0);
    bem.hasTriangles.assign(n, 0);
    for (long k = 0; k < ntags; ++k) {
        const int kind = dir[k].kind;
        if (kind != FIFF_BEM_SURF_ID && kind != FIFF_BEM_SURF_NODES && kind != FIFF_BEM_SURF_TRIANGLES) continue;
        if (kind == FIFF_BEM_SURF_ID) {
            layer = bem.layerOf[++seen];
            continue;
        }
        if (layer < 0) return fail("surface data before any surface id \n");
        Tag t;
        if (!readEntry(k, t)) return false;
        const bool isNodes = kind == FIFF_BEM_SURF_NODES;
        const int wanted = (isNodes ? FIFFT_FLOAT : FIFFT_INT) | (1 << 30);
        if (t.type != wanted || m_tmpmatrix.length() != 3)
            return fail("surface %s tag at %ld is not a %s matrix of three columns \n", isNodes ? "node" : "triangle",
                        t.pos, isNodes ? "float" : "integer");
        const long count = isNodes ? bem.nnode[layer] : bem.ntri[layer];
        if (count > 0 && static_cast<long>(m_tmpmatrix.height()) != count)
            return fail("surface %d: %u %s rows for a stated count of %ld \n", bem.ids[seen], m_tmpmatrix.height(),
                        isNodes ? "node" : "triangle", count);
        const double scale = isNodes ? 1000.0 : 1.0, shift = isNodes ? 0.0 : -1.0;
        for (unsigned r = 0; r < m_tmpmatrix.height(); ++r) {
            double* row = m_tmpmatrix.rowdata(static_cast<int>(r));
            for (int c = 0; c < 3; ++c) row[c] = row[c] * scale + shift;
        }
        (isNodes ? nodes : triangles)[layer] = m_tmpmatrix;
        (isNodes ? bem.hasNodes : bem.hasTriangles)[layer] = 1;
    }
    return true;
}

bool FIL_Fiff_c::checkBemTriangles(const BemSurfaces& bem, const CON_Block_t<double>& nodes,
                                   const CON_Block_t<double>& triangles)
{
    // Triangles must name nodes of their own surface, or a grid built on them would
    // reach outside its node table.
    const int n = static_cast<int>(bem.ids.size());
    for (int l = 0; l < n; ++l) {
        if (!bem.hasNodes[l] || !bem.hasTriangles[l])
            return fail("surface layer %d has no %s \n", l, bem.hasNodes[l] ? "triangles" : "nodes");
        const long available = static_cast<long>(nodes[l].height());
        const CON_Matrix_t<double>& tri = triangles[l];
        for (unsigned r = 0; r < tri.height(); ++r)
            for (int c = 0; c < 3; ++c) {
                const double v = tri[static_cast<int>(r)][c];
                if (v < 0 || v >= available)
                    return fail("triangle %u of surface layer %d names node %g of %ld \n", r, l, v + 1, available);
            }
    }
    return true;
}
