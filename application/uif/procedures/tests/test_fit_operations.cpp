// The fixed-dipole operation on MEG sphere models: tangential start directions, and a
// start on the axis through the centre, which has none and fails the operation (the run
// goes on to its error record instead of ending the process); the reason every refusal
// of the fit operations notes.
#include "application/uif/datafiles/UIF1_c.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"
#include "testsupport/DipoleFitRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

/// 40 radial magnetometers on the upper half of a sphere of 12 cm around the origin.
void magnetometers(anMEGSensorConfiguration_c& sensors)
{
    std::vector<std::array<double, 3>> positions, normals;
    for (int k = 0; k < 40; ++k) {
        // The heights fall in equal steps of 1/40, from z = 0.9875 at k = 0 (r about 0.158) to
        // 0.0125 at k = 39, so no sensor lies on the z axis or below the equator. The constant
        // step in phi puts successive sensors at different azimuths.
        const double z = 1.0 - (k + 0.5) / 40.0, r = std::sqrt(1.0 - z * z), phi = 2.399963 * k;
        normals.push_back({r * std::cos(phi), r * std::sin(phi), z});
        // The position is the unit normal just pushed, scaled to 0.12 m, so every magnetometer
        // points straight away from the origin.
        positions.push_back({0.12 * normals.back()[0], 0.12 * normals.back()[1], 0.12 * normals.back()[2]});
    }
    diptest::setPointMagnetometers(sensors, positions, normals);
}

// Makes (x, y, z), in metres, the only start position of p. The count and the three coordinate
// vectors must agree, so all are set to one entry; a second call replaces the start, which lets
// the cases share one p.
void setStart(InverseParameters_c& p, double x, double y, double z)
{
    initialguess_c& g = p.m_InitialGuessSettings;
    g.m_bUpdatedSettings = true;
    g.m_numinitialguesspos = 1;
    g.posx = CON_Vector_t<double>(1, x);
    g.posy = CON_Vector_t<double>(1, y);
    g.posz = CON_Vector_t<double>(1, z);
}

}  // namespace

TEST(FixedDipoleFitOperation, MegSphereFitsFromTangentialStartsAndRefusesAStartOnTheAxis)
{
    anEEGSensorConfiguration_c eeg;
    anMEGSensorConfiguration_c meg;
    magnetometers(meg);
    InverseParameters_c p;
    // The centre at the origin makes the z axis the line on which a start has no tangential
    // direction. The simulator that makes the data gets this same centre.
    p.m_SpheresSettings.m_Center = CON_Vector_t<double>(3, 0.0);

    // Data: one tangential dipole, two samples.
    CON_Matrix_t<double> pos, dir, data;
    pos.allocate(3, 1);
    dir.allocate(3, 1);
    pos[0][0] = 0.02;
    pos[1][0] = 0.01;
    pos[2][0] = 0.05;
    dir[0][0] = -1e-8;  // perpendicular to the position's projection onto x-y: tangential
    // The x-y part of the dot product with the position cancels: 0.02 * -1e-8 + 0.01 * 2e-8 = 0.
    dir[1][0] = 2e-8;
    DV_SIM_SimulatorMEGSpheres_c sim(meg, p.m_SpheresSettings.m_Center);
    sim.computeGainMatrix(1, pos, dir, data);
    // Appends a second column with twice the first. Both samples thus come from the same dipole
    // position and differ only in strength, which one fixed dipole can explain.
    data = data | (data * 2.0);

    DV_GRI_GridGeneratorSingleDipoles_c noHead;
    // Both BEM matrices stay empty, as does the head grid: the sphere model of this test is
    // described by its centre and the sensors.
    CON_Matrix_t<float> bem;
    CON_Matrix_t<double> magBem;
    // Starts are in metres. The first is 15 mm off the z axis, the second has x = y = 0. The flag
    // fits is the expected return value and also decides which messages and results are checked.
    const struct {
        const char* name;
        double start[3];
        bool fits;
    } cases[] = {{"off the axis", {0.015, 0.0, 0.045}, true}, {"on the axis", {0.0, 0.0, 0.05}, false}};
    for (const auto& c : cases) {
        setStart(p, c.start[0], c.start[1], c.start[2]);
        CON_Matrix_t<double> result;
        // A new object for each case, so that a failure reason noted by one run cannot show up in
        // the next.
        UIF1_c operations;
        testing::internal::CaptureStdout();
        const bool ok = operations.uif1_fixeddipolefit(
            data, {noHead, eeg, meg, sensortype_MEG, p, bem, magBem, forwardtype_Sphere}, result, 1,
            {optimizertype_MarquardtOptimizer, criteriatype_MinimumSquareError, invertertype_TruncatedSVD,
             searchvolumetype_InEntireBrain, initialguesstype_Standard});
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.fits) << c.name << console;
        // Expected in both cases: the operation prints this line for the refused start too, so it
        // does not tell success from failure.
        EXPECT_NE(console.find("  Computed initial tangential direction: "), std::string::npos) << c.name;
        // The left side is true when the message is absent, so it must be absent after a fit and
        // present after a refusal.
        EXPECT_EQ(console.find("Initialisation of the tangential direction failed: EXIT !!") == std::string::npos,
                  c.fits)
            << c.name;
        // The refusal names the start and what to do.
        const std::string reason = operations.m_Failure.take();
        EXPECT_EQ(reason.empty(), c.fits) << c.name;
        if (!c.fits) {
            // The start is counted from 1 and given in millimetres: 0.05 m in the case table reads
            // 50.0 here.
            EXPECT_EQ(reason, "Initialisation of the tangential direction failed: start position 1 of [InitialGuess], "
                              "(0.0, 0.0, 50.0) mm, has no tangential direction (a position on the z axis through "
                              "the centre of the model has none): move it off that axis");
        }
        // A fit ran from the start: five parameter rows, the moment row, the quality rows
        // and the two measures of the samples.
        if (!c.fits) continue;
        // Five parameter rows, one moment row and two sample measures make 8, so a height above 8
        // also demands at least one quality row.
        EXPECT_GT(result.height(), 8u) << c.name;
        // One column for each of the two samples in data.
        EXPECT_EQ(result.length(), 2u) << c.name;
    }
}

