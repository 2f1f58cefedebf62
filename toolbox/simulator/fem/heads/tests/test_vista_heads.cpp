// Head volumes, BEM layers and source spaces read from Vista files written by the tests
// with the project's Vista library.
#include "testsupport/HeadTestMeshes.h"
#include "testsupport/TempFolder.h"
#include "toolbox/simulator/fem/heads/anVistaSourceSpaceGridGenerators_c.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVista_c.h"

#include <cmath>

namespace {

// The settings' defaults: 7 conductivities (S/m), 7 material labels, 7 tensor labels.
const std::vector<double> defaultConductivities{1.0, 0.33, 0.0042, 1.79, 0.337, 0.14, 1.79};
// Entry i of the first seven belongs to conductivity i: label 3 is entry 1 and so means 0.33 S/m.
// The last seven are zero, so by default no label asks for tensors.
const std::vector<int> defaultLabels{1000, 3, 1, 8, 7, 6, 9, 0, 0, 0, 0, 0, 0, 0};

// Copies a standard vector into the project's vector type, which has to be allocated before its
// entries are set.
template <class T>
CON_Vector_t<T> vectorOf(const std::vector<T>& values)
{
    CON_Vector_t<T> v;
    v.allocate(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
    return v;
}

/// A list holding the node and element graph of the 2 x 2 x 2 voxel cube (10 mm cells);
/// extra attributes go on the graphs through the callback.
VAttrList cubeMesh(const std::function<void(VGraph nodes, VGraph elements)>& decorate = nullptr)
{
    const VoxelCube cube = voxelCube(2, 10.0);
    VGraph nodes = vistaNodeGraph(cube.points), elements = vistaElementGraph(cube.elements);
    // The callback may be null, and calling an empty std::function would throw.
    if (decorate) decorate(nodes, elements);
    VAttrList list = VCreateAttrList();
    // The attribute names are no condition for the reader: some broken-file cases below call the
    // graphs n and e and still get as far as the check of their elements.
    VAppendAttr(list, "nodes", nullptr, VGraphRepn, nodes);
    VAppendAttr(list, "elements", nullptr, VGraphRepn, elements);
    return list;
}

// What a run leaves behind. The conductivities also need the kernel word geo1_.conductivityValues,
// so they must be examined before another head is read.
struct VolumeRun {
    Grid_c grid;
    std::string out;
};
// Reads a head without electrodes. By default it stops after readGrid, which covers the file's
// contents; complete runs the whole of generateGrid.
VolumeRun readVolume(const std::string& path, const std::vector<double>& conductivities = defaultConductivities,
                     const std::vector<int>& labels = defaultLabels, bool complete = false)
{
    anEEGSensorConfiguration_c none;
    VolumeRun run;
    run.out = capturedStdout([&] {
        anVolumeGridGeneratorVista_c g(path, none, vectorOf(conductivities), vectorOf(labels));
        if (complete) g.generateGrid();
        else g.readGrid();
        // Taken over here because the generator ends with this block.
        run.grid = g.getGrid();
    });
    return run;
}

/// Conductivity rows of element e.
std::vector<double> conductivityOf(Grid_c& grid, int e)
{
    std::vector<double> rows;
    const int m = grid.n_GridElements;
    // The kernel word gives the number of rows: 1 for a scalar conductivity, 6 for tensors.
    const int r = static_cast<int>(geo1_.conductivityValues);
    // Components are stored one after the other for all elements. With eight elements, component 1
    // of element 5 is entry 1 * 8 + 5 = 13.
    for (int k = 0; k < r; ++k) rows.push_back(grid.getGridElementConductivity()[k * m + e]);
    return rows;
}

void expectRows(const std::vector<double>& actual, const std::vector<double>& expected, int e)
{
    // A wrong number of rows ends this helper before the loop could read past the expected values;
    // the calling test goes on with the next element.
    ASSERT_EQ(actual.size(), expected.size()) << "element " << e;
    for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-15) << "element " << e << " row " << k;
}

}  // namespace

using VistaHeads = HeadTest;

