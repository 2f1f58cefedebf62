// Helpers of the BEM tests: a generator holding a list of surfaces, triangle surfaces from
// vertex and triangle lists, the icosphere fixtures, the computed EEG system matrix, and
// the RDM and MAG error measures.
#ifndef SIMULATOR_TESTS_BEMTESTSUPPORT_H
#define SIMULATOR_TESTS_BEMTESTSUPPORT_H

#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using Points = std::vector<std::array<double, 3>>;
using Triangles = std::vector<std::array<int, 3>>;

/// A triangle surface of the given vertices (scaled) and triangles.
inline Grid_c makeSurface(const Points& vertices, const Triangles& triangles, double scale = 1.0)
{
    Grid_c g;
    const int n = static_cast<int>(vertices.size());
    const int m = static_cast<int>(triangles.size());
    g.allocateGridNodePosition(3, n);
    double* p = g.getGridNodePosition();
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) p[c * n + i] = scale * vertices[i][c];
    g.n_GridNodes = n;
    g.allocateGridElementNodes(3 * m);
    g.allocateGridElementNodesIndex(m + 1);
    int* nodes = g.getGridElementNodes();
    int* index = g.getGridElementNodesIndex();
    for (int e = 0; e <= m; ++e) index[e] = 3 * e;
    for (int e = 0; e < m; ++e)
        for (int k = 0; k < 3; ++k) nodes[3 * e + k] = triangles[e][k];
    g.n_GridElements = m;
    g.setIsSurfaceGrid(true);
    return g;
}

/// Hands out a fixed list of surfaces (outermost first).
class SurfaceGenerator : public DV_GRI_AbstractGridGenerator_c {
public:
    explicit SurfaceGenerator(std::vector<Grid_c> surfaces, bool valid = true) : valid(valid)
    {
        m_Grids = std::move(surfaces);
    }
    bool isValidGridGenerator() override { return valid; }
    Grid_c& generateGrid() override { return m_Grid; }
    Grid_c& getGrid() override { return m_Grid; }
    std::vector<Grid_c>& generate_n_Grids() override { return m_Grids; }
    bool valid;
};

struct Icosphere {
    Points vertices;
    Triangles triangles;
};

/// A surface as text: the vertex count, rows x y z, the triangle count, rows i j k.
inline void readSurface(std::istream& in, Points& vertices, Triangles& triangles)
{
    int n = 0, m = 0;
    in >> n;
    vertices.resize(n > 0 ? n : 0);
    for (auto& v : vertices) in >> v[0] >> v[1] >> v[2];
    in >> m;
    triangles.resize(m > 0 ? m : 0);
    for (auto& t : triangles) in >> t[0] >> t[1] >> t[2];
}

/// The unit icosphere of the fixture icosphere_N.txt.
inline Icosphere readIcosphere(int vertices)
{
    std::ifstream in(std::string(BEM_TEST_DATA) + "/icosphere_" + std::to_string(vertices) + ".txt");
    Icosphere s;
    readSurface(in, s.vertices, s.triangles);
    return s;
}

/// Concentric copies of one unit surface at the given radii (outermost first).
inline std::vector<Grid_c> shells(const Icosphere& unit, const std::vector<double>& radii)
{
    std::vector<Grid_c> out;
    for (double r : radii) out.push_back(makeSurface(unit.vertices, unit.triangles, r));
    return out;
}

/// Relative difference measure: | a/|a| - b/|b| |.
inline double rdm(const std::vector<double>& a, const std::vector<double>& b)
{
    double na = 0.0, nb = 0.0, d = 0.0;
    for (size_t i = 0; i < a.size(); ++i) na += a[i] * a[i], nb += b[i] * b[i];
    na = std::sqrt(na), nb = std::sqrt(nb);
    for (size_t i = 0; i < a.size(); ++i) d += (a[i] / na - b[i] / nb) * (a[i] / na - b[i] / nb);
    return std::sqrt(d);
}

/// Magnitude ratio |a| / |b|.
inline double mag(const std::vector<double>& a, const std::vector<double>& b)
{
    double na = 0.0, nb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) na += a[i] * a[i], nb += b[i] * b[i];
    return std::sqrt(na / nb);
}

/// The EEG system matrix of the generator's surfaces for the conductivities (outermost
/// first) as the analyzer computes it, in single precision as dorvane stores it; false
/// when the analyzer gives no result.
inline bool singleSystemMatrix(DV_GRI_AbstractGridGenerator_c& generator, CON_Vector_t<float> sigma,
                               CON_Matrix_t<float>& single)
{
    DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(generator, sigma);
    analyzer.run();
    CON_Matrix_t<double> full;
    if (!analyzer.getResult(full)) return false;
    single = CON_Matrix_t<float>(full.height(), full.length(), 0.0f);
    for (unsigned r = 0; r < full.height(); ++r)
        for (unsigned c = 0; c < full.length(); ++c) single[int(r)][int(c)] = static_cast<float>(full[int(r)][int(c)]);
    return true;
}

/// Largest over the columns of max |a - b| / max |b| (gains computed two ways); 1 for
/// different shapes.
inline double largestColumnError(const CON_Matrix_t<double>& a, const CON_Matrix_t<double>& b)
{
    if (a.height() != b.height() || a.length() != b.length() || b.length() == 0) return 1.0;
    double worst = 0.0;
    for (unsigned c = 0; c < b.length(); ++c) {
        double error = 0.0, size = 0.0;
        for (unsigned r = 0; r < b.height(); ++r) {
            error = std::max(error, std::fabs(a[int(r)][int(c)] - b[int(r)][int(c)]));
            size = std::max(size, std::fabs(b[int(r)][int(c)]));
        }
        worst = std::max(worst, size > 0.0 ? error / size : error);
    }
    return worst;
}

#endif
