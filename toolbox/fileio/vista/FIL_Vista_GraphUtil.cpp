// Vista graph helpers: adding nodes by value, linking and unlinking, resizing the node
// values, and the marking and visiting traversals. The record and its file methods are
// in FIL_Vista_Graph.cpp.
#include "toolbox/fileio/vista/FIL_Vista_Graph.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Size of a node's values alone, without the base: 3 values of a 4-byte representation give 12. A
// count below 1 gives 0, because a negative nfields cast to size_t would become a huge length for
// memcpy and memcmp.
size_t valueBytes(VGraph graph)
{
    return graph->nfields > 0 ? VRepnSize(graph->node_repn) * static_cast<size_t>(graph->nfields) : 0;
}

// The source must hold nfields values of the graph's representation, since that many bytes are
// read. hops, visited and weight come along with the base.
VNode copyWithoutLinks(VGraph graph, VNode node)
{
    auto* copy = static_cast<VNode>(VMalloc(VNodeSize(graph)));
    std::memcpy(copy, node, offsetof(VNodestruct, data) + valueBytes(graph));
    // The memcpy also copied the pointer to the source's links. Two nodes would then own one list
    // and freeing both would free it twice.
    copy->base.head = nullptr;
    return copy;
}

// Frees the node and its own links; links in other nodes that carry its number stay.
void freeNode(VNode node)
{
    VNodeBaseRec& base = node->base;
    while (VAdjstruct* adj = base.head) {
        base.head = adj->next;
        VFree(adj);
    }
    VFree(node);
}

bool removeFirstLink(VNode node, int id)
{
    // p addresses the pointer leading to the current link, so the head and later links are taken
    // out by the same assignment.
    for (VAdjstruct** p = &node->base.head; *p; p = &(*p)->next) {
        if ((*p)->id == static_cast<unsigned>(id)) {
            VAdjstruct* gone = *p;
            *p = gone->next;
            VFree(gone);
            return true;
        }
    }
    return false;
}

int visitFrom(VGraph graph, int i)
{
    VNode node = VGraphNode(graph, i);
    if (!node)
        return 0;
    if (node->base.hops)
        return 1;
    // Marked before the links are followed, so a link leading back here finds hops set and the
    // recursion ends.
    node->base.hops = 1;
    int total = 0;
    for (VAdjstruct* adj = node->base.head; adj; adj = adj->next) {
        VNode next = VGraphNode(graph, static_cast<int>(adj->id));
        if (!next || next->base.hops == 0)
            total += visitFrom(graph, static_cast<int>(adj->id));
    }
    return total;
}

}  // namespace

// Compares the raw value bytes and ignores the base, so 0.0 and -0.0 differ. Among equal nodes the
// lowest number wins; with nfields below 1, zero bytes are compared and the first node present
// matches.
int VGraphLookupNode(VGraph graph, VNode node)
{
    const size_t bytes = valueBytes(graph);
    for (int i = 1; i <= graph->size; ++i) {
        VNode n = graph->table[i - 1];
        if (n && std::memcmp(n->data, node->data, bytes) == 0)
            return i;
    }
    return 0;
}

int VGraphAddNode(VGraph graph, VNode node)
{
    if (int found = VGraphLookupNode(graph, node))
        return found;
    // New numbers follow lastUsed, so empty slots below it are not reused. The table grows by
    // half, at least by one slot: size 10 becomes 15, size 1 becomes 2. VCalloc leaves the added
    // slots null, which marks them empty.
    if (graph->lastUsed >= graph->size) {
        const int grow = graph->size / 2 > 0 ? graph->size / 2 : 1;
        const size_t newSize = static_cast<size_t>(graph->size) + grow;
        auto* table = static_cast<VNode*>(VCalloc(newSize, sizeof(VNode)));
        if (graph->size > 0)
            std::memcpy(table, graph->table, static_cast<size_t>(graph->size) * sizeof(VNode));
        VFree(graph->table);
        graph->table = table;
        graph->size = static_cast<int>(newSize);
    }
    const int i = ++graph->lastUsed;
    graph->table[i - 1] = copyWithoutLinks(graph, node);
    graph->nnodes++;
    return i;
}

