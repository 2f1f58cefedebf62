/*
 * Opens Vista files and takes node positions, element node lists, images and strings out of them
 * with checks. VistaMeshFile owns the attribute list, and the graphs it hands out point into that
 * list, so they must not be used after the object is gone. The mesh functions fetch a record by
 * its number from 1, check the graph's layout and read single values through graphField; counts
 * and node numbers also pass through wholeNumber. Bad mesh data ends in gridFailure, while a
 * missing attribute is reported by null or false.
 */
#include "toolbox/simulator/fem/heads/GRI_VistaMesh.h"

#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <cstring>

VistaMeshFile::VistaMeshFile(const std::string& name, const char* where, const std::string& openFailure,
                             const char* openMode)
    : where_(where)
{
    std::FILE* file = std::fopen(name.c_str(), openMode);
    if (!file) gridFailure(where, openFailure);
    // The file is closed before the result is tested, so it does not stay open when the read
    // fails.
    list_ = VReadFile(file, nullptr);
    std::fclose(file);
    if (!list_) gridFailure(where, "  Could not read the Vista file " + name);
    VAttrCursor cursor;
    for (VAttrCursorFirst(list_, &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor))
        if (VAttrCursorRepn(&cursor) == VGraphRepn) graphs_.push_back(static_cast<VGraph>(cursor.ptr->value));
}

VistaMeshFile::~VistaMeshFile()
{
    if (list_) VDestroyAttrList(list_);
}

// Both graphs are required even though one is returned, so a file with a lone graph fails here and
// not later at the elements.
VGraph VistaMeshFile::nodeGraph() const
{
    if (graphs_.size() < 2) gridFailure(where_, "  The Vista file holds no node graph and element graph");
    return graphs_[0];
}

VGraph VistaMeshFile::elementGraph() const
{
    if (graphs_.size() < 2) gridFailure(where_, "  The Vista file holds no node graph and element graph");
    return graphs_[1];
}

// Field j lies j value sizes behind the start of the data: field 2 of a float graph is 8 bytes in.
// The function does not check j, so callers compare it with nfields first.
double graphField(VGraph graph, VNode node, int j)
{
    // The values run on past the declared end of data (the record is allocated to fit).
    const char* p = reinterpret_cast<const char*>(node) + offsetof(VNodestruct, data) +
                    static_cast<size_t>(j) * VRepnSize(graph->node_repn);
    switch (graph->node_repn) {
    case VBitRepn:
    case VUByteRepn: return *reinterpret_cast<const VUByte*>(p);
    case VSByteRepn: return *reinterpret_cast<const VSByte*>(p);
    // Copying the bytes avoids reading a wider type through a pointer that may not be aligned for
    // it.
    case VShortRepn: { VShort v; std::memcpy(&v, p, sizeof v); return v; }
    case VLongRepn: { VLong v; std::memcpy(&v, p, sizeof v); return v; }
    case VFloatRepn: { VFloat v; std::memcpy(&v, p, sizeof v); return v; }
    case VDoubleRepn: { VDouble v; std::memcpy(&v, p, sizeof v); return v; }
    default: return NAN;
    }
}

namespace {

// Relies on the order of Vista's representation codes, in which the numeric ones run from bit to
// double.
bool numericGraph(VGraph graph) { return graph->node_repn >= VBitRepn && graph->node_repn <= VDoubleRepn; }

}  // namespace

void meshNodePosition(VGraph nodes, int k, double position[3], const char* where)
{
    VNode node = VGraphNode(nodes, k);
    if (!node) gridFailure(where, "ERROR: could not read Node " + std::to_string(k) + "   EXIT!");
    // Field 0 is skipped and x, y, z are fields 1 to 3, hence at least four fields.
    if (nodes->nfields < 4 || !numericGraph(nodes))
        gridFailure(where, "  The node graph needs four numeric fields per node");
    for (int c = 0; c < 3; ++c) position[c] = graphField(nodes, node, c + 1);
}

std::vector<int> meshElementNodes(VGraph elements, int k, int maxNodes, int nodeCount, const char* where,
                                  const std::string& missingMessage)
{
    VNode node = VGraphNode(elements, k);
    if (!node) gridFailure(where, missingMessage);
    if (elements->nfields < 1 || !numericGraph(elements))
        gridFailure(where, "  The element graph needs numeric fields");
    const std::string what = "element " + std::to_string(k);
    const int m = wholeNumber(graphField(elements, node, 0), "node count of " + what, where);
    // Field 0 holds the count itself, so 9 fields leave room for at most 8 nodes. This must be
    // settled before the loop reads fields 1 to m.
    if (m < 1 || m > elements->nfields - 1)
        gridFailure(where, "  The node count " + std::to_string(m) + " of " + what + " does not fit its " +
                               std::to_string(elements->nfields) + " fields");
    if (m > maxNodes) gridFailure(where, "ERROR: unknown element type");
    std::vector<int> list(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        const int v = wholeNumber(graphField(elements, node, i + 1), "node number of " + what, where);
        if (v < 1 || v > nodeCount)
            gridFailure(where, "  " + what + " names node " + std::to_string(v) + " outside 1 to " +
                                   std::to_string(nodeCount));
        list[static_cast<size_t>(i)] = v;
    }
    return list;
}

int wholeNumber(double value, const std::string& what, const char* where)
{
    // The bounds are exclusive and one beyond the int range, so 2147483647.5 passes and becomes
    // 2147483647. NaN fails both comparisons and is caught by the negation. A fraction is cut off,
    // not refused: 3.7 becomes 3.
    if (!(value > double(INT_MIN) - 1.0 && value < double(INT_MAX) + 1.0))
        gridFailure(where, "  The " + what + " is no number of the int range");
    return static_cast<int>(value);
}

VImage imageAttribute(VAttrList list, const char* name)
{
    VImage image = nullptr;
    if (VGetAttr(list, name, nullptr, VImageRepn, &image) != VAttrFound) return nullptr;
    return image;
}

void checkImageShape(VImage image, const char* name, int bands, int columns, const char* where)
{
    if (image->nbands < bands || image->nrows < 1 || image->ncolumns < columns)
        gridFailure(where, std::string("  The image \"") + name + "\" has " + std::to_string(image->nbands) +
                               " bands, " + std::to_string(image->nrows) + " rows and " +
                               std::to_string(image->ncolumns) + " columns; needed are " + std::to_string(bands) +
                               ", 1 and " + std::to_string(columns));
}

// On false, value keeps what it held. On success the text is copied, so it outlives the attribute
// list.
bool stringAttribute(VAttrList list, const char* name, std::string& value)
{
    VStringConst text = nullptr;
    if (VGetAttr(list, name, nullptr, VStringRepn, &text) != VAttrFound || !text) return false;
    value = text;
    return true;
}
