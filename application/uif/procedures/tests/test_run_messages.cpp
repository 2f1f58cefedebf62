// What dorvane tells on standard error, through the program on copies of the shipped
// examples: the mistakes a run goes on with (warnings; standard output and exit status
// as before) and the refusals that name their cause and the fix (exit 255, no result).
#include "application/uif/procedures/tests/DorvaneRuns.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

namespace {

/// The three examples, each copied into its own folder, with what the cases read: the
/// sphere data simulated without noise, the BEM system matrix and the BEM data, and a
/// parameter file that reads the Vista source spaces of the FEM example.
struct Examples {
    // Prepares the inputs in the order they depend on each other: the BEM simulation needs the
    // system matrix that the run before it stores beside head.txt. A failed preparation is
    // reported with EXPECT, as GoogleTest's ASSERT macros cannot be used in a constructor; the
    // test then goes on, and its cases may fail for want of these files.
    Examples()
    {
        const std::string dipoles = readBytes(sphere / "two_dipoles.dip");
        // Everything from "SNR=" on is cut off, which takes the noise settings out of the source
        // file. Were the text missing, find would give npos and substr would keep the whole file.
        writeBytes(sphere / "clean.dip", dipoles.substr(0, dipoles.find("SNR=")));
        EXPECT_EQ(run("sphere", {"-i", "sourcesimulation", "-fwd", "Sphere", "-h", "sphere.par", "-p", "sphere.par",
                                 "-s", "electrodes64.elc", "-dip", "clean.dip", "-o", "clean"})
                      .exitStatus,
                  0);
        // Has to run before the BEM simulation, which reads the matrix stored here and is refused
        // without it.
        EXPECT_EQ(run("bem", {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"}).exitStatus, 0);
        EXPECT_EQ(run("bem", {"-i", "sourcesimulation", "-fwd", "BEM", "-h", "head.txt", "-p", "bem.par", "-s",
                              "electrodes64.elc", "-dip", "one_dipole.dip", "-o", "simulated"})
                      .exitStatus,
                  0);
        // The sphere's parameters are put into the FEM folder so that the source spaces there can
        // be used with the quick sphere model. This copy selects the Vista format for them; the
        // degree and one-sample files below are built on it.
        writeBytes(fem / "grids.par", readBytes(sphere / "sphere.par") + "\n[FileFormats]\nSourceSpaceIn= 1\n");
        // The same parameters with no format entry added: source spaces are then read as Ezu
        // files, which suits cube.src and provokes the refusals of sources.v.
        writeBytes(fem / "ezu_grids.par", readBytes(sphere / "sphere.par"));
        // An Ezu volume source space of one 20 mm cube, corners in the order of the guide.
        writeBytes(fem / "cube.src", "NumberPositions=\t8\nUnitPosition\tmm\nPositionsFixed\n0 0 0\n20 0 0\n20 20 0\n"
                                     "0 20 0\n0 0 20\n20 0 20\n20 20 20\n0 20 20\nNumberCubes=\t1\nCubes\n"
                                     "0 1 2 3 4 5 6 7\n");
        // [STR] difference orders about the 4 samples of the data: 3 is the highest they take.
        for (int degree : {0, 3, 4})
            writeBytes(fem / ("degree" + std::to_string(degree) + ".par"),
                       readBytes(fem / "grids.par") + "[STR]\ndegree= " + std::to_string(degree) + "\n");
        // stopsample is the first sample after the window, so 1 leaves sample 0 alone, too few for
        // a temporal difference of order 1.
        writeBytes(fem / "one_sample.par", readBytes(fem / "grids.par") + "[ReferenceData]\nstopsample= 1\n");
    }
    // Maps the name in a case table to its folder. A name other than "sphere" and "bem" selects
    // the FEM example, so a new example needs a branch here.
    const ExampleCopy& folder(const std::string& name) const
    {
        return name == "sphere" ? sphere : name == "bem" ? bem : fem;
    }
    // The program runs inside the example's folder, so the bare file names in the arguments refer
    // to that example, and results given by a bare name land there too.
    ChildOutcome run(const std::string& example, const std::vector<std::string>& arguments) const
    {
        return runDorvane(folder(example).dir, arguments);
    }
    // The copies are members with initializers, so all three folders exist before the
    // constructor's body writes into them. Each test builds its own Examples and therefore sees no
    // file that the other test made.
    ExampleCopy sphere{std::string(EXAMPLES) + "/sphere_eeg"};
    ExampleCopy bem{std::string(EXAMPLES) + "/bem_eeg"};
    ExampleCopy fem{std::string(EXAMPLES) + "/fem_eeg"};
};

/// A file's text with one text replaced.
std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. A text that does not occur is reported and the input
    // comes back unchanged: without that report a case would run on an unaltered file and fail for
    // a reason hard to trace.
    std::string out = text;
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

/// The electrode file with every position divided by 1000 (metres under "UnitPosition mm").
std::string electrodesInMetres(const std::string& text)
{
    // The numbers change while the unit line stays, so the program reads them as millimetres. An
    // electrode 92 mm from the centre becomes 0.092 and is taken to lie 0.092 mm from it, 91.9 mm
    // short of the 92 mm sphere, which is the distance the warning is expected to give.
    std::istringstream in(text);
    std::string out, line;
    bool positions = false;
    while (std::getline(in, line)) {
        // Tested ahead of the conversion, so that the "Labels" line and the labels after it are
        // copied as they are.
        if (line == "Labels") positions = false;
        if (positions) {
            std::istringstream row(line);
            double x, y, z;
            row >> x >> y >> z;
            char values[96];
            // Seven decimals in metres keep a ten-thousandth of a millimetre, so the rounding does
            // not reach the one decimal that the warnings print.
            std::snprintf(values, sizeof values, "%.7f\t%.7f\t%.7f", x / 1000, y / 1000, z / 1000);
            line = values;
        }
        // Set after the conversion step, so that the "Positions" line itself is not parsed as a
        // row of coordinates; the next line is the first to be divided.
        if (line == "Positions") positions = true;
        out += line + "\n";
    }
    return out;
}

// Splits at line feeds and drops them. Empty lines are kept as empty strings, a last line without
// a line feed still counts, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// A pattern is a whole line, or its start and its end around one "~".
bool matches(const std::string& line, const std::string& pattern)
{
    // Only the first "~" is the gap; a further one would have to appear literally in the line.
    const size_t gap = pattern.find('~');
    if (gap == std::string::npos) return line == pattern;
    const std::string start = pattern.substr(0, gap), end = pattern.substr(gap + 1);
    // The length test comes first for two reasons: it keeps the start and the end from sharing
    // characters ("ab~ba" must not match "aba"), and it keeps the subtraction in the last
    // comparison from wrapping below zero.
    return line.size() >= start.size() + end.size() && line.compare(0, start.size(), start) == 0 &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
}

/// Every pattern matches a line of err, and every line of err matches a pattern or is the
/// summary line of a fit.
void expectLines(const std::string& name, const std::string& err, const std::vector<std::string>& patterns)
{
    // Compares in both directions, so a missing line and an extra one both fail. Order and
    // repetition are not compared: a line printed twice still matches its one pattern. With no
    // patterns at all, nothing but the fit summary may appear.
    const std::vector<std::string> lines = linesOf(err);
    for (const std::string& p : patterns) {
        bool found = false;
        for (const std::string& l : lines) found = found || matches(l, p);
        EXPECT_TRUE(found) << name << ": no line " << p << "\nin:\n" << err;
    }
    for (const std::string& l : lines) {
        // The summary is let through for every case, including runs that fit nothing, so the
        // tables need not mention it.
        bool expected = l.rfind("dorvane: fit result: ", 0) == 0;
        for (const std::string& p : patterns) expected = expected || matches(l, p);
        EXPECT_TRUE(expected) << name << ": unexpected line " << l;
    }
}

// The arguments shared by the sphere fits, without -p and -o, which each case adds. A case may
// also append an option that is already here, such as -s with another electrode file or -ndip 0;
// its expected lines rest on the later value taking effect.
const std::vector<std::string> sphereFit = {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-h",
                                            "sphere.par", "-s", "electrodes64.elc", "-r", "clean.msr"};

// The first list is taken by value and extended as a copy, so the shared argument lists stay as
// they are from case to case.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A wqMatrix vector file of the values (a beamformer's PARAMS).
std::string vectorFile(const std::vector<double>& values)
{
    // The literal contains no zero byte, so the string takes all four of its bytes; after it come
    // the two sizes and the values in the byte order of the machine. Nine values make 4 + 8 + 72 =
    // 84 bytes.
    std::string bytes = "dl\x04\x08";
    // One row with as many columns as there are values, which is one of the two shapes the
    // beamformer accepts for PARAMS.
    const int32_t size[2] = {1, static_cast<int32_t>(values.size())};
    bytes.append(reinterpret_cast<const char*>(size), sizeof size);
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
    return bytes;
}

/// The bytes of a Vista volume source space as the guide describes it: a node graph
/// (float fields 1, x, y, z in mm) and an element graph (long fields: 8, then the
/// 1-based corners), both with useWeights 0.
std::string vistaVolume(const std::vector<std::array<float, 3>>& nodes, const std::vector<std::array<int32_t, 8>>& cubes)
{
    // Appends a four-byte value with its bytes reversed. This gives big-endian data on a
    // little-endian machine, and it holds only for the int32_t and float values passed here.
    auto bigEndian = [](std::string& out, const void* value) {
        const char* b = static_cast<const char*>(value);
        out.append({b[3], b[2], b[1], b[0]});
    };
    std::string nodeData, cubeData;
    const int32_t none = 0, eight = 8;
    const float unit = 1.0f;
    // Each node takes six words, 24 bytes: its number counted from 1, a zero, and then the four
    // fields 1, x, y and z. The nfields entry in the header counts the fields alone, hence 4 and
    // not 6.
    for (size_t k = 0; k < nodes.size(); ++k) {
        const int32_t number = static_cast<int32_t>(k) + 1;
        bigEndian(nodeData, &number);
        bigEndian(nodeData, &none);
        bigEndian(nodeData, &unit);
        for (const float& c : nodes[k]) bigEndian(nodeData, &c);
    }
    // Each cube takes eleven words, 44 bytes: its number, a zero, the corner count 8 and the eight
    // corners, of which nfields counts the last nine. The corners must be numbers from 1 on, as
    // the nodes are numbered above.
    for (size_t k = 0; k < cubes.size(); ++k) {
        const int32_t number = static_cast<int32_t>(k) + 1;
        bigEndian(cubeData, &number);
        bigEndian(cubeData, &none);
        bigEndian(cubeData, &eight);
        for (const int32_t& v : cubes[k]) bigEndian(cubeData, &v);
    }
    // In the header, length is in bytes and size is the number of records, so the two must be
    // passed in this order.
    auto graph = [](const char* name, size_t data, size_t length, size_t size, int fields, const char* repn) {
        return std::string("\t") + name + ": graph {\n\t\tdata: " + std::to_string(data) + "\n\t\tlength: " +
               std::to_string(length) + "\n\t\tsize: " + std::to_string(size) + "\n\t\tnfields: " +
               std::to_string(fields) + "\n\t\trepn: " + repn + "\n\t\tuseWeights: 0\n\t}\n";
    };
    // The data offsets count from the byte after the form feed and its line feed, so the nodes
    // begin at 0 and the elements right after them. With 9 nodes the elements begin at 9 * 24 =
    // 216.
    return "V-data 2 {\n" + graph("nodes", 0, nodeData.size(), nodes.size(), 4, "float") +
           graph("elements", nodeData.size(), cubeData.size(), cubes.size(), 9, "long") + "}\n\f\n" + nodeData +
           cubeData;
}

/// The text appended to a file since it had `before` bytes.
std::string appendedTo(const std::string& path, size_t before)
{
    // A file that does not exist counts as empty, and one that has not grown gives an empty
    // string, so substr is not asked for a position past the end.
    const std::string text = std::filesystem::exists(path) ? readBytes(path) : std::string();
    return text.size() > before ? text.substr(before) : std::string();
}

}  // namespace

// Writes the altered inputs first, then runs each case and compares its standard error line by
// line. The shipped examples stand in the table with no expected lines, which guards against
// warnings on sound input.
TEST(RunMessages, MistakesARunGoesOnWithAreToldOnStandardError)
{
    Examples e;
    const std::string sphere = readBytes(e.sphere / "sphere.par");
    // Positions of [InitialGuess] are read in metres, so 20 and 30 mean 20 m and 30 m, and the
    // warning is expected to show them as 20000.0 and 30000.0 mm.
    writeBytes(e.sphere / "mm.par", replaced(replaced(sphere, "0.02 -0.02", "20 -20"), "0.03 0.03", "30 30"));
    writeBytes(e.sphere / "metres.elc", electrodesInMetres(readBytes(e.sphere / "electrodes64.elc")));
    // With a limit of 0 the optimizer stops before it converges. The file serves two cases: the
    // rotating fit reports this once, the moving fit with the number of samples concerned, 4 of 4.
    writeBytes(e.sphere / "budget.par", sphere + "[Optimizer]\nmaximumnumberofiterations= 0\n");
    // The message for this file has to name both the value given, 0, and the value 1 that is taken
    // in its place.
    writeBytes(e.sphere / "snr0.par", sphere + "[RegularizationTikhonov]\nestimatedSNR= 0\n");
    // The first 59 of the 64 electrodes: the data channels E60 to E64 have none.
    const std::vector<std::string> elc = linesOf(readBytes(e.sphere / "electrodes64.elc"));
    // The indices below rest on this layout: three head lines (0 to 2), 64 positions (3 to 66),
    // the "Labels" line (67) and all labels on one line (68).
    ASSERT_EQ(elc.size(), 69u);
    // The count is written anew, as it has to agree with the 59 positions that follow; the two
    // other head lines are kept.
    std::string e59 = "NumberPositions=\t59\n" + elc[1] + "\n" + elc[2] + "\n";
    for (int k = 3; k < 3 + 59; ++k) e59 += elc[static_cast<size_t>(k)] + "\n";
    // The label line is cut before the tab that precedes E60, so that as many labels as positions
    // remain.
    e59 += "Labels\n" + elc[68].substr(0, elc[68].find("\tE60")) + "\n";
    writeBytes(e.sphere / "e59.elc", e59);
    writeBytes(e.bem / "mm.par", replaced(readBytes(e.bem / "bem.par"), "posz=\n0.03", "posz=\n30"));
    writeBytes(e.bem / "metres.elc", electrodesInMetres(readBytes(e.bem / "electrodes64.elc")));
    // Only z changes, from 45 to 145 mm, which lies beyond the 88 mm that the mesh reaches.
    writeBytes(e.fem / "far.dip", replaced(readBytes(e.fem / "one_dipole.dip"), "1: 25\t-15\t45", "1: 25\t-15\t145"));
    // The BEM boundaries with the corners of every triangle in the other order.
    std::string reversedHead = readBytes(e.bem / "head.txt");
    // Each boundary file is written again under a new name, and the copy of the head file is
    // pointed to it, so the shipped boundaries stay usable for the other cases.
    for (const char* boundary : {"scalp.txt", "skull.txt", "brain.txt"}) {
        std::string text;
        bool polygons = false;
        for (const std::string& line : linesOf(readBytes(e.bem / boundary))) {
            // Exchanging the second and third corner turns the direction of a triangle while
            // keeping its surface: "0 1 2" becomes "0 2 1". A line with fewer than three words is
            // copied as it is.
            std::istringstream corners(line);
            std::string a, b, c;
            if (polygons && corners >> a >> b >> c) text += a + "\t" + c + "\t" + b + "\n";
            else text += line + "\n";
            // The flag is updated after the line has been handled, so the "Polygons" line is
            // copied and the swap starts with the line after it. It then stays set to the end of
            // the file.
            polygons = polygons || line.rfind("Polygons", 0) == 0;
        }
        writeBytes(e.bem / ("reversed_" + std::string(boundary)), text);
        reversedHead = replaced(reversedHead, boundary, "reversed_" + std::string(boundary));
    }
    writeBytes(e.bem / "reversed_head.txt", reversedHead);
    // Three cases expect this same line: computing the system matrix, computing the magnetic
    // matrix, and a fit that reads the stored matrix.
    const std::string clockwise =
        "dorvane: warning: the triangles of BEM boundaries 1, 2 and 3 of 3 (counted from the outside) run clockwise "
        "seen from outside, as the head model is read (they enclose a negative volume by their order): the BEM needs "
        "them counterclockwise, and the system matrix and everything computed with it are wrong; list the corners of "
        "every triangle the other way round (a Vista BEM file lists them clockwise)";

    const std::string outsideSphere = "lie outside the head model (the outer sphere of radius 92.0 mm)";
    // An empty list of lines means that the run must print nothing but a fit's summary. Where the
    // numbers depend on the optimizer or on the geometry, as in the fitted positions, the pattern
    // has a "~"; positions that follow directly from the input are written out in full.
    const struct {
        const char* name;
        const char* example;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;  // patterns of every line but the fit summary
    } cases[] = {
        {"the shipped sphere example", "sphere",
         {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-h", "sphere.par", "-p", "sphere.par", "-s",
          "electrodes64.elc", "-r", "clean.msr", "-o", "fit"},
         {}},
        {"the shipped BEM example", "bem",
         {"-i", "rotatingdipolefit", "-fwd", "BEM", "-ndip", "1", "-h", "head.txt", "-p", "bem.par", "-s",
          "electrodes64.elc", "-r", "simulated.msr", "-o", "fit"},
         {}},
        {"the shipped BEM boundaries", "bem", {"-i", "BEMsystemmatrix", "-h", "head.txt", "-p", "bem.par"}, {}},
        {"BEM boundaries with reversed triangles", "bem",
         {"-i", "BEMsystemmatrix", "-h", "reversed_head.txt", "-p", "bem.par"}, {clockwise}},
        {"the magnetic matrix of BEM boundaries with reversed triangles", "bem",
         {"-i", "BEMmagsystemmatrix", "-h", "reversed_head.txt", "-s", "meg48.grad", "-p", "bem.par", "-o",
          "reversed_mag.bin"},
         {clockwise}},
        {"a fit on BEM boundaries with reversed triangles", "bem",
         {"-i", "rotatingdipolefit", "-fwd", "BEM", "-ndip", "1", "-h", "reversed_head.txt", "-p", "bem.par", "-s",
          "electrodes64.elc", "-r", "simulated.msr", "-o", "fit"},
         {clockwise}},
        {"start positions in mm", "sphere", with(sphereFit, {"-p", "mm.par", "-o", "fit"}),
         {"dorvane: warning: start positions 1 at (20000.0, 0.0, 30000.0) mm, 2 at (-20000.0, 0.0, 30000.0) mm " +
              outsideSphere + " (positions of [InitialGuess] are in m)",
          "dorvane: warning: fitted dipoles 1 at (~" + outsideSphere}},
        {"simulated from a start in mm", "sphere",
         {"-i", "sourcesimulation", "-fwd", "Sphere", "-h", "mm.par", "-p", "mm.par", "-s", "electrodes64.elc", "-o",
          "sim"},
         {"dorvane: warning: simulated dipoles 1 at (20000.0, 0.0, 30000.0) mm, 2 at (-20000.0, 0.0, 30000.0) mm " +
          outsideSphere + " (positions of [InitialGuess] are in m)"}},
        {"a BEM start in mm", "bem",
         {"-i", "rotatingdipolefit", "-fwd", "BEM", "-ndip", "1", "-h", "head.txt", "-p", "mm.par", "-s",
          "electrodes64.elc", "-r", "simulated.msr", "-o", "fit"},
         {"dorvane: warning: start position 1 at (0.0, 0.0, 30000.0) mm lies outside the head model (the outer "
          "surface of the BEM model) (positions of [InitialGuess] are in m)",
          "dorvane: warning: fitted dipole 1 at (~ lies outside the head model (the outer surface of the BEM model)"}},
        {"a simulated dipole outside the FE mesh", "fem",
         {"-i", "sourcesimulation", "-fwd", "FEM", "-h", "head.v", "-p", "fem.par", "-s", "electrodes64.elc", "-dip",
          "far.dip", "-o", "sim"},
         {"dorvane: warning: simulated dipole 1 at (25.0, -15.0, 145.0) mm lies outside the head model (the FE mesh, "
          "nodes within x -88.0 to 88.0, y -88.0 to 88.0, z -88.0 to 88.0 mm) (the positions of the sources file are "
          "read in mm)"}},
        {"electrodes in m on the sphere", "sphere", with(sphereFit, {"-p", "sphere.par", "-s", "metres.elc", "-o", "fit"}),
         {"dorvane: warning: 64 of the 64 electrodes lie more than 20.0 mm from the surface of the head model (the "
          "outer sphere of radius 92.0 mm): E01 by 91.9 mm, E02 by 91.9 mm, E03 by 91.9 mm, ...; are the electrode "
          "positions in the unit their file states (in an Ezu electrode file UnitPosition, m when it names none)?"}},
        {"electrodes in m on the BEM model", "bem",
         {"-i", "rotatingdipolefit", "-fwd", "BEM", "-ndip", "1", "-h", "head.txt", "-p", "bem.par", "-s",
          "metres.elc", "-r", "simulated.msr", "-o", "fit"},
         {"dorvane: warning: 64 of the 64 electrodes lie more than 20.0 mm from the surface of the head model (the "
          "outer surface of the BEM model): E01 by ~ mm, ...; are the electrode positions in the unit their file "
          "states (in an Ezu electrode file UnitPosition, m when it names none)?"}},
        {"data channels without electrodes", "sphere", with(sphereFit, {"-p", "sphere.par", "-s", "e59.elc", "-o", "fit"}),
         {"dorvane: warning: 5 of the 64 data channels of clean.msr have no electrode of that label in the sensor file "
          "and are left out: E60, E61, E62, E63, E64"}},
        {"an evaluation budget of 0", "sphere", with(sphereFit, {"-p", "budget.par", "-o", "fit"}),
         {"dorvane: warning: the optimizer stopped at its evaluation limit "
          "(maximumnumberofiterations= 0 of [Optimizer]) before it converged: the fitted positions need not be the "
          "best ones; raise the limit"}},
        {"a moving fit's evaluation budget of 0", "sphere",
         {"-i", "movingdipolefit", "-fwd", "Sphere", "-ndip", "2", "-h", "sphere.par", "-p", "budget.par", "-s",
          "electrodes64.elc", "-r", "clean.msr", "-o", "moving"},
         {"dorvane: warning: the optimizer stopped at its evaluation limit "
          "(maximumnumberofiterations= 0 of [Optimizer]) before it converged in 4 of 4 samples: the fitted positions "
          "need not be the best ones; raise the limit"}},
        {"more dipoles than start positions", "sphere",
         {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-ndip", "3", "-h", "sphere.par", "-p", "sphere.par", "-s",
          "electrodes64.elc", "-r", "clean.msr", "-o", "fit"},
         {"dorvane: warning: -ndip 3 is more dipoles than the 2 start positions of [InitialGuess] "
          "(numinitialguesspos= 2): the others start at built-in positions, dipole 3 at (0.1, -30.0, 0.1) mm; give a "
          "start position for every dipole"}},
        {"Tikhonov in a fit", "sphere", with(sphereFit, {"-p", "snr0.par", "-inv", "Tikhonow", "-o", "fit"}),
         {"dorvane: Tikhonov regularisation: no lambda was used: the moments were estimated by least squares, whose "
          "systems Tikhonov does not regularise (estimatedSNR= 0 of [RegularizationTikhonov], taken as 1)"}},
        {"STR of the highest difference order the samples take", "fem",
         {"-i", "STR_inbrainvolume", "-fwd", "Sphere", "-h", "degree3.par", "-p", "degree3.par", "-s",
          "electrodes64.elc", "-r", e.sphere / "clean.msr", "-g", "sources.v", "-o", "str"},
         {}},
        {"an Ezu volume source space scanned", "fem",
         {"-i", "goalfunctionscan_inbrainvolume", "-fwd", "Sphere", "-h", "ezu_grids.par", "-p", "ezu_grids.par",
          "-s", "electrodes64.elc", "-r", e.sphere / "clean.msr", "-g", "cube.src", "-o", "scan"},
         {}},
        {"Tikhonov in a linear estimate", "fem",
         {"-i", "linear_estimation_inbrainvolume", "-inv", "Tikhonow", "-fwd", "Sphere", "-h", "grids.par", "-p",
          "grids.par", "-s", "electrodes64.elc", "-r", e.sphere / "clean.msr",
          "-g", "sources.v", "-o", "estimate"},
         {"dorvane: Tikhonov regularisation: lambda ~ (estimatedSNR= 1 of [RegularizationTikhonov])"}},
    };
    // The cases share the three folders and depend on their order: the fit on reversed_head.txt
    // needs the system matrix that an earlier case has stored for that head file. Results named
    // "fit" are written over by the next fit in the same folder.
    for (const auto& c : cases) {
        const ChildOutcome outcome = e.run(c.example, c.arguments);
        // A warning must not turn into a failure: the run has to end by itself with status 0, and
        // standard error is shown if it does not.
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << c.name << ": " << outcome.exitStatus << outcome.err;
        expectLines(c.name, outcome.err, c.lines);
        // Standard output is the log of the run, as before: no warning goes there.
        EXPECT_EQ(outcome.out.find("dorvane: "), std::string::npos) << c.name;
    }
}

// Runs each case after its own preparation and checks four things: the exit status 255, the exact
// lines on standard error, that no result file was left, and the error records that the run
// appended to its parameter file.
TEST(RunMessages, RefusalsNameTheirCauseAndTheFix)
{
    Examples e;
    // A plain file under this name lets the result "sim.msr/fit" meet something that exists but is
    // not a folder, which must be told apart from the missing folder "nosuch".
    writeBytes(e.sphere / "sim.msr", "not a folder");
    // The FEM cases run in another folder, so they are given the sphere data by path and not by
    // the bare name. Messages repeat the path as it was given, so the expected lines are built
    // from the same string.
    const std::string sphereData = e.sphere / "clean.msr";
    // Both PARAMS refusals, for the absent file and for the one with 5 values, end with this
    // description.
    const std::string content =
        "PARAMS must hold 9 doubles, or 15 with a field of view: the variant (0 to 4), 1 to invert the covariance "
        "by a pseudo-inverse (else 0), the expected dipole position x y z (m), its direction x y z, 1 to scan a field "
        "of view only (else 0), then the field of view's lower and upper corner x y z (m).";
    // The beamformer takes its settings from a PARAMS file in the folder of the result, not from
    // an argument. That file stays in the FEM folder between cases, so each case that uses this
    // list writes or removes it in its before step.
    const std::vector<std::string> beam = {"-i", "beamformer_inbrainvolume", "-fwd", "Sphere", "-h", "grids.par", "-p",
                                           "grids.par", "-s", "electrodes64.elc", "-r", sphereData, "-g", "sources.v",
                                           "-o", "beam"};
    // When the result cannot be written, the fit has already been computed; this second line gives
    // its dipoles so that they are not lost with the file. The "~" stands for the fitted position
    // and whatever follows up to the closing "mm".
    const std::string lost = "dorvane: rotatingdipolefit: the fit is lost, as no file holds it: dipole 1 at (~) mm";
    const std::string meg = "MEG data are taken row by row, one row for each channel of the sensor file in its order";
    // The four samples of the data, from sample 4 on: none.
    const std::string window = "\n[ReferenceData]\nstartsample= 4\n";
    // Samples are counted from 0, so the data have samples 0 to 3 and a window that starts at 4 is
    // empty. Both folders get a file of this name, as the sphere fit and the stored lead field
    // each have a case for it.
    writeBytes(e.sphere / "window.par", readBytes(e.sphere / "sphere.par") + window);
    writeBytes(e.fem / "window.par", readBytes(e.fem / "grids.par") + window);
    // The data file with its counts, units and labels, and no sample.
    const std::vector<std::string> msr = linesOf(readBytes(e.sphere / "clean.msr"));
    ASSERT_EQ(msr.size(), 11u);
    writeBytes(e.sphere / "empty.msr", msr[0] + "\nNumberTimeSteps=\t0\n" + msr[2] + "\n" + msr[3] + "\n" + msr[4] + "\n" +
                                           msr[9] + "\n" + msr[10] + "\n");
    // The message repeats the data file as given with -r, so that name is a parameter; the start
    // sample and the parameter file are the same in both cases that use it.
    auto emptyWindow = [](const std::string& data) {
        return "the data window of " + data + " holds no samples (startsample= 4 of [ReferenceData] in window.par; "
               "samples are counted from 0 and stopsample= is the first sample after the window): give a window of at "
               "least one sample of the file";
    };
    // The names in absent are relative to the example's folder. The before step is left empty
    // where the prepared files suffice. An empty string among the lines stands for an empty line
    // on standard error, as the transfer-matrix case expects one.
    const struct {
        const char* name;
        const char* example;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
        std::function<void()> before;
    } cases[] = {
        {"no dipole", "sphere", with(sphereFit, {"-ndip", "0", "-p", "sphere.par", "-o", "fit"}),
         {"dorvane: rotatingdipolefit: -ndip 0: a fit needs at least one dipole (give -ndip 1 or more)"},
         {"fit.dip"}, {}},
        {"a criterion the fits do not take", "sphere",
         with(sphereFit, {"-crit", "MaximumEntropy", "-p", "sphere.par", "-o", "fit"}),
         {"dorvane: rotatingdipolefit: -crit MaximumEntropy: the dipole fits minimise the squared error only (-crit "
          "MinimumSquareError, the default)"},
         {"fit.dip"}, {}},
        {"an optimizer the fits do not run", "sphere",
         with(sphereFit, {"-opt", "SimulatedAnnealing", "-p", "sphere.par", "-o", "fit"}),
         {"dorvane: rotatingdipolefit: -opt SimulatedAnnealing: the dipole fits run the Marquardt or the simplex "
          "optimizer (-opt Marquardt or Simplex); simulated annealing is the procedure simulatedannealing"},
         {"fit.dip"}, {}},
        {"a missing result folder", "sphere", with(sphereFit, {"-p", "sphere.par", "-o", "nosuch/fit"}),
         {"dorvane: rotatingdipolefit: Could not write Result Data: nosuch/fit.dip cannot be made: the folder nosuch "
          "does not exist (name an existing, writable folder)",
          lost},
         {"nosuch"}, {}},
        {"a file named as the result folder", "sphere", with(sphereFit, {"-p", "sphere.par", "-o", "sim.msr/fit"}),
         {"dorvane: rotatingdipolefit: Could not write Result Data: sim.msr/fit.dip cannot be made: sim.msr is not a "
          "folder (name an existing, writable folder)",
          lost},
         {}, {}},
        {"an electrode file as MEG sensors", "sphere",
         {"-i", "sourcesimulation", "-sens", "MEG", "-fwd", "Sphere", "-h", "sphere.par", "-p", "sphere.par", "-s",
          "electrodes64.elc", "-dip", "clean.dip", "-o", "meg"},
         {"dorvane: Could not read Sensor Configuration from electrodes64.elc: direction 1 has length 0: the file "
          "gives no coil directions (no line begins with 'Directions'), as an EEG electrode file: -sens MEG needs a "
          "MEG sensor (gradiometer) file, and electrodes are read with -sens EEG"},
         {"meg.msr", "meg.v"}, {}},
        {"MEG BEM before its magnetic matrix", "bem",
         {"-i", "sourcesimulation", "-sens", "MEG", "-fwd", "BEM", "-h", "head.txt", "-p", "bem.par", "-s",
          "meg48.grad", "-dip", "one_dipole.dip", "-o", "meg"},
         {"dorvane: sourcesimulation: Inverse Procedure failed: the MEG BEM model needs the magnetic BEM matrix of "
          "its sensors, and the MEG sensor file meg48.grad names mag.bin, which does not exist yet; compute it first: "
          "dorvane -i BEMmagsystemmatrix -h head.txt -s meg48.grad -p bem.par -o mag.bin"},
         {"meg.msr", "meg.v"}, {}},
        {"64 EEG channels for 48 MEG sensors", "bem",
         {"-i", "rotatingdipolefit", "-sens", "MEG", "-fwd", "Sphere", "-ndip", "1", "-h", "bem.par", "-p", "bem.par",
          "-s", "meg48.grad", "-r", "simulated.msr", "-o", "fit"},
         {"dorvane: rotatingdipolefit: Dimension mismatch!: the data of simulated.msr hold 64 channels and the MEG "
          "sensor file meg48.grad 48: " + meg + " (give the sensor file of the recording; EEG data are read with "
          "-sens EEG)"},
         {"fit.dip"}, {}},
        {"a Vista volume mesh read as an Ezu head model", "fem", {"-i", "BEMsystemmatrix", "-h", "head.v", "-p", "ezu_grids.par"},
         {"dorvane: BEMsystemmatrix: Procedure failed: no BEM surface could be read from head.v: it is a Vista file, "
          "read as an Ezu head-model file (HeadGridIn= 2, the default): a Vista BEM file needs [FileFormats] "
          "HeadGridIn= 1 in the parameter file, and a volume mesh is an FE head model, used with -fwd FEM"},
         {"head.mat", "head.mab"}, {}},
        {"a Vista volume mesh read as a Vista BEM file", "fem", {"-i", "BEMsystemmatrix", "-h", "head.v", "-p", "fem.par"},
         {"dorvane: BEMsystemmatrix: Procedure failed: head.v holds elements of 8 nodes, not the triangulated surfaces "
          "of a BEM model: a volume mesh is an FE head model, used with -fwd FEM; the BEM procedures need the "
          "triangulated boundaries of the compartments (an Ezu head model, HeadGridIn= 2, or a Vista file of triangle "
          "layers, HeadGridIn= 1)"},
         {"head.mat", "head.mab"}, {}},
        {"a Vista source space read as Ezu", "fem",
         {"-i", "goalfunctionscan_inbrainvolume", "-fwd", "Sphere", "-h", "ezu_grids.par", "-p", "ezu_grids.par", "-s",
          "electrodes64.elc", "-r", sphereData, "-g", "sources.v", "-o", "scan"},
         {"dorvane: goalfunctionscan_inbrainvolume: No source space nodes in sources.v: it is a Vista file, read as "
          "an Ezu source-space file (SourceSpaceIn= 2, the default): a Vista source space needs [FileFormats] "
          "SourceSpaceIn= 1 in the parameter file"},
         {"scan.dip", "scan.v"}, {}},
        {"no dipole to anneal", "fem",
         {"-i", "simulatedannealing", "-ndip", "0", "-fwd", "Sphere", "-h", "grids.par", "-p", "grids.par", "-s",
          "electrodes64.elc", "-r", sphereData, "-g", "sources.v", "-o", "annealed"},
         {"dorvane: simulatedannealing: -ndip 0: the search needs at least one dipole (give -ndip 1 or more)"},
         {"annealed.dip", "annealed.v"}, {}},
        {"a beamformer on a Vista source space read as Ezu", "fem", with(beam, {"-h", "ezu_grids.par", "-p", "ezu_grids.par"}),
         {"dorvane: beamformer_inbrainvolume: No source space nodes in sources.v: it is a Vista file, read as an Ezu "
          "source-space file (SourceSpaceIn= 2, the default): a Vista source space needs [FileFormats] "
          "SourceSpaceIn= 1 in the parameter file"},
         {"beam.dip", "beam.v"},
         [&] { writeBytes(e.fem / "PARAMS", vectorFile({4, 0, 0.024, -0.012, 0.048, 0.6, 0.8, 0, 0})); }},
        {"a fit without its data and result files", "sphere",
         {"-i", "rotatingdipolefit", "-fwd", "Sphere", "-h", "sphere.par", "-p", "sphere.par", "-s",
          "electrodes64.elc"},
         {"dorvane: rotatingdipolefit: Not all necessary file names set: -r (the reference data file), -o (the result "
          "file) not given"},
         {}, {}},
        {"a data window without samples", "sphere", with(sphereFit, {"-p", "window.par", "-o", "fit"}),
         {"dorvane: rotatingdipolefit: Dimension mismatch!: " + emptyWindow("clean.msr")},
         {"fit.dip"}, {}},
        {"a data file without samples", "sphere", with(sphereFit, {"-r", "empty.msr", "-p", "sphere.par", "-o", "fit"}),
         {"dorvane: rotatingdipolefit: Dimension mismatch!: the data window of empty.msr holds no samples: the file "
          "holds none"},
         {"fit.dip"}, {}},
        {"a data window without samples for a stored lead field", "fem",
         {"-i", "linear_estimation_inbrainvolume_with_leadfield", "-inv", "Tikhonow", "-fwd", "Sphere", "-p",
          "window.par", "-r", sphereData, "-g", "sources.v", "-l", "lf.mat", "-o", "estimate"},
         {"dorvane: linear_estimation_inbrainvolume_with_leadfield: Leadfield Matrix does not match reference data: " +
          emptyWindow(sphereData)},
         {"estimate.v"},
         [&] {
             // Stores the lead field that the case then reads as lf.mat, so that the refusal
             // concerns the empty window and not a missing file. A failing ASSERT leaves only this
             // lambda; the case itself still runs.
             ASSERT_EQ(e.run("fem", {"-i", "leadfieldmatrix_inbrainvolume", "-fwd", "Sphere", "-h", "grids.par", "-p",
                                     "grids.par", "-s", "electrodes64.elc", "-g", "sources.v", "-l", "lf"})
                           .exitStatus,
                       0);
         }},
        {"no dipole for a BEM fit", "bem",
         {"-i", "fixeddipolefit", "-sens", "EEG", "-fwd", "BEM", "-h", "head.txt", "-p", "bem.par", "-s",
          "electrodes64.elc", "-r", "simulated.msr", "-o", "fit", "-ndip", "0"},
         {"dorvane: fixeddipolefit: -ndip 0: a fit needs at least one dipole (give -ndip 1 or more)"},
         {"fit.dip"}, {}},
        {"a transfer-matrix check in the default result format", "fem",
         {"-i", "leadfieldmatrix_hlib", "-fwd", "FEM", "-sens", "EEG", "-t", "transfer", "-g", "sources.v", "-h",
          "head.v", "-s", "electrodes64.elc", "-p", "fem.par", "-l", "checked"},
         {"Warning: VCreateImage: Invalid number of rows: 0.", "",
          "dorvane: leadfieldmatrix_hlib: Could not write Result Data: the transfer matrix transfer matches the head "
          "model, and this procedure computes no lead field: the lead-field file it writes is empty (no rows), which "
          "ResultOut= 3 (the default) cannot hold; give [FileFormats] ResultOut= 2 (Ezu) in the parameter file, or "
          "compute the lead field with leadfieldmatrix_inbrainvolume"},
         {"checked.v", "checked.mat"},
         [&] {
             // The transfer matrix has to exist and match the head model, since the refusal
             // expected here comes after that check, when the empty lead field is to be written.
             ASSERT_EQ(e.run("fem", {"-i", "FEtransfermatrix", "-h", "head.v", "-s", "electrodes64.elc", "-p", "fem.par",
                                     "-o", "transfer"})
                           .exitStatus,
                       0);
         }},
        {"a beamformer without PARAMS", "fem", beam,
         {"ERROR: Cannot read the beamformer parameters from './PARAMS' (a one-row or one-column matrix file). It does "
          "not exist: the beamformer reads its settings from PARAMS in the folder of the result file, not from the "
          "parameter file. " + content},
         {"beam.dip", "beam.v"},
         [&] { std::filesystem::remove(e.fem / "PARAMS"); }},
        {"a beamformer with a short PARAMS", "fem", beam,
         {"ERROR: './PARAMS' holds 5 values; 9 are needed. " + content},
         {"beam.dip", "beam.v"},
         [&] { writeBytes(e.fem / "PARAMS", vectorFile({4, 0, 0.024, -0.012, 0.048})); }},
        {"a beamformer on data without variance", "fem", with(beam, {"-r", "zero.msr"}),
         {"ERROR: the data covariance cannot be inverted: it has no positive eigenvalue (are the reference data all "
          "zero?). No beamformer map is computed."},
         {"beam.dip", "beam.v"},
         [&] {
             // Nine values are a complete PARAMS: variant 4, no pseudo-inverse, the position
             // (0.024, -0.012, 0.048) m, the direction (0.6, 0.8, 0) and no field of view. The
             // refusal can then come only from the data.
             writeBytes(e.fem / "PARAMS", vectorFile({4, 0, 0.024, -0.012, 0.048, 0.6, 0.8, 0, 0}));
             // The data with every value of the numbered rows ("1: ...") set to 0.
             std::string zeros, zero;
             // One zero for each of the 64 channels, with the tab that separates the values in
             // front of it.
             for (int c = 0; c < 64; ++c) zeros += "\t0";
             for (const std::string& line : linesOf(readBytes(sphereData))) {
                 const size_t colon = line.find(':');
                 // A row is a line with nothing but digits before its first colon. The test for
                 // npos is needed because a line of digits alone, without a colon, would give npos
                 // on both sides of the last comparison.
                 const bool row = colon != std::string::npos && colon > 0 &&
                                  line.find_first_not_of("0123456789") == colon;
                 // "1: ..." becomes "1:" followed by the 64 zeros; the other lines are copied, so
                 // counts, units and labels stay valid.
                 zero += (row ? line.substr(0, colon + 1) + zeros : line) + "\n";
             }
             // Written to the FEM folder, where the beamformer runs, so the case can name it
             // without a path.
             writeBytes(e.fem / "zero.msr", zero);
         }},
        {"an STR difference order as high as the samples", "fem",
         {"-i", "STR_inbrainvolume", "-fwd", "Sphere", "-h", "degree4.par", "-p", "degree4.par", "-s",
          "electrodes64.elc", "-r", sphereData, "-g", "sources.v", "-o", "str"},
         {"dorvane: STR_inbrainvolume: degree= 4 of [STR]: the temporal differences of order 4 need more than 4 "
          "samples, and the data hold 4 samples: give degree= from 1 to 3"},
         {"str.dip", "str.v"}, {}},
        {"an STR difference order of 0", "fem",
         {"-i", "STR_oncortex", "-fwd", "Sphere", "-h", "degree0.par", "-p", "degree0.par", "-s", "electrodes64.elc",
          "-r", sphereData, "-g", "cortex.v", "-o", "str"},
         {"dorvane: STR_oncortex: degree= 0 of [STR]: the order of the temporal differences must be at least 1 (and "
          "below the 4 samples of the data)"},
         {"str.dip", "str.v"}, {}},
        {"STR on one sample", "fem",
         {"-i", "STR_inbrainvolume", "-fwd", "Sphere", "-h", "one_sample.par", "-p", "one_sample.par", "-s",
          "electrodes64.elc", "-r", sphereData, "-g", "sources.v", "-o", "str"},
         {"dorvane: STR_inbrainvolume: degree= 1 of [STR] (the default): the temporal differences of order 1 need "
          "more than 1 sample, and the data hold 1 sample: STR needs data of at least 2 samples"},
         {"str.dip", "str.v"}, {}},
        {"STR on an Ezu volume source space", "fem",
         {"-i", "STR_inbrainvolume", "-fwd", "Sphere", "-h", "ezu_grids.par", "-p", "ezu_grids.par", "-s",
          "electrodes64.elc", "-r", sphereData, "-g", "cube.src", "-o", "str"},
         {"dorvane: STR_inbrainvolume: Inverse Procedure failed: cube.src is read as an Ezu source-space file "
          "(SourceSpaceIn= 2, the default), and this procedure reads no Ezu volume source space: it needs a Vista "
          "volume source space ([FileFormats] SourceSpaceIn= 1) or Morvak files (SourceSpaceIn= 3)"},
         {"str.dip", "str.v"}, {}},
        {"a volume source space node in no cube", "fem",
         {"-i", "STR_inbrainvolume", "-fwd", "Sphere", "-h", "grids.par", "-p", "grids.par", "-s", "electrodes64.elc",
          "-r", sphereData, "-g", "stray.v", "-o", "str"},
         {"dorvane: STR_inbrainvolume: Leere Zeile in cstoss: node 9 of 9, at (40.0, 40.0, 40.0) mm, belongs to no "
          "element: every node of a volume source space must be a corner of one of its cubes (or tetrahedra)"},
         {"str.dip", "str.v"},
         [&] {
             // Nodes 1 to 8 are the corners of one 20 mm cube. Node 9 at (40, 40, 40) is a corner
             // of none, and the message must name it by its number counted from 1.
             writeBytes(e.fem / "stray.v", vistaVolume({{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 0, 20},
                                                        {20, 0, 20}, {20, 20, 20}, {0, 20, 20}, {40, 40, 40}},
                                                       {{1, 2, 3, 4, 5, 6, 7, 8}}));
         }},
    };
    // The cases run in the order of the table and in shared folders, so files made by one before
    // step, such as PARAMS or the transfer matrix, are still there for the later ones.
    for (const auto& c : cases) {
        // An empty std::function tests false, and calling it would throw.
        if (c.before) c.before();
        // The parameter file receives the records: the failed step's (200-206) and main's
        // (300), or main's 301 alone for a missing file option.
        std::string parameters = "error.par";
        // The search goes on to the end, so the last -p counts: a case built with with() may carry
        // a second one, as the beamformer with ezu_grids.par does. The bound k + 1 keeps the value
        // after the option inside the list.
        for (size_t k = 0; k + 1 < c.arguments.size(); ++k)
            if (c.arguments[k] == "-p") parameters = c.arguments[k + 1];
        const std::string parameterFile = e.folder(c.example) / parameters;
        // Measured after the before step and ahead of the run: earlier cases have added records to
        // the same parameter files, and only those of this run may count.
        const size_t before = std::filesystem::exists(parameterFile) ? readBytes(parameterFile).size() : 0;
        const ChildOutcome outcome = e.run(c.example, c.arguments);
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 255) << c.name << ": " << outcome.exitStatus;
        expectLines(c.name, outcome.err, c.lines);
        // Checked by name, so the names must not be results that a preparation or an earlier case
        // has written into the same folder; otherwise the check would fail although this run wrote
        // nothing.
        for (const std::string& name : c.absent)
            EXPECT_FALSE(std::filesystem::exists(e.folder(c.example) / name)) << c.name << ": " << name;
        const std::string records = appendedTo(parameterFile, before);
        // A missing file option is found before any step of the procedure has run, so no step's
        // record accompanies the code 301.
        const bool missingOption = records.find("[Errors]\ncode= 00301\n") != std::string::npos;
        // The text "002" matches the start of the five-digit codes 00200 to 00299, so the
        // particular step is not compared here; it has to show in the lines on standard error.
        EXPECT_TRUE(missingOption || (records.find("[Errors]\ncode= 002") != std::string::npos &&
                                      records.find("[Errors]\ncode= 00300\n") != std::string::npos))
            << c.name << ": records\n" << records;
    }
}
