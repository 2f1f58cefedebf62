// Vista graph records: creation, storing and linking nodes, walking them, and the graph
// methods through which the file reader and writer decode and encode graphs. Traversal
// and editing helpers are in FIL_Vista_GraphUtil.cpp.
#include "toolbox/fileio/vista/FIL_Vista_Graph.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

// Gives VDestroyGraph the VPointer signature that the method table needs.
void destroyMethod(VPointer graph) { VDestroyGraph(static_cast<VGraph>(graph)); }

void freeLinks(VNode node)
{
    VAdjstruct* adj = node->base.head;
    while (adj) {
        // Read before the free, after which `adj` may no longer be touched.
        VAdjstruct* next = adj->next;
        VFree(adj);
        adj = next;
    }
    node->base.head = nullptr;
}

// Adds a link in one direction only and does not look for duplicates; linkNodes does both jobs.
// New links go to the head, so a list that is walked and added again link by link comes out in
// reverse order.
void prependLink(VNode node, int id, VFloat weight)
{
    auto* adj = static_cast<VAdjstruct*>(VMalloc(sizeof(VAdjstruct)));
    adj->id = static_cast<unsigned>(id);
    adj->weight = weight;
    adj->next = node->base.head;
    node->base.head = adj;
}

// Size of the values in memory, which can differ from their packed size in a file; fileValueBytes
// gives that one.
size_t valueBytes(VGraph graph)
{
    return graph->nfields > 0 ? VRepnSize(graph->node_repn) * static_cast<size_t>(graph->nfields) : 0;
}

// Bytes of the node values in a file.
size_t fileValueBytes(int nfields, VRepnCode repn)
{
    // Multiplied before the division, so bit values count together: 16 fields of one bit take 2
    // bytes.
    return nfields > 0 ? static_cast<size_t>(VRepnPrecision(repn)) * static_cast<size_t>(nfields) / 8 : 0;
}

// Replaces the table with one of `newSize` slots. The nodes themselves do not move, but a pointer
// into the old table is invalid afterwards. On a refused size the graph is unchanged.
bool growTable(VGraph graph, long newSize)
{
    if (newSize <= 0 || newSize > INT_MAX)
        return false;
    // Cleared memory matters here, as a null slot is what marks a missing node.
    auto* table = static_cast<VNode*>(VCalloc(static_cast<size_t>(newSize), sizeof(VNode)));
    const long keep = graph->size < newSize ? graph->size : newSize;
    if (keep > 0)
        std::memcpy(table, graph->table, static_cast<size_t>(keep) * sizeof(VNode));
    VFree(graph->table);
    graph->table = table;
    graph->size = static_cast<int>(newSize);
    return true;
}

// A reader of packed big-endian values over a data block, refusing to run past its end.
struct BlockReader {
    const char* p;
    size_t remaining;

    // Converts `count` values and moves on by their packed size. On failure neither the position
    // nor the target changes, and the caller gives up the whole graph.
    bool unpack(VRepnCode repn, size_t count, VPointer target)
    {
        const size_t need = count * static_cast<size_t>(VRepnPrecision(repn)) / 8;
        if (need > remaining) {
            VWarning("VUnpackData: Insufficient space for unpacked data");
            return false;
        }
        // The room at the target in memory sizes, unlike `need`, which is in packed bytes.
        size_t capacity = count * VRepnSize(repn);
        VUnpackData(repn, count, const_cast<char*>(p), VHighByteFirst, &capacity, &target, nullptr);
        p += need;
        remaining -= need;
        return true;
    }
};

// Graphs read from files may have empty slots, but never so many that a small file
// makes a huge table: every present node takes at least 8 bytes of the block, and
// beyond those a graph may have this many slots.
constexpr size_t kFreeSlots = size_t{1} << 16;

}  // namespace

// The entries are positional. The reader calls the decoder; the writer calls the two encoders as a
// pair, attributes first and data later.
VRepnMethods VGraphMethods = {VCopyGraph, destroyMethod, VGraphDecodeMethod,
                              VGraphEncodeAttrMethod, VGraphEncodeDataMethod};

// `data` may begin before the end of the struct because of padding, so a node with few values
// would come out smaller than its own type. The result is therefore never less than
// sizeof(VNodestruct).
size_t VNodeSize(VGraph graph)
{
    const size_t n = offsetof(VNodestruct, data) + valueBytes(graph);
    return n < sizeof(VNodestruct) ? sizeof(VNodestruct) : n;
}

