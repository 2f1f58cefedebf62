// Source spaces on the shipped sphere example for the scan and annealing procedures: a
// 3 x 3 x 3 volume grid of 10 mm spacing with its cubes, its 3 x 3 middle layer as a
// triangulated surface with one source direction per node, and data simulated from
// dipoles placed on their nodes.
#ifndef UIF_PROCEDURES_TESTS_SCANTESTING_H
#define UIF_PROCEDURES_TESTS_SCANTESTING_H

#include "application/uif/procedures/tests/ProcedureTesting.h"
#include "application/uif/datafiles/UIF2_c.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace scan_testing {

using Vec = std::array<double, 3>;

/// Node x + 3 y + 9 z of the volume grid, in millimetres.
inline Vec volumeNode(int i) { return {10.0 * (i % 3), -10.0 + 10.0 * (i / 3 % 3), 30.0 + 10.0 * (i / 9)}; }

inline std::string positions(const std::vector<Vec>& v)
{
    std::ostringstream out;
    for (const Vec& p : v) out << p[0] << " " << p[1] << " " << p[2] << "\n";
    return out.str();
}

inline std::string volumeGrid()
{
    std::vector<Vec> nodes;
    for (int i = 0; i < 27; ++i) nodes.push_back(volumeNode(i));
    std::ostringstream cubes;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const int b = x + 3 * y + 9 * z;
                cubes << b << " " << b + 1 << " " << b + 4 << " " << b + 3 << " " << b + 9 << " " << b + 10 << " "
                      << b + 13 << " " << b + 12 << "\n";
            }
    return "NumberPositions= 27\nUnitPosition\tmm\nPositionsFixed\n" + positions(nodes) + "NumberCubes= 8\nCubes\n" +
           cubes.str();
}

/// Surface node i is volume node 9 + i (the layer z = 40 mm); its source direction:
inline Vec surfaceDirection(int i)
{
    const double a = 0.7 * i;
    return {std::cos(a) * 0.6, std::sin(a) * 0.6, 0.8};
}

inline std::string surfaceGrid()
{
    std::vector<Vec> nodes, directions;
    for (int i = 0; i < 9; ++i) {
        nodes.push_back(volumeNode(9 + i));
        directions.push_back(surfaceDirection(i));
    }
    std::ostringstream triangles;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const int b = x + 3 * y;
            triangles << b << " " << b + 1 << " " << b + 4 << "\n" << b << " " << b + 4 << " " << b + 3 << "\n";
        }
    return "NumberPositions= 9\nUnitPosition\tmm\nPositionsFixed\n" + positions(nodes) + "Segments= 1\nMomentsFixed\n" +
           positions(directions) + "NumberPolygons= 8\nPolygons\n" + triangles.str();
}

/// A sources file of dipoles at positions (mm) with moments (unit) and one magnitude row
/// (nAm) per dipole over the samples.
inline std::string sources(const std::vector<Vec>& at, const std::vector<Vec>& moments,
                           const std::vector<std::vector<double>>& magnitudes)
{
    std::ostringstream text;
    text << "UnitPosition\tmm\nUnitMoment\tnAm\nNumberPositions=\t" << at.size() << "\nNumberTimeSteps=\t"
         << magnitudes[0].size() << "\nPositionsFixed\n" << positions(at) << "MomentsFixed\n" << positions(moments)
         << "Magnitudes\n";
    for (const auto& row : magnitudes) {
        for (double m : row) text << m << " ";
        text << "\n";
    }
    return text.str();
}

/// The example folder with both grids and the data `name`.msr simulated from `dipoles`.
struct ScanFolder : ExampleFolder {
    ScanFolder()
    {
        writeBytes(dir / "volume.grid", volumeGrid());
        writeBytes(dir / "surface.grid", surfaceGrid());
    }
    void simulate(const std::string& name, const std::string& dipoles) const
    {
        writeBytes(dir / (name + ".dip"), dipoles);
        UIF2_c layer;
        testing::internal::CaptureStdout();
        const bool ok = layer.uif2_sourcesimulation(dir / "sphere.par", dir / "electrodes64.elc", sensortype_EEG,
                                                    dir / "sphere.par", dir / (name + ".dip"), dir / name,
                                                    forwardtype_Sphere);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << name;
    }
};

/// Index of the largest value.
inline size_t peak(const std::vector<float>& v)
{
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] > v[best]) best = i;
    return best;
}

}  // namespace scan_testing

#endif
