// Writes the seed corpus of fuzz_head_mesh_files into the folder given: small Vista head
// volumes, BEM and source-space files (one with a node in no element) and Morvak geometries,
// written as the tests write them.
#include "toolbox/simulator/fem/heads/tests/MorvakTestFiles.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    const VoxelCube cube = voxelCube(1, 10.0);

    VAttrList head = VCreateAttrList();
    VGraph nodes = vistaNodeGraph(cube.points), elements = vistaElementGraph(cube.elements);
    // The cube has one element, so matprops gets one value and condtensor gets six.
    VAppendAttr(elements->attributes, "matprops", nullptr, VImageRepn, vistaRowImage(1, {3}));
    VAppendAttr(elements->attributes, "condtensor", nullptr, VImageRepn, vistaRowImage(6, {1, 2, 3, 4, 5, 6}));
    // Partitions count from 0: the eight nodes alternate between 0 and 1, and the single element
    // lies in 1.
    VAppendAttr(nodes->attributes, "partition(s)", nullptr, VLongRepn, 2);
    VAppendAttr(nodes->attributes, "partnode", nullptr, VImageRepn, vistaRowImage(1, {0, 1, 0, 1, 0, 1, 0, 1}));
    VAppendAttr(elements->attributes, "partelem", nullptr, VImageRepn, vistaRowImage(1, {1}));
    VAppendAttr(head, "nodes", nullptr, VGraphRepn, nodes);
    VAppendAttr(head, "elements", nullptr, VGraphRepn, elements);
    writeVista(dir + "/vista_head.v", head);

    const std::vector<Point> octahedron{{10, 0, 0}, {-10, 0, 0}, {0, 10, 0}, {0, -10, 0}, {0, 0, 10}, {0, 0, -10}};
    // Node numbers start at 1, so 1 is (10, 0, 0) and 6 is (0, 0, -10). Each face runs
    // counter-clockwise seen from outside: 1, 3, 5 has its normal along (1, 1, 1).
    const std::vector<Element> faces{{1, 3, 5}, {3, 2, 5}, {2, 4, 5}, {4, 1, 5}, {3, 1, 6}, {2, 3, 6}, {4, 2, 6}, {1, 4, 6}};
    VAttrList surface = VCreateAttrList();
    VGraph shell = vistaNodeGraph(octahedron);
    // VSetAttr replaces a value already stored under the name, where VAppendAttr would add a
    // second one.
    VSetAttr(shell->attributes, "compartment", nullptr, VStringRepn, "SCALP_2D");
    VAppendAttr(surface, "nodes", nullptr, VGraphRepn, shell);
    VAppendAttr(surface, "elements", nullptr, VGraphRepn, vistaElementGraph(faces, 4));
    writeVista(dir + "/vista_surface.v", surface);

    // A source space with a node that no element names.
    std::vector<Point> stray = cube.points;
    // This becomes node 9, after the eight corners, while the element list below stays that of the
    // plain cube.
    stray.push_back({30, 30, 30});
    VAttrList loose = VCreateAttrList();
    VAppendAttr(loose, "nodes", nullptr, VGraphRepn, vistaNodeGraph(stray));
    VAppendAttr(loose, "elements", nullptr, VGraphRepn, vistaElementGraph(cube.elements));
    writeVista(dir + "/vista_stray_node.v", loose);

    writeMorvakGeometry(dir + "/morvak_cube.geo", cube.points, cube.elements);
    writeMorvakGeometry(dir + "/morvak_surface.geo", octahedron, faces);
    // Element 1 and nodes 1 and 5 exist in both geometries above, so these two files fit either.
    writeMorvakTensors(dir + "/morvak.ten", {{1, {1, 2, 3, 0.1, 0.2, 0.3}}});
    writeMorvakNodeList(dir + "/morvak.kno", {1, 5});
    return 0;
}