// Node numbers start at 1 and slot 0 of the table holds node 1. Number 0 and numbers beyond the
// table give null, as an empty slot does, so callers need only one test.
VNode VGraphNode(VGraph graph, int i)
{
    if (!graph || i < 1 || i > graph->size)
        return nullptr;
    return graph->table[i - 1];
}

VGraph VCreateGraph(int size, int nfields, VRepnCode repn, int useWeights)
{
    if (nfields < 1 || size < 1)
        VWarning("VCreateGraph: Invalid number of nodes or fields.");
    // Stopped here because the cast to size_t below would turn a negative size into a huge one.
    if (size < 0)
        VSystemError("VCalloc: Memory allocation failure");
    auto* graph = static_cast<VGraph>(VMalloc(sizeof(V_GraphRec)));
    graph->table = static_cast<VNode*>(VCalloc(static_cast<size_t>(size), sizeof(VNode)));
    if (!graph->table) {
        VFree(graph);
        return nullptr;
    }
    // VMalloc does not clear the record, so its fields are set one by one. With `iter` at 0,
    // VGraphNextNode on a new graph begins at node 1.
    graph->nnodes = graph->lastUsed = graph->iter = 0;
    graph->nfields = nfields;
    graph->node_repn = repn;
    graph->size = size;
    graph->useWeights = useWeights;
    graph->attributes = VCreateAttrList();
    return graph;
}

// Stores a copy of `node` in slot i and returns i, or 0 when nothing was stored. The caller keeps
// its own node. Links are not copied, so they have to be made afterwards with linkNodes.
int VGraphAddAndGrow(VGraph graph, VNode node, int i)
{
    if (i < 1)
        return 0;
    if (graph->lastUsed == graph->size || i > graph->size) {
        // Grows by half, or to one slot more than i when that is not enough. A full table of 100
        // becomes 150; a table of 10 asked for slot 40 becomes 41, since 15 is too small.
        long newSize = static_cast<long>(graph->size) * 3 / 2;
        if (newSize < i)
            newSize = static_cast<long>(i) + 1;
        if (!growTable(graph, newSize))
            return 0;
    }
    // Tested after the growth, so a call without a node can still enlarge the table.
    if (!node)
        return 0;
    // Clears a node already in the slot. That lowers nnodes by one, and the increment below then
    // restores the count instead of counting the slot twice.
    VDestroyNode(graph, i);
    auto* copy = static_cast<VNode>(VMalloc(VNodeSize(graph)));
    // Copies only up to the end of the values, not VNodeSize bytes, because a caller's node need
    // not be longer than that.
    std::memcpy(copy, node, offsetof(VNodestruct, data) + valueBytes(graph));
    // The copied head would otherwise share the link records of the caller's node, and both would
    // free them.
    copy->base.head = nullptr;
    graph->table[i - 1] = copy;
    graph->nnodes++;
    if (i > graph->lastUsed)
        graph->lastUsed = i;
    return i;
}

// Links both ways with weight 0. Each direction is checked on its own, so repeating the call adds
// nothing and a link that exists one way only is completed.
void linkNodes(VGraph graph, int a, int b)
{
    if (a == 0 || b == 0 || a == b)
        return;
    VNode na = VGraphNode(graph, a);
    if (!na)
        return;
    VNode nb = VGraphNode(graph, b);
    if (nb && !hasLink(graph, a, b))
        prependLink(na, b, 0.0f);
    if (nb && !hasLink(graph, b, a))
        prependLink(nb, a, 0.0f);
}

// Looks at one direction only: whether b is in a's list.
VBoolean hasLink(VGraph graph, int a, int b)
{
    if (a == 0 || b == 0 || a == b)
        return 0;
    VNode na = VGraphNode(graph, a);
    if (!na)
        return 0;
    for (VAdjstruct* adj = na->base.head; adj; adj = adj->next)
        if (adj->id == static_cast<unsigned>(b))
            return 1;
    return 0;
}

// Starts a walk whose place is kept in the graph's `iter`. Only one walk per graph can be under
// way at a time, and a nested one would move the outer one.
VNode VGraphFirstNode(VGraph graph)
{
    if (!graph)
        return nullptr;
    for (int i = 1; i <= graph->lastUsed && i <= graph->size; ++i) {
        if (graph->table[i - 1]) {
            graph->iter = i;
            return graph->table[i - 1];
        }
    }
    return nullptr;
}