// Each case departs from the same base (one dipole, sphere model, Marquardt, squared error, 0 for
// volume and guess) in a single option, so the reason returned can be tied to that option.
TEST(FitOperations, EveryRefusalNotesItsOptionAndWhatTheFitsTake)
{
    anEEGSensorConfiguration_c eeg;
    anMEGSensorConfiguration_c meg;
    magnetometers(meg);
    InverseParameters_c p;
    p.m_SpheresSettings.m_Center = CON_Vector_t<double>(3, 0.0);
    // The off-axis start that the fixed-dipole test fits from, so that the start is not what gets
    // refused here.
    setStart(p, 0.015, 0.0, 0.045);
    CON_Matrix_t<double> pos(3, 1, 0.0), dir(3, 1, 0.0), data;
    pos[0][0] = 0.02;
    pos[2][0] = 0.05;
    dir[1][0] = 1e-8;
    DV_SIM_SimulatorMEGSpheres_c sim(meg, p.m_SpheresSettings.m_Center);
    sim.computeGainMatrix(1, pos, dir, data);

    DV_GRI_GridGeneratorSingleDipoles_c noHead;
    CON_Matrix_t<float> bem;
    // Must stay empty: the "no simulator" case expects the refusal that reports a missing magnetic
    // matrix.
    CON_Matrix_t<double> magBem;
    // Every inverter type is one the fits take: its refusal has no case.
    const struct {
        const char* name;
        int dipoles;
        forwardtype_e forward;
        optimizertype_e optimizer;
        criteriatype_e criteria;
        invertertype_e inverter;
        // Plain integers, cast to their enum types at the call. The value 1 is the one refused in
        // either column; rows that test another option hold 0.
        int volume, guess;
        // The full text is compared, so a change of wording in the operations must be repeated
        // here.
        std::string reason;
    } cases[] = {
        {"no dipole", 0, forwardtype_Sphere, optimizertype_MarquardtOptimizer, criteriatype_MinimumSquareError,
         invertertype_TruncatedSVD, 0, 0, "-ndip 0: a fit needs at least one dipole (give -ndip 1 or more)"},
        {"no simulator", 1, forwardtype_BEM, optimizertype_MarquardtOptimizer, criteriatype_MinimumSquareError,
         invertertype_TruncatedSVD, 0, 0,
         "the MEG BEM model has no magnetic BEM matrix: compute it with dorvane -i BEMmagsystemmatrix and name it in "
         "the MEG sensor file (MagMatrix)"},
        {"criterion", 1, forwardtype_Sphere, optimizertype_MarquardtOptimizer, criteriatype_MaximumProbability,
         invertertype_TruncatedSVD, 0, 0,
         "-crit MaximumProbability: the dipole fits minimise the squared error only (-crit MinimumSquareError, the "
         "default)"},
        {"search volume", 1, forwardtype_Sphere, optimizertype_MarquardtOptimizer, criteriatype_MinimumSquareError,
         invertertype_TruncatedSVD, 1, 0, "-vol: the dipole fits search the entire brain only (-vol InEntireBrain)"},
        {"optimizer", 1, forwardtype_Sphere, optimizertype_SimulatedAnnealing, criteriatype_MinimumSquareError,
         invertertype_TruncatedSVD, 0, 0,
         "-opt SimulatedAnnealing: the dipole fits run the Marquardt or the simplex optimizer (-opt Marquardt or "
         "Simplex); simulated annealing is the procedure simulatedannealing"},
        {"initial guess", 1, forwardtype_Sphere, optimizertype_MarquardtOptimizer, criteriatype_MinimumSquareError,
         invertertype_TruncatedSVD, 0, 1, "-guess: the dipole fits take -guess Standard only"},
    };
    // Every row runs through both the rotating and the moving fit and must give the same reason: 6
    // rows, 12 runs.
    for (const auto& c : cases)
        for (bool moving : {false, true}) {
            UIF1_c operations;
            CON_Matrix_t<double> result;
            testing::internal::CaptureStdout();
            // Both operations have the same signature, so one member pointer serves for either and
            // the call below is written once.
            auto operation = moving ? &UIF1_c::uif1_movingdipolefit : &UIF1_c::uif1_rotatingdipolefit;
            const bool ok = (operations.*operation)(
                data, {noHead, eeg, meg, sensortype_MEG, p, bem, magBem, c.forward}, result, c.dipoles,
                {c.optimizer, c.criteria, c.inverter, static_cast<searchvolumetype_e>(c.volume),
                 static_cast<initialguesstype_e>(c.guess)});
            // The text is not needed, but the capture has to be ended before the next run starts
            // another.
            testing::internal::GetCapturedStdout();
            // The flag prints as 0 or 1 behind the case name: "criterion1" is the moving fit of
            // that row.
            EXPECT_FALSE(ok) << c.name << moving;
            EXPECT_EQ(operations.m_Failure.take(), c.reason) << c.name << moving;
        }
}
