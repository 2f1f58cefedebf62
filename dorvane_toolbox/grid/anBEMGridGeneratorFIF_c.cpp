#include "dorvane_toolbox/grid/anBEMGridGeneratorFIF_c.h"

#include "toolbox/fileio/FIL_Fiff_c.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

/// Compartment of the shell of rank i (0 innermost) among count shells.
comptartementype_e compartmentOfRank(long i, long count)
{
    if (i == 2) return SCALP_2D;
    if (i == 1 && count == 3) return SKULL_2D;
    if (i == 0) return BRAIN_2D;
    return TYPE_UNKNOWN;
}

/// Layers from the outermost surface to the innermost. Surface ids grow outwards both
/// in the numbering 1..count and in the one mne writes (4 scalp, 3 skull, 1 brain);
/// equal ids keep their file order.
std::vector<int> layersOutermostFirst(const std::vector<int>& idOfLayer, long count)
{
    std::vector<int> layers(static_cast<size_t>(count));
    std::iota(layers.begin(), layers.end(), 0);
    if (idOfLayer.size() != layers.size()) {
        std::reverse(layers.begin(), layers.end());
        return layers;
    }
    std::stable_sort(layers.begin(), layers.end(), [&](int a, int b) { return idOfLayer[a] > idOfLayer[b]; });
    return layers;
}

/// True when layer l holds rows of x, y, z and triangles of three node numbers of its
/// own surface; otherwise prints why not.
bool layerMakesShell(const CON_Matrix_t<double>& nodes, const CON_Matrix_t<double>& triangles, int l)
{
    if ((nodes.height() > 0 && nodes.length() != 3) || (triangles.height() > 0 && triangles.length() != 3)) {
        std::printf("BEM surface layer %d: nodes and triangles need three columns \n", l);
        return false;
    }
    const double available = nodes.height();
    for (unsigned t = 0; t < triangles.height(); ++t)
        for (int c = 0; c < 3; ++c) {
            const double v = triangles[static_cast<int>(t)][c];
            if (!(v >= 0 && v < available)) {
                std::printf("BEM surface layer %d: triangle %u names node %g of %u \n", l, t, v, nodes.height());
                return false;
            }
        }
    return true;
}

/// The node layer of the reader (mm) in metres, the unit of every other head model, of
/// the sensors and of the sources that the shells meet.
CON_Matrix_t<double> inMetres(const CON_Matrix_t<double>& millimetres)
{
    CON_Matrix_t<double> metres = millimetres;
    metres *= 0.001;
    return metres;
}

}  // namespace

std::vector<Grid_c>& anBEMGridGeneratorFIF_c::generate_n_Grids()
{
    CON_Block_t<double> nodes, triangles;
    long count = -1;
    std::vector<int> idOfLayer;
    bool read;
    {
        FIL_Fiff_c reader(m_FileName.c_str());
        read = reader.get_bem(nodes, triangles, count);
        idOfLayer = reader.bemSurfaceIds();
    }
    // The reader has printed why it failed. A file it opened without finding a surface
    // gives an empty shell list.
    if (!read && count != 0) return m_Grids;
    if (count < 0) count = 0;
    if (count > 0 && (nodes.getLayers() != static_cast<unsigned>(count) ||
                      triangles.getLayers() != static_cast<unsigned>(count))) {
        std::printf("BEM file %s: %ld surfaces but %u node and %u triangle layers; shells unchanged \n",
                    m_FileName.c_str(), count, nodes.getLayers(), triangles.getLayers());
        return m_Grids;
    }
    for (int l = 0; l < count; ++l)
        if (!layerMakesShell(nodes[l], triangles[l], l)) {
            std::printf("BEM file %s: shells unchanged \n", m_FileName.c_str());
            return m_Grids;
        }

    std::printf("Limitation: max. number of bem-shells=3 \n");
    std::vector<Grid_c> shells(static_cast<size_t>(count));
    const std::vector<int> layers = layersOutermostFirst(idOfLayer, count);
    for (long k = 0; k < count; ++k) {
        const int layer = layers[static_cast<size_t>(k)];
        fillShellGrid(shells[static_cast<size_t>(k)], inMetres(nodes[layer]), triangles[layer],
                      compartmentOfRank(count - 1 - k, count));
    }
    m_Grids.swap(shells);
    return m_Grids;
}
