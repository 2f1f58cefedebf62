// The file-driven services of the FEM simulator on a coarse sphere: the kernel's input
// files, node sources and influence nodes from Morvak files (and their missing files),
// node-source spreading, debug files, and one file-driven forward run with its results.
#include "toolbox/simulator/fem/simulator/tests/SimulatorTestSupport.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"

#include <fstream>
#include <sstream>

namespace {

/// A blank-padded slot-width name for the kernel's writers.
std::string padded(const std::string& name)
{
    // The resize fills a short name with blanks and cuts a long one, so the buffer is exactly as
    // long as the length handed over with it.
    std::string text = name;
    text.resize(fekFileNameLength, ' ');
    return text;
}

/// Node-value file of n nodes with d components per node (component-major).
void writeNodeValues(const std::string& name, const std::vector<int32_t>& flags, const std::vector<double>& values,
                     int32_t n, int32_t d)
{
    // The counts go in by address and the name as a bare pointer plus length, so the padded string
    // needs a local that lives through the call.
    const std::string file = padded(name);
    wriknw_(flags.data(), values.data(), &n, &d, file.data(), fekFileNameLength);
}

// Writes all nodes on one row after seven blanks, each right-aligned in six columns: 9 becomes
// five blanks and the digit, -3 four blanks and two characters. A number may take at most six
// characters, sign included, because the padding width is an unsigned difference.
void writeNodeList(const std::string& name, const std::vector<int>& nodes)
{
    std::ofstream out(name);
    out << "boi - knotenfile\nboi - knotennummernkarte\n       ";
    for (int k : nodes) {
        std::string field = std::to_string(k);
        out << std::string(6 - field.size(), ' ') << field;
    }
    out << "\neoi - knotennummernkarte\n";
}

// Returns the whole content, line ends included, so its size can be compared with the file's
// record layout. A file that cannot be opened gives the same empty string as an empty one.
std::string fileText(const std::string& name)
{
    std::ostringstream text;
    text << std::ifstream(name).rdbuf();
    return text.str();
}

// Each test starts with a simulator on the 12 mm sphere. Its input comes through numbered file
// name slots and the kernel's global blocks (fla1_, inf1_ and others), which a test sets before
// calling a service through run().
class FemServicesTest : public FemSimulatorTest {
protected:
    void SetUp() override
    {
        FemSimulatorTest::SetUp();
        VorlixSim_c s;
        s.m_ToleranceForwardSolution = 1e-12;
        model = std::make_unique<SphereModel>(12.0, 6, s);
        n = model->generator.getGrid().n_GridNodes;
    }
    /// Runs body with standard output captured; an Error is reported through threw.
    std::string run(const std::function<void()>& body, bool* threw = nullptr)
    {
        // Standard output can have only one capture at a time, so the capture is ended on the
        // success path and the Error path alike before anything is returned.
        testing::internal::CaptureStdout();
        bool failed = false;
        try {
            body();
        } catch (const Error&) {
            failed = true;
        }
        const std::string out = testing::internal::GetCapturedStdout();
        // A caller that passes threw judges the outcome itself and gets false on success too;
        // without it an Error fails the test and the captured output becomes the message.
        if (threw) *threw = failed;
        else EXPECT_FALSE(failed) << out;
        return out;
    }
    std::unique_ptr<SphereModel> model;
    // Node count of the fixture's mesh. Tests that build a second SphereModel use the same 12.0
    // and 6, so they size their arrays by it as well.
    int n = 0;
};

}  // namespace

