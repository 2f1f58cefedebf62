#!/usr/bin/python3
"""Writes the seeds of fuzz_fem_grid_file (Vista FEM grid files) into the folder given as
argument:

    /usr/bin/python3 make_fem_grid_seeds.py fuzz_fem_grid_file

Graph nodes are written as the Vista library stores them: node number and link count
(big-endian 32-bit), the links, then the node's values in the graph's representation.
"""
import os
import struct
import sys


class Block:
    """The binary data after the header, handing out offsets to the attributes."""

    def __init__(self):
        self.data = bytearray()

    def add(self, payload):
        offset = len(self.data)
        self.data += payload
        return offset, len(payload)


def graph_nodes(count, fields, fmt=">f", links=None):
    out = bytearray()
    for n in range(1, count + 1):
        ids = (links or {}).get(n, [])
        out += struct.pack(">ii", n, len(ids))
        for i in ids:
            out += struct.pack(">i", i)
        for k in range(fields):
            out += struct.pack(fmt, float(n + k) if fmt.endswith("f") else n + k)
    return bytes(out)


def graph(block, name, count, fields=4, repn="float", size=None, images=(), nodes=None, extra=""):
    fmt = {"float": ">f", "long": ">i"}[repn]
    offset, length = block.add(nodes if nodes is not None else graph_nodes(count, fields, fmt))
    text = "\t%s: graph {\n\t\tdata: %d\n\t\tlength: %d\n\t\tuseWeights: 0\n\t\tsize: %d\n\t\tnfields: %d\n\t\trepn: %s\n%s" % (
        name, offset, length, size or count, fields, repn, extra)
    for image_name, values in images:
        ioff, ilen = block.add(struct.pack(">%dd" % len(values), *values))
        text += ("\t\t%s: image {\n\t\t\tdata: %d\n\t\t\tlength: %d\n\t\t\tnrows: 1\n\t\t\tncolumns: %d\n"
                 "\t\t\trepn: double\n\t\t}\n") % (image_name, ioff, ilen, len(values))
    return text + "\t}\n"


def vista(entries, block):
    return ("V-data 2 {\n" + "".join(entries) + "}\n\x0c\n").encode() + bytes(block.data)


def seeds():
    out = {}
    b = Block()
    out["two_graphs"] = vista([graph(b, "vertices", 5), graph(b, "elements", 2, 9, "long")], b)
    # Image attributes of both graphs are dropped from the copies; the vertex graph
    # already holds a potential, which is replaced.
    b = Block()
    out["graphs_with_images"] = vista([
        graph(b, "vertices", 5, images=[("potential", [9, 9, 9, 9, 9]), ("old", [1.0])], extra="\t\tpartition(s): 2\n"),
        graph(b, "elements", 2, 9, "long", images=[("partelem", [1, 2]), ("matprops", [0.33])])], b)
    # A text attribute and an image before the graphs, and a third graph after them.
    b = Block()
    ioff, ilen = b.add(struct.pack(">d", 1.5))
    lead = ('\tcomment: "first"\n\tscale: image {\n\t\tdata: %d\n\t\tlength: %d\n\t\tnrows: 1\n'
            '\t\tncolumns: 1\n\t\trepn: double\n\t}\n') % (ioff, ilen)
    out["attributes_before_graphs"] = vista([lead, graph(b, "vertices", 5), graph(b, "elements", 2, 9, "long"),
                                             graph(b, "third", 1)], b)
    # One graph only.
    b = Block()
    out["one_graph"] = vista([graph(b, "vertices", 5)], b)
    # Three elements in the file, two in the mesh; and an element graph whose last used
    # node is above its node count (a slot left free).
    b = Block()
    out["more_elements_than_mesh"] = vista([graph(b, "vertices", 5), graph(b, "elements", 3, 9, "long")], b)
    b = Block()
    sparse = struct.pack(">ii", 2, 0) + struct.pack(">9i", *range(9))
    out["element_slot_free"] = vista([graph(b, "vertices", 5), graph(b, "elements", 1, 9, "long", size=2, nodes=sparse)], b)
    # Attributes of a kind the reader does not know (kept as bundles) under the names
    # that the writers set.
    b = Block()
    unknown = '\t\t%s: unknown {\n\t\t\tnote: "kept"\n\t\t}\n'
    out["unknown_kinds_under_written_names"] = vista([
        graph(b, "vertices", 5, extra=unknown % "potential" + unknown % "partition(s)"),
        graph(b, "elements", 2, 9, "long", extra=unknown % "partelem")], b)
    # Graphs without data (length 0) and fewer vertices than the mesh's nodes.
    b = Block()
    out["empty_graphs"] = vista([graph(b, "vertices", 3, nodes=b""), graph(b, "elements", 2, 9, "long", nodes=b"")], b)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name + ".v"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
