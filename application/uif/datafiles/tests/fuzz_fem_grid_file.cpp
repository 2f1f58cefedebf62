// Fuzz target of the FEM result writers' re-read of the Vista FEM grid file: the bytes
// become the grid file to which a fixed mesh (five nodes with potentials, two elements
// in two partitions) appends its potentials and its element partition. The re-read
// must refuse a file that lacks the graphs or holds more elements than the mesh, and
// never crash or overrun.
#include "application/uif/datafiles/UIF2_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/// Five nodes and two elements, potentials 1 .. 5 mV, partitions 1 and 2 of two.
void fillMesh(Grid_c& grid)
{
    const int N = 5, E = 2;
    grid.n_GridNodes = N;
    grid.n_GridElements = E;
    grid.allocateGridNodePosition(3, N);
    grid.allocateGridNodeDirichletPotential(N);
    for (int j = 0; j < N; ++j) {
        for (int k = 0; k < 3; ++k) grid.getNodePositionMatrix()[k][j] = j + k;
        grid.getGridNodeDirichletPotential()[j] = 1e-3 * (j + 1);
    }
    grid.allocateGridElementType(E);
    grid.getGridElementType()[0] = grid.getGridElementType()[1] = 303;
    grid.allocateGridElementNodes(8 * E);
    for (int k = 0; k < 8 * E; ++k) grid.getGridElementNodes()[k] = k % 8 < 4 ? k % 8 + 1 + k / 8 : 0;
    grid.n_GridElementPartitions = 2;
    grid.allocateGridElementPartition(E);
    grid.getGridElementPartition()[0] = 1;
    grid.getGridElementPartition()[1] = 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The writers' notices are not under test.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static const std::string path = fuzzScratchFolder("fem-grid") + "/head.v";
    writeFuzzBytes(path, data, size);

    DV_GRI_GridGeneratorSingleDipoles_c generator;
    fillMesh(generator.getGrid());
    UIF2_c layer;
    layer.uif2_add_FEMPotentialToVistaGrid(path, generator);
    layer.uif2_add_ElementPartitionToVistaGrid(path, generator);
    return 0;
}