TEST_F(FemServicesTest, InitFilesReadsTheListThenTheInputAndToleranceFilesItNames)
{
    // The value is left-justified in 29 columns and the keyword follows directly: "run.inp" leaves
    // 22 blanks. A value longer than 29 characters would push the keyword to the right.
    auto line = [](const std::string& value, const std::string& keyword) {
        std::string text(29, ' ');
        return text.replace(0, value.size(), value) + keyword + "\n";
    };
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before initFiles reads it.
    std::ofstream("list.txt") << line("run.inp", "morvak input file") << line("run.tol", "morvak tolerance file");
    std::ofstream("run.inp") << line("1", "type of influence space");
    std::ofstream("run.tol") << "MORVAK TOLERANCE FILE\n" << line("1.0E-7", "toleranz in der loesung");
    // Only the list has to be named in a slot; the names of the other two files come from its
    // lines.
    fek::setFileName(1, "list.txt");
    const std::string out = run([&] { model->sim->initFiles(); });
    EXPECT_NE(out.find("  Reading contents of file: list.txt\n"), std::string::npos);
    EXPECT_NE(out.find("  Reading contents of file: run.inp\n"), std::string::npos);
    EXPECT_NE(out.find("  Reading contents of file: run.tol\n"), std::string::npos);
    EXPECT_EQ(tol2_.tolerance, 1e-7);

    // An input file whose settings contradict each other stops the reading.
    std::ofstream("run.inp") << line("1", "type of influence space") << line("4", "least squares method");
    bool threw = false;
    run([&] { model->sim->initFiles(); }, &threw);
    EXPECT_TRUE(threw);
}

TEST_F(FemServicesTest, ReadSourcesTakesTheNodeValuesOfSlotEightOrReportsTheMissingFile)
{
    fek::setFileName(8, "sources.knw");
    // The 7s are markers: they must survive the call with the missing file, and the later
    // successful read must replace all of them, zeros included.
    std::vector<int32_t> flags(3 * n, 7);
    std::vector<double> values(3 * n, 7.0);
    // A missing source file is only reported on standard output; an Error here would fail inside
    // run().
    EXPECT_EQ(run([&] { model->sim->readSources(flags.data(), values.data()); }), "filnam(8) is missing\n");
    EXPECT_EQ(flags, std::vector<int32_t>(3 * n, 7));  // nothing read

    std::vector<int32_t> written(3 * n, 0);
    std::vector<double> moments(3 * n, 0.0);
    // Component c of the node with index k sits at c * n + k. Index 4 gets 1.5, 2.5 and 3.5 for x,
    // y and z, while index 9 below gets a z value alone, so mixed-up components or nodes would
    // show.
    for (int c = 0; c < 3; ++c) written[c * n + 4] = 1, moments[c * n + 4] = 1.5 + c;
    written[2 * n + 9] = 1, moments[2 * n + 9] = -2.0;
    writeNodeValues("sources.knw", written, moments, n, 3);
    fla1_.dimension = 3;
    const std::string out = run([&] { model->sim->readSources(flags.data(), values.data()); });
    EXPECT_NE(out.find("Read sources sources.knw"), std::string::npos);
    EXPECT_EQ(flags, written);
    EXPECT_EQ(values, moments);

    fla1_.dimension = 4;  // more components than the arrays hold
    bool threw = false;
    run([&] { model->sim->readSources(flags.data(), values.data()); }, &threw);
    EXPECT_TRUE(threw);
}

TEST_F(FemServicesTest, ReadInfluenceNodesListsTheNodesInNodeOrder)
{
    fek::setFileName(11, "influence.kno");
    // Unsorted and with 2 given twice: the reader has to return 2, 5, 9 and count three nodes, not
    // four.
    writeNodeList("influence.kno", {9, 2, 5, 2});
    CON_Vector_t<int> numbering;
    const std::string out = run([&] { model->sim->readInfluenceNodes(numbering); });
    EXPECT_NE(out.find("  3 Nodes read from file influence.kno"), std::string::npos);
    EXPECT_EQ(inf1_.influenceNodes, 3);
    ASSERT_EQ(numbering.length(), 3u);
    EXPECT_EQ((std::vector<int>{numbering[0], numbering[1], numbering[2]}), (std::vector<int>{2, 5, 9}));

    // One node past the end of the mesh and a negative number: both must be refused.
    for (const std::vector<int>& bad : {std::vector<int>{n + 1}, std::vector<int>{-3}}) {
        writeNodeList("influence.kno", bad);
        bool threw = false;
        run([&] { model->sim->readInfluenceNodes(numbering); }, &threw);
        EXPECT_TRUE(threw) << bad[0];
    }
    // Unlike readSources, a missing file is an Error here, and the failed attempt must not leave
    // an empty file behind.
    fek::setFileName(11, "missing.kno");
    bool threw = false;
    run([&] { model->sim->readInfluenceNodes(numbering); }, &threw);
    EXPECT_TRUE(threw);
    EXPECT_FALSE(std::ifstream("missing.kno").good());
}

