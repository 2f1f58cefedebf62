// Writes sample Vista files for the independent Python reader (vista_check.py): images of
// every pixel representation, graphs with links and weights, and nested attribute lists.
// Every value follows a formula that the Python side computes on its own.
#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <cstdio>
#include <string>

namespace {

const VRepnCode kPixelRepns[] = {VBitRepn,  VUByteRepn, VSByteRepn, VShortRepn,
                                 VLongRepn, VFloatRepn, VDoubleRepn};

// The integer values fit their kinds for k from 0 to 29, so VSetPixel cuts nothing off: shorts run
// from -30000 to 28000, longs from -1500000105 to 1400000098. The reader's formulas must be
// changed together with these.
double pixelValue(VRepnCode repn, int k)
{
    switch (repn) {
    case VBitRepn: return k % 3 == 0 ? 1 : 0;
    case VUByteRepn: return (k * 37) % 256;
    case VSByteRepn: return (k * 37) % 256 - 128;
    case VShortRepn: return k * 2000 - 30000;
    case VLongRepn: return (k - 15) * 100000007.0;
    // Multiples of 0.375 this small are exact in a float, so the reader can compare without a
    // tolerance.
    case VFloatRepn: return (k - 10) * 0.375;
    default: return (k - 10) * 0.1 + 1.0 / 3;
    }
}

bool writeFile(const std::string& path, VAttrList list)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = VWriteFile(f, list);
    // The file is closed even when writing failed, because fclose stands first, and an error while
    // flushing at close counts as a failure too.
    return std::fclose(f) == 0 && ok;
}

VAttrList images()
{
    VAttrList list = VCreateAttrList();
    for (VRepnCode repn : kPixelRepns) {
        VImage image = VCreateImage(2, 3, 5, repn);
        // k runs in storage order: 22 is band 1, row (22 / 5) % 3 = 1, column 2.
        for (int k = 0; k < 30; ++k)
            VSetPixel(image, k / 15, (k / 5) % 3, k % 5, pixelValue(repn, k));
        VSetAttr(image->attributes, "pixels", nullptr, VStringRepn, VRepnName(repn));
        VAppendAttr(list, (std::string("im_") + VRepnName(repn)).c_str(), nullptr, VImageRepn, image);
    }
    return list;
}

template <int N, class T>
struct Node {
    VNodeBaseRec base;
    T values[N];
};

VAttrList graphs()
{
    VGraph g = VCreateGraph(6, 3, VFloatRepn, 1);
    // Slot 5 stays empty, so the file has a table of 6 slots with 5 nodes.
    for (int i : {1, 2, 3, 4, 6}) {
        Node<3, VFloat> node{};
        node.values[0] = static_cast<VFloat>(i);
        node.values[1] = static_cast<VFloat>(i + 0.5);
        node.values[2] = static_cast<VFloat>(-0.25 * i);
        node.base.weight = static_cast<VFloat>(i * 0.5);
        VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), i);
    }
    const int edges[][2] = {{1, 2}, {1, 3}, {2, 3}, {3, 4}, {4, 6}};
    for (const auto& e : edges)
        linkNodes(g, e[0], e[1]);
    // Slot 5 gives null here and is skipped. The two directions of a link get different weights,
    // 1.2 from 1 to 2 and 2.1 from 2 to 1, so mixing them up shows.
    for (int a = 1; a <= 6; ++a)
        if (VNode node = VGraphNode(g, a))
            for (VAdjstruct* adj = node->base.head; adj; adj = adj->next)
                adj->weight = static_cast<VFloat>(a + adj->id / 10.0);
    VSetAttr(g->attributes, "component", nullptr, VStringRepn, "mesh nodes");

    VGraph h = VCreateGraph(3, 2, VLongRepn, 0);
    for (int i = 1; i <= 3; ++i) {
        Node<2, VLong> node{};
        node.values[0] = i * 1000 - 7;
        node.values[1] = -i;
        VGraphAddAndGrow(h, reinterpret_cast<VNode>(&node), i);
    }
    linkNodes(h, 1, 2);
    linkNodes(h, 2, 3);

    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "weighted", nullptr, VGraphRepn, g);
    VAppendAttr(list, "chain", nullptr, VGraphRepn, h);
    return list;
}

VAttrList nested()
{
    VImage small = VCreateImage(1, 2, 2, VDoubleRepn);
    for (int k = 0; k < 4; ++k)
        VSetPixel(small, 0, k / 2, k % 2, pixelValue(VDoubleRepn, k));
    VAttrList inner = VCreateAttrList();
    // The name level is used at both depths with different values, so a reader that mixes up the
    // lists is noticed.
    VAppendAttr(inner, "level", nullptr, VLongRepn, 2);
    VAppendAttr(inner, "img", nullptr, VImageRepn, small);
    VAttrList outer = VCreateAttrList();
    VAppendAttr(outer, "level", nullptr, VLongRepn, 1);
    VAppendAttr(outer, "inner", nullptr, VAttrListRepn, inner);

    // This image comes after the nested list, so the file holds binary data both for that list and
    // for what follows it.
    VImage after = VCreateImage(1, 1, 3, VShortRepn);
    for (int k = 0; k < 3; ++k)
        VSetPixel(after, 0, 0, k, pixelValue(VShortRepn, k));

    VAttrList list = VCreateAttrList();
    // The strings cover what the text form has to keep intact: a space, no text at all, quotes, a
    // backslash and a line break.
    VAppendAttr(list, "words", nullptr, VStringRepn, "two words");
    VAppendAttr(list, "empty", nullptr, VStringRepn, "");
    VAppendAttr(list, "quote", nullptr, VStringRepn, "say \"hi\"");
    VAppendAttr(list, "backslash", nullptr, VStringRepn, "a\\b");
    VAppendAttr(list, "newline", nullptr, VStringRepn, "x\ny");
    VAppendAttr(list, "number", nullptr, VDoubleRepn, 1.5e-3);
    VAppendAttr(list, "outer", nullptr, VAttrListRepn, outer);
    VAppendAttr(list, "after", nullptr, VImageRepn, after);
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (auto make : {std::make_pair("images.v", images), std::make_pair("graphs.v", graphs),
                      std::make_pair("nested.v", nested)}) {
        VAttrList list = make.second();
        // writeFile stands before && so that a failure with one file doesn't keep the others from
        // being written.
        ok = writeFile(dir + "/" + make.first, list) && ok;
        // The images and graphs go with the list that holds them; none is destroyed by itself.
        VDestroyAttrList(list);
    }
    return ok ? 0 : 1;
}
