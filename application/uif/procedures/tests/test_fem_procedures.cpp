// The FEM procedures of the dorvane program on the shipped four-shell example of 8 mm
// hexahedra: the FE transfer matrix and its header check, the volume and surface lead
// fields, a source simulation fitted back by each dipole fit, a fit to the homogeneous-
// sphere series, and the records of the failing steps.
#include "application/uif/procedures/tests/ChecksumText.h"
#include "application/uif/procedures/tests/DorvaneRuns.h"
#include "toolbox/simulator/fem/heads/GRI_VistaMesh.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr long headNodes = 7563, sourceNodes = 667, cortexNodes = 162, electrodes = 64;
constexpr double voxelMm = 8.0;
const float dipoleMm[3] = {25, -15, 45};

/// The example's files in a fresh folder, its parameter file with `from` replaced by `to`.
struct FEMExample : ExampleCopy {
    explicit FEMExample(const std::string& from = "", const std::string& to = "") : ExampleCopy(FEM_EXAMPLE)
    {
        std::string parameters = readBytes(*this / "fem.par");
        if (!from.empty()) {
            const size_t at = parameters.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) parameters.replace(at, from.size(), to);
        }
        writeBytes(*this / "fem.par", parameters);
        original = parameters.size();
    }
    int run(const std::vector<std::string>& arguments, std::string* console = nullptr) const
    {
        return dorvaneStatus(dir, arguments, console);
    }
    /// The records the runs appended to the parameter file.
    std::string records() const { return appended(*this / "fem.par", original); }
    size_t original = 0;
};

const std::vector<std::string> transferRun = {"-i", "FEtransfermatrix", "-h", "head.v", "-s", "electrodes64.elc",
                                              "-p", "fem.par", "-o", "transfer"};
const std::vector<std::string> headerCheckRun = {"-i", "leadfieldmatrix_hlib", "-fwd", "FEM", "-sens", "EEG", "-t",
                                                 "transfer", "-g", "sources.v", "-h", "head.v", "-s",
                                                 "electrodes64.elc", "-p", "fem.par", "-l", "checked"};

std::vector<std::string> simulationRun(const std::string& dipoles, const std::string& out)
{
    return {"-i", "sourcesimulation", "-fwd", "FEM", "-sens", "EEG", "-h", "head.v", "-s", "electrodes64.elc", "-p",
            "fem.par", "-dip", dipoles, "-o", out};
}

std::vector<std::string> fitRun(const std::string& data, const std::string& out,
                                const std::string& procedure = "rotatingdipolefit")
{
    return {"-i", procedure, "-fwd", "FEM", "-sens", "EEG", "-ndip", "1", "-r", data, "-h", "head.v", "-s",
            "electrodes64.elc", "-p", "fem.par", "-o", out};
}

/// Distance in mm of a fit's single dipole from the example's dipole.
double fitError(const FEMExample& f, const std::string& fit) { return fittedDistance(f / (fit + ".pos"), dipoleMm); }

/// The goodness of fit per time step that a fit prints, in %.
std::vector<double> goodnessOfFit(const std::string& console)
{
    const std::string title = "GOF for each column of referencedata (timesteps):";
    const size_t at = console.find(title);
    std::vector<double> values;
    if (at == std::string::npos) return values;
    std::istringstream line(console.substr(console.find('\n', at) + 1));
    std::string first;
    std::getline(line, first);
    std::istringstream numbers(first);
    for (double v; numbers >> v;) values.push_back(v);
    return values;
}

/// The samples of an Ezu data file, one vector per time step (lines end in CR LF or LF).
std::vector<std::vector<double>> dataColumns(const std::string& path)
{
    std::istringstream in(readBytes(path));
    std::vector<std::vector<double>> columns;
    std::string line;
    while (std::getline(in, line) && line.rfind("ValuesTransposed", 0) != 0) {
    }
    while (std::getline(in, line) && line.find(": ") != std::string::npos) {
        std::istringstream values(line.substr(line.find(": ") + 2));
        columns.emplace_back();
        for (double v; values >> v;) columns.back().push_back(v);
    }
    return columns;
}