// Follows a labelled cube through generateGrid: labels become conductivities, the electrode
// becomes a node, and the kernel's common words are filled to match the grid.
TEST_F(VistaHeads, HeadVolumeIsCompletedWithUnitsAndElectrodeNodes)
{
    TempFolder dir;
    const std::string path = dir / "head.v";
    writeVista(path, cubeMesh([](VGraph, VGraph elements) {
                   VAppendAttr(elements->attributes, "matprops", nullptr, VImageRepn,
                               vistaRowImage(1, {3, 3, 3, 3, 7, 7, 7, 7}, VUByteRepn));
               }));
    anEEGSensorConfiguration_c set;
    CON_Vector_t<double> p;
    p.allocate(3);
    // Metres, and half a millimetre above node 23 at (10, 10, 20) mm.
    p[0] = 0.010, p[1] = 0.010, p[2] = 0.0205;
    set.addEEGElectrode("Cz", p);
    Grid_c grid;
    capturedStdout([&] {
        anVolumeGridGeneratorVista_c g(path, set, vectorOf(defaultConductivities), vectorOf(defaultLabels));
        grid = g.generateGrid();
    });
    EXPECT_EQ(grid.n_GridNodes, 27);
    EXPECT_EQ(grid.getNodePosition(26)[2], 20.0);  // mm as in the file
    // The type number of an eight-node cube; the tests below see 303 for a tetrahedron and 302 for
    // a triangle.
    EXPECT_EQ(grid.getGridElementType()[0], 323);
    EXPECT_NEAR(grid.getGridElementConductivity()[0], 3.3e-4, 1e-18);   // label 3: 0.33 S/m
    EXPECT_NEAR(grid.getGridElementConductivity()[7], 3.37e-4, 1e-18);  // label 7: 0.337 S/m
    EXPECT_EQ(grid.getGridEvaluationNodes()[22], 1);  // node 23, the top centre
    EXPECT_EQ(grid.getGridNodeDirichletIndex()[22], 1);
    // The asymmetric map holds each pair of neighbours in both directions but the 27 diagonal
    // entries once, hence twice the symmetric length minus 27.
    EXPECT_EQ(grid.n_GridNodeMapLengthAsymmetric, 2 * grid.n_GridNodeMapLengthSymmetric - 27);
    EXPECT_EQ(geo1_.nodes, 27);
    EXPECT_EQ(geo1_.conductivityElements, 8);
    EXPECT_EQ(inpu_.sigma0, 3.3e-4);
}