// Does not grow the table or look for an equal node. A null node just empties the slot. Links from
// other nodes to i are kept and lead to whatever node is stored there next.
int VGraphAddNodeAt(VGraph graph, VNode node, int i)
{
    if (i < 1 || i > graph->size)
        return 0;
    if (VNode old = graph->table[i - 1]) {
        freeNode(old);
        graph->table[i - 1] = nullptr;
        graph->nnodes--;
    }
    if (node) {
        graph->table[i - 1] = copyWithoutLinks(graph, node);
        graph->nnodes++;
    }
    if (i > graph->lastUsed)
        graph->lastUsed = i;
    return i;
}

// Adds the direction a to b only and does not look for an existing link, so a second call adds a
// second link. New links go in front, which leaves the list in reverse order of linking.
VBoolean VGraphLinkNodes(VGraph graph, int a, int b)
{
    VNode na = VGraphNode(graph, a);
    if (!na || !VGraphNode(graph, b))
        return 0;
    auto* adj = static_cast<VAdjstruct*>(VMalloc(sizeof(VAdjstruct)));
    adj->id = static_cast<unsigned>(b);
    adj->weight = 0.0f;
    adj->next = na->base.head;
    na->base.head = adj;
    return 1;
}

VBoolean VGraphUnlinkNodes(VGraph graph, int a, int b)
{
    VNode na = VGraphNode(graph, a);
    if (!na || !VGraphNode(graph, b))
        return 0;
    // Takes out one link; if a was linked to b twice, the other remains.
    return removeFirstLink(na, b) ? 1 : 0;
}

void unlinkNodes(VGraph graph, int a, int b)
{
    VNode na = VGraphNode(graph, a);
    VNode nb = VGraphNode(graph, b);
    if (!na || !nb)
        return;
    removeFirstLink(na, b);
    removeFirstLink(nb, a);
}

// Empties the node's own list; links from its neighbours back to i stay.
void VNodeRemoveLinks(VGraph graph, int i)
{
    VNode node = VGraphNode(graph, i);
    if (!node)
        return;
    while (VAdjstruct* adj = node->base.head) {
        node->base.head = adj->next;
        VFree(adj);
    }
}

// Grows the values only; a smaller or equal count changes nothing and still returns 1. Every node
// is reallocated, so VNode pointers obtained earlier are invalid afterwards.
VBoolean VGraphResizeFields(VGraph graph, int nfields)
{
    if (nfields <= graph->nfields)
        return 1;
    const size_t oldBytes = offsetof(VNodestruct, data) + valueBytes(graph);
    const int oldFields = graph->nfields;
    // VNodeSize reads nfields from the graph, so the new count is set just long enough to compute
    // the larger size.
    graph->nfields = nfields;
    const size_t newSize = VNodeSize(graph);
    graph->nfields = oldFields;
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        if (!node)
            continue;
        // VCalloc makes the added values zero: going from 3 to 5 fields leaves values 4 and 5 at
        // 0. The copied base carries the link pointer over, so only the old record is freed, not
        // its links.
        auto* bigger = static_cast<VNode>(VCalloc(1, newSize));
        std::memcpy(bigger, node, oldBytes);
        VFree(node);
        graph->table[i - 1] = bigger;
    }
    graph->nfields = nfields;
    return 1;
}

void VGraphClearVisit(VGraph graph)
{
    if (!graph)
        return;
    for (int i = 1; i <= graph->size; ++i)
        if (VNode n = graph->table[i - 1])
            n->base.visited = 0;
}

void VGraphClearHops(VGraph graph)
{
    if (!graph)
        return;
    for (int i = 1; i <= graph->size; ++i)
        if (VNode n = graph->table[i - 1])
            n->base.hops = 0;
}

