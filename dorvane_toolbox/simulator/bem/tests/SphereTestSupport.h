// Helpers of the sphere-simulator tests: fixture text files of numbers, small matrices.
#ifndef SIMULATOR_TESTS_SPHERETESTSUPPORT_H
#define SIMULATOR_TESTS_SPHERETESTSUPPORT_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

/// The lines of a fixture file as rows of numbers; lines starting with '#' are skipped.
inline std::vector<std::vector<double>> readFixture(const std::string& name)
{
    std::ifstream in(std::string(SPHERE_TEST_DATA) + "/" + name);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<double> row;
        double v;
        while (words >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

inline CON_Vector_t<double> vec(const std::vector<double>& v)
{
    CON_Vector_t<double> out;
    out.allocate(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) out[int(i)] = v[i];
    return out;
}

/// Positions given as rows (one point per row) into the 3 x n column layout of the simulators.
inline CON_Matrix_t<double> columns(const std::vector<std::vector<double>>& points)
{
    CON_Matrix_t<double> m(3, static_cast<long>(points.size()), 0.0);
    for (size_t j = 0; j < points.size(); ++j)
        for (int c = 0; c < 3; ++c) m[c][int(j)] = points[j][c];
    return m;
}

/// Largest |a - b| over the largest |b|.
inline double relativeMaxError(const CON_Matrix_t<double>& a, const std::vector<std::vector<double>>& b)
{
    double err = 0.0, scale = 0.0;
    for (size_t r = 0; r < b.size(); ++r)
        for (size_t c = 0; c < b[r].size(); ++c) {
            err = std::max(err, std::fabs(a[int(r)][int(c)] - b[r][c]));
            scale = std::max(scale, std::fabs(b[r][c]));
        }
    return err / scale;
}

#endif
