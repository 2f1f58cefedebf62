// FIFF BEM surfaces: the triangulated surfaces of a BEM file, located by tag kind in the
// whole directory (no block tree), returned as node positions in mm and 0-based
// triangles, one layer per surface.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <algorithm>

using namespace FIL_FiffConstants;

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
    // 1. The surfaces, one per surface-id tag. Ids 1..n name their layer (id - 1); files
    // with other ids (mne writes 4, 3, 1) get their layers in order of appearance.
    std::vector<int> ids;
    for (long k = 0; k < ntags; ++k) {
        if (dir[k].kind != FIFF_BEM_SURF_ID) continue;
        Tag t;
        if (!readEntry(k, t)) return true;
        ids.push_back(intOf(t));
        if (m_failed) return true;
    }
    const int n = static_cast<int>(ids.size());
    if (m_numberofboundaries) *m_numberofboundaries = n;
    if (n == 0) {
        fail("no BEM surface in the file \n");
        return true;
    }
    std::vector<int> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    bool standard = true;
    for (int i = 0; i < n; ++i) standard = standard && sorted[i] == i + 1;
    std::vector<int> layerOf(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) layerOf[i] = standard ? ids[i] - 1 : i;
    if (!standard) std::printf("surface ids are not 1 to %d; surfaces are layered in file order \n", n);
    m_bemSurfaceIds.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) m_bemSurfaceIds[static_cast<size_t>(layerOf[i])] = ids[i];

    // 2. Counts, coordinate frame and conductivities.
    std::vector<long> nnode(static_cast<size_t>(n), 0), ntri(static_cast<size_t>(n), 0);
    std::vector<double> sigma(static_cast<size_t>(n), 0.0);
    int seen = -1, layer = -1;
    for (long k = 0; k < ntags; ++k) {
        if (dir[k].type & FIFFT_MATRIX_MASK) continue;
        const int kind = dir[k].kind;
        if (kind != FIFF_BEM_SURF_ID && kind != FIFF_BEM_SURF_NNODE && kind != FIFF_BEM_SURF_NTRI &&
            kind != FIFF_BEM_COORD_FRAME && kind != FIFF_BEM_SIGMA)
            continue;
        Tag t;
        if (!readEntry(k, t)) return true;
        const long value = kind == FIFF_BEM_SIGMA ? 0 : intOf(t);
        if (m_failed) return true;
        if (kind == FIFF_BEM_SURF_ID) {
            layer = layerOf[++seen];
        } else if (kind == FIFF_BEM_COORD_FRAME) {
            m_coordframe = static_cast<int>(value);
        } else if (kind == FIFF_BEM_SIGMA) {
            if (layer >= 0) sigma[layer] = t.datavalue;  // a conductivity before any id has no surface
        } else {
            if (layer < 0) {
                fail("surface size before any surface id \n");
                return true;
            }
            // Each node takes 12 bytes and each triangle 12 bytes of the file.
            if (value < 0 || value > m_filesize / 12) {
                fail("surface %d has an impossible count %ld \n", ids[seen], value);
                return true;
            }
            (kind == FIFF_BEM_SURF_NNODE ? nnode : ntri)[layer] = value;
        }
    }

    // 3. One layer per surface; each layer takes the shape of its surface's matrix below,
    // so the initial row count does not matter (a surface without nodes or triangles is
    // refused at the end).
    nodes.clear();
    triangles.clear();
    nodes.allocate(n, 1, 3);
    triangles.allocate(n, 1, 3);
    if (nodes.exist()) std::fill(nodes.getdata(), nodes.getdata() + nodes.size_of_data(), 0.0);
    if (triangles.exist()) std::fill(triangles.getdata(), triangles.getdata() + triangles.size_of_data(), 0.0);

    // 4. Nodes (m to mm) and triangles (1-based to 0-based).
    seen = -1;
    layer = -1;
    std::vector<char> hasNodes(static_cast<size_t>(n), 0), hasTriangles(static_cast<size_t>(n), 0);
    for (long k = 0; k < ntags; ++k) {
        const int kind = dir[k].kind;
        if (kind != FIFF_BEM_SURF_ID && kind != FIFF_BEM_SURF_NODES && kind != FIFF_BEM_SURF_TRIANGLES) continue;
        if (kind == FIFF_BEM_SURF_ID) {
            layer = layerOf[++seen];
            continue;
        }
        if (layer < 0) {
            fail("surface data before any surface id \n");
            return true;
        }
        Tag t;
        if (!readEntry(k, t)) return true;
        const bool isNodes = kind == FIFF_BEM_SURF_NODES;
        const int wanted = (isNodes ? FIFFT_FLOAT : FIFFT_INT) | (1 << 30);
        if (t.type != wanted || m_tmpmatrix.length() != 3) {
            fail("surface %s tag at %ld is not a %s matrix of three columns \n", isNodes ? "node" : "triangle",
                 t.pos, isNodes ? "float" : "integer");
            return true;
        }
        const long count = isNodes ? nnode[layer] : ntri[layer];
        if (count > 0 && static_cast<long>(m_tmpmatrix.height()) != count) {
            fail("surface %d: %u %s rows for a stated count of %ld \n", ids[seen], m_tmpmatrix.height(),
                 isNodes ? "node" : "triangle", count);
            return true;
        }
        const double scale = isNodes ? 1000.0 : 1.0, shift = isNodes ? 0.0 : -1.0;
        for (unsigned r = 0; r < m_tmpmatrix.height(); ++r) {
            double* row = m_tmpmatrix.rowdata(static_cast<int>(r));
            for (int c = 0; c < 3; ++c) row[c] = row[c] * scale + shift;
        }
        (isNodes ? nodes : triangles)[layer] = m_tmpmatrix;
        (isNodes ? hasNodes : hasTriangles)[layer] = 1;
    }

    // Triangles must name nodes of their own surface, or a grid built on them would
    // reach outside its node table.
    for (int l = 0; l < n; ++l) {
        if (!hasNodes[l] || !hasTriangles[l]) {
            fail("surface layer %d has no %s \n", l, hasNodes[l] ? "triangles" : "nodes");
            return true;
        }
        const long available = static_cast<long>(nodes[l].height());
        const CON_Matrix_t<double>& tri = triangles[l];
        for (unsigned r = 0; r < tri.height(); ++r)
            for (int c = 0; c < 3; ++c) {
                const double v = tri[static_cast<int>(r)][c];
                if (v < 0 || v >= available) {
                    fail("triangle %u of surface layer %d names node %g of %ld \n", r, l, v + 1, available);
                    return true;
                }
            }
    }
    (void)sigma;
    return true;
}
