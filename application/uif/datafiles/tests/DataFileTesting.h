// Helpers of the data-file tests: console capture around a call, electrode sets and
// matrices from literals.
#ifndef UIF_DATAFILES_TESTS_DATAFILETESTING_H
#define UIF_DATAFILES_TESTS_DATAFILETESTING_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iostream>
#include <memory>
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

/// What a numpy expression over the array a (read from path as dtype, shape rows x
/// columns) prints: the independent reader of raw matrix bodies.
inline std::string numpyPrints(const std::string& path, const char* dtype, int rows, int columns, const std::string& expression)
{
    const std::string command = "/usr/bin/python3 -c \"import numpy as np; a = np.fromfile('" + path + "', '" + dtype +
                                "').reshape(" + std::to_string(rows) + ", " + std::to_string(columns) + "); print(" +
                                expression + ")\"";
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

/// Sets the channel descriptors "chanNN" of an attribute list.
inline void setDescriptors(VAttrList attributes, const std::vector<std::pair<int, std::string>>& chans)
{
    for (const auto& chan : chans) {
        char name[16];
        std::snprintf(name, sizeof name, "chan%02d", chan.first);
        VSetAttr(attributes, name, nullptr, VStringRepn, chan.second.c_str());
    }
}

/// Writes list as a Vista file and destroys it.
inline void writeVistaList(const std::string& path, VAttrList list)
{
    FILE* f = std::fopen(path.c_str(), "w");
    VWriteFile(f, list);
    std::fclose(f);
    VDestroyAttrList(list);
}

/// The attribute list of a Vista file (the caller destroys it), or null.
inline VAttrList readVistaList(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return nullptr;
    VAttrList list = VReadFile(f, nullptr);
    std::fclose(f);
    return list;
}

#endif
