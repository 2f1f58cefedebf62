// FEM results: the node potentials and the element partition attached to copies of the
// Vista FEM grid file, and the mesh with its potentials as Baskel ASCII files. The files
// of one call are one set, and join the set of a result step that has one open.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"

#include "application/uif/datafiles/UIF_ResultFiles.h"

#include <cstdio>
#include <functional>
#include <iostream>

namespace {

/// The vertex and primitives graphs (the first two graphs) of a Vista FEM grid file,
/// without their image attributes.
struct FemGridFile {
    // Finds the first two graphs in the file's attribute list and strips their images. A file that
    // cannot be read or holds too few graphs leaves the pointers null instead of throwing, so
    // callers have to ask ready() before they touch the graphs.
    explicit FemGridFile(const std::string& name) : file(name)
    {
        if (!file.list()) return;
        VAttrCursor cursor;
        int found = 0;
        // The test on found ends the walk at the second graph, which keeps the index inside the
        // array when a file holds more.
        for (VAttrCursorFirst(file.list(), &cursor); VAttrCursorValid(&cursor) && found < 2; VAttrCursorNext(&cursor))
            if (VAttrCursorRepn(&cursor) == VGraphRepn) graphs[found++] = static_cast<VGraph>(cursor.ptr->value);
        if (found < 2) {
            std::cout << "Error: the Vista FEM grid file " << name << " holds fewer than two graphs" << std::endl;
            graphs[0] = graphs[1] = nullptr;
            return;
        }
        for (VGraph g : graphs) dropImages(g->attributes);
    }
    // The second pointer is filled last, so when it is set the first one is set too.
    bool ready() const { return graphs[1] != nullptr; }

    /// Writes both graphs as the file name of out, reporting an output that cannot be made.
    bool write(UIF_ResultFiles& out, const std::string& name, UIF_FailureNote& failure)
    {
        // The file is opened through out and not closed here. A true result means written, not
        // finished: the caller still has to commit the set.
        std::FILE* f = out.files().open(name);
        if (!f) {
            std::cout << "  Could not open File " << name << std::endl;
            return failure.noteWrite(name, out.files().failure());
        }
        return VWriteGraphs(f, nullptr, 2, graphs) || out.writeFailed(name, failure);
    }

    static void dropImages(VAttrList list)
    {
        VAttrCursor cursor;
        VAttrCursorFirst(list, &cursor);
        // Deleting an entry already moves the cursor to the next one, so the loop advances by
        // itself only past entries it keeps. Advancing after a deletion as well would skip the
        // entry that follows.
        while (VAttrCursorValid(&cursor)) {
            if (VAttrCursorRepn(&cursor) != VImageRepn) {
                VAttrCursorNext(&cursor);
                continue;
            }
            // Destroyed while the cursor still points at the entry; once the entry is deleted, its
            // pointer to the image is gone.
            VDestroyImage(static_cast<VImage>(cursor.ptr->value));
            VDeleteAttr(&cursor);
        }
    }

    /// Sets the attribute name of list. An earlier object of that name (a bundle
    /// of a kind the reader does not know, a nested list) is destroyed first: setting a
    /// value over it would lose it. A text value is replaced where it stands.
    static void replaceAttr(VAttrList list, const char* name, VRepnCode repn, const VAttrValue& value)
    {
        VAttrCursor cursor;
        if (VLookupAttr(list, name, &cursor) && VAttrCursorRepn(&cursor) != VStringRepn) {
            // The old value moves into a temporary list under its own representation, and
            // destroying that list frees it in the way its kind needs. Its entry in the real list
            // goes first, so that list never points at a destroyed object.
            VAttrList holder = VCreateAttrList();
            VAppendAttr(holder, name, nullptr, VAttrCursorRepn(&cursor), cursor.ptr->value);
            VDeleteAttr(&cursor);
            VDestroyAttrList(holder);
        }
        VSetAttr(list, name, nullptr, repn, value);
    }

