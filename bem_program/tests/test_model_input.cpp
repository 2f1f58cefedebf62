// Interactive model input: interfaces and conductivities with the isolated-source mark,
// electrode files, measured data with the average reference, and the constraint
// question, each driven through its prompts with answers on standard input.
#include "bem_program/electrode_value.h"
#include "bem_program/geometry_input.h"
#include "bem_program/tests/prompt_answers.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// Drives the interactive readers of the model through their prompts, with the answers fed to a
// child process as standard input. The fixture writes small triangulations to a temporary folder
// and changes into it, so the answers can be bare filenames. A test prepares global state in the
// parent, the child inherits it and calls the reader, then prints what the reader left behind
// after a '#'. stateOf cuts that part out, so a test can check the exit status, the resulting
// state and the text of the dialogue separately. The derived fixture further down adds a ready
// two-interface model for the electrode tests.
class ModelInput : public testing::Test {
protected:
    void SetUp() override
    {
        writeSurfaceFile(dir_ / "a.tri", 42, 1.0);
        writeSurfaceFile(dir_ / "b.tri", 42, 0.8);
        writeSurfaceFile(dir_ / "c.tri", 12, 0.5);
        // c with one vertex moved: same count, not the same vertices.
        std::string moved = readBytes(dir_ / "c.tri");
        // The replaced character is the first one after the first line break, so the header line
        // and the length of the file stay as they were and only a coordinate changes.
        moved.replace(moved.find('\n') + 1, 1, "1");
        writeBytes(dir_ / "d.tri", moved);
        // The messages under test quote the filename as it was typed. Working inside the folder
        // keeps the expected texts free of the temporary path.
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
    }
    void TearDown() override
    {
        // dir_ is destroyed after TearDown, so the process must have left the folder by then.
        ASSERT_EQ(0, chdir("/"));
        clearModel();
    }
    // get_geo in a child; the state that it leaves is printed after "#".
    ChildOutcome geometry(const std::string& answers, int allowIsolated = 1, int magnetic = 0)
    {
        // The printing comes after get_geo in the same child, so it happens only if get_geo
        // returns. When the process ends inside, there is no '#' and the state reads as empty.
        return runWithAnswers(dir_, answers, [=] {
            get_geo(allowIsolated, magnetic);
            std::printf("#ngeo=%d iso=%d inner=%d totpnt=%d sigma=", ngeo, iso_sur, inner_only, totpnt);
            for (int k = 0; k < ngeo; ++k) std::printf("%g,%s;", geo[k].sigma_in, geo[k].name);
        });
    }
    TempFolder dir_;
};

// Takes the text after the last '#', so the printed state itself must not contain that character.
// Returns an empty string when the child ended before printing its state.
std::string stateOf(const ChildOutcome& o)
{
    const size_t at = o.out.rfind('#');
    return at == std::string::npos ? "" : o.out.substr(at + 1);
}

}  // namespace

