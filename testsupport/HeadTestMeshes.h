// Meshes and files for the FEM head-model tests: a generator that exposes the base
// services on a mesh set by the test, voxel cubes, Vista mesh files written with the
// Vista library and the kernel's shared records back at their start.
#ifndef TESTSUPPORT_HEADTESTMESHES_H
#define TESTSUPPORT_HEADTESTMESHES_H

#include "testsupport/CapturedStdout.h"
#include "testsupport/VolumeGridLayout.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

using Point = std::array<double, 3>;
using Element = std::vector<int>;  // 1-based node numbers

/// The base services on a mesh of the test's own.
class ServiceGenerator : public GRI_AbstractGridGeneratorVorlix_c {
public:
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& surface() { return m_SurfaceGrid; }
    using GRI_AbstractGridGeneratorVorlix_c::checkElementNodes;

    /// A head volume: positions as given, elements with stride 8, types by node count.
    void setVolume(const std::vector<Point>& points, const std::vector<Element>& elements)
    {
        const int n = static_cast<int>(points.size()), e = static_cast<int>(elements.size());
        m_Grid = Grid_c();
        testsupport::layOutVolumeGrid(m_Grid, n, e);
        for (int v = 0; v < n; ++v)
            for (int c = 0; c < 3; ++c) m_Grid.getGridNodePosition()[c * n + v] = points[v][c];
        for (int k = 0; k < e; ++k) {
            const int m = static_cast<int>(elements[k].size());
            m_Grid.getGridElementNumberNodes()[k] = m;
            m_Grid.getGridElementType()[k] = m == 4 ? 303 : m == 8 ? 323 : m == 6 ? 313 : m == 3 ? 302 : 312;
            for (int i = 0; i < m; ++i) m_Grid.getGridElementNodes()[8 * k + i] = elements[k][i];
        }
        geo1_.nodes = fla1_.nodes = n;
        geo1_.elements = fla1_.elements = e;
    }
    /// A surface source space: stride 4, types 302/312.
    void setSurface(const std::vector<Point>& points, const std::vector<Element>& elements)
    {
        setVolume(points, {});
        const int e = static_cast<int>(elements.size());
        m_Grid.n_GridElements = e;
        m_Grid.allocateGridElementNodes(4 * e);
        m_Grid.allocateGridElementType(e);
        m_Grid.allocateGridElementNumberNodes(e);
        for (int k = 0; k < e; ++k) {
            const int m = static_cast<int>(elements[k].size());
            m_Grid.getGridElementNumberNodes()[k] = m;
            m_Grid.getGridElementType()[k] = m == 3 ? 302 : 312;
            for (int i = 0; i < m; ++i) m_Grid.getGridElementNodes()[4 * k + i] = elements[k][i];
        }
        fla1_.elements = e;
    }
};

/// n x n x n unit hexahedra scaled by h, corners in the usual order (bottom face
/// counter-clockwise seen from above, then the top face).
struct VoxelCube {
    std::vector<Point> points;
    std::vector<Element> elements;
};
inline VoxelCube voxelCube(int n, double h)
{
    VoxelCube cube;
    const int p = n + 1;
    auto id = [p](int i, int j, int k) { return (k * p + j) * p + i + 1; };
    for (int k = 0; k < p; ++k)
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < p; ++i) cube.points.push_back({i * h, j * h, k * h});
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                cube.elements.push_back({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                                         id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                                         id(i, j + 1, k + 1)});
    return cube;
}


/// Kernel records back at their start before and after every test.
class HeadTest : public ::testing::Test {
protected:
    void SetUp() override { fek::resetKernelState(); }
    void TearDown() override { fek::resetKernelState(); }
};

/// A node graph (float, fields 1, x, y, z) and an element graph (long, count then
/// nodes, `fields` fields) of a mesh; the caller owns them (or hands them to a list).
inline VGraph vistaNodeGraph(const std::vector<Point>& points)
{
    VGraph g = VCreateGraph(static_cast<int>(points.size()) + 1, 4, VFloatRepn, 0);
    for (size_t v = 0; v < points.size(); ++v) {
        struct {
            VNodeBaseRec base;
            VFloat values[4];
        } node{};
        node.values[0] = 1.0f;
        for (int c = 0; c < 3; ++c) node.values[c + 1] = static_cast<VFloat>(points[v][c]);
        VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), static_cast<int>(v) + 1);
    }
    return g;
}
inline VGraph vistaElementGraph(const std::vector<Element>& elements, int fields = 9)
{
    VGraph g = VCreateGraph(static_cast<int>(elements.size()) + 1, fields, VLongRepn, 0);
    for (size_t k = 0; k < elements.size(); ++k) {
        struct {
            VNodeBaseRec base;
            VLong values[16];
        } node{};
        node.values[0] = static_cast<VLong>(elements[k].size());
        for (size_t i = 0; i < elements[k].size() && i + 1 < 16; ++i) node.values[i + 1] = elements[k][i];
        VGraphAddAndGrow(g, reinterpret_cast<VNode>(&node), static_cast<int>(k) + 1);
    }
    return g;
}
/// A one-row image of doubles, bands x values.size() / bands.
inline VImage vistaRowImage(int bands, const std::vector<double>& values, VRepnCode repn = VDoubleRepn)
{
    const int columns = static_cast<int>(values.size()) / bands;
    VImage image = VCreateImage(bands, 1, columns, repn);
    for (int b = 0; b < bands; ++b)
        for (int c = 0; c < columns; ++c) VSetPixel(image, b, 0, c, values[b * columns + c]);
    return image;
}
/// Writes the list (which it then destroys) as a Vista file.
inline void writeVista(const std::string& path, VAttrList list)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(VWriteFile(f, list));
    std::fclose(f);
    VDestroyAttrList(list);
}

#endif
