// Result files (Vista result graph, Ezu dipole file inline and with side files) and the
// dipole reader that reads the fixed-dipole form back, with its noise options.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "application/uif/datafiles/noiseParameter_c.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

/// Two fixed dipoles over three steps: positions (1, 2, 3) and (4, 5, 6) cm, the first
/// pointing along +z (polar angle 0), the second too (polar angle 1001 rad is taken as
/// 0), magnitudes 1 .. 6 nAm by column.
CON_Matrix_t<double> fixedResult()
{
    CON_Matrix_t<double> r;
    // Columns run step by step: column = step * 2 + dipole, so 6 columns hold 2 dipoles over 3
    // steps. Rows 0 to 2 are the position in m, rows 3 and 4 the two angles, row 5 the magnitude
    // in Am. Positions and angles are set only in columns 0 and 1, the first step, because the
    // dipoles are fixed.
    r.allocate(8, 6);
    const double pos[2][3] = {{0.01, 0.02, 0.03}, {0.04, 0.05, 0.06}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) r[k][i] = pos[i][k];
    // With polar angle 0 in row 4 the direction is +z whatever row 3 holds, so the 0.3 must leave
    // no trace in the written moment "0 0 1".
    r[3][0] = 0.3;
    r[4][0] = 0.0;
    r[3][1] = 0.0;
    // An ordinary cosine of 1001 rad would be about -0.39, so the expected "0 0 1" for dipole 2
    // shows that the value is replaced by 0 and not used as an angle.
    r[4][1] = 1001.0;
    // The magnitudes run on across the columns: dipole 1 gets columns 0, 2, 4 (1, 3, 5 nAm) and
    // dipole 2 gets columns 1, 3, 5 (2, 4, 6 nAm).
    for (int c = 0; c < 6; ++c) r[5][c] = 1e-9 * (c + 1);
    return r;
}

ReferenceDataSettings_c timeAxis()
{
    ReferenceDataSettings_c s;
    s.m_starttime = 0.0;
    s.m_sampletime = 0.001;
    // The first written time is start sample times sampling time, 10 * 0.001 = 0.010. With three
    // steps the last is 0.012, although the stop time below stays 0.
    s.m_startsample = 10;
    s.m_stoptime = 0.0;
    return s;
}

// Keeps the return value of a write together with the console text it produced, so that a test can
// check both after one call.
struct Written {
    bool ok = false;
    std::string out;
};

// The defaults describe a result without a surface mesh. With a mesh, nodes holds four entries per
// element, numbered from 1, with 0 in the fourth place of a triangle.
Written writeResult(UIF2_c& layer, const std::string& name, CON_Matrix_t<double>& r, ModelType_e model, int n,
                    ResultFileType_e type, int elements = 0, int* nodes = nullptr, int volume = 0)
{
    ReferenceDataSettings_c s = timeAxis();
    Written w;
    // The lambda stores the return value by reference while consoleOf collects the output, so both
    // members are filled when this statement ends.
    w.out = consoleOf([&] { w.ok = layer.uif2_write_ResultData(name, r, s, model, n, type, elements, nodes, volume); });
    return w;
}

// The text is compared byte for byte: lines end in CR LF, and each row of numbers has a tab after
// its last value too. Positions are in mm (0.01 m gives 10), magnitudes in nAm with one row per
// dipole and one value per step.
const char* const fixedDipoleText =
    "#Fixed Dipoles\t \r\nUnitPosition\tmm\r\nUnitMoment\tnAm\r\nNumberPositions=\t2\r\nNumberTimeSteps=\t3\r\n"
    "TimeSteps\t0.010000(0.001000)0.012000\r\nPositionsFixed\r\n1: 10\t20\t30\t\r\n2: 40\t50\t60\t\r\n"
    "MomentsFixed\r\n1: 0\t0\t1\t\r\n2: 0\t0\t1\t\r\nMagnitudes\r\n1: 1\t3\t5\t\r\n2: 2\t4\t6\t\r\n";

}  // namespace