TEST_F(ModelInput, InterfacesConductivitiesAndMarks)
{
    // The beginning of an explanation that is expected only when an isolated source is allowed and
    // the computation is magnetic; see the last check of the loop.
    const std::string isolatedLines = "Enter a negative conductivity if you want to consider this interface\n";
    const struct Case {
        // Names and conductivities alternate until an empty name ends the list; what follows
        // answers the conductivities that are asked again. With "a.tri, 0.33, b.tri, xyz, empty,
        // 2", the letters count as no usable number, the empty line closes the list, and 2 then
        // becomes the conductivity of b.tri.
        std::string answers;
        // A negative conductivity is accepted only for a marked interface in a magnetic run:
        // "!b.tri" with -2 then gives inner=1 and a stored value of 2. Without the mark, or with
        // magnetic 0, the same -2 ends the process with status 1.
        int allowIsolated, magnetic;
        // An empty first name ends the process with status 0 although no model was read, whereas
        // running out of input gives 1. This is why the status alone does not tell whether a state
        // was printed.
        int status;
        // iso is the zero-based index of the marked interface, or -1 for none, so marking the
        // second one gives iso=1. totpnt sums over the interfaces: two of 42 vertices give 84, and
        // each such closed surface has 2 * 42 - 4 = 80 triangles.
        const char* state;   // printed state, empty when the process ends inside
        // An empty text is found in whatever was printed, so such a row checks only status and
        // state.
        const char* output;  // expected in standard output or standard error
    } cases[] = {
        {"", 1, 0, 1, "", "\nFilename of interface 1: "},
        {"\n", 1, 0, 0, "", "\nFilename of interface 1: "},
        {"a.tri\n\n\n", 1, 0, 0, "ngeo=1 iso=-1 inner=0 totpnt=42 sigma=1,a.tri;",
         "\nTotal: 1 interface , 42 vertices and 80 triangles\n"},
        {"a.tri\n0.33\nb.tri\nxyz\n\n2\n", 1, 0, 0, "ngeo=2 iso=-1 inner=0 totpnt=84 sigma=0.33,a.tri;2,b.tri;",
         "\nTotal: 2 interfaces, 84 vertices and 160 triangles\n"},
        {"a.tri\n", 1, 0, 1, "", "Conductivity just within a.tri: "},
        {"!a.tri\n", 0, 0, 1, "", "Fatal error in durezoz: This program does not allow the isolated source approach"},
        {"a.tri\n1\n!b.tri\n1\n!c.tri\n", 1, 0, 1, "", "There can be only one isolated source interface"},
        {"a.tri\n1\n!b.tri\n2\n\n", 1, 0, 0, "ngeo=2 iso=1 inner=0 totpnt=84 sigma=1,a.tri;2,b.tri;",
         "   Interface b.tri is the isolated source interface\n"},
        {"a.tri\n-1\n", 1, 0, 1, "",
         "\nConductivity cannot be negative!\nFor combined electric/magnetic computations negative conductivity\n"
         "has a special meaning, but that does not apply here.\n\n"},
        {"a.tri\n1\n!b.tri\n-2\n\n", 1, 1, 0, "ngeo=2 iso=1 inner=1 totpnt=84 sigma=1,a.tri;2,b.tri;",
         "   For the gradiometer field b.tri is the only interface\n"},
        {"a.tri\n1\n!b.tri\n-2\n\n", 1, 0, 1, "", "\nConductivity cannot be negative!\n"},
        {"a.tri\n1\nb.tri\n-2\n\n", 1, 1, 1, "", "\nConductivity cannot be negative!\n"},
        {"missing.tri\na.tri\n1\n\n", 1, 0, 0, "ngeo=1 iso=-1 inner=0 totpnt=42 sigma=1,a.tri;",
         "\nFilename of interface 1: \nFilename of interface 1: "},
        {"!missing.tri\na.tri\n1\n\n", 1, 0, 0, "ngeo=1 iso=-1 inner=0 totpnt=42 sigma=1,a.tri;", "Error opening file"},
        {"a.tri\n1\na.tri\n1\n\n", 1, 0, 1, "",
         "Geometry integrety error;\nAny vertex of a.tri is also a vertex of a.tri,\n so they propably intersect!"},
        {"c.tri\n1\nd.tri\n1\n\n", 1, 0, 0, "ngeo=2 iso=-1 inner=0 totpnt=24 sigma=1,c.tri;1,d.tri;", ""},
        // Zero inside the outermost interface is asked again, also after letters.
        {"b.tri\n1\na.tri\n0\n\nabc\n4\n", 1, 0, 0, "ngeo=2 iso=-1 inner=0 totpnt=84 sigma=1,b.tri;4,a.tri;",
         "\nThe conductivity within the outermost interface a.tri cannot be 0\n\n\a"},
        {"a.tri\n0\n\n", 1, 0, 1, "", "The conductivity within the outermost interface a.tri cannot be 0"},
        // So is every conductivity that is 0 or not finite, once the list is complete; the
        // isolated problem divides by the one inside its interface.
        {"a.tri\n1\n!b.tri\n0\n\n0.5\n", 1, 0, 0, "ngeo=2 iso=1 inner=0 totpnt=84 sigma=1,a.tri;0.5,b.tri;",
         "\nThe conductivity within b.tri must be a positive number\n\n\a"},
        {"a.tri\ninf\nb.tri\n-nan\n\n1e39\n2\n3\n", 1, 0, 0, "ngeo=2 iso=-1 inner=0 totpnt=84 sigma=2,a.tri;3,b.tri;",
         "\nThe conductivity within a.tri must be a finite number\n\n\a"},
        {"a.tri\n1\nb.tri\nnan\n\n", 1, 0, 1, "",
         "The conductivity within b.tri must be a finite number\n\n\a\n End of input: no answer to \"Conductivity just "
         "within b.tri\"\n"},
        // An answer longer than 79 characters is cut; the rest of the line is dropped.
        {"a.tri\n1.5" + std::string(76, 'x') + "b.tri\n\n", 1, 0, 0,
         "ngeo=1 iso=-1 inner=0 totpnt=42 sigma=1.5,a.tri;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        ChildOutcome o = geometry(c.answers, c.allowIsolated, c.magnetic);
        EXPECT_EQ(c.status, o.exitStatus) << o.out << o.err;
        // Compared in full, so a row must spell out the whole state, including the semicolon after
        // the last interface.
        EXPECT_EQ(c.state, stateOf(o));
        // Prompts and fatal messages may arrive on different streams. Joining them lets a row give
        // its text without saying which stream carries it.
        EXPECT_NE(std::string::npos, (o.out + o.err).find(c.output)) << o.out << o.err;
        // Among the rows, only the accepted "!b.tri" with -2 in a magnetic run meets this
        // condition.
        if (c.allowIsolated && c.magnetic && c.status == 0) {
            EXPECT_NE(std::string::npos, o.out.find(isolatedLines));
        }
    }
}

// Ten interfaces are given and no empty line after them. Status 0 therefore shows that the tenth
// one closes the list by itself, since an eleventh question would meet the end of the input and
// give status 1.
TEST_F(ModelInput, TheFirstLinesAndATenthInterfaceEndTheList)
{
    std::string answers;
    for (int k = 0; k < 10; ++k) {
        const std::string name = "s" + std::to_string(k) + ".tri";
        // The radii shrink from 1.0 to 0.55, so no two surfaces share vertices; identical surfaces
        // would be refused as intersecting.
        writeSurfaceFile(dir_ / name, 12, 1.0 - 0.05 * k);
        answers += name + "\n1\n";
    }
    ChildOutcome o = geometry(answers);
    EXPECT_EQ(0, o.exitStatus);
    // Position 0 means that nothing is printed before the introduction. The answers come from a
    // redirected input and are not echoed, so the reply "s0.tri contains" follows its prompt on
    // the same line.
    EXPECT_EQ(0u, o.out.find("Enter the names of the geometry files and their corresponding conductivities.\n"
                             "Finish by entering an empty line.\n"
                             "   (A filename preceeded by an exclamation mark (!) is\n"
                             "    considered to be the \"isolated source\" interface)\n"
                             "\nFilename of interface 1: s0.tri contains 12 vertices and 20 triangles\n"
                             "Conductivity just within s0.tri: \nFilename of interface 2: "));
    EXPECT_NE(std::string::npos, o.out.find("Filename of interface 10: "));
    EXPECT_EQ(std::string::npos, o.out.find("Filename of interface 11: "));
    // The blank after 10 belongs to the text searched for, so the count has to be exactly 10.
    EXPECT_EQ(0u, stateOf(o).find("ngeo=10 "));
}

namespace {

// Adds a model of two interfaces with the same mesh, built directly instead of through get_geo.
// Vertices are numbered 1 to 84 and triangles 1 to 160 across both, so vertex 43 and triangle 81
// are the first ones of the second interface. The range limits in the electrode table follow from
// these numbers.
class ElectrodeInput : public ModelInput {
protected:
    void SetUp() override
    {
        // The base version must run as well, because it changes into the folder where el.txt is
        // looked up.
        ModelInput::SetUp();
        const Mesh m = icosphere(42);
        setInterface(0, m, 1.0, "outer", 1.0f);
        setInterface(1, m, 0.8, "inner", 1.0f);
        finishGeometry(2);
    }
    ChildOutcome electrodes(const std::string& file, const std::string& answers)
    {
        // Rewritten for each case, so no electrode file is left over from the case before.
        writeBytes(dir_ / "el.txt", file);
        return runWithAnswers(dir_, answers, [] {
            get_elec(nullptr);
            std::printf("#nel=%d vertex=%d surf=%d name=%s", nel, elec_vertex, surfelec, elname);
            // Electrode records are counted from 1. Three of them are enough to recognise the
            // result and keep the rows for 42 or 84 electrodes short.
            for (int e = 1; e <= nel && e <= 3; ++e) std::printf(" [%d %g %g %s]", el[e].tri, el[e].u, el[e].v, el[e].label);
        });
    }
};

}  // namespace

TEST_F(ElectrodeInput, FilesAndAllVertexChoices)
{
    // Two numbers on a line make a vertex electrode, of which the second number is the vertex: "1
    // 5" gives vertex 5. Three numbers make a triangle electrode with local coordinates, and its
    // triangle is stored from zero: 12 in the file becomes 11. surf=1 needs all electrodes on the
    // first interface, so a single triangle 81 turns it to 0. Text after '!' is the label, cut to
    // 10 characters.
    const struct Case {
        std::string file;
        const char* answers;
        int status;
        // Only the beginning of the printed state, so a row may stop after "name=" where the
        // records do not matter.
        const char* state;
        const char* output;
    } cases[] = {
        {"", "\n", 0, "nel=42 vertex=1 surf=1 name= [1 0 0 ] [2 0 0 ] [3 0 0 ]",
         "All vertices of first interface are electrodes\n"},
        {"", "*\n", 0, "nel=84 vertex=1 surf=0 name=* [1 0 0 ] [2 0 0 ] [3 0 0 ]",
         "All vertices of all interfaces are electrodes\n"},
        {"2\n12 0.2 0.3 !Fz\n1 0 0 ! a long label\n", "el.txt\n", 0,
         "nel=2 vertex=0 surf=1 name=el.txt [11 0.2 0.3 Fz] [0 0 0  a long la]", "\nElectrode file: "},
        {"2\n12 0.2 0.3\n81 0.5 0.5\n", "el.txt\n", 0, "nel=2 vertex=0 surf=0 name=el.txt [11 0.2 0.3 ] [80 0.5 0.5 ]", ""},
        {"2\n1 5\n2 42\n", "el.txt\n", 0, "nel=2 vertex=1 surf=1 name=el.txt [5 0 0 ] [42 0 0 ]", ""},
        {"1\n1 43\n", "el.txt\n", 0, "nel=1 vertex=1 surf=0 name=el.txt [43 0 0 ]", ""},
        // The rest of a line longer than 159 characters is dropped, not read as a line.
        {"2\n1 5" + std::string(200, ' ') + "2 6\n3 7\n", "el.txt\n", 0,
         "nel=2 vertex=1 surf=1 name=el.txt [5 0 0 ] [7 0 0 ]", ""},
        {"2\n1 5\n2 85\n", "el.txt\n", 1, "", "Electrode file refers to non-existent vertices"},
        {"2\n1 5\n2 0\n", "el.txt\n", 1, "", "Electrode file refers to non-existent vertices"},
        {"1\n161 0.2 0.2\n", "el.txt\n", 1, "", "Electrode file refers to non-existent triangles"},
        {"1\n0 0.2 0.2\n", "el.txt\n", 1, "", "Electrode file refers to non-existent triangles"},
        // Unusable files are given up silently and asked for again.
        {"2\n1 5\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name= [1 0 0 ] [2 0 0 ] [3 0 0 ]",
         "\nElectrode file: \nElectrode file: "},
        {"x\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=", "\nElectrode file: \nElectrode file: "},
        {"0\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=", "\nElectrode file: \nElectrode file: "},
        {"99999999\n1 2\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=", "\nElectrode file: \nElectrode file: "},
        {"2\n1 0.2 0.3\n2 0.1\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=", "\nElectrode file: \nElectrode file: "},
        // A local coordinate that is not finite is refused with its line; the file is asked again.
        {"2\n1 0.2 0.3\n2 nan 0.1\n", "el.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=",
         "\n Error reading el.txt: the number in line 3 is not finite\n\n\a\a"},
        {"1\n3 0.2 -inf !Cz\n", "el.txt\n", 1, "",
         "\n Error reading el.txt: the number in line 2 is not finite\n\n\a\a\n End of input: no answer to \"Electrode "
         "file\"\n"},
        {"", "nothere.txt\n\n", 0, "nel=42 vertex=1 surf=1 name=",
         "\n Error opening nothere.txt; please try another filename.\n\n\a\nElectrode file: "},
        {"", "", 1, "", "\nElectrode file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + "|" + c.answers);
        ChildOutcome o = electrodes(c.file, c.answers);
        EXPECT_EQ(c.status, o.exitStatus) << o.out << o.err;
        // Finding the text at position 0 makes this a comparison of the beginning only.
        EXPECT_EQ(0u, stateOf(o).find(c.state)) << stateOf(o);
        EXPECT_NE(std::string::npos, (o.out + o.err).find(c.output)) << o.out << o.err;
    }
}

// The same empty answer gives surf=1 in the table above. Marking the first interface as the
// isolated source changes that flag alone; its 42 vertices still become the electrodes.
TEST_F(ElectrodeInput, IsolatedFirstInterfaceIsNoSurfaceElectrodeModel)
{
    iso_sur = 0;
    ChildOutcome o = electrodes("", "\n");
    EXPECT_EQ(0u, stateOf(o).find("nel=42 vertex=1 surf=0"));
}

TEST_F(ElectrodeInput, TriangleElectrodesInterpolateTheirInterfaceAndCornersAreFound)
{
    nel = 2;
    // Three records for two electrodes, because element 0 is not used.
    el = static_cast<elec_rec*>(std::calloc(3, sizeof(elec_rec)));
    el[1] = {3, 0.2f, 0.3f, ""};
    el[2] = {80 + 3, 0.2f, 0.3f, ""};  // the same triangle on the second interface
    std::vector<float> vec(totpnt + 1);
    // Each entry equals its own index, so an interpolated value reveals which vertices were read.
    for (int k = 1; k <= totpnt; ++k) vec[k] = static_cast<float>(k);
    // Triangle 3, counted from zero, starts at entry 9 of the vertex list.
    const int* c = geo[0].tri + 9;
    // The corner weights are 1 - u - v = 0.5, u = 0.2 and v = 0.3. The mesh counts vertices from 0
    // and vec from 1, hence the 1 added to each corner.
    const float expected = 0.5f * (1 + c[0]) + 0.2f * (1 + c[1]) + 0.3f * (1 + c[2]);
    EXPECT_FLOAT_EQ(expected, elval(1, vec.data()));
    // On the second interface each corner lies 42 entries further on, and as the weights sum to 1,
    // the value grows by exactly 42.
    EXPECT_FLOAT_EQ(expected + 42.0f, elval(2, vec.data()));
    iso_sur = 1;
    EXPECT_FLOAT_EQ(expected, w0_elval(1, vec.data(), 0));
    // With 1 as the last argument the result drops by 1, which is what reading each corner one
    // entry lower gives in this vector.
    EXPECT_FLOAT_EQ(expected - 1.0f, w0_elval(1, vec.data(), 1));
    std::free(el);
    // el is global and would otherwise still point to freed memory when TearDown runs.
    el = nullptr;

    // The first, an inner and the last vertex of the first interface, counted from zero.
    for (int vertex : {0, 7, 41}) {
        int t = -1;
        float u = -1, v = -1;
        ASSERT_EQ(1, lmoutpnt(vertex, &t, &u, &v));
        // Finds which corner of the reported triangle is the vertex; k reaching 3 would mean that
        // the triangle does not contain it.
        int k = 0;
        while (k < 3 && geo[0].tri[3 * t + k] != vertex) ++k;
        ASSERT_LT(k, 3);
        // No triangle before t may contain the vertex, so the result has to be the first match in
        // file order.
        for (int earlier = 0; earlier < t; ++earlier)
            for (int q = 0; q < 3; ++q) EXPECT_NE(vertex, geo[0].tri[3 * earlier + q]);
        // These are the local coordinates at which one corner has the full weight: (0,0) for the
        // first, (1,0) for the second and (0,1) for the third.
        const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        EXPECT_EQ(corners[k][0], u);
        EXPECT_EQ(corners[k][1], v);
    }
    int t;
    float u, v;
    // Vertex 42 exists in the model but belongs to the second interface, so the search covers the
    // first interface only.
    EXPECT_EQ(0, lmoutpnt(42, &t, &u, &v));
}

TEST_F(ModelInput, MeasuredDataFitTheElectrodesAndAreAverageReferenced)
{
    // The number of rows in a data file must equal this count, so two.txt is refused and three.txt
    // fits.
    nel = 3;
    writeBytes(dir_ / "two.txt", "2 2\n1 2\n3 4\n");
    writeBytes(dir_ / "three.txt", "3 2\n1 2\n3 4\n5 9\nsample freq\n250\n");
    writeBytes(dir_ / "plain.txt", "3 1\n1\n2\n6\n");
    ChildOutcome o = runWithAnswers(dir_, "two.txt\nmissing.txt\nthree.txt\n", [] {
        float f = 0;
        float** m = get_measured(&f);
        // The column means of three.txt are (1+3+5)/3 = 3 and (2+4+9)/3 = 5. They appear in shift
        // and are subtracted from the data: the columns sum to 0 and the last value becomes 9 - 5
        // = 4.
        std::printf("#f=%g ntim=%d shift=%g,%g cols=%g,%g m=%g", f, ntim, shift[1], shift[2], m[1][1] + m[2][1] + m[3][1],
                    m[1][2] + m[2][2] + m[3][2], m[3][2]);
    });
    EXPECT_EQ(0, o.exitStatus);
    EXPECT_EQ("f=250 ntim=2 shift=3,5 cols=0,0 m=4", stateOf(o));
    EXPECT_NE(std::string::npos, o.out.find("\nMeasured potential data: two.txt does not fit to electrode file\n"
                                            "number of electrodes: 3\n"
                                            "number of rows in two.txt: 2\n\n\a\a"
                                            "\nMeasured potential data: "));
    o = runWithAnswers(dir_, "plain.txt\n", [] {
        float f = 0;
        get_measured(&f);
        std::printf("#f=%g", f);
    });
    // plain.txt has no frequency after its data, which is reported as -1.
    EXPECT_EQ("f=-1", stateOf(o));
    o = runWithAnswers(dir_, "\n", [] {
        float f = 0;
        std::printf("#%s", get_measured(&f) ? "data" : "none");
    });
    // An empty answer means no data and returns a null pointer; the end of the input, tested next,
    // ends the process instead.
    EXPECT_EQ("none", stateOf(o));
    o = runWithAnswers(dir_, "", [] {
        float f = 0;
        get_measured(&f);
    });
    EXPECT_EQ(1, o.exitStatus);
    // nel is still 3, so the refusal of three.txt below shows that g_get_measured compares the
    // rows with nobs.
    nobs = 2;
    o = runWithAnswers(dir_, "three.txt\ntwo.txt\n", [] {
        float f = 0;
        float** m = g_get_measured(&f);
        std::printf("#f=%g m=%g", f, m[2][2]);
    });
    // The value 4 of two.txt comes back unchanged. Subtracting its column mean of 3 would have
    // left 1, so these data are not average referenced.
    EXPECT_EQ("f=-1 m=4", stateOf(o));
    EXPECT_NE(std::string::npos, o.out.find("three.txt does not fit to observation file\n"
                                            "number of observation points: 2\n"
                                            "number of rows in three.txt: 3\n\n\a\a"));
}

// Answers are accepted in any case, and an unknown or empty one leads to a new question. The
// returned kind is 0, 1 or 2 for fixed, stationary and moving.
TEST_F(ModelInput, ConstraintQuestionSetsEverySource)
{
    const struct {
        const char* answers;
        // The last three are compared only when the child returns normally, so the values in the
        // row for the end of input have no effect.
        int status, kind, flags, nnonlin;
    } cases[] = {
        {"fixed\n", 0, 0, kPositionMirror, 0},
        {"x\n\nStationary\n", 0, 1, kPositionMirror | 1, 3},
        {"MOVING\n", 0, 2, kPositionMirror | 2, 3},
        {"x\n", 1, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        nsource = 1;
        source = static_cast<source_rec*>(std::calloc(1, sizeof(source_rec)));
        // The expected flags keep kPositionMirror but lose 4, and 1 remains only for the
        // stationary answer, so old constraint bits must be cleared before new ones are set.
        source[0].flags = kPositionMirror | 4 | 1;  // symmetric, stationary orientation
        // Starting from 1 makes the change to 3 visible, which is expected for all three
        // constraints.
        source[0].nlin = 1;
        ChildOutcome o = runWithAnswers(dir_, c.answers, [] {
            const int kind = get_constraint();
            std::printf("#%d %d %d %d", kind, source[0].flags, source[0].nlin, source[0].nnonlin);
        });
        EXPECT_EQ(c.status, o.exitStatus);
        if (c.status == 0) {
            EXPECT_EQ(std::to_string(c.kind) + " " + std::to_string(c.flags) + " 3 " + std::to_string(c.nnonlin),
                      stateOf(o));
        }
        std::free(source);
        source = nullptr;
    }
}