VNode VGraphNextNode(VGraph graph)
{
    if (!graph)
        return nullptr;
    // Empty slots are skipped. At the end `iter` stays on the last node found, so another call
    // returns null again.
    for (int i = graph->iter + 1; i <= graph->lastUsed && i <= graph->size; ++i) {
        if (i >= 1 && graph->table[i - 1]) {
            graph->iter = i;
            return graph->table[i - 1];
        }
    }
    return nullptr;
}

void VDestroyNode(VGraph graph, int i)
{
    VNode node = VGraphNode(graph, i);
    if (!node)
        return;
    // The neighbours' links back to i are removed while the node's own list still exists to name
    // them. Otherwise they would lead to an empty slot.
    for (VAdjstruct* adj = node->base.head; adj; adj = adj->next) {
        const long j = adj->id;
        if (j <= INT_MAX)
            VGraphUnlinkNodes(graph, static_cast<int>(j), i);
    }
    freeLinks(node);
    VFree(node);
    // The slot is emptied but lastUsed is not lowered, so it is an upper bound for walks and not
    // the number of the last node.
    graph->table[i - 1] = nullptr;
    if (graph->nnodes > 0)
        graph->nnodes--;
}

// ---- Methods -------------------------------------------------------------------------

VPointer VCopyGraph(VPointer value)
{
    auto* src = static_cast<VGraph>(value);
    VGraph copy = VCreateGraph(src->size, src->nfields, src->node_repn, src->useWeights);
    if (!copy)
        return nullptr;
    const size_t bytes = offsetof(VNodestruct, data) + valueBytes(src);
    // Nodes keep their slot numbers, gaps included, which is why the link numbers can be copied
    // without translation.
    for (int i = 1; i <= src->size; ++i) {
        VNode node = src->table[i - 1];
        if (!node)
            continue;
        auto* n = static_cast<VNode>(VMalloc(VNodeSize(copy)));
        std::memcpy(n, node, bytes);
        // The copied head still points to the source's links, so it is cleared before new ones are
        // made.
        n->base.head = nullptr;
        for (VAdjstruct* adj = node->base.head; adj; adj = adj->next)
            prependLink(n, static_cast<int>(adj->id), adj->weight);
        copy->table[i - 1] = n;
    }
    copy->nnodes = src->nnodes;
    copy->lastUsed = src->lastUsed;
    // The empty list that came with VCreateGraph is freed before it is replaced.
    VDestroyAttrList(copy->attributes);
    copy->attributes = src->attributes ? VCopyAttrList(src->attributes) : VCreateAttrList();
    return copy;
}

void VDestroyGraph(VGraph graph)
{
    if (!graph)
        return;
    // Goes through the whole table. Links between nodes are not undone one by one as in
    // VDestroyNode, because every node goes.
    for (int i = 1; i <= graph->size; ++i) {
        if (VNode node = graph->table[i - 1]) {
            freeLinks(node);
            VFree(node);
            graph->table[i - 1] = nullptr;
            graph->nnodes--;
        }
    }
    VFree(graph->table);
    if (graph->attributes)
        VDestroyAttrList(graph->attributes);
    VFree(graph);
}

// Puts the describing attributes into the graph's own list and computes the block length.
// VGraphEncodeDataMethod must be called later to take them out, or the writer strips them after a
// failure.
VAttrList VGraphEncodeAttrMethod(VPointer value, size_t* length)
{
    auto* graph = static_cast<VGraph>(value);
    if (!graph->attributes)
        graph->attributes = VCreateAttrList();
    VAttrList list = graph->attributes;
    // "repn" goes in first and so ends up last of the four: useWeights, size, nfields, repn.
    // Deleting from the front through "repn" then removes exactly these and leaves the user's
    // attributes.
    VPrependAttr(list, "repn", VNumericRepnDict, VLongRepn, static_cast<long>(graph->node_repn));
    VPrependAttr(list, "nfields", nullptr, VLongRepn, graph->nfields);
    VPrependAttr(list, "size", nullptr, VLongRepn, graph->size);
    VPrependAttr(list, "useWeights", nullptr, VLongRepn, graph->useWeights);

    // Checked: a length that overflows becomes SIZE_MAX, which the writer refuses.
    const size_t values = fileValueBytes(graph->nfields, graph->node_repn);
    size_t total = 0;
    bool overflow = false;
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        if (!node)
            continue;
        size_t links = 0;
        for (VAdjstruct* adj = node->base.head; adj; adj = adj->next)
            ++links;
        // Counts 4-byte words: the node number, the link count and one id per link, and with
        // weights one more per link plus the node's own. Three weighted links make 3 + 2 + 4 = 9
        // words, or 36 bytes, to which the node's values are added.
        size_t words = links + 2 + (graph->useWeights ? links + 1 : 0);
        overflow |= __builtin_mul_overflow(words, size_t{4}, &words) ||
                    __builtin_add_overflow(total, words, &total) ||
                    __builtin_add_overflow(total, values, &total);
    }
    *length = overflow ? SIZE_MAX : total;
    return list;
}