// Nodes already marked visited are neither toggled nor passed through, so call VGraphClearVisit
// before a fresh walk.
void VGraphToggleNodesFrom(VGraph graph, int i)
{
    // Depth first with an explicit stack, so large meshes cannot exhaust the call stack.
    std::vector<int> pending{i};
    while (!pending.empty()) {
        const int k = pending.back();
        pending.pop_back();
        VNode node = VGraphNode(graph, k);
        // A node can be pushed by several neighbours before it is popped; this test drops the
        // repeats, which would otherwise toggle hops back.
        if (!node || node->base.visited)
            continue;
        node->base.visited = 1;
        node->base.hops = node->base.hops == 0 ? 1 : 0;
        for (VAdjstruct* adj = node->base.head; adj; adj = adj->next) {
            VNode next = VGraphNode(graph, static_cast<int>(adj->id));
            if (next && !next->base.visited)
                pending.push_back(static_cast<int>(adj->id));
        }
    }
}

// Removal goes by the visited mark, so marks left by an earlier walk would remove those nodes too.
// Clear them first with VGraphClearVisit.
void VGraphDestroyNodesFrom(VGraph graph, int i)
{
    VGraphToggleNodesFrom(graph, i);
    for (int k = 1; k <= graph->lastUsed && k <= graph->size; ++k) {
        VNode node = graph->table[k - 1];
        if (node && node->base.visited)
            VDestroyNode(graph, k);
    }
}

int VGraphVisitNodesFrom(VGraph graph, int i)
{
    if (!graph)
        return 0;
    return visitFrom(graph, i);
}

// Resets and then overwrites hops, so a selection made for VGraphExtractNodes is lost.
int VGraphNCycles(VGraph graph)
{
    if (graph->lastUsed > 0)
        for (int i = 1; i <= graph->lastUsed && i <= graph->size; ++i)
            if (VNode n = graph->table[i - 1])
                n->base.hops = 0;
    int total = 0;
    for (;;) {
        VNode start = nullptr;
        // Each round starts at the lowest-numbered node not yet reached. The start is marked at
        // once, so every round uses up at least one node and the loop ends.
        for (int i = 1; i <= graph->lastUsed && i <= graph->size && !start; ++i)
            if (graph->table[i - 1] && graph->table[i - 1]->base.hops == 0)
                start = graph->table[i - 1];
        if (!start)
            return total;
        start->base.hops = 1;
        for (VAdjstruct* adj = start->base.head; adj; adj = adj->next) {
            VNode next = VGraphNode(graph, static_cast<int>(adj->id));
            if (!next || next->base.hops == 0)
                total += visitFrom(graph, static_cast<int>(adj->id));
        }
    }
}

VGraph VGraphExtractNodes(VGraph graph)
{
    VGraph result = VCreateGraph(graph->size, graph->nfields, graph->node_repn, graph->useWeights);
    if (!result)
        return nullptr;
    // The result has as many slots as the source, so each copy fits at its old number. All copies
    // are in place before linking starts, because VGraphLinkNodes needs both ends present.
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        if (node && node->base.hops)
            VGraphAddNodeAt(result, node, i);
    }
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        if (!node || !node->base.hops)
            continue;
        for (VAdjstruct* adj = node->base.head; adj; adj = adj->next) {
            VNode neighbour = VGraphNode(graph, static_cast<int>(adj->id));
            if (!neighbour)
                continue;
            // Neighbours are found again by their values, so links reach the right number only if
            // the selected nodes' values are distinct. A link is added in one direction, and the
            // opposite one comes from the neighbour's own turn.
            if (int k = VGraphLookupNode(result, neighbour))
                VGraphLinkNodes(result, i, k);
        }
    }
    VDestroyAttrList(result->attributes);
    result->attributes = VCopyAttrList(graph->attributes);
    return result;
}
