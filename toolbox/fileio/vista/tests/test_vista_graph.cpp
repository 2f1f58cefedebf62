// Tests of Vista graphs: creation and growth, linking, walking, the file form (lengths,
// byte layout, link order) and the refusal of bad node tables, and the helpers.
#include "toolbox/fileio/vista/tests/vista_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vista_test::readFromString;
using vista_test::warningLine;
using vista_test::writeToString;

// A node record with one float value.
struct FloatNode {
    // The base must come first: the address of the record is passed as a VNode, and the fields are
    // expected right behind the base.
    VNodeBaseRec base;
    VFloat value;
};

// Gives the address of one static record that the next call overwrites. This works because the
// graph keeps its own copy of a node it is given, but two results can't be held side by side.
VNode floatNode(float value, float weight = 0)
{
    static FloatNode node;
    std::memset(&node, 0, sizeof node);
    node.value = value;
    node.base.weight = weight;
    return reinterpret_cast<VNode>(&node);
}

float valueOf(VGraph graph, int i) { return *reinterpret_cast<VFloat*>(VGraphNode(graph, i)->data); }

// Lists the neighbours from the head of the chain. A new link goes in at the head, so the latest
// one comes first.
std::vector<unsigned> linksOf(VGraph graph, int i)
{
    std::vector<unsigned> out;
    for (VAdjstruct* a = VGraphNode(graph, i)->base.head; a; a = a->next)
        out.push_back(a->id);
    return out;
}

std::string be32(int32_t v)
{
    // Shifting the unsigned value keeps the result well defined for negative numbers: -7 becomes
    // 0xFFFFFFF9 and gives the bytes FF FF FF F9.
    const uint32_t u = static_cast<uint32_t>(v);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
            static_cast<char>(u)};
}

// Builds a file with one graph attribute g. The length is taken from the block itself, so a block
// that is cut short still agrees with the header, and the refusal has to come from reading the
// node table.
std::string graphFile(const std::string& attrs, const std::string& block)
{
    return "V-data 2 {\n\tg: graph {\n\t\tdata: 0\n\t\tlength: " + std::to_string(block.size()) +
           "\n" + attrs + "\t}\n}\n\f\n" + block;
}

VGraph readGraph(const std::string& file, std::string* warnings, VAttrList* list)
{
    *list = readFromString(file, nullptr, warnings);
    // Stays null when the whole read fails. Otherwise the graph belongs to *list, and callers
    // destroy only the list.
    VGraph g = nullptr;
    if (*list)
        VGetAttr(*list, "g", nullptr, VGraphRepn, &g);
    return g;
}

TEST(VistaGraph, AddAndGrowFillsThenGrowsByHalfOrToTheNumber)
{
    VGraph g = VCreateGraph(10, 4, VFloatRepn, 0);
    struct {
        VNodeBaseRec base;
        VFloat values[4];
    } node{};
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), i), i);
    EXPECT_EQ(g->size, 10);
    EXPECT_EQ(g->lastUsed, 10);
    EXPECT_EQ(g->nnodes, 10);
    // Slot 11 is past the table of 10, which grows by half to 10 + 5 = 15.
    VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), 11);
    EXPECT_EQ(g->size, 15);
    EXPECT_EQ(g->nnodes, 11);
    VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), 3);  // replaces
    EXPECT_EQ(g->nnodes, 11);
    EXPECT_EQ(VGraphAddAndGrow(g, nullptr, 12), 0);
    EXPECT_EQ(VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), 0), 0);
    VDestroyGraph(g);

    g = VCreateGraph(10, 1, VFloatRepn, 0);
    // Half as much again would be 15, too few for node 40, so the table grows to 41 slots, one
    // more than the number asked for.
    VGraphAddAndGrow(g, floatNode(1), 40);
    EXPECT_EQ(g->size, 41);
    EXPECT_EQ(g->lastUsed, 40);
    VDestroyGraph(g);
}

// Both calls give the same warning, but only a table without slots fails: a graph with 0 fields is
// still created and must be destroyed.
TEST(VistaGraph, CreationWarnsForBadCountsAndGivesNullForNoSlots)
{
    testing::internal::CaptureStderr();
    VGraph g = VCreateGraph(5, 0, VFloatRepn, 0);
    EXPECT_NE(g, nullptr);
    EXPECT_EQ(VCreateGraph(0, 1, VFloatRepn, 0), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warningLine("VCreateGraph: Invalid number of nodes or fields.") +
                  warningLine("VCreateGraph: Invalid number of nodes or fields."));
    VDestroyGraph(g);
}