// Goes through the sources a conductivity can come from: material labels, tensors chosen by label,
// a conductivity image, tensors without labels, and the fallback when the file has none. Each case
// checks the rows of all eight elements and the printed lines.
TEST_F(VistaHeads, ConductivitiesFromLabelsTensorsAndImages)
{
    // Six different values, so that the change of order from the file's bands to the grid's rows
    // can be seen. Bands 0, 3 and 5 become the first three rows, and bands 1, 4 and 2 the last
    // three.
    const std::vector<double> tensorOfLabel7{1, 2, 3, 4, 5, 6};  // bands 0..5 of element 5
    auto tensorImage = [&](const char* unit) {
        std::vector<double> pixels(6 * 8, 0.0);  // band-major
        // One band follows the other, eight pixels each: band 2 of element 5 is pixel 2 * 8 + 5 =
        // 21. All other elements keep a zero tensor.
        for (int b = 0; b < 6; ++b) pixels[b * 8 + 5] = tensorOfLabel7[b];
        VImage image = vistaRowImage(6, pixels);
        if (unit) VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, unit);
        return image;
    };
    std::vector<int> tensorLabels = defaultLabels;
    // Entry 7 is the first of the tensor labels, so elements labelled 7 now take their tensor.
    // Elements labelled 3 get their scalar in the first three rows and zeros in the others.
    tensorLabels[7] = 7;
    std::vector<int> twiceLabelled = defaultLabels;
    // Label 3 now stands at entries 1 and 6, with 0.33 and 1.79 S/m. The case expects 1.79 for all
    // elements, so the later entry wins.
    twiceLabelled[6] = 3;  // label 3 again, with 1.79 S/m
    const double s = 1e-3;  // S/m to S/mm
    struct Case {
        const char* name;
        // Null for the case without any attribute, in which all elements get 0.33 S/m.
        std::function<void(VGraph)> attributes;  // on the element graph
        std::vector<int> labels;
        // The length of a row list is checked too: one value for labels or a plain conductivity
        // image, six as soon as tensors are read.
        std::vector<std::vector<double>> expected;  // rows of elements 0..7
        std::vector<std::string> printed;
    } cases[] = {
        {"material labels",
         [](VGraph e) {
             // 103 counts as label 3. 1000 is likewise lowered by 100, is reported as the unknown
             // label 900 and gets the scalp conductivity, although 1000 itself is in the label
             // table.
             VAppendAttr(e->attributes, "matprops", nullptr, VImageRepn,
                         vistaRowImage(1, {3, 103, 1000, 7, 1, 8, 6, 9}, VShortRepn));
         },
         defaultLabels,
         {{0.33 * s}, {0.33 * s}, {3.3e-4}, {0.337 * s}, {0.0042 * s}, {1.79 * s}, {0.14 * s}, {1.79 * s}},
         {"  Assign material label 3 with conductivity 0.00033 S/mm.\n",
          "WARNING: unknown material parameter : 900 !! ... use scalp conductivity 0.00033 S/mm!!\n"}},
        {"a label listed twice",
         [](VGraph e) {
             VAppendAttr(e->attributes, "matprops", nullptr, VImageRepn, vistaRowImage(1, {3, 3, 3, 3, 3, 3, 3, 3}));
         },
         twiceLabelled, std::vector<std::vector<double>>(8, {1.79 * s}), {}},
        {"tensor label 7",
         [&](VGraph e) {
             VAppendAttr(e->attributes, "matprops", nullptr, VImageRepn, vistaRowImage(1, {3, 7, 3, 3, 3, 7, 3, 3}));
             // Elements 1 and 5 both carry label 7, but just element 5 has a tensor other than
             // zero. Element 1 falls back to the 0.337 S/m of its label, with a warning.
             VAppendAttr(e->attributes, "condtensor", nullptr, VImageRepn, tensorImage("conductivity S/m"));
         },
         tensorLabels,
         {{0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0},
          {0.337 * s, 0.337 * s, 0.337 * s, 0, 0, 0},  // an all-zero tensor: the label's value
          {0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0},
          {0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0},
          {0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0},
          {1 * s, 4 * s, 6 * s, 2 * s, 5 * s, 3 * s},  // bands 0, 3, 5, 1, 4, 2
          {0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0},
          {0.33 * s, 0.33 * s, 0.33 * s, 0, 0, 0}},
         {"WARNING: all elements of tensor 1 = 0: corr. to 0.000337 S/mm\n"}},
        {"conductivity image in S/mm",
         [](VGraph e) {
             VImage image = vistaRowImage(1, {1, 2, 3, 4, 5, 6, 7, 8});
             // The unit decides the scaling: S/mm is taken as it is, while S/m is multiplied by
             // 0.001.
             VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, "S/mm");
             VAppendAttr(e->attributes, "conductivity", nullptr, VImageRepn, image);
         },
         tensorLabels, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}},
         {"component_interp: S/mm\n", "==>Scaling of conductivity by: 1.000000\n"}},
        {"an unknown unit",
         [&](VGraph e) { VAppendAttr(e->attributes, "condtensor", nullptr, VImageRepn, tensorImage("mS/m")); },
         tensorLabels,
         {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
          {1 * s, 4 * s, 6 * s, 2 * s, 5 * s, 3 * s}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
         {"UNKNOWN component_interp! Default value \"conductivity S/m\" is used !\n"}},
        {"no conductivity at all", nullptr, defaultLabels, std::vector<std::vector<double>>(8, {3.3e-4}),
         {"SERIOUS WARNING:  Material attribute \"matprops\" not set "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the kernel's global words, so that no case starts from what the one before it
        // left there.
        fek::resetKernelState();
        TempFolder dir;
        writeVista(dir / "head.v", cubeMesh([&](VGraph, VGraph e) {
                       if (c.attributes) c.attributes(e);
                   }));
        VolumeRun run = readVolume(dir / "head.v", defaultConductivities, c.labels);
        for (int e = 0; e < 8; ++e) expectRows(conductivityOf(run.grid, e), c.expected[static_cast<size_t>(e)], e);
        for (const std::string& line : c.printed) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
        if (std::string(c.name) == "material labels") {
            // The first and last place of the line agree when it is printed once. Two elements
            // have label 3, as 3 and as 103, so the line belongs to the label and not to the
            // element. A missing line would also make the two agree, but the loop above has
            // already asked for it.
            const std::string announced = "Assign material label 3 ";
            EXPECT_EQ(run.out.find(announced), run.out.rfind(announced)) << "announced once";
        }
    }
}

// Reads one tetrahedron whose values show how coordinates are shortened, how partitions are
// counted, and that words left by an earlier head are overwritten.
TEST_F(VistaHeads, CoordinatesPartitionsAndKernelWords)
{
    TempFolder dir;
    // Coordinates are cut after four decimals, towards zero. Rounding would turn 0.99996 into 1.0,
    // and rounding down would turn -12.34567 into -12.3457.
    const std::vector<Point> points{{12.34567, 0, 0}, {0, -12.34567, 0}, {0, 0, 0.99996}, {0, 0, 0}};
    VGraph nodes = vistaNodeGraph(points), elements = vistaElementGraph({{1, 2, 3, 4}});
    // The number of partitions is an attribute of the node graph; the images with the partition of
    // each node and element hang on their own graphs.
    VAppendAttr(nodes->attributes, "partition(s)", nullptr, VLongRepn, 4);
    VAppendAttr(nodes->attributes, "partnode", nullptr, VImageRepn, vistaRowImage(1, {0, 3, 2, 1}));
    VAppendAttr(elements->attributes, "partelem", nullptr, VImageRepn, vistaRowImage(1, {0}));
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "nodes", nullptr, VGraphRepn, nodes);
    VAppendAttr(list, "elements", nullptr, VGraphRepn, elements);
    writeVista(dir / "tet.v", list);
    geo1_.conductivityValues = 6;  // left by an earlier head model with tensors
    VolumeRun run = readVolume(dir / "tet.v");
    EXPECT_EQ(geo1_.conductivityValues, 1);
    // The flag goes with tensors: it is 1 after the head with tensors in the Morvak tests and must
    // be 0 for a scalar conductivity.
    EXPECT_EQ(fek::log1(50), 0);
    EXPECT_EQ(run.grid.getNodePosition(0)[0], 12.3456);
    EXPECT_EQ(run.grid.getNodePosition(1)[1], -12.3456);
    EXPECT_EQ(run.grid.getNodePosition(2)[2], 0.9999);
    EXPECT_EQ(run.grid.n_GridElementPartitions, 4);
    EXPECT_EQ(run.grid.getGridElementPartition()[0], 1);  // counted from 0 in the file
    // Node partitions are taken over as they stand in the file, while the element partition above
    // is raised by one.
    EXPECT_EQ(std::vector<int>(run.grid.getGridNodePartition(), run.grid.getGridNodePartition() + 4),
              (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(run.grid.getGridElementType()[0], 303);
    EXPECT_EQ(geo1_.elements, 1);
    EXPECT_EQ(fla1_.nodes, 4);
}

// The constructor alone writes the slot, so neither a file nor conductivities are needed here.
TEST_F(VistaHeads, HeadGridFileNameIntoTheKernelSlot)
{
    const std::string longName(80, 'h'), shortName = "a.v";
    anEEGSensorConfiguration_c none;
    std::string out = capturedStdout([&] { anVolumeGridGeneratorVista_c g(std::string(79, 'h'), none, {}, {}); });
    EXPECT_EQ(fek::fileName(2), std::string(79, 'h'));
    out = capturedStdout([&] { anVolumeGridGeneratorVista_c g(longName, none, {}, {}); });
    // The whole output is compared, so nothing else may be printed. The slot then keeps the 79
    // characters from before.
    EXPECT_EQ(out, "  Error: HeadGridFileName too long\n");
    EXPECT_EQ(fek::fileName(2), std::string(79, 'h'));
    capturedStdout([&] { anVolumeGridGeneratorVista_c g(shortName, none, {}, {}); });
    EXPECT_EQ(fek::fileName(2), shortName);  // no remainder of the longer name
}

// Each file has one defect, and the text of the error must name it. The cases cover the file
// itself, its graphs, the element nodes, the label image and the partitions.
TEST_F(VistaHeads, BrokenFilesFailTheProcedure)
{
    auto cube = [](const std::function<void(VGraph, VGraph)>& f) { return cubeMesh(f); };
    struct Case {
        const char* name;
        // Builds the list when the case runs, so every case writes its own graphs.
        std::function<VAttrList()> file;  // null: no file at all
        std::string message;
    } cases[] = {
        {"missing file", nullptr, "  Could not read HeadGridFile -- > Vorlix stopped !"},
        {"one graph only",
         [] {
             VAttrList l = VCreateAttrList();
             // One graph alone is refused, even though it is a proper node graph.
             VAppendAttr(l, "nodes", nullptr, VGraphRepn, vistaNodeGraph({{0, 0, 0}}));
             return l;
         },
         "no node graph and element graph"},
        {"missing node",
         [&] {
             // Leaves a gap: node 3 is gone while the other nodes keep their numbers. The reader
             // must stop there rather than close up the numbering.
             return cube([](VGraph n, VGraph) { VDestroyNode(n, 3); });
         },
         "ERROR: could not read Node 3   EXIT!"},
        {"missing element",
         [&] {
             return cube([](VGraph, VGraph e) { VDestroyNode(e, 3); });
         },
         "ERROR: could not read Element 3   EXIT!"},
        {"element of five nodes",
         [] {
             VAttrList l = VCreateAttrList();
             VAppendAttr(l, "n", nullptr, VGraphRepn, vistaNodeGraph({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}));
             // The type follows from the number of nodes, and five nodes match none.
             VAppendAttr(l, "e", nullptr, VGraphRepn, vistaElementGraph({{1, 2, 3, 4, 5}}));
             return l;
         },
         "ERROR: unknown element type"},
        {"more nodes than fields",
         [] {
             VAttrList l = VCreateAttrList();
             VAppendAttr(l, "n", nullptr, VGraphRepn, vistaNodeGraph({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
             // Four nodes do not fit into four fields, while the triangles in BEMLayers do: an
             // element needs one field more than it has nodes.
             VAppendAttr(l, "e", nullptr, VGraphRepn, vistaElementGraph({{1, 2, 3, 4}}, 4));
             return l;
         },
         "does not fit its 4 fields"},
        {"node number beyond the nodes",
         [] {
             VAttrList l = VCreateAttrList();
             VAppendAttr(l, "n", nullptr, VGraphRepn, vistaNodeGraph({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
             // Node 5 is one past the four nodes of the graph, and node numbers count from 1.
             VAppendAttr(l, "e", nullptr, VGraphRepn, vistaElementGraph({{1, 2, 3, 5}}));
             return l;
         },
         "names node 5 outside 1 to 4"},
        {"label image too narrow",
         [&] {
             return cube([](VGraph, VGraph e) {
                 // Three pixels for eight elements. The message gives the size found as well as
                 // the size needed.
                 VAppendAttr(e->attributes, "matprops", nullptr, VImageRepn, vistaRowImage(1, {3, 3, 3}));
             });
         },
         "The image \"matprops\" has 1 bands, 1 rows and 3 columns; needed are 1, 1 and 8"},
        {"label that is no number",
         [&] {
             return cube([](VGraph, VGraph e) {
                 // The pixel at index 2 is the one that is no number; the message calls it element
                 // 3, since it counts from 1.
                 VAppendAttr(e->attributes, "matprops", nullptr, VImageRepn,
                             vistaRowImage(1, {3, 3, NAN, 3, 3, 3, 3, 3}));
             });
         },
         "material label of element 3 is no number"},
        {"partitions without their images",
         [&] { return cube([](VGraph n, VGraph) { VAppendAttr(n->attributes, "partition(s)", nullptr, VLongRepn, 2); }); },
         "The mesh has partitions but no image \"partelem\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the case without a file cannot find the head.v of another
        // one.
        TempFolder dir;
        if (c.file) writeVista(dir / "head.v", c.file());
        try {
            // Runs the complete generateGrid, so the test sees the error as a caller of the
            // generator would.
            readVolume(dir / "head.v", defaultConductivities, defaultLabels, true);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, unsigned(wq_error_grid));
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Reads several surfaces from one file. Each layer is a pair of graphs, its compartment comes from
// an attribute of the node graph, and the result is one grid per layer.
TEST_F(VistaHeads, BEMLayers)
{
    auto layer = [](const char* compartment) {
        VGraph nodes = vistaNodeGraph({{10, 20, 30}, {0, 0, 0}, {1, 0, 0}});
        // Null leaves the attribute out; such a layer is still read and gets TYPE_UNKNOWN.
        if (compartment) VSetAttr(nodes->attributes, "compartment", nullptr, VStringRepn, compartment);
        return std::make_pair(nodes, vistaElementGraph({{1, 2, 3}}, 4));
    };
    struct Case {
        const char* name;
        std::vector<const char*> compartments;
        // Puts an image before the graphs. The reader must pass over it and still match node and
        // element graphs in the right pairs.
        bool imageFirst;
        // Its length is the number of layers expected, which is smaller than the number written
        // when there are five.
        std::vector<comptartementype_e> expected;
    } cases[] = {
        {"three layers", {"SCALP_2D", "SKULL_2D", "BRAIN_2D"}, false, {SCALP_2D, SKULL_2D, BRAIN_2D}},
        {"five layers: four are read", {"SCALP_2D", "SKULL_2D", "BRAIN_2D", "CORTEX_2D", "SCALP_2D"}, true,
         {SCALP_2D, SKULL_2D, BRAIN_2D, CORTEX_2D}},
        {"first four characters, case as written", {"SCALPEL", "Cortex", nullptr}, false,
         {SCALP_2D, TYPE_UNKNOWN, TYPE_UNKNOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        VAttrList list = VCreateAttrList();
        // The image becomes entry 0 of the list, the number that appears in the message checked
        // below.
        if (c.imageFirst) VAppendAttr(list, "image", nullptr, VImageRepn, vistaRowImage(1, {1}));
        // The pairs are appended in turn under the same two names, so the layers can be told apart
        // by their order alone.
        for (const char* compartment : c.compartments) {
            auto graphs = layer(compartment);
            VAppendAttr(list, "nodes", nullptr, VGraphRepn, graphs.first);
            VAppendAttr(list, "elements", nullptr, VGraphRepn, graphs.second);
        }
        writeVista(dir / "bem.v", list);
        anBEMGridGeneratorVista_c g(dir / "bem.v");
        std::vector<Grid_c> grids;
        const std::string out = capturedStdout([&] { grids = g.generate_n_Grids(); });
        ASSERT_EQ(grids.size(), c.expected.size());
        for (size_t l = 0; l < grids.size(); ++l) {
            EXPECT_EQ(grids[l].getComptartemenType(), c.expected[l]) << l;
            EXPECT_TRUE(grids[l].IsSurfaceGrid());
            const CON_Vector_t<double> p = grids[l].getNodePosition(0);
            // BEM layers are converted to metres like the source spaces: 10 mm in the file are
            // 0.01 here.
            EXPECT_DOUBLE_EQ(p[0], 0.01);
            EXPECT_DOUBLE_EQ(p[1], 0.02);
            EXPECT_DOUBLE_EQ(p[2], 0.03);
            EXPECT_EQ(grids[l].getNumberofGridElements(), 1);
            // The triangle 1, 2, 3 comes back as 2, 1, 0: counted from 0 through this accessor,
            // and in reversed order, which turns its orientation round.
            EXPECT_EQ((std::vector<int>{grids[l].getNodeOfElement(0, 0), grids[l].getNodeOfElement(0, 1),
                                        grids[l].getNodeOfElement(0, 2)}),
                      (std::vector<int>{2, 1, 0}));
        }
        // Compares two truth values, so the message must also be absent when there is no image.
        EXPECT_EQ(out.find("probaly image 0") != std::string::npos, c.imageFirst);
        // The single-grid call gives an empty grid for this generator; the layers come from
        // generate_n_Grids.
        EXPECT_EQ(g.generateGrid().getNumberofGridNodes(), 0);
    }
}

// Reads a closed surface in all four direction modes and then one tetrahedron as a volume. The two
// differ in node order, in the slots per element and in the compartment type.
TEST_F(VistaHeads, SourceSpaces)
{
    // An octahedron of triangles (mm) for the surface; one tetrahedron for the volume.
    const std::vector<Point> octahedron{{10, 0, 0}, {-10, 0, 0}, {0, 10, 0}, {0, -10, 0}, {0, 0, 10}, {0, 0, -10}};
    const std::vector<Element> faces{{1, 3, 5}, {3, 2, 5}, {2, 4, 5}, {4, 1, 5}, {3, 1, 6}, {2, 3, 6}, {4, 2, 6}, {1, 4, 6}};
    struct Case {
        int mode;
        // Height of the direction matrix, the same for each mode as in the Morvak surface test.
        unsigned directionRows;
    } cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder dir;
        VAttrList list = VCreateAttrList();
        VAppendAttr(list, "nodes", nullptr, VGraphRepn, vistaNodeGraph(octahedron));
        VAppendAttr(list, "elements", nullptr, VGraphRepn, vistaElementGraph(faces, 5));
        writeVista(dir / "cortex.v", list);
        anSourceSpaceSurfaceGridGeneratorVista_c g(dir / "cortex.v", c.mode);
        Grid_c grid;
        capturedStdout([&] { grid = g.generateGrid(); });
        EXPECT_EQ(grid.getComptartemenType(), CORTEX_2D);
        EXPECT_DOUBLE_EQ(grid.getNodePosition(0)[0], 0.01);
        // The triangle 1, 3, 5 in four slots: here the nodes count from 1, and the unused fourth
        // slot is 0.
        EXPECT_EQ(std::vector<int>(grid.getGridElementNodes(), grid.getGridElementNodes() + 4),
                  (std::vector<int>{5, 3, 1, 0}));  // reversed file order
        EXPECT_EQ(grid.getGridElementType()[0], 302);
        EXPECT_EQ(grid.getSourceDirectionMatrix().height(), c.directionRows);
        // One column for each of the six nodes, since no influence list narrows the source space
        // here.
        EXPECT_EQ(grid.extractSourceSpaceNodePositionMatrix().length(), 6u);
        // The kernel keeps the entry count of the grid it handled last, which must be the one just
        // built.
        EXPECT_EQ(geo1_.lastGridSymmetricEntries, grid.n_GridNodeMapLengthSymmetric);
        EXPECT_EQ(grid.n_GridNodeMapLengthSymmetric, 6 + 12);  // nodes and edges
    }

    TempFolder dir;
    VAttrList list = VCreateAttrList();
    VAppendAttr(list, "nodes", nullptr, VGraphRepn, vistaNodeGraph({{10, 20, 30}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    VAppendAttr(list, "elements", nullptr, VGraphRepn, vistaElementGraph({{1, 2, 3, 4}}));
    writeVista(dir / "volume.v", list);
    anSourceSpaceVolumeGridGeneratorVista_c g(dir / "volume.v");
    Grid_c grid;
    capturedStdout([&] { grid = g.generateGrid(); });
    EXPECT_EQ(grid.getComptartemenType(), HEAD_3D);
    EXPECT_FALSE(grid.IsSurfaceGrid());
    EXPECT_DOUBLE_EQ(grid.getNodePosition(0)[2], 0.03);
    // A volume element has eight slots, so a tetrahedron leaves the last four at 0. Its nodes keep
    // the file's order, unlike those of the surface.
    EXPECT_EQ(std::vector<int>(grid.getGridElementNodes(), grid.getGridElementNodes() + 8),
              (std::vector<int>{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(grid.getGridElementType()[0], 303);
    // Four nodes plus the six edges of the tetrahedron.
    EXPECT_EQ(grid.n_GridNodeMapLengthSymmetric, 10);
    EXPECT_EQ(grid.extractSourceSpaceNodePositionMatrix().length(), 4u);
}

// A gap in the element numbers must fail for a surface source space and for BEM layers alike.
TEST_F(VistaHeads, SourceSpaceWithAMissingElementFails)
{
    TempFolder dir;
    VAttrList list = VCreateAttrList();
    VGraph elements = vistaElementGraph({{1, 2, 3}, {1, 3, 4}, {1, 4, 2}});
    // Element 2 of three is taken out, so elements 1 and 3 remain with a gap between them.
    VDestroyNode(elements, 2);
    VAppendAttr(list, "nodes", nullptr, VGraphRepn, vistaNodeGraph({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    VAppendAttr(list, "elements", nullptr, VGraphRepn, elements);
    writeVista(dir / "cortex.v", list);
    anSourceSpaceSurfaceGridGeneratorVista_c g(dir / "cortex.v", 0);
    EXPECT_THROW(capturedStdout([&] { g.generateGrid(); }), Error);
    anBEMGridGeneratorVista_c bem(dir / "cortex.v");
    EXPECT_THROW(capturedStdout([&] { bem.generate_n_Grids(); }), Error);
    // The failed layer must not stay behind half read in the generator's list.
    EXPECT_TRUE(bem.getGrids().empty());
}

// Places the stray node last in one case and first in the other, and asks for the exact message of
// the volume and the surface generator.
TEST_F(VistaHeads, SourceSpaceNodeInNoElementIsNamed)
{
    // The kernel refuses the empty row of such a node in its own words; the failure adds
    // which node it is and the rule.
    const struct {
        const char* name;
        std::vector<Point> points;
        std::vector<Element> elements;
        int fields;
        // Selects the generator, and with it the wording about triangles or cubes.
        bool surface;
        const char* message;
    } cases[] = {
        {"tetrahedron and a stray node", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}, {40, 50, 60}}, {{1, 2, 3, 4}},
         9, false,
         "Leere Zeile in cstoss: node 5 of 5, at (40.0, 50.0, 60.0) mm, belongs to no element: every node of a volume "
         "source space must be a corner of one of its cubes (or tetrahedra)"},
        {"triangle and a stray first node", {{-5, 0, 0}, {0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{2, 3, 4}}, 5, true,
         "Leere Zeile in cstoss: node 1 of 4, at (-5.0, 0.0, 0.0) mm, belongs to no element: every node of a surface "
         "source space must be a corner of one of its triangles (or quadrilaterals)"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        VAttrList list = VCreateAttrList();
        VAppendAttr(list, "nodes", nullptr, VGraphRepn, vistaNodeGraph(c.points));
        VAppendAttr(list, "elements", nullptr, VGraphRepn, vistaElementGraph(c.elements, c.fields));
        writeVista(dir / "space.v", list);
        // Stays empty if nothing is thrown, so the comparison at the end of the loop also catches
        // a run without a failure.
        std::string what;
        try {
            if (c.surface) {
                anSourceSpaceSurfaceGridGeneratorVista_c g(dir / "space.v", 0);
                capturedStdout([&] { g.generateGrid(); });
            } else {
                anSourceSpaceVolumeGridGeneratorVista_c g(dir / "space.v");
                capturedStdout([&] { g.generateGrid(); });
            }
        } catch (const Error& e) {
            what = e.what();
        }
        // The full text is compared, including the node's number counted from 1 and its position
        // in the millimetres of the file, although the grid itself is in metres.
        EXPECT_EQ(what, c.message) << c.name;
    }
}
