// Small builders of vectors and matrices for the geometry, frame and statistics tests.
#ifndef LINEARALGEBRA_TESTS_VECTORHELPERS_H
#define LINEARALGEBRA_TESTS_VECTORHELPERS_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <initializer_list>
#include <vector>

template <class T>
CON_Vector_t<T> vec(std::initializer_list<T> values)
{
    CON_Vector_t<T> v(static_cast<int>(values.size()), T(0));
    int i = 0;
    for (T x : values) v[i++] = x;
    return v;
}

// Fixing T to float lets mixed literals such as {1.5f, -2, 4} through, for which vec could not
// deduce a single type.
inline CON_Vector_t<float> fvec(std::initializer_list<float> values) { return vec<float>(values); }

// T is deduced from the literals, which must all share one type. The first row sets the width, so
// it must exist and be the longest.
template <class T>
CON_Matrix_t<T> mat(std::initializer_list<std::initializer_list<T>> rows)
{
    CON_Matrix_t<T> m(static_cast<long>(rows.size()), static_cast<long>(rows.begin()->size()), T(0));
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (T x : row) m[i][j++] = x;
        ++i;
    }
    return m;
}

#endif