    UIF_VistaFile file;
    // Point into the attribute list held by file, so they are usable only as long as this object
    // lives.
    VGraph graphs[2] = {nullptr, nullptr};
};

/// Nodes of each element for the Baskel element file and its suffix, by the first
/// element's type code; 0 nodes for a mesh kind without a Baskel form.
int baskelNodes(int typeCode, std::string& suffix)
{
    // The caller passes the code of element 0 for the whole mesh, so all elements are taken to
    // have the same number of nodes. Codes 303 and 312 share one form with 4 nodes.
    switch (typeCode) {
    case 302: suffix = ".fac"; return 3;
    case 303:
    case 312: suffix = ".tet"; return 4;
    case 313: suffix = "."; return 6;
    case 323: suffix = ".hex"; return 8;
    default: return 0;
    }
}

/// Writes one text file of the FEM output as the file name of out; false, with the
/// reason noted in failure, when it cannot be made or written.
bool writeText(UIF_ResultFiles& out, const std::string& name, const std::function<void(std::FILE*)>& body,
               UIF_FailureNote& failure)
{
    std::FILE* f = out.files().open(name);
    if (!f) return failure.noteWrite(name, out.files().failure());
    body(f);
    // The print calls in body need no check of their own: the stream keeps its error mark, so one
    // test at the end sees a failure in any of them.
    return !std::ferror(f) || out.writeFailed(name, failure);
}

/// The node potentials must be finite numbers before any file holds them.
bool finitePotentials(const double* potential, int nodes, UIF_FailureNote& failure)
{
    // Treats the potentials as one row of values. A negative node count becomes 0, since the cast
    // to unsigned would otherwise make it huge. Messages count nodes from 1, so index 0 is
    // reported as node 1.
    return uif_finiteResult(
        1, static_cast<unsigned>(nodes > 0 ? nodes : 0), false, [&](unsigned, unsigned j) { return potential[j]; },
        [](unsigned, unsigned j) { return "the FEM potential of node " + std::to_string(j + 1); }, failure);
}

bool canOpen(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// Writes two files beside the grid file: a copy of the grid with the potentials attached and a
// plain list of the values. The grid file itself is only read. All checks come before the result
// set is opened, so bad input starts no output.
bool UIF2_c::uif2_add_FEMPotentialToVistaGrid(std::string inGridFileName, DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator)
{
    Grid_c& grid = inHeadGridGenerator.getGrid();
    const double* potential = grid.getGridNodeDirichletPotential();
    // A grid without potentials has nothing to add, which counts as success.
    if (!potential) return true;
    if (!canOpen(inGridFileName)) {
        std::cout << "Problem with input file" << std::endl;
        return false;
    }
    const int nodes = grid.n_GridNodes;
    if (!finitePotentials(potential, nodes, failure())) return false;
    FemGridFile file(inGridFileName);
    if (!file.ready()) return false;
    std::cout << "  Append potential distribution to FIL_Vista FEM grid file..." << std::endl;
    // One band and one row with a column per node, so column j holds the potential of node j + 1.
    // A grid without nodes gets no image and ends in the error below.
    VImage image = nodes > 0 ? VCreateImage(1, 1, nodes, VDoubleRepn) : nullptr;
    if (!image) {
        std::cout << "  Write result : cannot create FEM potential distribution image" << std::endl;
        return false;
    }
    // Band -1 stands for all bands in Vista.
    VFillImage(image, -1, 0.0);
    for (int j = 0; j < nodes; ++j) VSetPixel(image, 0, 0, j, potential[j]);
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, "scalar");
    VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, "potential mV");
    // From here the image hangs in the graph's attribute list and is written along with the graph.
    FemGridFile::replaceAttr(file.graphs[0]->attributes, "potential", VImageRepn, image);
    UIF_ResultFiles out(m_ResultFiles);
    // The suffix is added to the full name: head.v gives head.v.potential.
    const std::string output = inGridFileName + ".potential";
    if (!file.write(out, output, failure())) return false;
    std::cout << "  FIL_Vista FEM grid file with potential attribute wrote: " << output << std::endl;

    const std::string ascii = inGridFileName + ".ascii";
    if (!writeText(out, ascii, [&](std::FILE* f) {
            // One value per line with no count in front, unlike the Baskel files. %e keeps seven
            // significant digits, so 0.0012345678 is written as 1.234568e-03.
            for (int j = 0; j < nodes; ++j) std::fprintf(f, "%e\n", potential[j]);
        }, failure()))
        return false;
    std::cout << "FEM potentials written to ascii file: " << ascii << std::endl;
    // Comes last, after both files are written: each earlier return leaves the set uncommitted.
    return out.commit(failure());
}