TEST(ResultFiles, FixedDipoleFileHasItsExactTextAndReadsBack)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> r = fixedResult();
    // The name has no extension: the writer appends .dip and .v itself. In this form the numbers
    // stand inside the dipole file, hence the check below that there is no .pos file.
    Written w = writeResult(layer, dir / "fit", r, Model_Fixed, 2, VistaAsciiOut);
    ASSERT_TRUE(w.ok) << w.out;
    EXPECT_EQ(readBytes(dir / "fit.dip"), fixedDipoleText);
    EXPECT_NE(w.out.find("\nNumberPositions= 2\nStartTime= 0.01\nNumberTimeSteps= 3\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "fit.v"));
    EXPECT_FALSE(std::filesystem::exists(dir / "fit.pos"));

    CON_Matrix_t<float> positions, directions, magnitudes;
    noiseParameter_c noise;
    bool ok = false;
    const std::string out = consoleOf([&] {
        ok = layer.uif2_read_sources(dir / "fit.dip", positions, directions, magnitudes, noise, EzuDipole);
    });
    ASSERT_TRUE(ok) << out;
    // The reader returns SI units, indexed by dipole and then by component or step: 60 mm becomes
    // 0.06 m, and magnitudes[0][2] is dipole 1 at the third step, 5 nAm. The comparison allows for
    // rounding because the values went through decimal text and a change of unit.
    EXPECT_FLOAT_EQ(positions[1][2], 0.06f);
    EXPECT_FLOAT_EQ(directions[1][2], 1.0f);
    EXPECT_FLOAT_EQ(magnitudes[0][2], 5e-9f);
    // The writer puts no SNR key into the file, and without that key the reader leaves noise
    // generation off.
    EXPECT_FALSE(noise.generateNoise);
    size_t lines = 0;
    // Counts the occurrences of the tag; each search starts one character behind the last hit,
    // otherwise it would find the same one for ever.
    for (size_t at = out.find("[SCALING]"); at != std::string::npos; at = out.find("[SCALING]", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST(ResultFiles, SideFilesLieBesideTheDipoleFileAndHoldRawFloats)
{
    TempFolder dir;
    std::filesystem::create_directory(dir / "out");
    UIF2_c layer;
    CON_Matrix_t<double> r = fixedResult();
    // The name already ends in .dip here, and the file keeps exactly that name; the side files
    // take its stem.
    ASSERT_TRUE(writeResult(layer, dir / "out/r.dip", r, Model_Fixed, 2, EzuOut).ok);
    const std::string text = readBytes(dir / "out/r.dip");
    // The side files are named without their folder, so reading out/r.dip back further down works
    // only if the reader looks for them beside the dipole file.
    EXPECT_NE(text.find("PositionsFixed\tr.pos\r\nMomentsFixed\tr.dmo\r\nMagnitudes\tr.dmg\r\n"), std::string::npos);
    const std::string body = readBytes(dir / "out/r.dmg");
    // Two dipoles by three steps of 4-byte floats. The test must stop here on any other size,
    // because the copy below reads a fixed number of bytes.
    ASSERT_EQ(body.size(), 6 * sizeof(float));
    float values[6];
    // The bytes are copied instead of reinterpreted in place, since a character buffer need not be
    // aligned for float. Entry = dipole * 3 + step, so entry 3 is the first value of dipole 2.
    std::memcpy(values, body.data(), sizeof values);
    EXPECT_EQ(values[1], 3.0f);  // row 0 (dipole 0), step 1
    EXPECT_EQ(values[3], 2.0f);  // row 1, step 0
    // A second reader takes the file as plain little-endian floats of shape 2 by 3, so a header or
    // another order of rows would show. The values are in mm, as in the text form.
    EXPECT_EQ(numpyPrints(dir / "out/r.pos", "<f4", 2, 3, "a[1].tolist()"), "[40.0, 50.0, 60.0]\n");

    CON_Matrix_t<float> positions, directions, magnitudes;
    noiseParameter_c noise;
    bool ok = false;
    consoleOf([&] { ok = layer.uif2_read_sources(dir / "out/r.dip", positions, directions, magnitudes, noise, EzuDipole); });
    ASSERT_TRUE(ok);
    EXPECT_FLOAT_EQ(positions[0][0], 0.01f);
    EXPECT_FLOAT_EQ(magnitudes[1][0], 2e-9f);

    // This form writes the Vista graph as well as the dipole file with its three side files, all
    // from the one stem.
    ASSERT_TRUE(writeResult(layer, dir / "out/v", r, Model_Fixed, 2, VistaEzuOut).ok);
    for (const char* name : {"out/v.v", "out/v.dip", "out/v.pos", "out/v.dmo", "out/v.dmg"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST(ResultFiles, ModelsOtherThanFixed)
{
    TempFolder dir;
    UIF2_c layer;
    // Scalar: one position, two steps.
    CON_Matrix_t<double> scalar = matrixOf({{0.001, 0.001}, {0, 0}, {0, 0}, {0.5, 7}});
    // A scalar result has four rows: the position and one value, here 0.5 and 7 for the two steps.
    Written w = writeResult(layer, dir / "scan", scalar, Model_Scalar, 1, VistaAsciiOut);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.out.find("NumberPositions= "), std::string::npos);
    const std::string text = readBytes(dir / "scan.dip");
    // The 64 characters are the title line (31), the position unit (17), the moment unit (13) and
    // "Num". The moment unit is empty, which is why the reader refuses this file below with its
    // message about nAm.
    EXPECT_EQ(text.substr(0, 64), std::string("#Scalar values at positions\t \r\nUnitPosition\tmm\r\nUnitMoment\t\r\nNum"));
    // In a scalar file the magnitudes come before the moments, the reverse of the fixed form. The
    // matrix has no direction rows, yet a moment line "1 0 0" is written.
    EXPECT_LT(text.find("Magnitudes\r\n1: 0.5\t7\t\r\n"), text.find("MomentsFixed\r\n1: 1\t0\t0\t\r\n"));
    CON_Matrix_t<float> p, d, m;
    noiseParameter_c noise;
    std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_read_sources(dir / "scan.dip", p, d, m, noise, EzuDipole)); });
    EXPECT_NE(out.find("Read dipole data only implemented for nAm UnitMoment"), std::string::npos);

    // Rotating: one source, two steps; the moment block prefixes its layer.
    CON_Matrix_t<double> rotating = matrixOf({{0.01, 0.01}, {0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0}, {2e-9, 3e-9}});
    // Rotating sources have seven rows: position, direction as x, y, z, and magnitude. The
    // position repeats in both columns while the direction turns from x to y.
    w = writeResult(layer, dir / "rot", rotating, Model_Rotating, 1, VistaAsciiOut);
    ASSERT_TRUE(w.ok);
    // For this model the combined form yields only the dipole file; asking for Vista alone is
    // refused, as RefusedCalls checks.
    EXPECT_FALSE(std::filesystem::exists(dir / "rot.v"));
    // Only the first moment line carries the "1," prefix; the next one starts with its step number
    // alone. The magnitudes stay one row per source, 2 and 3 nAm.
    EXPECT_NE(readBytes(dir / "rot.dip").find("MomentsRotating\r\n1,1: 1\t0\t0\t\r\n2: 0\t1\t0\t\r\nMagnitudes\r\n1: 2\t3\t\r\n"),
              std::string::npos);
    out = consoleOf([&] { EXPECT_FALSE(layer.uif2_read_sources(dir / "rot.dip", p, d, m, noise, EzuDipole)); });
    EXPECT_NE(out.find("Read dipole data only implemented for Fixed Dipoles"), std::string::npos);

    // Moving: two sources, two steps; each step's columns only in its own bands.
    CON_Matrix_t<double> moving = matrixOf({{0.01, 0.02, 0.03, 0.04}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0},
                                            {0, 0, 1, 1}, {0, 0, 0, 0}, {1e-9, 2e-9, 3e-9, 4e-9}});
    // Columns are again step * 2 + source: x is 10 and 20 mm in step 0, then 30 and 40 mm in step
    // 1. Sources of step 0 point along x, those of step 1 along y.
    w = writeResult(layer, dir / "mov", moving, Model_Moving, 2, VistaEzuOut);
    ASSERT_TRUE(w.ok);
    EXPECT_NE(w.out.find("Dipol 2: \nLocation: x=20 y=0 z=0\nMoment: x=1 y=0 z=0\nAmplitude=2\n"), std::string::npos);
    VAttrList list = readVistaList(dir / "mov.v");
    ASSERT_NE(list, nullptr);
    VGraph graph = nullptr;
    ASSERT_EQ(VGetAttr(list, "graph", nullptr, VGraphRepn, &graph), VAttrFound);
    // Each source at each step is a node of its own, 2 * 2 = 4, numbered from 1. Links join the
    // sources of one step (1-2 and 3-4) and not the last of one step to the first of the next.
    EXPECT_EQ(graph->nnodes, 4);
    EXPECT_TRUE(hasLink(graph, 1, 2) && !hasLink(graph, 2, 3) && hasLink(graph, 3, 4));
    VImage field = nullptr;
    ASSERT_EQ(VGetAttr(graph->attributes, "DipoleField", nullptr, VImageRepn, &field), VAttrFound);
    // The field has one column per node and three bands per step, so band = step * 3 + component.
    // Node 4 in step 1 points along y with 4 nAm, which lands in band 1 * 3 + 1 = 4, column 3.
    EXPECT_EQ(field->ncolumns, 4);
    EXPECT_EQ(VGetPixel(field, 0, 0, 1), 2.0);   // step 0, source 1, x
    EXPECT_EQ(VGetPixel(field, 0, 0, 2), 0.0);   // a column of step 1 in the bands of step 0
    EXPECT_EQ(VGetPixel(field, 4, 0, 3), 4.0);   // step 1, source 1, y
    // The graph and the image belong to the attribute list, so it may be destroyed only after the
    // last look at them.
    VDestroyAttrList(list);
}

TEST(ResultFiles, SingleFixedDipoleIsALineToTheOrigin)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> r = matrixOf({{0.01}, {0.02}, {0.03}, {0}, {0}, {5e-9}});
    ASSERT_TRUE(writeResult(layer, dir / "one.v", r, Model_Fixed, 1, VistaOut).ok);
    VAttrList list = readVistaList(dir / "one.v");
    ASSERT_NE(list, nullptr);
    VGraph graph = nullptr;
    ASSERT_EQ(VGetAttr(list, "graph", nullptr, VGraphRepn, &graph), VAttrFound);
    // One dipole at one step would give a single node and nothing to link, so the graph gets a
    // second node. It is column 1 of the magnitude field and carries 0, while column 0 carries the
    // 5 nAm.
    EXPECT_EQ(graph->nnodes, 2);
    EXPECT_TRUE(hasLink(graph, 1, 2));
    VImage magnitude = nullptr;
    ASSERT_EQ(VGetAttr(graph->attributes, "MagnitudeField", nullptr, VImageRepn, &magnitude), VAttrFound);
    EXPECT_EQ(magnitude->ncolumns, 2);
    EXPECT_FLOAT_EQ(static_cast<float>(VGetPixel(magnitude, 0, 0, 0)), 5.0f);
    EXPECT_EQ(VGetPixel(magnitude, 0, 0, 1), 0.0);
    // Starts as null so that a missing attribute fails the comparison below instead of reading an
    // unset pointer. The string belongs to the list and must be compared before the list is
    // destroyed.
    VStringConst interp = nullptr;
    VGetAttr(graph->attributes, "vertex_interp", nullptr, VStringRepn, &interp);
    EXPECT_STREQ(interp, "dipole position");
    VDestroyAttrList(list);
}

TEST(ResultFiles, TrianglesAreReversedInVistaAndZeroBasedInPolygons)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> r = matrixOf({{0, 0.01, 0}, {0, 0, 0.01}, {0, 0, 0}, {1, 2, 3}});
    // Corners count from 1 and the fourth entry 0 marks a triangle. The dipole file lists the same
    // corners from 0, in the same order: 0, 1, 2.
    int triangle[4] = {1, 2, 3, 0};
    ASSERT_TRUE(writeResult(layer, dir / "s", r, Model_Scalar, 3, VistaAsciiOut, 1, triangle, 0).ok);
    EXPECT_NE(readBytes(dir / "s.dip").find("NumberPolygons=\t1\r\nPolygons\r\n1: 0\t1\t2\t\r\n"), std::string::npos);
    VAttrList list = readVistaList(dir / "s.v");
    ASSERT_NE(list, nullptr);
    VGraph graphs[2] = {};
    int found = 0;
    VAttrCursor cursor;
    // Collects the first two graphs in the order they stand in the list; the limit on found keeps
    // the index inside the array.
    for (VAttrCursorFirst(list, &cursor); VAttrCursorValid(&cursor) && found < 2; VAttrCursorNext(&cursor))
        if (VAttrCursorRepn(&cursor) == VGraphRepn) graphs[found++] = static_cast<VGraph>(cursor.ptr->value);
    ASSERT_EQ(found, 2);
    VLong fields[4];
    // The data of a node are raw bytes and are copied into typed fields. The corners follow the
    // first field, so fields[1] = 3 and fields[3] = 1 show that 1, 2, 3 was stored from the last
    // corner to the first.
    std::memcpy(fields, VGraphNode(graphs[1], 1)->data, sizeof fields);
    EXPECT_EQ(fields[0], 3);
    EXPECT_EQ(fields[1], 3);
    EXPECT_EQ(fields[3], 1);
    EXPECT_TRUE(hasLink(graphs[0], 3, 1));
    VDestroyAttrList(list);

    // A fourth entry other than 0 means the element is no triangle, even when it repeats a corner.
    // The write still succeeds, but the dipole file gets no polygon section.
    int quad[4] = {1, 2, 3, 3};
    ASSERT_TRUE(writeResult(layer, dir / "q", r, Model_Scalar, 3, VistaAsciiOut, 1, quad, 0).ok);
    EXPECT_EQ(readBytes(dir / "q.dip").find("NumberPolygons="), std::string::npos);
    // Corner 4 does not exist among three positions. The call must fail before the Vista file is
    // created.
    int outside[4] = {1, 2, 4, 0};
    EXPECT_FALSE(writeResult(layer, dir / "o", r, Model_Scalar, 3, VistaAsciiOut, 1, outside, 0).ok);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.v"));
}