TEST_F(FemServicesTest, DebugFilesAreNamedByProcessAndTruncated)
{
    std::ofstream("fem_root.dbg") << "old contents";
    EXPECT_EQ(run([&] { model->sim->openDebugFile("fem"); }), "  Opening the fem-debug-files \n");
    EXPECT_EQ(fileText("fem_root.dbg"), "");
    // From here on the simulator acts as child 3: the file name changes and the opening message is
    // no longer printed.
    model->sim->setProcess(false, 3);
    EXPECT_EQ(run([&] { model->sim->openDebugFile("fem"); }), "");
    EXPECT_TRUE(std::ifstream("fem_child3.dbg").good());
    model->sim->openDebugFile(std::string(120, 'd'));  // the file name is cut to 99 characters
    EXPECT_TRUE(std::ifstream(std::string(99, 'd')).good());
    bool threw = false;
    run([&] { model->sim->openDebugFile("no/such/folder/x"); }, &threw);
    EXPECT_TRUE(threw);
}

TEST_F(FemServicesTest, SpreadMasterSourcesWritesTheSpreadSourcesToSlotEight)
{
    // SetUp has already built a simulator on the same global kernel state, so that state is reset
    // before the second one is built.
    fek::resetKernelState();
    VorlixSim_c s;
    s.m_SourceSimulation = 1;
    SphereModel simulating(12.0, 6, s);
    Grid_c& g = simulating.generator.getGrid();
    // Slot 17 names the file that is read, slot 8 the one that is written.
    fek::setFileName(17, "master.knw");
    fek::setFileName(8, "spread.knw");
    geo1_.sourceDirections = 3;
    fla1_.dimension = 3;
    fla1_.nodes = n;
    dip1_.diagonal = 100.0;
    inpu_.epsilon = 0.05;
    std::vector<int32_t> master(3 * n, 0);
    std::vector<double> moments(3 * n, 0.0);
    master[2 * n + 7] = 1, moments[2 * n + 7] = 1.0;  // one z source
    writeNodeValues("master.knw", master, moments, n, 3);
    const std::string out = run([&] { simulating.sim->spreadMasterSources(g); });
    EXPECT_NE(out.find("  Prepraring source simulation "), std::string::npos);
    EXPECT_NE(out.find("  Read source simulation nodes master.knw"), std::string::npos);
    EXPECT_NE(out.find("   Nodal values written on file spread.knw"), std::string::npos);
    std::vector<int32_t> flags(3 * n);
    std::vector<double> spread(3 * n);
    const int32_t count = fek::readNodeValues("spread.knw", flags.data(), spread.data(), n, 3);
    EXPECT_GT(count, 0);
    // The source's own node carries the largest share, along z only.
    const auto top = std::max_element(spread.begin(), spread.end());
    // The offset checks component and node together: 2 * n selects the z block, 7 the node.
    EXPECT_EQ(top - spread.begin(), 2 * n + 7);
    // The first 2 * n entries are the x and y components.
    for (int k = 0; k < 2 * n; ++k) EXPECT_EQ(spread[k], 0.0);

    // The count stays wrong for the last call below, which still returns silently because its
    // simulator has no source simulation.
    fla1_.nodes = n + 1;  // a source count other than the grid's
    bool threw = false;
    run([&] { simulating.sim->spreadMasterSources(g); }, &threw);
    EXPECT_TRUE(threw);
    // Without the source simulation nothing happens.
    EXPECT_EQ(run([&] { model->sim->spreadMasterSources(g); }), "");
}

