// The outer surface of a head model behind the warnings about dipoles outside the head
// and electrodes off its surface: inside tests and distances against a cube (closed BEM
// triangles), a sphere and the bounds of an FE mesh, where they are known exactly; which
// electrodes the warning names, depth electrodes left out; and the fit summary that marks
// the dipoles outside it.
#include "application/uif/procedures/UIF1_HeadOutline.h"
#include "application/uif/procedures/UIF1_FitSummary.h"
#include "application/uif/procedures/tests/SphereOutline.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

CON_Vector_t<double> vector3(double x, double y, double z)
{
    CON_Vector_t<double> v(3, 0.0);
    v[0] = x;
    v[1] = y;
    v[2] = z;
    return v;
}

/// The surface of the cube [-h, h]^3 as 12 triangles, or a volume element of its corners.
Grid_c cube(double h, bool triangles)
{
    Grid_c g;
    for (int k = 0; k < 8; ++k)
        g.addGridNode(vector3(k & 1 ? h : -h, k & 2 ? h : -h, k & 4 ? h : -h), CON_Vector_t<double>());
    if (!triangles) {
        CON_Vector_t<int> hexahedron(8, 0);
        for (int k = 0; k < 8; ++k) hexahedron[k] = k;
        g.addIsomorphElement(hexahedron);
        return g;
    }
    // Each face of the cube: its four corners in order around it.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        for (int half = 0; half < 2; ++half) {
            CON_Vector_t<int> t(3, 0);
            t[0] = f[0];
            t[1] = f[1 + half];
            t[2] = f[2 + half];
            g.addIsomorphElement(t);
        }
    return g;
}

}  // namespace

TEST(HeadOutline, InsideAndDistanceOfTheOuterBemSurfaceSphereAndMesh)
{
    spheres_c spheres;
    spheres.m_Radii = vector3(0.09, 0.085, 0.08);
    spheres.m_Center = vector3(0.01, 0.0, 0.0);
    DV_GRI_GridGeneratorSingleDipoles_c bem, volume, mesh;
    bem.getGrids().push_back(cube(0.05, true));
    volume.getGrids().push_back(cube(0.05, false));
    // An FE mesh keeps millimetres.
    for (int k = 0; k < 8; ++k)
        mesh.getGrid().addGridNode(vector3(k & 1 ? 50 : -50, k & 2 ? 50 : -50, k & 4 ? 80 : -80), CON_Vector_t<double>());

    const UIF1_HeadOutline sphere = UIF1_HeadOutline::ofModel(forwardtype_Sphere, bem, spheres);
    const UIF1_HeadOutline surface = UIF1_HeadOutline::ofModel(forwardtype_BEM, bem, spheres);
    const UIF1_HeadOutline box = UIF1_HeadOutline::ofModel(forwardtype_FEM, mesh, spheres);
    // A volume element is no BEM surface: nothing is told about such a model.
    EXPECT_FALSE(UIF1_HeadOutline::ofModel(forwardtype_BEM, volume, spheres).known());
    EXPECT_EQ(sphere.description(), "the outer sphere of radius 90.0 mm");
    EXPECT_EQ(box.description(), "the FE mesh, nodes within x -50.0 to 50.0, y -50.0 to 50.0, z -80.0 to 80.0 mm");

    const double edge = std::sqrt(2.0) * 0.03, corner = std::sqrt(3.0) * 0.03;
    const struct {
        const char* name;
        const UIF1_HeadOutline& outline;
        double p[3];
        bool inside;
        double distance;  // < 0: not checked
    } cases[] = {
        {"cube centre", surface, {0, 0, 0}, true, 0.05},
        {"cube near a corner", surface, {0.04, -0.04, 0.04}, true, 0.01},
        {"off a face", surface, {0.08, 0, 0}, false, 0.03},
        {"off an edge", surface, {0.08, 0.08, 0}, false, edge},
        {"off a corner", surface, {-0.08, 0.08, -0.08}, false, corner},
        {"far away (a position in mm read as m)", surface, {25, -15, 45}, false, -1},
        {"sphere centre", sphere, {0.01, 0, 0}, true, 0.09},
        {"origin", sphere, {0, 0, 0}, true, 0.08},
        {"beyond the sphere", sphere, {0.0, 0.0, 0.1}, false, std::sqrt(0.0101) - 0.09},
        {"on the sphere", sphere, {0.01, 0.09, 0}, true, 0.0},
        {"inside the mesh bounds", box, {0.049, 0.0, -0.079}, true, -1},
        // A mesh without boundary faces has nothing to measure electrodes against.
        {"in a mesh without boundary faces", box, {0.0, 0.0, 0.0}, true, 0.0},
        {"beyond the mesh bounds", box, {0.0, 0.0, 0.081}, false, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outline.contains(c.p), c.inside) << c.name;
        if (c.distance >= 0) {
            EXPECT_NEAR(c.outline.distanceFromSurface(c.p), c.distance, 1e-12) << c.name;
        }
    }
}