TEST(ResultFiles, RefusedCalls)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> r = fixedResult();
    struct Case {
        const char* what;
        ModelType_e model;
        int n;
        ResultFileType_e type;
        const char* message;
    };
    // The matrix has 8 rows and 6 columns in each case. Four sources fail because 6 is no multiple
    // of 4, and zero sources because no columns can be assigned to them.
    const Case cases[] = {
        {"Morvak", Model_Fixed, 2, MorvakOut, "format not supported\n"},
        {"Baskel", Model_Fixed, 2, BaskelAsciiOut, "format not supported\n"},
        {"wq matrix", Model_Fixed, 2, wqMatrixOut, "format not supported\n"},
        {"rotating as Vista only", Model_Rotating, 2, VistaOut, "format not supported\n"},
        {"no sources", Model_Fixed, 0, EzuOut, "does not hold"},
        {"columns not a multiple", Model_Fixed, 4, EzuOut, "does not hold"},
    };
    for (const Case& c : cases) {
        Written w = writeResult(layer, dir / "x", r, c.model, c.n, c.type);
        EXPECT_FALSE(w.ok) << c.what;
        EXPECT_NE(w.out.find(c.message), std::string::npos) << c.what;
    }
    // Six rows are enough for the fixed model, which stores two angles, but a moving result needs
    // a seventh for its three direction components and magnitude.
    CON_Matrix_t<double> sixRows = matrixOf({{0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 0}, {0, 0}});
    Written w = writeResult(layer, dir / "x", sixRows, Model_Moving, 1, EzuOut);
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.out.find("does not hold the model's 7 rows"), std::string::npos);
    // All refused calls above used the same folder, so one look shows that none of them left a
    // file behind. The next call fails for another reason, a folder that does not exist.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(writeResult(layer, dir / "none/x", r, Model_Fixed, 2, EzuOut).ok);
}

