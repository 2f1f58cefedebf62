/*
 * Keeps file names in 1-based slots shared with the kernel and reads a mesh file's sizes through
 * them. A slot must be filled by storeSlotName before slotEcho or readMeshSizes uses it.
 */
#include "toolbox/simulator/fem/heads/GRI_KernelFiles.h"

#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"

#include <climits>
#include <filesystem>

std::string slotEcho(int slot) { return std::string(file1_.filnam[slot - 1], 79) + "\n"; }

bool storeSlotName(int slot, const std::string& name) { return name.size() <= 79 && fek::setFileName(slot, name); }

MeshSizes readMeshSizes(int slot, const char* where)
{
    MeshSizes sizes;
    const std::string path = fek::fileName(slot);
    kernelStep(where, [&] { fek::readGeometrySizes(path, sizes.nodes, sizes.elements, sizes.dimension); });
    // Every element takes a card of its own and every card holds at most three nodes.
    std::error_code failed;
    const auto bytes = std::filesystem::file_size(path, failed);
    // If the size cannot be read the limit is 0, which refuses every positive count. A 600-byte
    // file admits at most 1800 nodes and 600 elements.
    const long long limit = failed ? 0 : static_cast<long long>(bytes);
    // Keeps twelve times either count within the range of int.
    const long long hardLimit = INT_MAX / 12;
    if (sizes.nodes < 1 || sizes.elements < 1 || sizes.nodes > 3 * limit || sizes.elements > limit ||
        sizes.nodes > hardLimit || sizes.elements > hardLimit)
        gridFailure(where, "  The geometry file " + path + " gives " + std::to_string(sizes.nodes) + " nodes and " +
                               std::to_string(sizes.elements) + " elements");
    if (sizes.dimension != 2 && sizes.dimension != 3)
        gridFailure(where, "  The geometry file " + path + " gives the dimension " + std::to_string(sizes.dimension));
    return sizes;
}
