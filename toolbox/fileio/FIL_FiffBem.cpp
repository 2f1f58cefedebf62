// FIFF BEM surfaces: the triangulated surfaces of a BEM file, located by tag kind in the
// whole directory (no block tree), returned as node positions in mm and 0-based
// triangles, one layer per surface. The tags are read in three passes over the
// directory: FIL_FiffBemSurfaceIds, FIL_FiffBemSurfaceSizes, FIL_FiffBemSurfaceData.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <algorithm>

bool FIL_Fiff_c::get_bem(CON_Block_t<double>& nodes, CON_Block_t<double>& triangles, long& count)
{
    m_numberofboundaries = &count;
    m_EXIT_now = false;
    m_bemSurfaceIds.clear();
    Endianess();
    fiff_open();
    if (m_EXIT_now) return false;
    readout_bem(m_dir.empty() ? nullptr : m_dir.data(), m_numberoftags, nodes, triangles);
    m_dir.clear();
    m_numberoftags = 0;
    return !m_failed;
}

bool FIL_Fiff_c::readout_bem(Tag* dir, long ntags, CON_Block_t<double>& nodes, CON_Block_t<double>& triangles)
{
    // A failed step has said why and marked the reader failed; the result stays true.
    // 1. The surfaces, one per surface-id tag, and the layer of each.
    BemSurfaces bem;
    if (!readBemSurfaceIds(dir, ntags, bem)) return true;
    // 2. Counts, coordinate frame and conductivities.
    if (!readBemSurfaceSizes(dir, ntags, bem)) return true;

    // 3. One layer per surface; each layer takes the shape of its surface's matrix below,
    // so the initial row count does not matter (a surface without nodes or triangles is
    // refused at the end).
    const int n = static_cast<int>(bem.ids.size());
    nodes.clear();
    triangles.clear();
    nodes.allocate(n, 1, 3);
    triangles.allocate(n, 1, 3);
    if (nodes.exist()) std::fill(nodes.getdata(), nodes.getdata() + nodes.size_of_data(), 0.0);
    if (triangles.exist()) std::fill(triangles.getdata(), triangles.getdata() + triangles.size_of_data(), 0.0);

    // 4. Nodes (m to mm) and triangles (1-based to 0-based), then their consistency.
    if (!readBemSurfaceData(dir, ntags, bem, nodes, triangles)) return true;
    checkBemTriangles(bem, nodes, triangles);
    return true;
}