TEST(DipoleSources, RefusedFilesAndForms)
{
    TempFolder dir;
    struct Case {
        const char* what;
        std::string text;
        DipoleInFileType_e type;
        const char* message;
    };
    // Plain line feeds, spaces for tabs and rows without a leading number are accepted too. The
    // accepted read at the end uses these same two parts, so the cases made from them fail for
    // what was changed and not for their layout.
    const std::string counts = "NumberPositions= 1\nNumberTimeSteps= 1\n";
    const std::string items = "PositionsFixed\n1 2 3\nMagnitudes\n4\nMomentsFixed\n0 0 2\n";
    const Case cases[] = {
        {"Vista", counts + items, VistaDipole, "\nRead FIL_Vista dipole data not implemented\n"},
        {"other form", counts + items, static_cast<DipoleInFileType_e>(5), "Read dipole data only implemented for FileType == EzuIn"},
        {"centimetres", "UnitPosition cm\n" + counts + items, EzuDipole, "only implemented for mm UnitPosition"},
        {"no counts", items, EzuDipole, ""},
        {"no magnitudes", counts + "PositionsFixed\n1 2 3\nMomentsFixed\n0 0 1\n", EzuDipole, "only implemented for Fixed Dipoles"},
        {"zero orientation", counts + "PositionsFixed\n1 2 3\nMagnitudes\n4\nMomentsFixed\n0 0 0\n", EzuDipole, "length 0"},
        {"negative dipoles", "NumberPositions= -1\nNumberTimeSteps= 1\n" + items, EzuDipole,
         "negative number of dipoles or time steps"},
        {"negative time steps", "NumberPositions= 1\nNumberTimeSteps= -1\n" + items, EzuDipole,
         "negative number of dipoles or time steps"},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "d.dip", c.text);
        UIF2_c layer;
        CON_Matrix_t<float> p, d, m;
        noiseParameter_c noise;
        // Starts as true so that the refusal must come from the call itself.
        bool ok = true;
        const std::string out = consoleOf([&] { ok = layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, c.type); });
        EXPECT_FALSE(ok) << c.what;
        // An empty message is found at position 0 of any text, so the case without counts checks
        // the return value alone.
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << out;
    }
    writeBytes(dir / "d.dip", counts + items);
    UIF2_c layer;
    CON_Matrix_t<float> p, d, m;
    noiseParameter_c noise;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, EzuDipole)); });
    // The moment (0, 0, 2) is scaled to length 1, and its length does not enter the magnitude: 4
    // nAm stays 4e-9 and does not become 8e-9.
    EXPECT_FLOAT_EQ(d[0][2], 1.0f);  // normalised
    EXPECT_FLOAT_EQ(m[0][0], 4e-9f);
}

