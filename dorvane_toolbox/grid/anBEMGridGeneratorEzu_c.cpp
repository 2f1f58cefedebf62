#include "dorvane_toolbox/grid/anBEMGridGeneratorEzu_c.h"

#include "dorvane_toolbox/grid/EzuGridFile.h"
#include "dorvane_toolbox/grid/GridFill.h"

using namespace EzuGridFile;

namespace {

const char* const headModel = "Reading head model";
const char* const boundary = "Reading boundary";

/// The error of a compartment that the head model does not hold (fewer boundaries):
/// an Error to every caller, told apart only by the generator.
struct AbsentCompartment : Error {
    explicit AbsentCompartment(const char* message) : Error(headModel, message, wq_error_bsspm) {}
};

/// The key naming the boundary of compartment among n boundaries, outermost first.
std::string boundaryKey(int n, anBEMGridGeneratorEzu_c::e_compartment compartment)
{
    using G = anBEMGridGeneratorEzu_c;
    if (compartment != G::brain && compartment != G::skull && compartment != G::scalp)
        refuse(headModel, "Compartments in file should be scalp, skull, or brain.");
    if (n == 1 && compartment != G::brain) throw AbsentCompartment("Single compartment in file is probably a brain.");
    if (n == 2 && compartment == G::skull) throw AbsentCompartment("Two compartments in file are probably scalp and brain.");
    if (compartment == G::scalp) return "Boundary1";
    if (compartment == G::skull) return "Boundary2";
    return n == 1 ? "Boundary1" : n == 2 ? "Boundary2" : "Boundary3";
}

}  // namespace

bool anBEMGridGeneratorEzu_c::readHeadModel(const std::string& fileName, CON_Matrix_t<float>& positions,
                                            CON_Matrix_t<unsigned int>& triangles, e_compartment compartment)
{
    FIL_IOEngine_c file(fileName);
    open(file, headModel, fileName);
    const int n = readCount(file, "NumberBoundaries=", headModel, "Number of boundaries could not be read.");
    if (n <= 0) refuse(headModel, "Number of boundaries is zero or negative.");
    char name[FIL_maxTextItem + 1] = {};
    if (!file.ReadItem(boundaryKey(n, compartment), name, String))
        refuse(headModel, "Could not read boundary file name.");
    // The name is taken relative to the head model's folder, whatever it holds itself.
    return readBoundary(file.getPathname() + name, positions, triangles);
}

bool anBEMGridGeneratorEzu_c::readBoundary(const std::string& fileName, CON_Matrix_t<float>& positions,
                                           CON_Matrix_t<unsigned int>& triangles)
{
    FIL_IOEngine_c file(fileName);
    open(file, boundary, fileName);
    const int n = readCount(file, "NumberPositions=", boundary, "Number of positions could not be read.");
    readRows(file, "Positions", positions, n, 3, Float, boundary, "Positions could not be read.");
    scale(positions, 0.001f);
    const int m = readCount(file, "NumberPolygons=", boundary, "Number of triangles could not be read.");
    readRows(file, "Polygons", triangles, m, 3, Int, boundary, "Triangles could not be read.");
    checkNodeNumbers(triangles, n, boundary, "Triangle");
    return true;
}

std::vector<Grid_c>& anBEMGridGeneratorEzu_c::generate_n_Grids()
{
    CON_Matrix_t<float> positions[3];
    CON_Matrix_t<unsigned int> triangles[3];
    // The brain is always there; scalp and skull only with enough boundaries. A boundary
    // the head model names but that cannot be read leaves the list as it was.
    int count = 1;
    try {
        readHeadModel(m_FileName, positions[brain], triangles[brain], brain);
        try {
            readHeadModel(m_FileName, positions[scalp], triangles[scalp], scalp);
            count = 2;
            readHeadModel(m_FileName, positions[skull], triangles[skull], skull);
            count = 3;
        } catch (const AbsentCompartment&) {
        }
    } catch (const Error&) {
        return m_Grids;
    }

    std::vector<Grid_c> shells(static_cast<size_t>(count));
    if (count >= 2) fillShellGrid(shells[0], positions[scalp], triangles[scalp], SCALP_2D);
    if (count == 3) fillShellGrid(shells[1], positions[skull], triangles[skull], SKULL_2D);
    fillShellGrid(shells[static_cast<size_t>(count - 1)], positions[brain], triangles[brain], BRAIN_2D);
    m_Grids.swap(shells);
    return m_Grids;
}
