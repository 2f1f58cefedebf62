/*
 * Builds the head-volume grid in one pass over a Vista mesh, then hands it to the base class for
 * completion. readGrid fills a local grid, copies it to m_Grid and writes the sizes into the
 * shared records geo1_ and fla1_; readConductivities and readPartitions then add their arrays to
 * m_Grid, so they depend on that copy. generateGrid runs readGrid first, then the node structure,
 * the surface with its normals, the sensors and the Dirichlet node. The shared records and kernel
 * flags are global state that another head model may have written before, so the reader sets them
 * again.
 */
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVista_c.h"

#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "toolbox/simulator/fem/heads/GRI_VistaMesh.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// The helpers report under this name too, so a failure in the conductivity or partition code also
// names readGrid as its origin.
const char* const where = "anVolumeGridGeneratorVista_c::readGrid";
// Equals 0.33 S/m. It serves as sigma_0 and as the fallback for elements whose material gives no
// value.
constexpr double scalpConductivity = 3.3e-4;  // S/mm
// Tensor components sigma_xx, yy, zz, xy, yz, xz from the bands of "condtensor".
constexpr int tensorBands[6] = {0, 3, 5, 1, 4, 2};

/// The unit factor of a conductivity image's "component_interp".
double unitFactor(VImage image)
{
    std::string unit;
    // A missing attribute and an unrecognised one differ: without the attribute the values count
    // as S/mm already and stay unscaled, while an unknown text is taken as S/m and gives 0.001.
    if (!stringAttribute(image->attributes, "component_interp", unit)) return 1.0;
    std::printf("component_interp: %s\n", unit.c_str());
    double factor;
    if (unit == "conductivity S/m" || unit == "Conductivity S/m" || unit == "S/m") {
        // One metre is 1000 mm, so 0.33 S/m becomes 0.00033 S/mm.
        factor = 0.001;
    } else if (unit == "conductivity S/mm" || unit == "Conductivity S/mm" || unit == "S/mm") {
        factor = 1.0;
    } else {
        std::printf("UNKNOWN component_interp! Default value \"conductivity S/m\" is used !\n");
        return 0.001;
    }
    std::printf("Internally, the FE simulator needs the conductivity in S/mm\n.");
    std::printf("==>Scaling of conductivity by: %f\n", factor);
    return factor;
}

/// A placeholder image of the given width: it cannot be made for a mesh without entities.
void checkPlaceholder(int columns)
{
    // A count of zero skips the creation and leaves a null pointer, which ends in the failure
    // below. Only the success of the creation matters, so the image is destroyed at once.
    VImage placeholder = columns > 0 ? VCreateImage(1, 1, columns, VUByteRepn) : nullptr;
    if (!placeholder) gridFailure(where, "generateCells: cannot create attribute images");
    VDestroyImage(placeholder);
}

}  // namespace

// Both file name outcomes leave m_HeadGridFileName set, and readGrid opens the file by that
// member, not through kernel slot 2. A refused name is only printed here.
anVolumeGridGeneratorVista_c::anVolumeGridGeneratorVista_c(const std::string& headGridFileName,
                                                           anEEGSensorConfiguration_c& electrodes,
                                                           CON_Vector_t<double> conductivities,
                                                           CON_Vector_t<int> labels)
    : m_HeadGridFileName(headGridFileName), m_SensorConfiguration(electrodes), m_Conductivities(conductivities),
      m_Labels(labels)
{
    if (headGridFileName.empty()) return;
    // The length is tested first, so a name of 80 or more characters never reaches the kernel's
    // name slot.
    if (headGridFileName.size() > 79 || !fek::setFileName(2, headGridFileName)) {
        std::cout << "  Error: HeadGridFileName too long" << std::endl;
        return;
    }
    std::cout << "  HeadGridFileName : " << headGridFileName << std::endl;
}

// Leaves the file name empty and kernel slot 2 as it was; the labels and conductivities are kept
// for readConductivities.
anVolumeGridGeneratorVista_c::anVolumeGridGeneratorVista_c(anEEGSensorConfiguration_c& electrodes,
                                                           CON_Vector_t<double> conductivities,
                                                           CON_Vector_t<int> labels)
    : m_SensorConfiguration(electrodes), m_Conductivities(conductivities), m_Labels(labels)
{
}