TEST(DipoleSources, NoiseOptions)
{
    TempFolder dir;
    // Ends with a line feed so that the options can be appended as further lines.
    const std::string dipoles = "NumberPositions= 1\nNumberTimeSteps= 1\nPositionsFixed\n1 2 3\nMagnitudes\n4\nMomentsFixed\n0 0 1\n";
    struct Case {
        const char* what;
        std::string options;
        bool noise;
        rndGenType_e generator;
        float variance;
    };
    // A variance of -1 is what the reader leaves when the key is absent. The first case names ran1
    // but has no SNR, so the generator must stay at rndGen_c, the one also used for rand.
    const Case cases[] = {
        {"no SNR: no noise, other keys ignored", "RandomNumberSource= ran1\n", false, rndGen_c, -1.0f},
        {"no source means rand", "SNR= 5\n", true, rndGen_c, -1.0f},
        {"rand", "SNR= 5\nRandomNumberSource= rand\nRandomNumberVariance= 0.5\n", true, rndGen_c, 0.5f},
        {"ran2", "SNR= 5\nRandomNumberSource= ran2\n", true, rndGen_ran2, -1.0f},
        {"ran0", "SNR= 5\nRandomNumberSource= ran0\n", true, rndGen_ran0, -1.0f},
        {"ran3", "SNR= 5\nRandomNumberSource= ran3\n", true, rndGen_ran3, -1.0f},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "d.dip", dipoles + c.options);
        UIF2_c layer;
        CON_Matrix_t<float> p, d, m;
        noiseParameter_c noise;
        consoleOf([&] { EXPECT_TRUE(layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, EzuDipole)); });
        EXPECT_EQ(noise.generateNoise, c.noise) << c.what;
        EXPECT_EQ(noise.rndNums.get_generatorType(), c.generator) << c.what;
        EXPECT_EQ(noise.rndNumsVar, c.variance) << c.what;
        // The SNR is compared only where the file gave one.
        if (c.noise) {
            EXPECT_EQ(noise.snr, 5.0f) << c.what;
        }
    }

    // Options that cannot be used refuse the file with a reason; the process goes on.
    writeBytes(dir / "nan.bin", std::string("\0\0\xc0\x7f", 4));
    struct Refused {
        std::string options;
        const char* console;
        std::string reason;
    };
    // The console text needs to contain only a part, whereas the stored reason must match in full,
    // including the name or value that was refused. A missing random number file is already
    // noticed while reading; a program is tried only when it is started.
    const Refused refusals[] = {
        {"SNR= 5\nRandomNumberSource= file\n", "Missing filename for the random numbers\n",
         "Missing filename for the random numbers (RandomNumberSource= file needs RandomNumberFile=)"},
        {"SNR= 5\nRandomNumberSource= program\n", "Missing program for the random numbers\n",
         "Missing program for the random numbers (RandomNumberSource= program needs RandomNumberProgram=)"},
        {"SNR= 5\nRandomNumberSource= dice\n", "Unknown source for the random numbers: dice\n",
         "Unknown source for the random numbers: dice (the sources are rand, ran0 to ran3, file and program)"},
        {"SNR= 5\nRandomNumberSource= ran4\n", "Unknown source for the random numbers: ran4\n",
         "Unknown source for the random numbers: ran4 (the sources are rand, ran0 to ran3, file and program)"},
        {"SNR= 5\nRandomNumberSource= file\nRandomNumberFile= " + (dir / "none.bin") + "\n", "cannot be read",
         "RandomNumberFile= " + (dir / "none.bin") + ": no such file"},
        {"SNR= nan\n", "SNR= is no finite number", "SNR= holds nan: it must be a finite number"},
        {"SNR= 5\nRandomNumberVariance= -inf\n", "RandomNumberVariance= is no finite number",
         "RandomNumberVariance= holds -inf: it must be a finite number"},
    };
    for (const Refused& r : refusals) {
        writeBytes(dir / "d.dip", dipoles + r.options);
        UIF2_c layer;
        CON_Matrix_t<float> p, d, m;
        noiseParameter_c noise;
        bool ok = true;
        const std::string out = consoleOf([&] { ok = layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, EzuDipole); });
        EXPECT_FALSE(ok) << r.options;
        EXPECT_NE(out.find(r.console), std::string::npos) << out;
        // The reason is kept in the layer that did the reading, so it must be taken from that same
        // object.
        EXPECT_EQ(layer.failure().take(), r.reason) << r.options;
    }

    // Reading starts no program. Started when the noise is made, the program is one path,
    // run without a shell: a command line in its name runs nothing.
    writeBytes(dir / "d.dip", dipoles + "SNR= 5\nRandomNumberSource= program\nRandomNumberProgram= " + (dir / "gen;touch") +
                                  "\n");
    {
        UIF2_c layer;
        CON_Matrix_t<float> p, d, m;
        noiseParameter_c noise;
        consoleOf([&] { EXPECT_TRUE(layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, EzuDipole)); });
        // Everything after the key, semicolon included, is kept as one path. No file has that
        // name, so starting it fails.
        EXPECT_EQ(noise.program, dir / "gen;touch");
        EXPECT_FALSE(noise.startProgram());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "touch"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gen"));

    // The script writes 4000 zero bytes, room for 1000 floats, into the file named by its first
    // argument. That is how the numbers come back, and why the first one drawn below is 0.
    writeBytes(dir / "gen.sh", "#!/bin/sh\nhead -c 4000 /dev/zero > \"$1\"\n");
    // The script is started directly by its path and so needs permission to execute.
    chmod((dir / "gen.sh").c_str(), 0755);
    writeBytes(dir / "d.dip", dipoles + "SNR= 5\nRandomNumberSource= program\nRandomNumberProgram= " + (dir / "gen.sh") + "\n");
    UIF2_c layer;
    CON_Matrix_t<float> p, d, m;
    noiseParameter_c noise;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_read_sources(dir / "d.dip", p, d, m, noise, EzuDipole)); });
    // Reading only stores the program's name; the generator type changes to rndGen_program when
    // startProgram has succeeded.
    EXPECT_NE(noise.rndNums.get_generatorType(), rndGen_program);
    ASSERT_TRUE(noise.startProgram());
    EXPECT_EQ(noise.rndNums.get_generatorType(), rndGen_program);
    EXPECT_EQ(noise.rndNums.get(), 0.0f);
}
