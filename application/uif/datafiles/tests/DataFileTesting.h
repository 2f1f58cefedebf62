// Helpers of the data-file tests: console capture around a call, electrode sets and
// matrices from literals.
#ifndef UIF_DATAFILES_TESTS_DATAFILETESTING_H
#define UIF_DATAFILES_TESTS_DATAFILETESTING_H

#include "container/CON_Matrix_t.h"
#include "framework/anEEGSensorConfiguration_c.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

/// Runs call with standard output captured; returns what it printed.
template <class Call> std::string consoleOf(Call call)
{
    testing::internal::CaptureStdout();
    call();
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline CON_Matrix_t<double> matrixOf(std::initializer_list<std::initializer_list<double>> rows)
{
    CON_Matrix_t<double> m;
    m.allocate(static_cast<long>(rows.size()), rows.size() ? static_cast<long>(rows.begin()->size()) : 0);
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (double v : row) m[r][c++] = v;
        ++r;
    }
    return m;
}

/// Electrodes labelled as given, electrode i at (i, 2i, 3i) centimetres.
inline anEEGSensorConfiguration_c electrodesOf(const std::vector<std::string>& labels)
{
    anEEGSensorConfiguration_c set;
    for (size_t i = 0; i < labels.size(); ++i) {
        CON_Vector_t<double> p(3, 0.0);
        p[0] = 0.01 * i;
        p[1] = 0.02 * i;
        p[2] = 0.03 * i;
        set.addEEGElectrode(labels[i], p);
    }
    return set;
}

inline std::vector<std::string> labelsOf(const anEEGSensorConfiguration_c& set)
{
    std::vector<std::string> labels;
    for (int e = 0; e < set.getNumberEEGElectrodes(); ++e) labels.push_back(set.getElectrodeLabel(e));
    return labels;
}

#endif