TEST(VistaGraph, LinkNodesLinksOnceEachWayAndDestroyNodeRemovesTheBackLinks)
{
    VGraph g = VCreateGraph(4, 1, VFloatRepn, 0);
    for (int i = 1; i <= 3; ++i)
        VGraphAddAndGrow(g, floatNode(i), i);
    linkNodes(g, 1, 2);
    // The repeat adds nothing, and the link from 3 to itself is dropped as well.
    linkNodes(g, 1, 2);
    linkNodes(g, 3, 3);
    linkNodes(g, 1, 4);      // 4 is missing
    linkNodes(g, 1, 99);     // outside the table
    linkNodes(g, 2, 3);
    EXPECT_EQ(linksOf(g, 1), (std::vector<unsigned>{2}));
    EXPECT_EQ(linksOf(g, 2), (std::vector<unsigned>{3, 1}));
    EXPECT_TRUE(linksOf(g, 3) == (std::vector<unsigned>{2}));
    EXPECT_TRUE(hasLink(g, 2, 1));
    EXPECT_FALSE(hasLink(g, 2, 2));
    // Nodes 1 and 3 each hold a link back to node 2. These must go with it, or their chains would
    // name a node that no longer exists.
    VDestroyNode(g, 2);
    EXPECT_EQ(g->nnodes, 2);
    EXPECT_TRUE(linksOf(g, 1).empty());
    EXPECT_TRUE(linksOf(g, 3).empty());
    VDestroyGraph(g);
}

TEST(VistaGraph, FirstAndNextWalkThePresentNodes)
{
    VGraph g = VCreateGraph(8, 1, VFloatRepn, 0);
    VGraphAddAndGrow(g, floatNode(3), 3);
    VGraphAddAndGrow(g, floatNode(7), 7);
    // The walk skips the empty slots 1 and 2. Its position is kept in the graph itself (iter), so
    // two walks over one graph can't be nested.
    EXPECT_EQ(VGraphFirstNode(g), VGraphNode(g, 3));
    EXPECT_EQ(VGraphNextNode(g), VGraphNode(g, 7));
    EXPECT_EQ(VGraphNextNode(g), nullptr);
    EXPECT_EQ(g->iter, 7);
    EXPECT_EQ(VGraphFirstNode(nullptr), nullptr);
    VDestroyGraph(g);
}

TEST(VistaGraph, TwoLinkedNodesAreWrittenWithTheirLengthAndLayoutAndReadBack)
{
    for (int useWeights : {0, 1}) {
        VGraph g = VCreateGraph(2, 1, VFloatRepn, useWeights);
        VGraphAddAndGrow(g, floatNode(1.0f, 0.5f), 1);
        VGraphAddAndGrow(g, floatNode(-2.5f, 2.0f), 2);
        linkNodes(g, 1, 2);
        // Each direction has its own link record. Only the one from 1 to 2 gets a weight, so the
        // one from 2 to 1 is written as 0.
        VGraphNode(g, 1)->base.head->weight = 0.25f;
        VAttrList list = VCreateAttrList();
        VSetAttr(list, "g", nullptr, VGraphRepn, g);
        const std::string bytes = writeToString(list);
        // Reference layout: struct.pack('>iii', 1, 1, 2) [+ '>f' 0.25] [+ '>f' 0.5] + '>f' 1.0 ...
        const std::string f025("\x3E\x80\x00\x00", 4), f05("\x3F\x00\x00\x00", 4),
            f1("\x3F\x80\x00\x00", 4), f2("\x40\x00\x00\x00", 4), fm25("\xC0\x20\x00\x00", 4),
            f0(4, '\0');
        // A node is its number, its link count, then for each link the neighbour and its weight,
        // then the node's weight and its fields. Without weights a node takes 4 words, 2 * 4 * 4 =
        // 32 bytes in all; with them 6 words, 2 * 6 * 4 = 48.
        const std::string block = useWeights
            ? be32(1) + be32(1) + be32(2) + f025 + f05 + f1 + be32(2) + be32(1) + be32(1) + f0 + f2 + fm25
            : be32(1) + be32(1) + be32(2) + f1 + be32(2) + be32(1) + be32(1) + fm25;
        EXPECT_EQ(block.size(), useWeights ? 48u : 32u);
        // The tabs matter here because the bytes are compared exactly. The reading tests below
        // leave them out, and the reader accepts both.
        EXPECT_EQ(bytes, graphFile("\t\tuseWeights: " + std::to_string(useWeights) +
                                       "\n\t\tsize: 2\n\t\tnfields: 1\n\t\trepn: float\n",
                                   block));

        std::string warnings;
        VAttrList back;
        VGraph r = readGraph(bytes, &warnings, &back);
        ASSERT_NE(r, nullptr) << warnings;
        EXPECT_EQ(r->nnodes, 2);
        EXPECT_EQ(r->lastUsed, 2);
        EXPECT_EQ(valueOf(r, 2), -2.5f);
        EXPECT_EQ(linksOf(r, 1), (std::vector<unsigned>{2}));
        EXPECT_EQ(VGraphNode(r, 1)->base.head->weight, useWeights ? 0.25f : 0.0f);
        EXPECT_EQ(VGraphNode(r, 2)->base.weight, useWeights ? 2.0f : 0.0f);
        // The describing entries such as size and repn are used up in reading and don't stay among
        // the graph's own attributes.
        EXPECT_EQ(r->attributes->next, nullptr);
        VDestroyAttrList(back);
        VDestroyAttrList(list);
    }
}