VPointer VGraphEncodeDataMethod(VPointer value, VAttrList list, size_t length, VBoolean* free_it)
{
    auto* graph = static_cast<VGraph>(value);
    // Done before anything can fail, so the graph gets its attributes back whatever happens next.
    VDeleteAttrsThrough(list, "repn");
    if (length == 0) {
        *free_it = 0;
        return graph;  // a non-null block of no bytes
    }
    char* buffer = static_cast<char*>(VMalloc(length));
    char* p = buffer;
    size_t remaining = length;
    // `capacity` goes in as the room left and comes back as the bytes written, which is how far
    // the position moves. The buffer has exactly the length computed earlier, so the records must
    // match that count.
    auto pack = [&](VRepnCode repn, size_t count, const void* data) {
        size_t capacity = remaining;
        VPointer target = p;
        if (!VPackData(repn, count, const_cast<void*>(data), VHighByteFirst, &capacity, &target, nullptr))
            return false;
        p += capacity;
        remaining -= capacity;
        return true;
    };
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        if (!node)
            continue;
        VLong number = i, nlinks = 0;
        for (VAdjstruct* adj = node->base.head; adj; adj = adj->next)
            ++nlinks;
        // The record order is number, link count, links with their weights, the node's weight,
        // then the values. VGraphDecodeMethod reads in the same order, so the two must change
        // together.
        bool ok = pack(VLongRepn, 1, &number) && pack(VLongRepn, 1, &nlinks);
        for (VAdjstruct* adj = node->base.head; ok && adj; adj = adj->next) {
            const VLong id = static_cast<VLong>(adj->id);
            ok = pack(VLongRepn, 1, &id) && (!graph->useWeights || pack(VFloatRepn, 1, &adj->weight));
        }
        ok = ok && (!graph->useWeights || pack(VFloatRepn, 1, &node->base.weight));
        ok = ok && (graph->nfields < 1 ||
                    pack(graph->node_repn, static_cast<size_t>(graph->nfields), node->data));
        if (!ok) {
            VFree(buffer);
            return nullptr;
        }
    }
    *free_it = 1;
    return buffer;
}

