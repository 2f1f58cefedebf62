// Lead fields of cortex and volume source spaces on a homogeneous sphere, against the
// closed-form potential of a dipole in a sphere (average reference).
#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

namespace {

using Vec = std::array<double, 3>;
// In metres and S/m. The test writes the same two values into one.par, so they must be changed
// together.
const double radius = 0.092, sigma = 0.33;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Potential at r on the surface of a homogeneous sphere (centre at the origin) of the
/// dipole q at r0: V = (2 d.q / |d|^3 + (|d| r + |r| d).q / (|r| |d| (|r||d| + |r|^2 - r0.r))) / (4 pi sigma),
/// d = r - r0.
double spherePotential(const Vec& r, const Vec& r0, const Vec& q)
{
    const Vec d = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const double dn = std::sqrt(dot(d, d)), rn = std::sqrt(dot(r, r));
    Vec f;
    for (int k = 0; k < 3; ++k) f[k] = dn * r[k] + rn * d[k];
    // Needs r0 strictly inside the sphere, since both terms divide by the distance dn. For a
    // dipole at the centre d equals r, the terms become 2 r.q / |r|^3 and r.q / |r|^3, and the sum
    // is the familiar 3 r.q / |r|^3.
    const double term1 = 2.0 * dot(d, q) / (dn * dn * dn);
    const double term2 = dot(f, q) / (rn * dn * (rn * dn + rn * rn - dot(r0, r)));
    return (term1 + term2) / (4.0 * M_PI * sigma);
}

std::vector<Vec> electrodes()
{
    std::vector<Vec> e;
    const std::string text = readBytes(std::string(QUAZEL_EXAMPLES) + "/electrodes64.elc");
    // The heading with its line break is 10 characters long, so reading starts at the first
    // coordinate. The file must contain that heading.
    std::istringstream in(text.substr(text.find("Positions\n") + 10));
    for (int k = 0; k < 64; ++k) {
        Vec p;
        in >> p[0] >> p[1] >> p[2];
        // Millimetres in the file, metres in the formula.
        for (double& c : p) c *= 0.001;
        e.push_back(p);
    }
    return e;
}

/// Average-referenced analytic gain column of a dipole.
std::vector<double> analyticColumn(const std::vector<Vec>& e, const Vec& r0, const Vec& q)
{
    std::vector<double> v;
    double mean = 0.0;
    for (const Vec& r : e) {
        Vec onSurface = r;
        // The closed form holds only on the surface, so each electrode is first moved along its
        // radius to 0.092 m.
        const double scale = radius / std::sqrt(dot(r, r));
        for (double& c : onSurface) c *= scale;
        v.push_back(spherePotential(onSurface, r0, q));
        mean += v.back();
    }
    // Until this division mean holds the plain sum. Afterwards the column sums to zero, which is
    // the average reference the computed lead field is compared in.
    for (double& x : v) x -= mean / static_cast<double>(v.size());
    return v;
}

// x changes fastest, then y, then z, so the first four nodes form the square at z = 30 mm. The
// farthest node, (20, 10, 40), is about 46 mm from the centre, well inside the 92 mm sphere.
const std::vector<Vec> nodesMm = {{10, 0, 30}, {20, 0, 30}, {10, 10, 30}, {20, 10, 30},
                                  {10, 0, 40}, {20, 0, 40}, {10, 10, 40}, {20, 10, 40}};

std::string rows(const std::vector<Vec>& v)
{
    std::ostringstream out;
    for (const Vec& p : v) out << p[0] << " " << p[1] << " " << p[2] << "\n";
    return out.str();
}

}  // namespace

