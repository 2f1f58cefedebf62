// Vista graphs: a table of numbered nodes (1..size), each with a fixed number of values of
// one representation and a list of links, with an attribute list; creation, adding and
// linking nodes, walking them, the graph methods of the type registry (how graphs are
// written to and read from files) and traversal helpers. Files: FIL_Vista_File.h.
#ifndef FIL_VISTA_GRAPH_H
#define FIL_VISTA_GRAPH_H

#include "toolbox/fileio/vista/FIL_Vista_Attr.h"

/// One link: the number of the node linked to, and its weight.
struct VAdjstruct {
    unsigned int id;
    VFloat weight;
    VAdjstruct* next;
};
typedef VAdjstruct* VAdjacency;

/// The start of every node record; callers' node types begin with it.
struct VNodebaseStruct {
    unsigned int hops : 31;     // low 31 bits
    unsigned int visited : 1;   // top bit
    VFloat weight;
    VAdjstruct* head;  // first link, owned by the node; null when none
};
typedef VNodebaseStruct VNodeBaseRec;

/// A node: the base, then `nfields` values of the graph's node_repn (bits one per byte).
struct VNodestruct {
    VNodeBaseRec base;
    char data[8];  // allocated to its full length (see VNodeSize)
};
typedef VNodestruct* VNode;

struct V_GraphRec {
    int nnodes;            // nodes present
    int nfields;           // values per node
    VRepnCode node_repn;
    VAttrList attributes;  // owned
    VNode* table;          // slot i-1 holds node i or null; owned with its nodes
    int size;              // slots in table
    int lastUsed;          // highest node number in use
    int iter;              // number last returned by VGraphFirstNode/VGraphNextNode
    int useWeights;        // non-zero: node and link weights are written to files
};
typedef V_GraphRec* VGraph;

extern VRepnMethods VGraphMethods;

/// Bytes of one node record of this graph: the base and room for nfields values.
size_t VNodeSize(VGraph graph);
/// Node number i, or null when the slot is empty or i lies outside 1..size.
VNode VGraphNode(VGraph graph, int i);

/// A graph of `size` empty slots. Warns for size or nfields below 1; null for size 0.
VGraph VCreateGraph(int size, int nfields, VRepnCode repn, int useWeights);
/// Stores a copy of `node` (links not copied) as number i, replacing a node there and
/// growing the table when it is full or i is beyond it. Returns i, or 0 (null node,
/// i below 1).
int VGraphAddAndGrow(VGraph graph, VNode node, int i);
/// Links a and b both ways, once; nothing for 0, a == b, or a missing.
void linkNodes(VGraph graph, int a, int b);
VNode VGraphFirstNode(VGraph graph);
VNode VGraphNextNode(VGraph graph);
/// Removes node i and the links of its neighbours back to it.
void VDestroyNode(VGraph graph, int i);

// Methods of the registry, driven by the file reader and writer.
VPointer VCopyGraph(VPointer graph);
void VDestroyGraph(VGraph graph);
VPointer VGraphDecodeMethod(VStringConst name, VBundle bundle);
VAttrList VGraphEncodeAttrMethod(VPointer graph, size_t* length);
VPointer VGraphEncodeDataMethod(VPointer graph, VAttrList list, size_t length, VBoolean* free_it);

// Helpers.
int VGraphAddNode(VGraph graph, VNode node);
int VGraphAddNodeAt(VGraph graph, VNode node, int i);
int VGraphLookupNode(VGraph graph, VNode node);
VBoolean VGraphLinkNodes(VGraph graph, int a, int b);
VBoolean VGraphUnlinkNodes(VGraph graph, int a, int b);
VBoolean hasLink(VGraph graph, int a, int b);
void unlinkNodes(VGraph graph, int a, int b);
void VNodeRemoveLinks(VGraph graph, int i);
VBoolean VGraphResizeFields(VGraph graph, int nfields);
void VGraphClearVisit(VGraph graph);
void VGraphClearHops(VGraph graph);
void VGraphToggleNodesFrom(VGraph graph, int i);
void VGraphDestroyNodesFrom(VGraph graph, int i);
int VGraphVisitNodesFrom(VGraph graph, int i);
int VGraphNCycles(VGraph graph);
/// A new graph of copies (at the same numbers) of the nodes whose hops is not 0, linked
/// again among themselves, with a copy of the attributes.
VGraph VGraphExtractNodes(VGraph graph);

#endif
