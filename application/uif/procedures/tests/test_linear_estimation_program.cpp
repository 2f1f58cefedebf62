// The linear-estimation procedures run through the built dorvane program on the shipped
// sphere example: every norm and regulariser on every kind of source space, for EEG and
// MEG, gives the same estimate from the sphere model as from the lead field the program
// stored for it.
#include "application/uif/procedures/tests/DorvaneRuns.h"
#include "application/uif/procedures/tests/ProcedureTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

ChildOutcome dorvane(const ExampleFolder& f, const std::vector<std::string>& arguments)
{
    return runDorvane(f.dir, arguments);
}

/// The moments (magnitude times unit direction, per node and sample) of a written result.
std::vector<double> moments(const ExampleFolder& f, const std::string& name)
{
    const std::vector<float> magnitude = readFloats(f / (name + ".dmg")), direction = readFloats(f / (name + ".dmo"));
    std::vector<double> m;
    if (direction.size() != 3 * magnitude.size()) return m;
    for (size_t j = 0; j < direction.size(); ++j) m.push_back(double(magnitude[j / 3]) * direction[j]);
    return m;
}

}  // namespace

TEST(LinearEstimationProgram, ModelAndStoredLeadFieldGiveTheSameEstimateForEveryNormAndRegulariser)
{
    ExampleFolder f;
    for (const char* name : {"volume.grid", "surface1.grid", "surface2.grid", "surface3.grid", "meg.grad"})
        std::filesystem::copy_file(std::string(LINEAR_ESTIMATION_DATA) + "/" + name, f.dir / name);
    const struct {
        const char* type;
        const char* sensors;
    } sensorTypes[] = {{"EEG", "electrodes64.elc"}, {"MEG", "meg.grad"}};
    for (const auto& s : sensorTypes) {
        ChildOutcome simulated = dorvane(f, {"-i", "sourcesimulation", "-fwd", "Sphere", "-sens", s.type, "-h",
                                             "sphere.par", "-s", s.sensors, "-p", "sphere.par", "-dip",
                                             "two_dipoles.dip", "-o", std::string("sim") + s.type});
        ASSERT_EQ(simulated.exitStatus, 0) << simulated.out;
    }

    const std::vector<const char*> all = {"L2", "Loreta", "sLoreta", "sLoretaFOCUSS"};
    const struct {
        const char* grid;
        const char* place;  // the procedure words' ending
        int nodes;
        std::vector<const char*> norms;
        const char* type;
        const char* sensors;
    } cases[] = {
        {"volume.grid", "inbrainvolume", 27, all, "EEG", "electrodes64.elc"},
        {"surface1.grid", "oncortex", 18, {"L2"}, "EEG", "electrodes64.elc"},
        {"surface2.grid", "onbrainsurface", 18, all, "EEG", "electrodes64.elc"},
        {"surface3.grid", "onbrainsurface", 18, all, "EEG", "electrodes64.elc"},
        // A sphere's magnetic field does not see radial sources: with three free components
        // per node the sLORETA blocks are (near) singular, and the single precision of a
        // stored lead field decides their values. The two-direction surface has no such node.
        {"volume.grid", "inbrainvolume", 27, {"L2", "Loreta"}, "MEG", "meg.grad"},
        {"surface1.grid", "oncortex", 18, {"L2"}, "MEG", "meg.grad"},
        {"surface2.grid", "onbrainsurface", 18, all, "MEG", "meg.grad"},
    };
    for (const auto& c : cases) {
        const std::string place = c.place, data = std::string("sim") + c.type + ".msr";
        ChildOutcome lf = dorvane(f, {"-i", "leadfieldmatrix_" + place, "-fwd", "Sphere", "-sens", c.type, "-g",
                                      c.grid, "-h", "sphere.par", "-s", c.sensors, "-p", "sphere.par", "-l", "lf"});
        ASSERT_EQ(lf.exitStatus, 0) << c.grid << lf.out;
        for (const char* norm : c.norms)
            for (const char* inverter : {"Tikhonow", "TruncatedSVD"}) {
                const std::string context = std::string(c.grid) + " " + c.type + " " + norm + " " + inverter;
                ChildOutcome model = dorvane(f, {"-i", "linear_estimation_" + place, "-fwd", "Sphere", "-sens", c.type,
                                                 "-r", data, "-g", c.grid, "-h", "sphere.par", "-s", c.sensors, "-p",
                                                 "sphere.par", "-norm", norm, "-inv", inverter, "-o", "model"});
                // The forward type names no model here: the stored lead field is the model.
                ChildOutcome stored = dorvane(f, {"-i", "linear_estimation_" + place + "_with_leadfield", "-fwd",
                                                  "FEM", "-sens", c.type, "-r", data, "-g", c.grid, "-l", "lf.mat",
                                                  "-p", "sphere.par", "-norm", norm, "-inv", inverter, "-o", "stored"});
                ASSERT_EQ(model.exitStatus, 0) << context << model.out;
                ASSERT_EQ(stored.exitStatus, 0) << context << stored.out;
                EXPECT_NE(model.out.find("NumberPositions= " + std::to_string(c.nodes) + "\n"), std::string::npos)
                    << context;
                const std::vector<double> a = moments(f, "model"), b = moments(f, "stored");
                ASSERT_EQ(a.size(), size_t(3 * c.nodes * 4)) << context;
                ASSERT_EQ(b.size(), a.size()) << context;
                double peak = 0.0;
                for (double v : a) peak = std::fmax(peak, std::fabs(v));
                ASSERT_GT(peak, 0.0) << context;
                // The stored lead field is single precision.
                for (size_t j = 0; j < a.size(); ++j) ASSERT_NEAR(a[j], b[j], 1e-4 * peak) << context << " value " << j;
            }
    }
    EXPECT_EQ(readBytes(f / "sphere.par"), readBytes(std::string(QUAZEL_EXAMPLES) + "/sphere.par"));
}