// The file stores links from the head of the chain, and the reader puts each one at the head
// again, so 4, 3, 2 comes back as 2, 3, 4.
TEST(VistaGraph, LinksReadBackInReverseOrder)
{
    VGraph g = VCreateGraph(4, 1, VFloatRepn, 0);
    for (int i = 1; i <= 4; ++i)
        VGraphAddAndGrow(g, floatNode(i), i);
    linkNodes(g, 1, 2);
    linkNodes(g, 1, 3);
    linkNodes(g, 1, 4);
    EXPECT_EQ(linksOf(g, 1), (std::vector<unsigned>{4, 3, 2}));
    VAttrList list = VCreateAttrList();
    VSetAttr(list, "g", nullptr, VGraphRepn, g);
    std::string warnings;
    VAttrList back;
    VGraph r = readGraph(writeToString(list), &warnings, &back);
    ASSERT_NE(r, nullptr) << warnings;
    EXPECT_EQ(linksOf(r, 1), (std::vector<unsigned>{2, 3, 4}));
    VDestroyAttrList(back);
    VDestroyAttrList(list);
}

// Here nnodes: 3 takes the place of size. The missing size is still warned about, yet the graph is
// read. The block holds node 2 alone, with no links and the value -7.
TEST(VistaGraph, OlderFilesWithNnodesInsteadOfSizeAreRead)
{
    std::string warnings;
    VAttrList list;
    VGraph g = readGraph(graphFile("useWeights: 0\nnnodes: 3\nnfields: 1\nrepn: long\n",
                                   be32(2) + be32(0) + be32(-7)),
                         &warnings, &list);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(warnings, warningLine("VExtractAttr: size attribute missing"));
    EXPECT_EQ(g->size, 3);
    EXPECT_EQ(*reinterpret_cast<VLong*>(VGraphNode(g, 2)->data), -7);
    VDestroyAttrList(list);
}

TEST(VistaGraph, BadNodeTablesAreRefused)
{
    const std::string attrs = "useWeights: 0\nsize: 3\nnfields: 1\nrepn: long\n";
    // A valid record of 12 bytes: node 1, no links, value 10. The cases repeat it, cut it or place
    // it under bad attributes.
    const std::string node1 = be32(1) + be32(0) + be32(10);
    // A count of 2000000000 is refused by comparison with the data, as a few bytes can't fill so
    // many slots, fields or links. A link may point to a node further on in the block, so a target
    // in range but missing gets a warning of its own.
    struct Case {
        std::string attrs;
        std::string block;
        const char* warning;
    } cases[] = {
        {attrs, be32(0) + be32(0) + be32(1), "VGraphDecodeMethod: g graph has node 0 outside 1..3"},
        {attrs, be32(4) + be32(0) + be32(1), "VGraphDecodeMethod: g graph has node 4 outside 1..3"},
        {attrs, node1 + node1, "VGraphDecodeMethod: g graph has node 1 twice"},
        {attrs, be32(1) + be32(1) + be32(9) + be32(0),
         "VGraphDecodeMethod: g graph links node 1 to node 9 outside 1..3"},
        {attrs, be32(1) + be32(1) + be32(2) + be32(0),
         "VGraphDecodeMethod: g graph links node 1 to missing node 2"},
        {attrs, be32(1) + be32(-1) + be32(0), "VGraphDecodeMethod: g graph has wrong data length"},
        {attrs, be32(1) + be32(2000000000) + be32(0), "VGraphDecodeMethod: g graph has wrong data length"},
        {attrs, node1 + be32(2), "VUnpackData: Insufficient space for unpacked data"},
        {attrs, node1.substr(0, 10), "VUnpackData: Insufficient space for unpacked data"},
        {"useWeights: 0\nsize: 2000000000\nnfields: 1\nrepn: long\n", node1,
         "VGraphDecodeMethod: g graph has 2000000000 slots, more than its data can fill"},
        {"useWeights: 0\nsize: 3\nnfields: 2000000000\nrepn: double\n", node1,
         "VGraphDecodeMethod: g graph has wrong data length"},
        {"useWeights: 0\nsize: 0\nnfields: 1\nrepn: long\n", node1,
         "VGraphReadDataMethod: Bad Graph file attributes"},
        {"useWeights: 0\nsize: 3\nnfields: 1\nrepn: 13\n", node1,
         "VGraphReadDataMethod: Bad Graph file attributes"},
        {"useWeights: 0\nsize: 3\nnfields: 3\nrepn: bit\n", node1,
         "VGraphReadDataMethod: Bad Graph file attributes"},
        {"size: 3\nnfields: 1\nrepn: long\n", node1, "VExtractAttr: useWeights attribute missing"},
    };
    for (const Case& c : cases) {
        std::string warnings;
        VAttrList list;
        EXPECT_EQ(readGraph(graphFile(c.attrs, c.block), &warnings, &list), nullptr) << c.warning;
        // One bad graph fails the whole read, so there is no list to destroy.
        EXPECT_EQ(list, nullptr) << c.warning;
        EXPECT_EQ(warnings, warningLine(c.warning));
    }
}

