// Small builders shared by the grid tests.
#ifndef GRID_TESTS_GRIDTESTHELPERS_H
#define GRID_TESTS_GRIDTESTHELPERS_H

#include "dorvane_toolbox/grid/Grid_c.h"

#include <initializer_list>
#include <vector>

template <class T>
CON_Vector_t<T> vec(std::initializer_list<T> values)
{
    CON_Vector_t<T> v;
    // An empty list gives the default vector, so allocate is never asked for zero entries.
    if (values.size() == 0) return v;
    v.allocate(static_cast<int>(values.size()));
    int i = 0;
    for (T x : values) v[i++] = x;
    return v;
}

template <class T>
std::vector<T> toStd(const CON_Vector_t<T>& v)
{
    std::vector<T> out;
    for (unsigned i = 0; i < v.length(); ++i) out.push_back(v[static_cast<int>(i)]);
    return out;
}

// Flattens row by row so that two matrices compare with one EXPECT_EQ. The shape is lost: a 2 x 3
// and a 3 x 2 matrix with the same sequence of values compare equal.
inline std::vector<double> matrixEntries(const CON_Matrix_t<double>& m)
{
    std::vector<double> out;
    for (unsigned r = 0; r < m.height(); ++r)
        for (unsigned c = 0; c < m.length(); ++c) out.push_back(m[static_cast<int>(r)][static_cast<int>(c)]);
    return out;
}

inline void addNode(Grid_c& grid, double x, double y, double z)
{
    grid.addGridNode(vec<double>({x, y, z}), CON_Vector_t<double>());
}

#endif
