// The generators the driver frame builds for the source spaces and BEM head models, by the
// kind of source space, the grid format and the sensor type; formats without a generator
// of that kind fail.
#include "application/uif/procedures/UIF2_DriverFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "toolbox/simulator/fem/heads/anVistaSourceSpaceGridGenerators_c.h"
#include "toolbox/simulator/fem/heads/anVorlixSourceSpaceGridGenerators_c.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorFIF_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"

namespace {

using Kind = UIF_SourceSpaceKind;

// One row of the table: the inputs of a build and the exact generator class it must leave in the
// frame. The class is held by pointer because a type_info cannot be copied.
struct SourceSpaceCase {
    Kind kind;
    GridFileType_e format;
    sensortype_e sensor;
    const std::type_info* made;   // nullptr: none, the step fails
};

TEST(DriverFrameGrids, SourceSpaceGeneratorByKindFormatAndSensor)
{
    // Cortex and BrainSurface expect the same surface generator for a given format. The two volume
    // kinds agree on Vista but part on Ezu: Volume with EzuGrid fails, VolumeWithEzu with EzuGrid
    // gives the Ezu volume generator.
    const SourceSpaceCase cases[] = {
        {Kind::Cortex, EzuGrid, sensortype_EEG, &typeid(anSourceSpaceSurfaceGridGeneratorEzu_c)},
        {Kind::Cortex, VistaGrid, sensortype_EEG, &typeid(anSourceSpaceSurfaceGridGeneratorVista_c)},
        {Kind::Cortex, VorlixGrid, sensortype_MEG, &typeid(anSourceSpaceSurfaceGridGeneratorVorlix_c)},
        {Kind::Cortex, FIFGrid, sensortype_EEG, nullptr},
        {Kind::BrainSurface, VistaGrid, sensortype_MEG, &typeid(anSourceSpaceSurfaceGridGeneratorVista_c)},
        {Kind::BrainSurface, VorlixGrid, sensortype_EEG, &typeid(anSourceSpaceSurfaceGridGeneratorVorlix_c)},
        {Kind::BrainSurface, EzuGrid, sensortype_MEG, &typeid(anSourceSpaceSurfaceGridGeneratorEzu_c)},
        {Kind::BrainSurface, FIFGrid, sensortype_EEG, nullptr},
        {Kind::Volume, VistaGrid, sensortype_EEG, &typeid(anSourceSpaceVolumeGridGeneratorVista_c)},
        {Kind::Volume, VorlixGrid, sensortype_EEG, &typeid(anSourceSpaceVolumeGridGeneratorVorlix_c)},
        {Kind::Volume, EzuGrid, sensortype_EEG, nullptr},
        {Kind::Volume, FIFGrid, sensortype_EEG, nullptr},
        {Kind::VolumeWithEzu, EzuGrid, sensortype_EEG, &typeid(anSourceSpaceVolumeGridGeneratorEzu_c)},
        {Kind::VolumeWithEzu, VistaGrid, sensortype_EEG, &typeid(anSourceSpaceVolumeGridGeneratorVista_c)},
    };
    for (const SourceSpaceCase& c : cases) {
        // A fresh layer and frame for each row, so that a generator built for an earlier row
        // cannot satisfy a later one.
        UIF2_c layer;
        UIF2_DriverFrame frame(layer, "", "test");
        frame.FileFormats.m_eSourceSpaceGridFileType = c.format;
        testing::internal::CaptureStdout();
        const bool built = frame.buildSourceSpace("grid", c.kind, c.sensor, "build the source space");
        const std::string out = testing::internal::GetCapturedStdout();
        // The index is the distance of c from the start of the array, which holds only while c is
        // a reference into cases; a copy would have an unrelated address. A failure on {Cortex,
        // FIFGrid} prints 3.
        const int row = static_cast<int>(&c - cases);
        EXPECT_EQ(built, c.made != nullptr) << row;
        if (c.made) {
            EXPECT_EQ(typeid(frame.sourceSpaceGrid()), *c.made) << row;
        } else {
            EXPECT_NE(out.find("No source space of this kind and grid format can be generated in this build."),
                      std::string::npos)
                << row;
        }
    }
}

TEST(DriverFrameGrids, BEMHeadModelGeneratorByFormat)
{
    // Two formats behave the other way round from the source spaces above: FIFGrid has a BEM
    // generator and VorlixGrid has none.
    const struct {
        GridFileType_e format;
        const std::type_info* made;
    } cases[] = {
        {VistaGrid, &typeid(anBEMGridGeneratorVista_c)},
        {EzuGrid, &typeid(anBEMGridGeneratorEzu_c)},
        {FIFGrid, &typeid(anBEMGridGeneratorFIF_c)},
        {VorlixGrid, nullptr},
    };
    for (const auto& c : cases) {
        UIF2_c layer;
        UIF2_DriverFrame frame(layer, "", "test");
        frame.FileFormats.m_eHeadGridFileType = c.format;
        testing::internal::CaptureStdout();
        const bool built = frame.makeBEMHeadGrid("head", "build the head model");
        // The text is dropped, but the call must stay: googletest allows one stdout capture at a
        // time, so the next row could not start its own.
        testing::internal::GetCapturedStdout();
        // Each format occurs once in this table, so its value is enough to name the failing row.
        EXPECT_EQ(built, c.made != nullptr) << c.format;
        if (c.made) {
            EXPECT_EQ(typeid(frame.headGrid()), *c.made) << c.format;
        }
    }
}

}  // namespace
