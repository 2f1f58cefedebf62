/*
 * Reads the MEG coil geometry into the generator's grid through the kernel's file slots. The
 * required files are checked first, then the geometry sizes go into the shared record meg1_, then
 * the MEG system head is read, and only then the geometry itself. The sizes come before the
 * geometry because they set the array lengths that the kernel fills.
 */
#include "toolbox/simulator/fem/heads/anMegGridGeneratorVorlix_c.h"

#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "toolbox/simulator/fem/heads/GRI_KernelFiles.h"

#include <iostream>

namespace {

constexpr int coilGeometrySlot = 35, megSystemSlot = 36, coilSlots = 3;

}  // namespace

Grid_c& anMegGridGeneratorVorlix_c::generateGrid()
{
    const char* where = "anMegGridGeneratorVorlix_c::generateGrid";
    kernelStep(where, [] { fek::checkRequiredFiles(2); });
    std::cout << "  Reading   header of file: " << slotEcho(coilGeometrySlot) << std::flush;
    const MeshSizes sizes = readMeshSizes(coilGeometrySlot, where);
    meg1_.coilNodes = sizes.nodes;
    meg1_.coilElements = sizes.elements;
    meg1_.coilDimension = sizes.dimension;

    std::cout << "  Inimeg " << slotEcho(megSystemSlot) << std::flush;
    kernelStep(where, [] { fek::readMegSystemHead(fek::fileName(megSystemSlot)); });
    if (meg1_.channels == 0) fek::log1(39) = 0;
    // The sizes are already in meg1_ at this point, so a caller that gets the unfilled grid back
    // still finds the dimension there.
    if (sizes.dimension != 3) {
        std::cout << "ndmmeg != 3 not possible" << std::endl;
        return m_Grid;
    }

    const int n = sizes.nodes, e = sizes.elements;
    // Filled as a local grid and assigned at the end, so a failure while reading leaves m_Grid as
    // it was.
    Grid_c read;
    read.n_GridNodes = n;
    read.n_GridElements = e;
    read.allocateGridElementNodes(coilSlots * e);
    read.allocateGridElementType(e);
    read.allocateGridElementNumberNodes(e);
    read.allocateGridNodePosition(3, n);
    std::cout << "  Read geometry file " << slotEcho(coilGeometrySlot) << " [SCALING] Unit is mm!! " << std::endl;
    kernelStep(where, [&] {
        fek::readGeometry(fek::fileName(coilGeometrySlot), read.getGridElementType(), read.getGridElementNodes(),
                          read.getGridElementNumberNodes(), read.getGridNodePosition(), e, coilSlots, n, 3);
    });
    std::cout << "  Geometry file read  " << slotEcho(coilGeometrySlot) << "  Number of elements: " << e
              << "\n  Number of    nodes: " << n << "\n  Spatial dimension:  " << sizes.dimension << std::endl;
    m_Grid = read;
    return m_Grid;
}