TEST(HeadOutline, TheFitSummaryMarksEachDipoleOutsideIt)
{
    const UIF1_HeadOutline outline = outlineOfSphere90mm();
    // Result columns of a fit (positions in m in rows 0..2; 7 dipole rows, 4 run rows and
    // 2 sample rows), each at z = the given height on the z axis.
    auto result = [](const std::vector<double>& z) {
        CON_Matrix_t<double> r(13, static_cast<int>(z.size()), 0.0);
        for (size_t c = 0; c < z.size(); ++c) r[2][static_cast<int>(c)] = z[c];
        return r;
    };
    const double in = 0.09 - 1e-9, out = 0.09 + 1e-9;
    const UIF1_FitRun run{10, 100};
    EXPECT_EQ(uif1_fitSummary(result({in, out}), 2, run, outline),
              "dorvane: fit result: dipole 1 at (0.0, 0.0, 90.0) mm, dipole 2 at (0.0, 0.0, 90.0) mm (outside the "
              "head model); goodness of fit 0.00 %; 10 evaluations counted (4 per iteration, 1 per further damping trial; "
              "iterations start while the count is at most 100); converged");
    // A moving fit tells the samples with a dipole outside, whichever they are.
    const std::string moving = uif1_movingFitSummary(result({in, out, in}), 1, 3, UIF1_FitRun{30, 100}, 3, outline);
    EXPECT_EQ(moving.substr(0, moving.find("; goodness")),
              "dorvane: fit result: 3 samples, sample 1: dipole 1 at (0.0, 0.0, 90.0) mm; a dipole outside the head "
              "model in 1 of the 3 samples");
    const std::string inside = uif1_movingFitSummary(result({in, in, in}), 1, 3, UIF1_FitRun{30, 100}, 3, outline);
    EXPECT_EQ(inside.find("outside"), std::string::npos) << inside;
}

TEST(HeadOutline, ElectrodesFarFromTheSurfaceAreToldButDepthElectrodesAreNot)
{
    const UIF1_HeadOutline sphere = outlineOfSphere90mm();
    const std::string ask = "; are the electrode positions in the unit their file states (in an Ezu electrode file "
                            "UnitPosition, m when it names none)?\n";
    const std::string told = "dorvane: warning: 1 of the 3 electrodes lie more than 20.0 mm from the surface of the "
                             "head model (the outer sphere of radius 90.0 mm): ";
    struct Electrode {
        const char* label;
        double radius;  // mm from the centre
    };
    const struct {
        const char* name;
        std::vector<Electrode> electrodes;
        std::string warning;
    } cases[] = {
        {"a depth electrode 60 mm inside", {{"Cz", 90}, {"DEPTH1", 30}, {"Pz", 91}}, ""},
        {"a scalp electrode 30 mm off", {{"Cz", 90}, {"DEPTH1", 30}, {"Fz", 120}}, told + "Fz by 30.0 mm" + ask},
        {"a scalp electrode 60 mm inside", {{"Cz", 90}, {"Oz", 30}, {"Pz", 91}}, told + "Oz by 60.0 mm" + ask},
        // Only a label that begins with DEPTH, as written, marks a depth electrode.
        {"depth in small letters", {{"Cz", 90}, {"depth1", 30}, {"Pz", 91}}, told + "depth1 by 60.0 mm" + ask},
        {"DEPTH inside the label", {{"Cz", 90}, {"xDEPTH", 30}, {"Pz", 91}}, told + "xDEPTH by 60.0 mm" + ask},
        {"19 mm off", {{"Cz", 90}, {"DEPTH1", 30}, {"Fz", 109}}, ""},
        {"21 mm off", {{"Cz", 90}, {"DEPTH1", 30}, {"Fz", 111}}, told + "Fz by 21.0 mm" + ask},
    };
    for (const auto& c : cases) {
        anEEGSensorConfiguration_c electrodes;
        for (const Electrode& e : c.electrodes)
            electrodes.addEEGElectrode(e.label, vector3(0.0006 * e.radius, 0.0, 0.0008 * e.radius));
        testing::internal::CaptureStderr();
        uif1_warnElectrodesOffHead(sphere, electrodes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
    }
}

TEST(HeadOutline, PositionsOutsideAreToldOnceWithTheFirstFour)
{
    const UIF1_HeadOutline sphere = outlineOfSphere90mm();
    const std::string outline = "the outer sphere of radius 90.0 mm";
    const struct {
        const char* name;
        std::vector<double> zMm;  // one position (0, 0, z) per column
        int dipolesPerSample;
        std::string warning;
    } cases[] = {
        {"all inside, one on the sphere", {0, 45, 90}, 0, ""},
        {"one outside", {0, 120, 45}, 0,
         "dorvane: warning: start position 2 at (0.0, 0.0, 120.0) mm lies outside the head model (" + outline +
             ") (hint)\n"},
        {"five outside", {100, 110, 120, 130, 140, 0}, 0,
         "dorvane: warning: start positions 1 at (0.0, 0.0, 100.0) mm, 2 at (0.0, 0.0, 110.0) mm, 3 at (0.0, 0.0, "
         "120.0) mm, 4 at (0.0, 0.0, 130.0) mm, ... lie outside the head model (" + outline + ") (hint)\n"},
        {"two dipoles per sample", {0, 10, 20, 95}, 2,
         "dorvane: warning: start position 2 of sample 2 at (0.0, 0.0, 95.0) mm lies outside the head model (" +
             outline + ") (hint)\n"},
    };
    for (const auto& c : cases) {
        CON_Matrix_t<double> positions(3, static_cast<long>(c.zMm.size()), 0.0);
        for (size_t k = 0; k < c.zMm.size(); ++k) positions[2][static_cast<int>(k)] = 0.001 * c.zMm[k];
        testing::internal::CaptureStderr();
        uif1_warnOutsideHead(sphere, positions, "start position", " (hint)", c.dipolesPerSample);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
    }
}