anVolumeGridGeneratorVista_c::anVolumeGridGeneratorVista_c(anEEGSensorConfiguration_c& electrodes)
    : m_SensorConfiguration(electrodes)
{
}

// The order matters: the structure and surface steps take no arguments and work on the grid that
// readGrid stored, and the Dirichlet step needs the result of setSensorNodes, passed on raised by
// one. Compaction comes last, when the arrays are complete.
Grid_c& anVolumeGridGeneratorVista_c::generateGrid()
{
    readGrid();
    setNodalElementStructure();
    std::cout << "\n\n  Compute surface of the fem grid " << "and add sensor positions to the fem grid\n" << std::endl;
    computeSurfaceGrid();
    computeSurfaceNormals();
    allocateAndSetDirichlet(setSensorNodes(m_SensorConfiguration) + 1);
    compactStorage(GRID_ElementNodeStride, m_Grid.n_GridNodeMapLengthSymmetric, m_Grid.n_GridNodeMapLengthAsymmetric);
    return m_Grid;
}

void anVolumeGridGeneratorVista_c::readGrid()
{
    std::cout << "  Reading HeadGridFile : " << m_HeadGridFileName << std::endl;
    std::cout << "read FIL_Vista FIL_Mesh ..." << std::endl;
    // The graphs and their attribute lists are used down to readPartitions, so this object has to
    // stay in scope for the whole method.
    const VistaMeshFile file(m_HeadGridFileName, where, "  Could not read HeadGridFile -- > Vorlix stopped !", "r");
    VGraph nodeGraph = file.nodeGraph(), elementGraph = file.elementGraph();
    // lastUsed is taken as the count, and the loops below visit the graph entries from 1 to that
    // number.
    const int k = nodeGraph->lastUsed, m = elementGraph->lastUsed;

    VLong partitions = 1;
    // A missing, unreadable or non-positive count falls back to 1, which makes readPartitions
    // return without looking for partition images.
    if (VGetAttr(nodeGraph->attributes, "partition(s)", nullptr, VLongRepn, &partitions) != VAttrFound ||
        partitions < 1) {
        std::cout << "  Partition(s) not found ... use only serial version !!" << std::endl;
        partitions = 1;
    }
    std::cout << "  nelems " << m << "\n  nverts " << k << "\n  partitions " << partitions
              << "\n ... read FIL_Vista FIL_Mesh " << std::endl;

    // Filled locally first: an element that is refused below raises a failure before m_Grid is
    // assigned.
    Grid_c grid;
    markGrid(grid, false, false, true, HEAD_3D);
    grid.n_GridNodes = k;
    grid.n_GridElements = m;
    grid.n_GridNodePartitions = grid.n_GridElementPartitions = partitions;
    grid.allocateGridNodePosition(3, k);
    grid.allocateGridElementType(m);
    // Elements take a fixed stride of node slots, so the start of an element follows from its
    // index alone, whatever its node count.
    grid.allocateGridElementNodes(GRID_ElementNodeStride * m);
    grid.allocateGridElementNumberNodes(m);
    std::cout << "copy FIL_Vista FIL_Mesh ... \n [SCALING] The FE simulator assumes the given FE nodes in the unit mm!! "
              << std::endl;
    double* xyz = grid.getGridNodePosition();
    for (int node = 1; node <= k; ++node) {
        double p[3];
        meshNodePosition(nodeGraph, node, p, where);
        // Coordinates are stored by component: all x, then all y, then all z. With k = 1000, the z
        // of node 5 goes to index 2 * 1000 + 4 = 2004. Values keep four decimals; for a positive
        // coordinate a remainder clearly above 0.8 of the last digit rounds up and a smaller one
        // is cut: 12.34569 gives 12.3457, 12.34567 gives 12.3456.
        for (int c = 0; c < 3; ++c) xyz[static_cast<long>(c) * k + node - 1] = std::trunc(p[c] * 10000 + 0.2) / 10000;
    }
    int* types = grid.getGridElementType();
    int* counts = grid.getGridElementNumberNodes();
    int* nodes = grid.getGridElementNodes();
    for (int e = 1; e <= m; ++e) {
        const std::vector<int> list = meshElementNodes(elementGraph, e, 8, k, where,
                                                       "ERROR: could not read Element " + std::to_string(e) + "   EXIT!");
        const int count = static_cast<int>(list.size());
        // The node count alone decides the element type, so anything but 4 or 8 nodes cannot be
        // classified and stops the reading.
        if (count != 4 && count != 8) gridFailure(where, "ERROR: unknown element type");
        counts[e - 1] = count;
        types[e - 1] = count == 4 ? GRID_TetrahedronType : GRID_HexahedronType;
        // A tetrahedron writes only the first four slots of its stride; the count stored above
        // tells how many slots are valid.
        std::copy(list.begin(), list.end(), nodes + long(GRID_ElementNodeStride) * (e - 1));
    }
    // From here on the work goes on in m_Grid: the conductivity and partition readers allocate
    // their arrays there.
    m_Grid = grid;
    geo1_.nodes = k;
    geo1_.elements = m;
    geo1_.dimension = 3;
    // Only the element count is set here; the number of values per element is known once
    // readConductivities has looked at the images.
    geo1_.conductivityElements = m;
    fla1_.nodes = k;
    fla1_.elements = m;
    fla1_.dimension = 3;

    std::cout << "... copy FIL_Vista FIL_Mesh \ncopy conductivity ... \nread conductivity attribute from FIL_Mesh if "
                 "available...\n [SCALING] The FE simulator assumes the given conductivity is in S/m!! "
              << std::endl;
    // Must follow the assignment of m_Grid, since the conductivity array is allocated in it.
    readConductivities(elementGraph->attributes, m);
    std::cout << "... copy conductivity " << std::endl;
    readPartitions(nodeGraph->attributes, elementGraph->attributes, k, m);

    kernelStep(where, [&] {
        fek::checkBars(m_Grid.getGridElementNodes(), m_Grid.getGridElementType(), m_Grid.getGridNodePosition());
    });
    extgeo_(m_Grid.getGridNodePosition());
    std::cout << "  Geometry file read  " << m_HeadGridFileName << "\n  Number of elements: " << m
              << "\n  Number of    nodes: " << k << "\n  Number of element partitions:  " << partitions
              << "\n  Number of node partitions:  " << partitions << "\n\n" << std::endl;
}