bool UIF2_c::uif2_add_ElementPartitionToVistaGrid(std::string inGridFileName,
                                                  DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator)
{
    Grid_c& grid = inHeadGridGenerator.getGrid();
    const int* partition = grid.getGridElementPartition();
    // With no partition, or a single one for the whole grid, there is nothing to tell apart, so no
    // file is made and the call succeeds.
    if (!partition || grid.n_GridElementPartitions <= 1) return true;
    if (!canOpen(inGridFileName)) {
        std::cout << "  Could not open File " << inGridFileName << std::endl;
        return false;
    }
    FemGridFile file(inGridFileName);
    if (!file.ready()) return false;
    std::cout << "  Append new element partions to FIL_Vista FEM grid ..." << std::endl;
    // The number of elements comes from the graph in the file, because the image must fit the
    // graph it is attached to.
    const int elements = file.graphs[1]->lastUsed;
    // The loop below reads one partition entry per element of the file, so a file with more
    // elements than the grid would read past the array. A file with fewer takes the first entries.
    if (elements > grid.n_GridElements) {
        std::cout << "Error: the grid file holds " << elements << " elements, the grid " << grid.n_GridElements << std::endl;
        return false;
    }
    // Holds one unsigned byte per element, which has room for partition numbers 0 to 255.
    VImage image = elements > 0 ? VCreateImage(1, 1, elements, VUByteRepn) : nullptr;
    if (!image) {
        std::cout << "  Write result : cannot create attribute image" << std::endl;
        return false;
    }
    VFillImage(image, -1, 0.0);
    for (int i = 0; i < elements; ++i) VSetPixel(image, 0, 0, i, partition[i]);
    // The number of partitions goes to the first graph, the number of each element's partition to
    // the second. The cast gives the count the type that VLongRepn names.
    FemGridFile::replaceAttr(file.graphs[0]->attributes, "partition(s)", VLongRepn,
                          static_cast<long>(grid.n_GridElementPartitions));
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, "scalar");
    VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, "element_partition");
    FemGridFile::replaceAttr(file.graphs[1]->attributes, "partelem", VImageRepn, image);
    UIF_ResultFiles out(m_ResultFiles);
    const std::string output = inGridFileName + ".partition";
    if (!file.write(out, output, failure())) return false;
    std::cout << "  FIL_Vista FEM grid file with partition attribute wrote: " << output << std::endl;
    return out.commit(failure());
}

