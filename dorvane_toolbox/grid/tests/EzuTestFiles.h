// Writers of small Ezu keyword files for the tests of the grid generators that read them.
#ifndef GRID_TESTS_EZUTESTFILES_H
#define GRID_TESTS_EZUTESTFILES_H

#include "testsupport/TempFolder.h"

#include <string>
#include <vector>

/// Rows of numbers as the text after a key line, one row a line.
template <class T>
std::string rowsText(const std::vector<std::vector<T>>& rows)
{
    std::string text;
    for (const auto& row : rows) {
        for (T v : row) text += std::to_string(v) + " ";
        text += "\n";
    }
    return text;
}

/// Raw 4-byte values, row by row, as a side file holds them.
template <class T>
std::string rowsBytes(const std::vector<std::vector<T>>& rows)
{
    static_assert(sizeof(T) == 4, "side files hold 4-byte values");
    std::string bytes;
    for (const auto& row : rows)
        for (T v : row) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

/// Vertex v of a test surface: (10 + v, 20 + v, 30 + v) in the file's unit.
inline std::vector<std::vector<float>> testVertices(int n, float offset = 0)
{
    std::vector<std::vector<float>> rows;
    for (int v = 0; v < n; ++v) rows.push_back({offset + 10.0f + v, offset + 20.0f + v, offset + 30.0f + v});
    return rows;
}

/// Triangles (t, t + 1, t + 2) of a strip over n vertices.
inline std::vector<std::vector<unsigned>> testStrip(int n)
{
    std::vector<std::vector<unsigned>> rows;
    for (int t = 0; t + 2 < n; ++t) rows.push_back({unsigned(t), unsigned(t + 1), unsigned(t + 2)});
    return rows;
}

/// A boundary file of n vertices and the strip over them, both inline.
inline std::string boundaryText(int n)
{
    const auto triangles = testStrip(n);
    return "# test boundary\nNumberPositions= " + std::to_string(n) + "\nPositions\n" + rowsText(testVertices(n)) +
           "NumberPolygons= " + std::to_string(triangles.size()) + "\nPolygons\n" + rowsText(triangles);
}

#endif