// Chooses the source of the values first and then fills the array in S/mm. With a "matprops" image
// the material labels decide, and tensor labels may replace the isotropic value by the image's;
// with only a conductivity image all elements come from it; with neither, the whole head gets the
// scalp value.
void anVolumeGridGeneratorVista_c::readConductivities(VAttrList attributes, int elements)
{
    // Six labels mean three materials: indices 0 to 2 hold material labels and 3 to 5 tensor
    // labels. A material label at index j belongs to the conductivity at index j.
    const int materials = static_cast<int>(m_Labels.length()) / 2;
    // Too few conductivities would make the lookup by material index run past the end of the
    // vector. Surplus ones are ignored.
    if (static_cast<int>(m_Conductivities.length()) < materials)
        gridFailure(where, "  " + std::to_string(materials) + " material labels but only " +
                               std::to_string(m_Conductivities.length()) + " conductivities");
    bool tensorMode = false;
    // One non-zero tensor label is enough to look for an image; which elements use it is decided
    // per label further down.
    for (int j = materials; j < 2 * materials; ++j)
        if (m_Labels[j] != 0) {
            std::cout << "Use tensor value for material label " << m_Labels[j] << " if available" << std::endl;
            tensorMode = true;
        }
    std::cout << "... use conductivity 0.33 S/m for sigma_0 for the mathematical dipole " << std::endl;
    inpu_.sigma0 = scalpConductivity;

    // The conductivity image: a tensor per element, or one value per element.
    int rows = 1;
    VImage image = nullptr;
    double factor = 1.0;
    if (tensorMode) {
        std::cout << "read tensor conductivity from FIL_Mesh if available..." << std::endl;
        // The six-band tensor image wins over the single-band one. With "conductivity" rows stays
        // 1 although tensorMode stays true.
        if ((image = imageAttribute(attributes, "condtensor"))) {
            std::cout << "... material attribute \"condtensor\" read " << std::endl;
            rows = 6;
            checkImageShape(image, "condtensor", 6, elements, where);
        } else if ((image = imageAttribute(attributes, "conductivity"))) {
            checkImageShape(image, "conductivity", 1, elements, where);
        } else {
            std::cout << "Material attribute \"condtensor\" or \"conductivity\" not set "
                      << "--- use isotropic conductivity values " << std::endl;
            // The image pointer is null in this case, and clearing the mode keeps the code below
            // from reading pixels through it.
            tensorMode = false;
        }
        if (image) factor = unitFactor(image);
    }
    // Without tensors one value per element, whatever an earlier head model left.
    geo1_.conductivityValues = rows;
    // Follows rows, not tensorMode, so a single-band image leaves the flag at 0. It has to agree
    // with conductivityValues: 1 goes with six values, 0 with one.
    fek::log1(50) = rows == 6 ? 1 : 0;

    m_Grid.allocateGridElementConductivity(rows, elements);
    double* sigma = m_Grid.getGridElementConductivity();
    // Values are stored component by component: with 1000 elements, component 3 of element 7 (from
    // 0) lies at 3007. The cast widens the index before the multiplication.
    auto set = [&](int e, int row, double value) { sigma[static_cast<long>(row) * elements + e] = value; };
    auto setIsotropic = [&](int e, double value) {
        // The first three components are the diagonal and get the value, the shear components get
        // 0. With one row only the single value is written.
        for (int r = 0; r < rows; ++r) set(e, r, r < 3 ? value : 0.0);
    };
    auto setFromImage = [&](int e) {
        // The band order of the image differs from the grid's component order: component 1 (yy)
        // reads band 3 and component 3 (xy) reads band 1. The element index is the pixel column.
        for (int r = 0; r < rows; ++r) set(e, r, factor * VGetPixel(image, rows == 6 ? tensorBands[r] : 0, 0, e));
    };
    // Stops here for a mesh without elements.
    checkPlaceholder(elements);

    VImage labels = imageAttribute(attributes, "matprops");
    if (labels) {
        checkImageShape(labels, "matprops", 1, elements, where);
        std::printf(" Only material properties are given in the FIL_Vista FIL_Mesh.\n");
        std::printf(" They now have to be transformed to conductivities.\n");
        std::printf(" The given conductivities in the parameterfile are assumed to be in S/m, \n");
        std::printf(" but internally, the FE simulator needs S/mm!\n");
        std::printf(" ==>Scaling of the given parameter file conductivities by: %f\n", 0.001);
        std::fflush(stdout);
        factor = 0.001;
        // Keeps the assignment message to one line per material instead of one per element.
        std::vector<bool> announced(static_cast<size_t>(materials), false);
        for (int e = 0; e < elements; ++e) {
            int label = wholeNumber(VGetPixel(labels, 0, 0, e), "material label of element " + std::to_string(e + 1),
                                    where);
            // Labels from 100 up are lowered once before the comparison: 103 is looked up as 3,
            // 205 as 105.
            if (label >= 100) label -= 100;
            bool matched = false;
            // The search does not stop at the first hit, so if a label is listed twice, the later
            // entry overwrites the earlier one.
            for (int j = 0; j < materials; ++j) {
                if (m_Labels[j] != label) continue;
                matched = true;
                const double value = m_Conductivities[j];
                if (!tensorMode) {
                    if (!announced[static_cast<size_t>(j)]) {
                        announced[static_cast<size_t>(j)] = true;
                        std::cout << "  Assign material label " << label << " with conductivity " << factor * value
                                  << " S/mm." << std::endl;
                    }
                    set(e, 0, factor * value);
                    // Without tensor mode there is one row, and the value just written is
                    // complete; the tensor labels need no look.
                    continue;
                }
                // Written first as the default: it stays if no tensor label equals this element's
                // label.
                setIsotropic(e, 0.001 * value);
                for (int t = materials; t < 2 * materials; ++t) {
                    if (m_Labels[t] != label) continue;
                    bool allZero = true;
                    // A tensor counts as absent only if all its components are exactly 0; the
                    // element then gets the isotropic value of its material.
                    for (int r = 0; r < rows; ++r) allZero &= VGetPixel(image, rows == 6 ? tensorBands[r] : 0, 0, e) == 0;
                    if (allZero) {
                        std::cout << "WARNING: all elements of tensor " << e << " = 0: corr. to " << value * factor
                                  << " S/mm" << std::endl;
                        setIsotropic(e, value * factor);
                    } else {
                        setFromImage(e);
                    }
                }
            }
            // An unlisted label is not a failure; the element gets the scalp value and the run
            // goes on.
            if (!matched) {
                std::cout << "WARNING: unknown material parameter : " << label
                          << " !! ... use scalp conductivity 0.00033 S/mm!!" << std::endl;
                setIsotropic(e, scalpConductivity);
            }
        }
    } else if (tensorMode) {
        std::cout << "\n\nWARNING:  Material attribute \"matprops\" not set "
                  << "--- use conductivity from attribute image for all elements \n\n\n" << std::endl;
        // Here the factor is still the one unitFactor derived from the image.
        for (int e = 0; e < elements; ++e) setFromImage(e);
    } else {
        std::cout << "\n\nSERIOUS WARNING:  Material attribute \"matprops\" not set "
                  << "--- use homogeneous conductivity 0.00033 S/mm!! \n\n\n" << std::endl;
        // One row suffices: rows becomes 6 only when a tensor image was found, and then tensorMode
        // is true and the branch above runs.
        for (int e = 0; e < elements; ++e) set(e, 0, scalpConductivity);
    }
}