TEST(VistaGraph, CopyHelpersAndTraversals)
{
    VGraph g = VCreateGraph(5, 1, VFloatRepn, 1);
    for (int i = 1; i <= 4; ++i)
        VGraphAddAndGrow(g, floatNode(i * 10.0f), i);
    linkNodes(g, 1, 2);
    linkNodes(g, 2, 3);
    linkNodes(g, 3, 1);
    VSetAttr(g->attributes, "kind", nullptr, VStringRepn, "mesh");

    auto* copy = static_cast<VGraph>(VCopyGraph(g));
    EXPECT_EQ(copy->nnodes, 4);
    EXPECT_EQ(valueOf(copy, 3), 30.0f);
    EXPECT_EQ(linksOf(copy, 2), (std::vector<unsigned>{1, 3}));  // reversed by copying
    EXPECT_EQ(vista_test::text(copy->attributes, "kind"), "mesh");

    EXPECT_EQ(VGraphLookupNode(g, floatNode(30.0f)), 3);
    EXPECT_EQ(VGraphLookupNode(g, floatNode(31.0f)), 0);
    EXPECT_EQ(VGraphAddNode(g, floatNode(20.0f)), 2);  // already there
    EXPECT_EQ(VGraphAddNode(g, floatNode(50.0f)), 5);
    EXPECT_EQ(VGraphAddNode(g, floatNode(60.0f)), 6);  // grows the full table
    EXPECT_EQ(g->size, 7);

    EXPECT_TRUE(VGraphLinkNodes(g, 4, 5));
    EXPECT_FALSE(VGraphLinkNodes(g, 4, 99));
    EXPECT_TRUE(VGraphUnlinkNodes(g, 4, 5));
    EXPECT_FALSE(VGraphUnlinkNodes(g, 4, 5));
    // Cutting 3-1 in both directions opens the triangle, leaving the chain 1-2-3 in g. The copy
    // keeps its triangle.
    unlinkNodes(g, 3, 1);
    EXPECT_FALSE(hasLink(g, 1, 3));
    EXPECT_FALSE(hasLink(g, 3, 1));

    // Existing values are kept and the added fields start at 0. From here on floatNode no longer
    // fits g, as its record has room for one field only.
    ASSERT_TRUE(VGraphResizeFields(g, 3));
    EXPECT_EQ(valueOf(g, 2), 20.0f);
    EXPECT_EQ(reinterpret_cast<VFloat*>(VGraphNode(g, 2)->data)[2], 0.0f);

    // Marking from node 1 reaches 1, 2 and 3 (the chain 1-2-3); destroying removes them.
    VGraphClearVisit(g);
    VGraphClearHops(g);
    VGraphDestroyNodesFrom(g, 1);
    EXPECT_EQ(VGraphNode(g, 1), nullptr);
    EXPECT_EQ(VGraphNode(g, 3), nullptr);
    EXPECT_NE(VGraphNode(g, 4), nullptr);
    EXPECT_EQ(g->nnodes, 3);

    // The count only descends into nodes whose hops is still 0, and such a visit adds 1
    // only for a node already visited, so even a triangle counts 0; every present node
    // ends up marked.
    EXPECT_EQ(VGraphNCycles(copy), 0);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(VGraphNode(copy, i)->base.hops, 1u);
    // Extraction takes the nodes whose hops isn't 0. The count above marked all four, so the marks
    // must be cleared before 1 and 2 are chosen by hand.
    VGraphClearHops(copy);
    VGraphNode(copy, 1)->base.hops = 1;
    VGraphNode(copy, 2)->base.hops = 1;
    VGraph part = VGraphExtractNodes(copy);
    EXPECT_EQ(part->nnodes, 2);
    EXPECT_TRUE(hasLink(part, 1, 2));
    EXPECT_TRUE(hasLink(part, 2, 1));
    VDestroyGraph(part);
    VDestroyGraph(copy);
    VDestroyGraph(g);
}

}  // namespace