// Writes the points, the connectivity, the potentials and a combined field file as one set. The
// grid file is only tested for being there; all data comes from the grid in memory. The call also
// changes that grid: its potentials have their mean removed afterwards, so whatever reads them
// later gets the shifted values.
bool UIF2_c::uif2_write_FEMMeshPotentialToBaskel(std::string inGridFileName, std::string outResultFilename,
                                                 DV_GRI_AbstractGridGenerator_c& inHeadGridGenerator)
{
    Grid_c& grid = inHeadGridGenerator.getGrid();
    double* potential = grid.getGridNodeDirichletPotential();
    if (!potential) return true;
    if (!canOpen(inGridFileName)) {
        std::cout << "Problem with input file" << std::endl;
        return false;
    }
    const int N = grid.n_GridNodes, E = grid.n_GridElements;
    if (!finitePotentials(potential, N, failure())) return false;
    // One row per axis and one column per node: positions[0][j] is x of node j + 1.
    const CON_Matrix_t<double>& positions = grid.getNodePositionMatrix();
    const int* types = grid.getGridElementType();
    const int* nodes = grid.getGridElementNodes();
    // Code 0, for a grid without elements or types, has no Baskel form, so the connectivity file
    // is left out.
    const int typeCode = E > 0 && types ? types[0] : 0;
    std::string suffix;
    const int perElement = baskelNodes(typeCode, suffix);
    // Every position and every node number used must exist before anything is written.
    if (N < 0 || positions.height() < 3 || static_cast<int>(positions.length()) < N ||
        (perElement > 0 && !nodes)) {
        std::cout << "Error: the grid holds fewer node positions or element nodes than it counts" << std::endl;
        return false;
    }
    for (int e = 0; e < E && perElement > 0; ++e)
        for (int k = 0; k < perElement; ++k) {
            // Each element takes 8 slots whatever its kind, so node 1 of element 2, both counted
            // from 0, is at index 17. An element with 4 nodes leaves slots 4 to 7 unread.
            const int node = nodes[8 * e + k];
            // Node numbers in the grid start at 1, so 0 is refused as well; the output below
            // subtracts 1 and would turn it into -1.
            if (node < 1 || node > N) {
                std::cout << "Error: element " << e + 1 << " names node " << node << " outside 1.." << N << std::endl;
                return false;
            }
        }
    std::cout << " Baskel output of FIL_Mesh geometry: " << std::endl << " =============================== " << std::endl;

    UIF_ResultFiles out(m_ResultFiles);
    const std::string points = outResultFilename + ".pts";
    if (!writeText(out, points, [&](std::FILE* f) {
            std::fprintf(f, "%d\n", N);
            for (int j = 0; j < N; ++j)
                std::fprintf(f, "%e  %e  %e  \n", positions[0][j], positions[1][j], positions[2][j]);
        }, failure()))
        return false;
    std::cout << " Coordinates (in mm) written to file: " << std::endl << " " << points << std::endl
              << " Number of Nodes: " << N << std::endl;
    if (perElement == 0) {
        // Not an error: the points, the potentials and the field file are still written.
        std::cout << "This type of FIL_Mesh is not available for Baskel ouput format " << std::endl;
    } else {
        const std::string connectivity = outResultFilename + suffix;
        if (!writeText(out, connectivity, [&](std::FILE* f) {
                std::fprintf(f, "%d\n", E);
                for (int e = 0; e < E; ++e) {
                    // Baskel numbers get a start at 0: grid nodes 1 5 7 9 are written as 0 4 6 8.
                    for (int k = 0; k < perElement; ++k) std::fprintf(f, "%d ", nodes[8 * e + k] - 1);
                    std::fprintf(f, "\n");
                }
            }, failure()))
            return false;
        std::cout << " Connectivity written to file: " << std::endl << " " << connectivity << std::endl
                  << " Number of elements: " << E << std::endl << std::endl;
    }
    std::cout << " Baskel output of FE potentials: " << std::endl << " =============================== " << std::endl;
    // Moves the potentials to the common average reference: values 1, 2 and 6 have the mean 3 and
    // become -2, -1 and 3. This happens in the grid's own array, before both files that hold
    // potentials, so the two agree.
    double mean = 0.0;
    for (int j = 0; j < N; ++j) mean += potential[j];
    // Without nodes the division would be 0 by 0.
    if (N > 0) mean /= N;
    for (int j = 0; j < N; ++j) potential[j] -= mean;

    const std::string potentials = outResultFilename + ".pot";
    if (!writeText(out, potentials, [&](std::FILE* f) {
            std::fprintf(f, "%d\n", N);
            // Scaled by a million on output only; the array keeps its unit. A value of 0.000025 is
            // written as 2.500000e+01.
            for (int j = 0; j < N; ++j) std::fprintf(f, "%e\n", potential[j] * 1000000);
        }, failure()))
        return false;
    std::cout << " Potentials (CAR, uV) written to Baskel matrix file: " << std::endl << " " << potentials << std::endl;

    const std::string field = outResultFilename + ".fld";
    std::FILE* f = out.files().open(field);
    if (!f) {
        std::cout << "  Could not open File " << field << std::endl;
        return failure().noteWrite(field, out.files().failure());
    }
    std::fprintf(f, "BKL\nASC\n1\n");
    if (typeCode == 303)
        std::fprintf(f, "{@1 {TetVolField<double> 1 {GenericField<TetVolMesh,vector<double>> 1 {Field 1 0 {PropertyManager 2 0 }\n}\n"
                        "{TetVolMesh 2 {FIL_Mesh 2 {PropertyManager 2 0 }\n}\n");
    else if (typeCode == 323)
        std::fprintf(f, "{@1 {HexVolField<double> 1 {GenericField<HexVolMesh,vector<double>> 1 {Field 1 0 {PropertyManager 2 0 }\n}\n"
                        "{HexVolMesh 2 {FIL_Mesh 2 {PropertyManager 2 0 }\n}\n");
    else
        std::cout << " Only tetrahedra & hexahedra meshes are supported" << std::endl;
    std::fprintf(f, "{STLVector 2 %d ", N);
    for (int j = 0; j < N; ++j) std::fprintf(f, "{%.3f %.3f %.3f }", positions[0][j], positions[1][j], positions[2][j]);
    // The count in front must equal the numbers that follow, and the loops below write exactly
    // perElement for each of the E elements: 10 elements of 4 nodes give 40. For a mesh without a
    // Baskel form it is 0 and the list stays empty.
    std::fprintf(f, "}\n{STLVector 2 %d ", perElement * E);
    for (int e = 0; e < E; ++e)
        for (int k = 0; k < perElement; ++k) std::fprintf(f, "%d ", nodes[8 * e + k] - 1);
    std::fprintf(f, "}\n}\n{STLVector 2 %d ", N);
    for (int j = 0; j < N; ++j) std::fprintf(f, "%e ", potential[j] * 1000000);
    std::fprintf(f, "}\n}\n}\n}");
    // One test covers all prints to this file, as the stream keeps its error mark.
    if (std::ferror(f)) return out.writeFailed(field, failure());
    // Commits all files of the call together, and before the last message, so success is not
    // announced for a set that could not be completed.
    if (!out.commit(failure())) return false;
    std::cout << " FEM FIL_Mesh and potentials (CAR, uV) written to Baskel field file: " << std::endl << " " << field << std::endl;
    return true;
}
