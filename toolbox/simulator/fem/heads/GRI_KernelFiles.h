// The kernel's file-name slots as the Morvak grid generators use them: names stored
// into slots (refused when longer than 79 characters), the echo of a slot, and the
// sizes of a geometry file checked against what the file can hold.
#ifndef FEM_HEADS_GRI_KERNELFILES_H
#define FEM_HEADS_GRI_KERNELFILES_H

#include <cstdint>
#include <string>

/// The first 79 characters of slot k, trailing blanks included, and a line end.
std::string slotEcho(int slot);
/// Stores a non-empty name of at most 79 characters in the slot (blank padded); false
/// when it is too long (the slot keeps its name).
bool storeSlotName(int slot, const std::string& name);

struct MeshSizes {
    int32_t nodes = 0, elements = 0, dimension = 0;
};
/// The control section of the geometry file in slot: a node or element count that is
/// negative or larger than the file could hold, or a dimension other than 2 and 3, is
/// a grid failure, and so is a mesh without nodes or elements.
MeshSizes readMeshSizes(int slot, const char* where);

#endif