double determinant(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

/// x of m x = b by Cramer's rule.
void solve3(const double m[3][3], const double b[3], double x[3])
{
    for (int c = 0; c < 3; ++c) {
        double replaced[3][3];
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q) replaced[p][q] = q == c ? b[p] : m[p][q];
        x[c] = determinant(replaced) / determinant(m);
    }
}

}  // namespace

TEST(FEMProcedures, TransferMatrixHeaderIsAcceptedForItsMeshAndRefusedForAnother)
{
    FEMExample f("SourceSpaceIn= 1\n", "SourceSpaceIn= 1\nResultOut= 2\n");  // an empty matrix has no Vista form
    std::string console;
    ASSERT_EQ(f.run(transferRun, &console), 0) << console;
    EXPECT_NE(console.find("  Generate temporary file for (64 x 7563) FE transfer matrix...\n"), std::string::npos);
    const std::string header = readBytes(f / "transfer.mat");
    const std::string nineLines = "Rows:\t64\nCols:\t7563\nBytes:\t8\nFileMatrix:\ttransfer.bin\nDipoleModel:\tVenant\n"
                                  "SensorType:\tEEG\nSensors:\t64\nFEMNodes:\t7563\nFEMElements:\t6272\n";
    ASSERT_EQ(header.substr(0, nineLines.size()), nineLines);
    // The checksum of the nodes' x as the head model stores them (cut to four decimals
    // after adding 0.2 in the fourth: -8 becomes -7.9999).
    std::vector<double> x;
    {
        VistaMeshFile head(f / "head.v", "test", "cannot open", "rb");
        for (int k = 1; k <= headNodes; ++k) {
            double p[3];
            meshNodePosition(head.nodeGraph(), k, p, "test");
            x.push_back(std::trunc(p[0] * 10000 + 0.2) / 10000);
        }
    }
    EXPECT_EQ(header.substr(nineLines.size()), "FEMchecksum:\t0x" + meanXChecksum(x) + "\n");

    // Row r holds the potentials of a unit load at electrode r + 1 against the reference
    // electrode; no electrode follows the last, whose row stays zero.
    const std::string bin = readBytes(f / "transfer.bin");
    ASSERT_EQ(bin.size(), size_t(electrodes * headNodes * sizeof(double)));
    const double* rows = reinterpret_cast<const double*>(bin.data());
    std::vector<long> loaded;  // the node of electrode r + 1: where its own load peaks
    for (long r = 0; r < electrodes; ++r) {
        double norm = 0.0;
        long peak = 0;
        for (long j = 0; j < headNodes; ++j) {
            norm += std::fabs(rows[r * headNodes + j]);
            if (rows[r * headNodes + j] > rows[r * headNodes + peak]) peak = j;
        }
        EXPECT_EQ(norm > 0.0, r + 1 < electrodes) << r;
        loaded.push_back(peak);
    }
    loaded.pop_back();
    EXPECT_EQ(std::set<long>(loaded.begin(), loaded.end()).size(), size_t(electrodes - 1));
    // Reciprocity: the potential at electrode b of a load at electrode a is that at a of a load at b.
    for (long a = 0; a + 1 < electrodes; ++a)
        for (long b = 0; b < a; ++b) {
            const double ab = rows[a * headNodes + loaded[b]], ba = rows[b * headNodes + loaded[a]];
            ASSERT_NEAR(ab, ba, 1e-6 * std::fabs(rows[a * headNodes + loaded[a]])) << a << " " << b;
        }

    ASSERT_EQ(f.run(headerCheckRun, &console), 0) << console;
    EXPECT_NE(console.find("Compute leadfieldmatrix for 667 nodes and 3 directions"), std::string::npos);
    EXPECT_EQ(readBytes(f / "checked"), "NumberRows=\t0\nNumberColumns=\t0\nMatrix\tchecked.mab\n");
    EXPECT_EQ(f.records(), "");

    // A second run on the same mesh writes the same header.
    ASSERT_EQ(f.run(transferRun, &console), 0) << console;
    EXPECT_EQ(readBytes(f / "transfer.mat"), header);
}

