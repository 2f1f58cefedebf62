// The MEG coil geometry read as a grid, with the MEG system file's counts.
#include "toolbox/simulator/fem/heads/tests/MorvakTestFiles.h"
#include "toolbox/simulator/fem/heads/GRI_KernelFiles.h"
#include "toolbox/simulator/fem/heads/anMegGridGeneratorVorlix_c.h"
#include "testsupport/TempFolder.h"

#include <fstream>

namespace {

using MegCoilGrid = HeadTest;

/// One square loop of four bars (type 301) at z = 50 mm, in the given dimension.
void writeCoil(const std::string& path, int dimension)
{
    writeMorvakGeometry(path, {{0, 0, 50}, {10, 0, 50}, {10, 10, 50}, {0, 10, 50}},
                        {{1, 2}, {2, 3}, {3, 4}, {4, 1}}, {301, 301, 301, 301}, -1, dimension);
}

/// The MEG files the kernel's file check asks for while MEG is on: the coil geometry
/// (slot 35), the system (36) and the two transformation files (37, 41).
void pointSlotsAt(const TempFolder& dir)
{
    ASSERT_TRUE(storeSlotName(35, dir / "meggeo.meg"));
    ASSERT_TRUE(storeSlotName(36, dir / "megsys.meg"));
    ASSERT_TRUE(storeSlotName(37, dir / "trameg.meg"));
    ASSERT_TRUE(storeSlotName(41, dir / "trahed.meg"));
    std::ofstream(dir / "trameg.meg");
    std::ofstream(dir / "trahed.meg");
}

void writeSystem(const std::string& path, int channels)
{
    std::ofstream out(path);
    out << card("number of meg-channels: %5d", channels) << card("number of meg-types   : %5d", 1)
        << card("number of meg-systems : %5d", 1) << card("typ/begin/end/factor  : %5d%5d%5d %12.4f", 1, 1, 4, 1.0);
    for (int c = 1; c <= channels; ++c) out << card("channel/typ/system: %5d%5d%5d", c, 1, 1);
}

/// Writes the MEG files, switches MEG on and generates the coil grid; returns its output.
std::string generateCoilGrid(Grid_c& grid, int dimension, int channels)
{
    TempFolder dir;
    writeCoil(dir / "meggeo.meg", dimension);
    writeSystem(dir / "megsys.meg", channels);
    pointSlotsAt(dir);
    fek::log1(39) = 1;
    anMegGridGeneratorVorlix_c generator;
    return capturedStdout([&] { grid = generator.generateGrid(); });
}

TEST_F(MegCoilGrid, ReadsTheCoilsInMillimetresAndTheChannelCounts)
{
    Grid_c grid;
    const std::string out = generateCoilGrid(grid, 3, 1);
    EXPECT_NE(std::string::npos, out.find("  Inimeg "));
    EXPECT_EQ(4, meg1_.coilNodes);
    EXPECT_EQ(4, meg1_.coilElements);
    EXPECT_EQ(1, meg1_.channels);
    EXPECT_EQ(1, fek::log1(39));
    ASSERT_EQ(4, grid.n_GridElements);
    EXPECT_EQ(50.0, grid.getNodePositionComp(2, 3));  // mm as in the file
    EXPECT_EQ(10.0, grid.getNodePositionComp(0, 2));
    const int slots[6] = {1, 2, 0, 2, 3, 0};  // three slots per element
    for (int k = 0; k < 6; ++k) EXPECT_EQ(slots[k], grid.getGridElementNodes()[k]);
    EXPECT_EQ(301, grid.getGridElementType()[3]);
}

TEST_F(MegCoilGrid, NoChannelsSwitchMegOffAndAFlatGeometryIsLeftUnfilled)
{
    Grid_c grid;
    const std::string out = generateCoilGrid(grid, 2, 0);
    EXPECT_EQ(0, fek::log1(39));
    EXPECT_NE(std::string::npos, out.find("ndmmeg != 3 not possible\n"));
    EXPECT_EQ(0, grid.n_GridElements);
}

}  // namespace