// Columns of the result file by the settings: the potential, the dipole components, the
// sources, then the analytic potential and the singular and correction potentials when
// asked for, zeros with blank titles up to 13.
TEST_F(FemServicesTest, SourceSimulationSolvesAndWritesTheResultFiles)
{
    struct Case {
        int analytic, rango;
        std::vector<std::string> titles;  // columns 5 on
    };
    const Case cases[] = {{0, 0, {""}}, {1, 0, {"Pot-ana. [uV]", ""}}, {0, 1, {"Pot-sng. [uV]", "Pot-cor. [uV]", ""}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("analytic " + std::to_string(c.analytic) + " rango " + std::to_string(c.rango));
        // The slot names and block values below are set after this reset, once per case.
        fek::resetKernelState();
        VorlixSim_c s;
        s.m_AnalyticalDipole = c.analytic;
        s.m_DipoleModelRango = c.rango;
        SphereModel simulating(12.0, 6, s);
        // Slots 11 and 8 are inputs of the run, slots 10 and 9 its outputs.
        fek::setFileName(11, "influence.kno");
        fek::setFileName(8, "sources.knw");
        fek::setFileName(10, "result.erg");
        fek::setFileName(9, "potential.knw");
        writeNodeList("influence.kno", {1, 2, 3});
        fla1_.dimension = 3;
        std::vector<int32_t> flags(3 * n, 0);
        std::vector<double> moments(3 * n, 0.0);
        flags[n + 11] = 1, moments[n + 11] = 2.0;
        writeNodeValues("sources.knw", flags, moments, n, 3);
        inv1_.nodadjMode = 1;
        inpu_.sigma0 = 0.33e-3;  // of the analytic comparison
        dip1_.halfLargestExtent = 92.0;
        // A unit load at a node that carries no electrode.
        const int* channels = simulating.generator.getGrid().getGridEvaluationNodes();
        int loadNode = n / 2;
        while (channels[loadNode] != 0) ++loadNode;
        std::fill(simulating.sim->rhs().begin(), simulating.sim->rhs().end(), 0.0);
        simulating.sim->rhs()[loadNode] = -1.0;
        CON_Matrix_t<double> unused;
        const std::string out = run([&] { simulating.sim->sourceSimulation(CON_Vector_t<double>(), unused); });
        // Comparing two truth values checks that the message appears in the cases that call for it
        // and is absent in the others.
        EXPECT_EQ(out.find("  Shortcut if influence equals volume geometry") != std::string::npos, c.rango == 0);
        EXPECT_EQ(out.find(" Calculate analytical solution on global FIL_Mesh") != std::string::npos, c.analytic == 1);
        EXPECT_NE(out.find("  Reference solution finished, writing results"), std::string::npos);
        const std::vector<double>& u = simulating.sim->solution();
        EXPECT_GT(std::fabs(u[loadNode]), 0.0);
        // The potential read back from slot 9 is the solution, to the digits the file keeps.
        std::vector<int32_t> written(n);
        std::vector<double> potential(n);
        EXPECT_EQ(fek::readNodeValues("potential.knw", written.data(), potential.data(), n, 1), n);
        // The bound scales with the potential at the load node, since a bound relative to each
        // node's own value would be too strict where the potential is near zero.
        for (int k = 0; k < n; ++k) EXPECT_NEAR(potential[k], u[k], 1e-4 * std::fabs(u[loadNode])) << k;
        // A header record, a record of kind and titles, 13 columns of n values.
        const std::string result = fileText("result.erg");
        // A record of 4000 bytes holds 500 doubles, and the division rounds up: 500 nodes take one
        // record per column, 501 take two. With 1200 nodes the file would have 2 + 13 * 3 = 41
        // records.
        const size_t record = 4000, perColumn = (n - 1) / 500 + 1;
        ASSERT_EQ(result.size(), record * (2 + 13 * perColumn));
        auto title = [&](int column) {
            // The titles start 12 bytes into the second record, 20 characters each, so column 3
            // begins at byte 4000 + 12 + 40 = 4052.
            const std::string t = result.substr(record + 12 + 20 * (column - 1), 20);
            // For an all-blank title the search gives npos, and adding 1 wraps to 0, which yields
            // the empty string.
            return t.substr(0, t.find_last_not_of(' ') + 1);
        };
        EXPECT_EQ(title(1), "Potential [uV]");
        EXPECT_EQ(title(3), "Dipol-y [nAm]");
        EXPECT_EQ(title(5), "Quellen [nA]");
        // Entry k belongs to column 6 + k: with rango 1, columns 6 and 7 hold the singular and
        // correction potentials. The empty last entry checks that the next column is untitled.
        for (size_t k = 0; k < c.titles.size(); ++k) EXPECT_EQ(title(6 + int(k)), c.titles[k]) << k;
        EXPECT_EQ(title(13), "");
    }
}
