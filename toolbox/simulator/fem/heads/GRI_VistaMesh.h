// Finite-element meshes in Vista files: the first top-level graph holds the nodes
// (fields f0, x, y, z, ...), the second the elements (node count m, then m 1-based node
// numbers). Everything read from the file is checked before use: field counts, node
// numbers, image shapes and values that must be whole numbers.
//
// Units: node positions as the file holds them (mm for head volumes; the source-space
// generators divide by 1000 to metres).
#ifndef FEM_HEADS_GRI_VISTAMESH_H
#define FEM_HEADS_GRI_VISTAMESH_H

#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <string>
#include <vector>

class VistaMeshFile {
public:
    /// Reads the file; a file that cannot be opened prints openFailure, one that is not
    /// a Vista file is reported too; both are grid failures thrown with where.
    VistaMeshFile(const std::string& name, const char* where, const std::string& openFailure, const char* openMode);
    ~VistaMeshFile();
    VistaMeshFile(const VistaMeshFile&) = delete;
    VistaMeshFile& operator=(const VistaMeshFile&) = delete;

    VAttrList attributes() const { return list_; }
    /// The top-level graphs in file order.
    const std::vector<VGraph>& graphs() const { return graphs_; }
    /// The node and the element graph; a file with fewer than two graphs is a failure.
    VGraph nodeGraph() const;
    VGraph elementGraph() const;

private:
    const char* where_;
    VAttrList list_ = nullptr;
    std::vector<VGraph> graphs_;
};

/// Field j of a node as a double, whatever the graph's numeric representation.
double graphField(VGraph graph, VNode node, int j);
/// x, y, z of node k (1-based) of the node graph; missing node or fewer than four
/// fields is a failure.
void meshNodePosition(VGraph nodes, int k, double position[3], const char* where);
/// The nodes of element k (1-based): count m in 1..maxNodes (and within the graph's
/// fields), node numbers in 1..nodeCount. A missing element is a failure with the
/// message given.
std::vector<int> meshElementNodes(VGraph elements, int k, int maxNodes, int nodeCount, const char* where,
                                  const std::string& missingMessage);
/// A value that must be a whole number (a label, a partition, a count) as int; NaN and
/// values beyond the int range are a failure naming what.
int wholeNumber(double value, const std::string& what, const char* where);
/// The image attribute name of list, null when missing or not an image.
VImage imageAttribute(VAttrList list, const char* name);
/// An image must have at least bands bands, one row and columns columns.
void checkImageShape(VImage image, const char* name, int bands, int columns, const char* where);
/// The string attribute name of list; false when missing or not a string.
bool stringAttribute(VAttrList list, const char* name, std::string& value);

#endif