TEST(LeadFieldProcedures, LeadFieldsEqualTheClosedFormOfTheHomogeneousSphere)
{
    ExampleFolder f;
    writeBytes(f / "one.par", "[SphereSimulator]\nnumspheres= 1\nradii=\n0.092\nconductivities=\n0.33\n"
                              "centerx= 0\ncentery= 0\ncenterz= 0\n");
    // The cube lists its corners ring by ring: 0 1 3 2 goes round the lower square, 4 5 7 6 round
    // the upper one in the same sense.
    writeBytes(f / "volume.grid", "NumberPositions= 8\nUnitPosition\tmm\nPositionsFixed\n" + rows(nodesMm) +
                                      "NumberCubes= 1\nCubes\n0 1 3 2 4 5 7 6\n");
    // Unit vectors, because they serve unscaled as the dipole moments of the expected columns. The
    // last one (0.36 + 0.64 = 1) mixes x and z.
    const std::vector<Vec> normals = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.6, 0, 0.8}};
    // Taking the first four nodes lets nodesMm[j] give the position of node j in both cases.
    const std::vector<Vec> surfaceNodes(nodesMm.begin(), nodesMm.begin() + 4);
    writeBytes(f / "cortex.grid", "NumberPositions= 4\nUnitPosition\tmm\nPositionsFixed\n" + rows(surfaceNodes) +
                                      "Segments= 1\nMomentsFixed\n" + rows(normals) +
                                      "NumberPolygons= 2\nPolygons\n0 1 2\n1 3 2\n");
    const std::vector<Vec> e = electrodes();
    const struct {
        const char* name;
        bool (UIF2_c::*driver)(std::string, std::string, std::string, sensortype_e, std::string, std::string,
                               forwardtype_e);
        const char* grid;
        size_t nodes;
        // With normals a node has one column, for the dipole along its normal; without them it has
        // three, for x, y and z.
        bool withNormals;
    } cases[] = {
        {"volume", &UIF2_c::uif2_leadfieldmatrix_inbrainvolume, "volume.grid", 8, false},
        {"cortex", &UIF2_c::uif2_leadfieldmatrix_oncortex, "cortex.grid", 4, true},
    };
    for (const auto& c : cases) {
        UIF2_c layer;
        testing::internal::CaptureStdout();
        // The output name goes in without an extension; the matrix is read back below from that
        // name with ".mat" added, so the written file is tested as well.
        const bool ok = (layer.*c.driver)(f / c.grid, "", f / "electrodes64.elc", sensortype_EEG, f / "one.par",
                                          f / c.name, forwardtype_Sphere);
        const std::string console = testing::internal::GetCapturedStdout();
        // Stops the test here, as without a successful run there is no matrix to read back.
        ASSERT_TRUE(ok) << c.name << console;
        EXPECT_NE(console.find("Compute leadfieldmatrix for " + std::to_string(c.nodes) + " nodes and " +
                               (c.withNormals ? "1" : "3") + " directions"),
                  std::string::npos)
            << c.name;
        CON_Matrix_t<double> lf;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(layer.uif2_read_LeadFieldMatrix(f / (std::string(c.name) + ".mat"), lf, EzuLeadField));
        testing::internal::GetCapturedStdout();
        const size_t directions = c.withNormals ? 1 : 3;
        ASSERT_EQ(lf.height(), 64u) << c.name;
        ASSERT_EQ(lf.length(), directions * c.nodes) << c.name;
        for (size_t d = 0; d < directions; ++d)
            for (size_t j = 0; j < c.nodes; ++j) {
                Vec r0 = nodesMm[j];
                for (double& x : r0) x *= 0.001;
                Vec q = {0, 0, 0};
                if (c.withNormals) q = normals[j];
                else q[d] = 1.0;
                const std::vector<double> expected = analyticColumn(e, r0, q);
                double peak = 0.0;
                for (double v : expected) peak = std::fmax(peak, std::fabs(v));
                // Columns are grouped by direction, then by node: in the volume case direction 1
                // of node 2 is column 1 * 8 + 2 = 10.
                const int column = static_cast<int>(d * c.nodes + j);
                // The tolerance is a millionth of the column's largest value. A tolerance relative
                // to each entry would be too strict for sensors where the potential is close to
                // zero.
                for (int s = 0; s < 64; ++s)
                    EXPECT_NEAR(lf[s][column], expected[static_cast<size_t>(s)], 1e-6 * peak)
                        << c.name << " node " << j << " direction " << d << " sensor " << s;
            }
    }
}

TEST(LeadFieldProcedures, MissingSourceSpaceFailsWithProcedureFailed)
{
    ExampleFolder f;
    // The size is taken before the run, so that appended() later yields just what the run added to
    // the parameter file.
    const size_t original = readBytes(f / "sphere.par").size();
    UIF2_c layer;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(layer.uif2_leadfieldmatrix_onbrainsurface(f / "missing.grid", "", f / "electrodes64.elc",
                                                           sensortype_EEG, f / "sphere.par", f / "lf",
                                                           forwardtype_Sphere));
    testing::internal::GetCapturedStdout();
    // The error record goes to the end of the parameter file given to the procedure. Comparing for
    // equality means that nothing else may be added.
    EXPECT_EQ(appended(f / "sphere.par", original),
              errorRecord(kRecordOperationFailed, "fatal", "uif2_leadfieldmatrix_onbrainsurface", "Procedure failed"));
}
