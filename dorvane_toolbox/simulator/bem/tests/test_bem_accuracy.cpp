// The EEG BEM forward model on three concentric icospheres against the multi-shell series
// (fixtures of make_bem_references.py) and against the sphere simulator.
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"
#include "dorvane_toolbox/simulator/bem/tests/SphereTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Radii run from the outermost surface inwards, and the conductivities below follow the same order
// by index: 1.0 goes with radius 1.0, 0.0125 with 0.92 and 1.0 with 0.87.
const std::vector<double> radii = {1.0, 0.92, 0.87};

/// A 3-shell BEM model of one refinement with electrodes at the outer vertices.
struct Model {
    // unit has to stay declared before generator: members are initialised in declaration order,
    // and shells needs the vertices already read.
    explicit Model(int vertices) : unit(readIcosphere(vertices)), generator(shells(unit, radii))
    {
        for (size_t i = 0; i < unit.vertices.size(); ++i) {
            CON_Vector_t<double> p(3, 0.0);
            for (int c = 0; c < 3; ++c) p[c] = unit.vertices[i][c];
            electrodes.addEEGElectrode("E" + std::to_string(i), p);
        }
        CON_Vector_t<float> sigma(3, 0.0f);
        sigma[0] = 1.0f, sigma[1] = 0.0125f, sigma[2] = 1.0f;
        CON_Matrix_t<float> single;
        EXPECT_TRUE(singleSystemMatrix(generator, sigma, single));
        // The electrode set is complete before the matrix is handed over; electrodes added later
        // would have no transfer rows and the gain computation would throw.
        simulator = std::make_unique<DV_SIM_SimulatorEEGBEM_c>(electrodes, generator);
        simulator->setSystemMatrix(single);
        EXPECT_TRUE(simulator->isValidSimulator());
    }
    // One dipole with one moment makes a 3 x 1 position and a 3 x 1 direction matrix, so the gain
    // has a single column, returned here as one value per electrode.
    std::vector<double> gain(const std::vector<double>& position, const std::vector<double>& moment)
    {
        CON_Matrix_t<double> p = columns({position}), q = columns({moment}), g;
        simulator->computeGainMatrix(1, p, q, g);
        std::vector<double> out(g.height());
        for (unsigned e = 0; e < g.height(); ++e) out[e] = g[int(e)][0];
        return out;
    }
    Icosphere unit;
    SurfaceGenerator generator;
    anEEGSensorConfiguration_c electrodes;
    std::unique_ptr<DV_SIM_SimulatorEEGBEM_c> simulator;
};

// Each refinement is built once and shared by the tests, since its system matrix is costly. The
// map holds pointers, so a returned reference stays valid when another refinement is added.
Model& model(int vertices)
{
    static std::map<int, std::unique_ptr<Model>> models;
    auto& m = models[vertices];
    if (!m) m = std::make_unique<Model>(vertices);
    return *m;
}

struct Errors {
    std::vector<double> rdm, mag;
};

// A fixture row holds the position in entries 0 to 2, the moment in 3 to 5 and the reference
// potentials from entry 6 on, in the order of the electrodes. Results keep the row order, so index
// d means the same dipole for both refinements.
Errors errorsAgainstSeries(int vertices)
{
    Model& m = model(vertices);
    Errors out;
    for (const auto& row : readFixture("bem_series_" + std::to_string(vertices) + ".txt")) {
        const std::vector<double> position(row.begin(), row.begin() + 3), moment(row.begin() + 3, row.begin() + 6);
        const std::vector<double> reference(row.begin() + 6, row.end());
        const std::vector<double> bem = m.gain(position, moment);
        out.rdm.push_back(rdm(bem, reference));
        out.mag.push_back(mag(bem, reference));
    }
    return out;
}

TEST(BemAccuracy, ErrorAgainstTheSeriesFallsWithRefinement)
{
    const Errors coarse = errorsAgainstSeries(162), fine = errorsAgainstSeries(642);
    ASSERT_EQ(coarse.rdm.size(), 8u);
    ASSERT_EQ(fine.rdm.size(), 8u);
    // Each eccentricity has two successive rows, radial then tangential: d = 5 gives index 5 / 2 =
    // 2, thus 0.765, and 5 % 2 = 1, thus tangential.
    const double eccentricity[] = {0.425, 0.68, 0.765, 0.8075};
    std::printf("dipole          RDM 162  RDM 642  MAG 162  MAG 642\n");
    double coarseMag = 0.0, fineMag = 0.0;
    for (size_t d = 0; d < 8; ++d) {
        std::printf("%.4f %-10s %7.4f  %7.4f  %7.4f  %7.4f\n", eccentricity[d / 2], d % 2 ? "tangential" : "radial",
                    coarse.rdm[d], fine.rdm[d], coarse.mag[d], fine.mag[d]);
        EXPECT_LT(fine.rdm[d], coarse.rdm[d]) << d;
        // Deviations count equally on both sides of 1: magnitudes of 0.9 and 1.1 both give 0.1.
        coarseMag = std::max(coarseMag, std::fabs(coarse.mag[d] - 1.0));
        fineMag = std::max(fineMag, std::fabs(fine.mag[d] - 1.0));
        // At 642 vertices per surface no worse than the collocation reference figures of mne
        // (largest RDM 0.12, largest |MAG - 1| 0.19).
        EXPECT_LT(fine.rdm[d], 0.12) << d;
        EXPECT_LT(std::fabs(fine.mag[d] - 1.0), 0.19) << d;
    }
    // The magnitude of one dipole may cross 1 between refinements; the largest error falls.
    EXPECT_LT(fineMag, 0.6 * coarseMag);
}

TEST(BemAccuracy, LeadFieldMatchesTheSphereSimulator)
{
    Model& m = model(642);
    CON_Vector_t<double> sphereRadii(3, 0.0), centre(3, 0.0), sigma(3, 0.0);
    for (int i = 0; i < 3; ++i) sphereRadii[i] = radii[i];
    sigma[0] = 1.0, sigma[1] = 0.0125, sigma[2] = 1.0;
    DV_SIM_SimulatorEEGSpheres_c spheres(m.electrodes, sphereRadii, centre, sigma);
    const std::vector<std::vector<double>> dipoles = {
        {0.1, -0.2, 0.3}, {-0.5, 0.1, 0.2}, {0.05, 0.6, -0.3}, {0.3, 0.3, -0.3}};
    // With the empty matrix none as directions, each dipole gets the three unit axes, hence 4 * 3
    // = 12 columns. They are grouped by axis: column 7 is axis 1 of dipole 3, as 1 * 4 + 3 = 7.
    CON_Matrix_t<double> positions = columns(dipoles), none, bem, sphere;
    m.simulator->computeGainMatrix(4, positions, none, bem);
    spheres.computeGainMatrix(4, positions, none, sphere);
    ASSERT_EQ(bem.height(), 642u);
    ASSERT_EQ(bem.length(), 12u);
    for (int column = 0; column < 12; ++column) {
        std::vector<double> a(642), b(642);
        for (int e = 0; e < 642; ++e) a[e] = bem[e][column], b[e] = sphere[e][column];
        EXPECT_LT(rdm(a, b), 0.05) << column;
        EXPECT_NEAR(mag(a, b), 1.0, 0.1) << column;
    }
}

} // namespace