TEST(FEMProcedures, FailingStepsAppendTheirRecords)
{
    const struct {
        const char* name;
        std::string from, to;  // parameter-file edit
        std::vector<std::string> arguments;
        std::string header;  // written over transfer.mat after the transfer run ("-": removed)
        const char* said;
        std::string record;
    } cases[] = {
        {"missing head grid", "", "", {"-i", "FEtransfermatrix", "-h", "missing.v", "-s", "electrodes64.elc", "-p",
                                       "fem.par", "-o", "transfer"},
         "", "  Could not read HeadGridFile -- > Vorlix stopped !",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_FEtransfermatrix", "Inverse Procedure failed")},
        {"head grid format without an FE model", "HeadGridIn= 1", "HeadGridIn= 2", transferRun, "",
         "No FE head model can be generated from this head-grid format (HeadGridIn= 1 Vista or 3 Vorlix).",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_FEtransfermatrix", "Inverse Procedure failed")},
        {"header of another mesh", "", "", headerCheckRun, "-another",
         "Checksum does not match in Transfer Matrix Data Header (*.mat)",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_leadfieldmatrix_hlib", "Procedure failed")},
        {"header without its checksum line", "", "", headerCheckRun, "Rows:\t64\nCols:\t7563\nBytes:\t8\n",
         "Checksum does not match in Transfer Matrix Data Header (*.mat)",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_leadfieldmatrix_hlib", "Procedure failed")},
        {"no header", "", "", headerCheckRun, "-", "Could not read Transfer Matrix Data Header (*.mat)",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_leadfieldmatrix_hlib", "Procedure failed")},
        {"missing head grid for the header check", "", "", {"-i", "leadfieldmatrix_hlib", "-fwd", "FEM", "-sens",
                                                             "EEG", "-t", "transfer", "-g", "sources.v", "-h",
                                                             "missing.v", "-s", "electrodes64.elc", "-p", "fem.par",
                                                             "-l", "checked"},
         "", "  Could not read HeadGridFile -- > Vorlix stopped !",
         errorRecord(kRecordOperationFailed, "fatal", "uif2_leadfieldmatrix_hlib", "Procedure failed")},
    };
    FEMExample made;
    ASSERT_EQ(made.run(transferRun), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FEMExample f(c.from, c.to);
        const bool checksHeader = c.arguments[1] == "leadfieldmatrix_hlib";
        if (checksHeader)
            for (const char* name : {"transfer.mat", "transfer.bin"})
                std::filesystem::copy_file(made / name, f / name);
        if (c.header == "-") std::filesystem::remove(f / "transfer.mat");
        if (c.header == "-another") {
            std::string other = readBytes(f / "transfer.mat");
            other.replace(other.rfind("0x") + 2, std::string::npos, "0000000040\n");
            writeBytes(f / "transfer.mat", other);
        } else if (!c.header.empty() && c.header != "-") {
            writeBytes(f / "transfer.mat", c.header);
        }
        std::string console;
        EXPECT_NE(f.run(c.arguments, &console), 0);
        EXPECT_NE(console.find(c.said), std::string::npos) << console;
        EXPECT_EQ(f.records().substr(0, c.record.size()), c.record);
        if (!checksHeader) {
            EXPECT_FALSE(std::filesystem::exists(f / "transfer.mat"));
        }
        EXPECT_FALSE(std::filesystem::exists(f / "checked"));
    }
}

TEST(FEMProcedures, VolumeLeadFieldColumnIsTheSimulatedFieldOfADipoleAtItsNode)
{
    FEMExample f;
    std::string console;
    ASSERT_EQ(f.run({"-i", "leadfieldmatrix_inbrainvolume", "-fwd", "FEM", "-sens", "EEG", "-g", "sources.v", "-h",
                     "head.v", "-s", "electrodes64.elc", "-p", "fem.par", "-l", "lf"},
                    &console),
              0)
        << console;
    EXPECT_EQ(readBytes(f / "lf.mat"), "NumberRows=\t64\nNumberColumns=\t2001\nMatrix\tlf.mab\n");
    const std::vector<float> lf = readFloats(f / "lf.mab");  // sensors x (direction-major node columns), V/(A m)
    ASSERT_EQ(lf.size(), size_t(electrodes * 3 * sourceNodes));
    for (long c = 0; c < 3 * sourceNodes; ++c) {  // average reference
        double sum = 0.0, size = 0.0;
        for (long r = 0; r < electrodes; ++r) sum += lf[r * 3 * sourceNodes + c], size += std::fabs(lf[r * 3 * sourceNodes + c]);
        ASSERT_LT(std::fabs(sum), 1e-5 * size) << c;
    }

    // The source node at (24, -24, 48) mm, direction y, simulated as a dipole of 10 nAm.
    int node = -1;
    {
        VistaMeshFile sources(f / "sources.v", "test", "cannot open", "rb");
        for (int k = 1; k <= sourceNodes && node < 0; ++k) {
            double p[3];
            meshNodePosition(sources.nodeGraph(), k, p, "test");
            if (p[0] == 24 && p[1] == -24 && p[2] == 48) node = k - 1;
        }
    }
    ASSERT_GE(node, 0);
    writeBytes(f / "node.dip", "#Fixed Dipoles\nUnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t1\n"
                               "NumberTimeSteps=\t1\nTimeSteps\t0.000000(0.001000)0.000000\nPositionsFixed\n"
                               "1: 24\t-24\t48\nMomentsFixed\n1: 0\t1\t0\nMagnitudes\n1: 10\n");
    ASSERT_EQ(f.run(simulationRun("node.dip", "node"), &console), 0) << console;
    const std::vector<std::vector<double>> simulated = dataColumns(f / "node.msr");  // uV
    ASSERT_EQ(simulated.size(), 1u);
    ASSERT_EQ(simulated[0].size(), size_t(electrodes));
    double largest = 0.0;
    for (double v : simulated[0]) largest = std::max(largest, std::fabs(v));
    ASSERT_GT(largest, 0.1);
    for (long r = 0; r < electrodes; ++r)
        EXPECT_NEAR(simulated[0][r], 1e6 * 10e-9 * lf[r * 3 * sourceNodes + sourceNodes + node], 1e-5 * largest) << r;
    EXPECT_EQ(f.records(), "");
}

TEST(FEMProcedures, CortexLeadFieldIsTheBrainSurfaceLeadFieldAlongTheNodeNormals)
{
    FEMExample f;
    std::string console;
    const auto leadField = [&](const std::string& place, const std::string& out) {
        return f.run({"-i", "leadfieldmatrix_" + place, "-fwd", "FEM", "-sens", "EEG", "-g", "cortex.v", "-h", "head.v",
                      "-s", "electrodes64.elc", "-p", "fem.par", "-l", out},
                     &console);
    };
    ASSERT_EQ(leadField("oncortex", "normal"), 0) << console;
    EXPECT_NE(console.find("Compute leadfieldmatrix for 162 nodes and 1 directions"), std::string::npos);
    ASSERT_EQ(leadField("onbrainsurface", "xyz"), 0) << console;
    EXPECT_NE(console.find("Compute leadfieldmatrix for 162 nodes and 3 directions"), std::string::npos);
    const std::vector<float> normal = readFloats(f / "normal.mab"), xyz = readFloats(f / "xyz.mab");
    ASSERT_EQ(normal.size(), size_t(electrodes * cortexNodes));
    ASSERT_EQ(xyz.size(), size_t(electrodes * 3 * cortexNodes));

    // Column j of the cortex field is the x, y, z columns of node j combined with the node's
    // unit normal, which on this sphere points along the radius.
    VistaMeshFile cortex(f / "cortex.v", "test", "cannot open", "rb");
    for (long j = 0; j < cortexNodes; ++j) {
        // Direction p of node j (columns are direction-major).
        const auto column = [&](long r, int p) { return double(xyz[r * 3 * cortexNodes + p * cortexNodes + j]); };
        double gram[3][3] = {}, right[3] = {}, b2 = 0.0;  // normal equations of the least-squares n
        for (long r = 0; r < electrodes; ++r) {
            const double b = normal[r * cortexNodes + j];
            b2 += b * b;
            for (int p = 0; p < 3; ++p) {
                right[p] += column(r, p) * b;
                for (int q = 0; q < 3; ++q) gram[p][q] += column(r, p) * column(r, q);
            }
        }
        double n[3];
        solve3(gram, right, n);
        double residual = 0.0;
        for (long r = 0; r < electrodes; ++r) {
            double e = -normal[r * cortexNodes + j];
            for (int p = 0; p < 3; ++p) e += n[p] * column(r, p);
            residual += e * e;
        }
        double position[3];
        meshNodePosition(cortex.nodeGraph(), static_cast<int>(j + 1), position, "test");
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double radial = (n[0] * position[0] + n[1] * position[1] + n[2] * position[2]) / (length * 60.0);
        EXPECT_LT(std::sqrt(residual / b2), 1e-5) << j;
        EXPECT_NEAR(length, 1.0, 1e-4) << j;
        EXPECT_GT(std::fabs(radial), 0.99) << j;
    }
    EXPECT_EQ(f.records(), "");
}

TEST(FEMProcedures, TheFilesOfAnFEMSimulationReplaceTheOldOnesInOneCommit)
{
    // The measurement file and its Vista copy, the potentials beside the head model and
    // the Baskel files: four writers, one commit.
    FEMExample f;
    std::string moved = readBytes(f / "one_dipole.dip");
    const size_t at = moved.find("25");
    ASSERT_NE(at, std::string::npos);
    moved.replace(at, 2, "20");
    writeBytes(f / "moved.dip", moved);
    expectReplacedInOneCommit(f.dir.path(), "FEM simulation", simulationRun("one_dipole.dip", "out"),
                              simulationRun("moved.dip", "out"),
                              {"out.msr", "out.v", "head.v.potential", "head.v.ascii", "out.pts", "out.hex", "out.pot",
                               "out.fld"},
                              "head.v.potential");
}

TEST(FEMProcedures, SimulatedDipoleIsFittedBackByEveryFit)
{
    FEMExample f;
    std::string console;
    ASSERT_EQ(f.run(simulationRun("one_dipole.dip", "sim"), &console), 0) << console;
    const struct {
        const char* procedure;
        size_t positions;  // one per dipole, or per dipole and sample for the moving dipole
    } fits[] = {{"rotatingdipolefit", 1}, {"movingdipolefit", 3}, {"fixeddipolefit", 1}};
    for (const auto& fit : fits) {
        SCOPED_TRACE(fit.procedure);
        ASSERT_EQ(f.run(fitRun("sim.msr", fit.procedure, fit.procedure), &console), 0) << console;
        const std::vector<float> pos = readFloats(f / (std::string(fit.procedure) + ".pos"));
        ASSERT_EQ(pos.size(), 3 * fit.positions);
        // The Venant loads sit on the mesh node nearest to the dipole and its neighbours, with
        // a fixed sum of moments; inside that node's cell (one voxel edge wide) the position
        // moves only their higher moments, so a fit finds the dipole to within about a voxel edge.
        for (size_t k = 0; k < fit.positions; ++k) EXPECT_LT(distance(&pos[3 * k], dipoleMm), voxelMm) << k;
        const std::vector<double> gof = goodnessOfFit(console);
        ASSERT_EQ(gof.size(), 3u) << console;
        for (double g : gof) EXPECT_GT(g, 99.0);
    }
    EXPECT_EQ(f.records(), "");
}

TEST(FEMProcedures, HomogeneousSeriesDataIsFittedNearItsDipole)
{
    // With every shell at 0.33 S/m the mesh is a homogeneous sphere: the model differs from
    // the series only by the voxel staircase of its surface and the spread of the Venant
    // loads, both a fraction of a voxel.
    FEMExample f("0.43 0.01 1.79 0.33", "0.33 0.33 0.33 0.33");
    std::string console;
    ASSERT_EQ(f.run(fitRun("series_homogeneous.msr", "fit"), &console), 0) << console;
    EXPECT_LT(fitError(f, "fit"), voxelMm / 2);
    EXPECT_EQ(f.records(), "");
}

namespace {

/// RDM and MAG of b against a, both average-referenced.
std::pair<double, double> rdmAndMag(std::vector<double> a, std::vector<double> b)
{
    for (std::vector<double>* v : {&a, &b}) {
        double mean = 0.0;
        for (double x : *v) mean += x / v->size();
        for (double& x : *v) x -= mean;
    }
    double na = 0.0, nb = 0.0, d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) na += a[i] * a[i], nb += b[i] * b[i];
    na = std::sqrt(na), nb = std::sqrt(nb);
    for (size_t i = 0; i < a.size(); ++i) d += std::pow(a[i] / na - b[i] / nb, 2);
    return {std::sqrt(d), nb / na};
}

}  // namespace

TEST(FEMProcedures, SubtractionModelRunsOnTheVoxelsOfTheExample)
{
    // The example's voxels are read with coordinates shifted by a fraction of a micrometre:
    // not exact cubes, which the subtraction model's box rules must take. Its potentials
    // agree with the series on the homogeneous mesh and with the Venant model on the shells.
    const struct {
        const char* what;
        const char* shells;
        const char* reference;  // a data file of the example, or a Venant simulation
        double rdm, mag;
    } cases[] = {{"homogeneous sphere against its series", "0.33 0.33 0.33 0.33", "series_homogeneous.msr", 0.1, 0.05},
                 {"four shells against the Venant model", "0.43 0.01 1.79 0.33", nullptr, 0.1, 0.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FEMExample subtraction("dipolemodel= 0", "dipolemodel= 2");
        std::string parameters = readBytes(subtraction / "fem.par"), console;
        parameters.replace(parameters.find("0.43 0.01 1.79 0.33"), 19, c.shells);
        writeBytes(subtraction / "fem.par", parameters);
        ASSERT_EQ(subtraction.run(simulationRun("one_dipole.dip", "sim"), &console), 0) << console;
        EXPECT_NE(console.find("+++++ END IMPROVED SUBTRACTION MODEL +++++"), std::string::npos);
        std::vector<std::vector<double>> reference;
        if (c.reference) {
            reference = dataColumns(subtraction / c.reference);
        } else {
            FEMExample venant;
            ASSERT_EQ(venant.run(simulationRun("one_dipole.dip", "sim"), &console), 0) << console;
            reference = dataColumns(venant / "sim.msr");
        }
        const std::vector<std::vector<double>> simulated = dataColumns(subtraction / "sim.msr");
        ASSERT_FALSE(simulated.empty());
        ASSERT_FALSE(reference.empty());
        const auto [rdm, mag] = rdmAndMag(reference[0], simulated[0]);
        EXPECT_LT(rdm, c.rdm);
        EXPECT_NEAR(mag, 1.0, c.mag);
    }
}