VPointer VGraphDecodeMethod(VStringConst name, VBundle bundle)
{
    VAttrList list = bundle->list;
    VLong repn = 0, nfields = 0, useWeights = 0, size = 0;
    if (!VExtractAttr(list, "repn", VNumericRepnDict, VLongRepn, &repn, 1) ||
        !VExtractAttr(list, "nfields", nullptr, VLongRepn, &nfields, 1) ||
        !VExtractAttr(list, "useWeights", nullptr, VLongRepn, &useWeights, 1))
        return nullptr;
    VAttrCursor cursor;
    // Looked up first so that a missing "size" leads to the older name instead of a failure.
    if (VLookupAttr(list, "size", &cursor)) {
        if (!VExtractAttr(list, "size", nullptr, VLongRepn, &size, 1))
            return nullptr;
    } else {
        // Older files name the table size "nnodes".
        VWarning("VExtractAttr: %s attribute missing", "size");
        if (!VExtractAttr(list, "nnodes", nullptr, VLongRepn, &size, 1))
            return nullptr;
    }
    // Only numeric node values can be read; bit values only in whole bytes.
    if (size < 1 || nfields < 1 || repn < VBitRepn || repn > VDoubleRepn ||
        (repn == VBitRepn && nfields % 8 != 0)) {
        VWarning("VGraphReadDataMethod: Bad Graph file attributes");
        return nullptr;
    }
    // Sizes from the file, checked against the block before anything is allocated.
    const VRepnCode nodeRepn = static_cast<VRepnCode>(repn);
    const size_t values = fileValueBytes(nfields, nodeRepn);
    // For a block of 800 bytes the limit is 100 + 65536 slots. The test comes before VCreateGraph
    // allocates the table.
    if (static_cast<size_t>(size) > bundle->length / 8 + kFreeSlots) {
        VWarning("VGraphDecodeMethod: %s graph has %d slots, more than its data can fill", name,
                 static_cast<int>(size));
        return nullptr;
    }
    // A single node's values must fit in the block. This also bounds the allocation made for each
    // node below.
    if (bundle->length > 0 && values > bundle->length) {
        VWarning("VGraphDecodeMethod: %s graph has wrong data length", name);
        return nullptr;
    }

    VGraph graph = VCreateGraph(size, nfields, nodeRepn, useWeights);
    if (!graph)
        return nullptr;
    // The lists change places: the graph takes the file's attributes and the bundle gets the new
    // empty list. Each then has one owner, so freeing both the bundle and the graph is correct,
    // also when decoding fails later.
    bundle->list = graph->attributes;
    graph->attributes = list;
    if (bundle->length == 0)
        return graph;

    BlockReader in{static_cast<const char*>(bundle->data), bundle->length};
    // Packed bytes per link: the id, plus a weight if there is one.
    const size_t linkBytes = useWeights ? 8 : 4;
    auto fail = [&](VGraph g) -> VPointer {
        VDestroyGraph(g);
        return nullptr;
    };
    // The block does not state how many nodes it holds, so records are read until it is used up. A
    // remainder too short for a record fails in unpack.
    while (in.remaining > 0) {
        VLong number, nlinks;
        if (!in.unpack(VLongRepn, 1, &number) || !in.unpack(VLongRepn, 1, &nlinks))
            return fail(graph);
        if (number < 1 || number > size) {
            VWarning("VGraphDecodeMethod: %s graph has node %d outside 1..%d", name,
                     static_cast<int>(number), static_cast<int>(size));
            return fail(graph);
        }
        if (graph->table[number - 1]) {
            VWarning("VGraphDecodeMethod: %s graph has node %d twice", name, static_cast<int>(number));
            return fail(graph);
        }
        // Checked by division, so a huge count cannot overflow. With 80 bytes left and weighted
        // links, at most 10 are accepted.
        if (nlinks < 0 || static_cast<size_t>(nlinks) > in.remaining / linkBytes) {
            VWarning("VGraphDecodeMethod: %s graph has wrong data length", name);
            return fail(graph);
        }
        auto* node = static_cast<VNode>(VCalloc(1, VNodeSize(graph)));
        // Entered in the table at once, so that `fail` frees the node with the graph. Its cleared
        // memory gives it an empty link list.
        graph->table[number - 1] = node;
        graph->nnodes++;
        if (number > graph->lastUsed)
            graph->lastUsed = number;
        for (VLong k = 0; k < nlinks; ++k) {
            VLong id;
            VFloat weight = 0.0f;
            if (!in.unpack(VLongRepn, 1, &id) || (useWeights && !in.unpack(VFloatRepn, 1, &weight)))
                return fail(graph);
            // The range test here is what makes the table lookup in the final pass valid.
            if (id < 1 || id > size) {
                VWarning("VGraphDecodeMethod: %s graph links node %d to node %d outside 1..%d", name,
                         static_cast<int>(number), static_cast<int>(id), static_cast<int>(size));
                return fail(graph);
            }
            prependLink(node, id, weight);
        }
        VFloat weight = 0.0f;
        if (useWeights && !in.unpack(VFloatRepn, 1, &weight))
            return fail(graph);
        node->base.weight = weight;
        if (!in.unpack(nodeRepn, static_cast<size_t>(nfields), node->data))
            return fail(graph);
    }
    // Every link must lead to a node of the file.
    for (int i = 1; i <= graph->size; ++i) {
        VNode node = graph->table[i - 1];
        for (VAdjstruct* adj = node ? node->base.head : nullptr; adj; adj = adj->next) {
            if (!graph->table[adj->id - 1]) {
                VWarning("VGraphDecodeMethod: %s graph links node %d to missing node %u", name, i,
                         adj->id);
                return fail(graph);
            }
        }
    }
    return graph;
}