// Copies the pixels into the caller's array, which must hold count entries. The same upper limit
// serves nodes and elements, because readGrid gives both the same partition count.
void anVolumeGridGeneratorVista_c::readPartitionImage(VAttrList attributes, const char* name, const char* owner,
                                                      int count, int* partitions) const
{
    checkPlaceholder(count);
    VImage image = imageAttribute(attributes, name);
    if (!image) gridFailure(where, std::string("  The mesh has partitions but no image \"") + name + "\"");
    checkImageShape(image, name, 1, count, where);
    const int highest = m_Grid.n_GridElementPartitions;
    for (int i = 0; i < count; ++i) {
        const std::string what = std::string(owner) + " " + std::to_string(i + 1);
        partitions[i] = wholeNumber(VGetPixel(image, 0, 0, i), "partition of " + what, where);
        // Both ends are allowed because numbering may start at 0 or 1: four partitions can appear
        // as 0 to 3 or as 1 to 4.
        if (partitions[i] < 0 || partitions[i] > highest)
            gridFailure(where, "  The partition " + std::to_string(partitions[i]) + " of " + what +
                                   " lies outside 0 to " + std::to_string(highest));
    }
}

void anVolumeGridGeneratorVista_c::readPartitions(VAttrList nodeAttributes, VAttrList elementAttributes, int nodes,
                                                  int elements)
{
    // With a single partition no partition arrays are allocated here.
    if (m_Grid.n_GridElementPartitions == 1) return;
    std::cout << "copy element partition information " << std::endl;
    m_Grid.allocateGridElementPartition(elements);
    int* elementPartition = m_Grid.getGridElementPartition();
    readPartitionImage(elementAttributes, "partelem", "element", elements, elementPartition);
    // A 0 anywhere shows that the elements are numbered from 0, so all are raised by one: 0 to 3
    // becomes 1 to 4. Numbers without a 0 stay as read.
    if (std::count(elementPartition, elementPartition + elements, 0) > 0)
        for (int e = 0; e < elements; ++e) ++elementPartition[e];

    std::cout << "copy node partition information " << std::endl;
    m_Grid.allocateGridNodePartition(nodes);
    readPartitionImage(nodeAttributes, "partnode", "node", nodes, m_Grid.getGridNodePartition());
}
