// Test helpers of the FIFF reader: fixture paths, the reference tables that mne wrote
// beside its files, and a reader call that returns its printed lines.
#ifndef TESTSUPPORT_FIFFTESTDATA_H
#define TESTSUPPORT_FIFFTESTDATA_H

#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Gives FIFF tests their inputs and their expected values: paths below the FIFF_TEST_DATA
// directory, reference tables parsed from text, and reader results gathered in one struct. A test
// typically passes a fixture path to readSensors or readBem and compares the returned containers
// with the tables of a RefTables. Both calls capture standard output while the reader lives, so
// they must not run inside another capture.
inline std::string fixture(const std::string& name) { return std::string(FIFF_TEST_DATA) + "/" + name; }

/// Named tables of a .ref.txt file: "name rows cols" then rows lines of values.
struct RefTables {
    struct Table {
        int rows = 0, cols = 0;
        std::vector<double> v;
        // Values are stored row by row: with 3 columns, row 1, column 2 is v[5]. The indices are
        // not checked.
        double at(int r, int c) const { return v[static_cast<size_t>(r) * cols + c]; }
    };
    std::map<std::string, Table> t;
    explicit RefTables(const std::string& file)
    {
        std::ifstream in(file);
        std::string name;
        // A file that cannot be opened ends the loop at once and leaves no tables; the first
        // lookup then throws.
        while (in >> name) {
            Table tab;
            in >> tab.rows >> tab.cols;
            tab.v.resize(static_cast<size_t>(tab.rows) * tab.cols);
            for (double& x : tab.v) {
                std::string word;
                in >> word;
                // Going through a word lets stod accept "nan" and "inf", which stream extraction
                // into a double need not; a truncated table throws here, as the word is empty.
                x = std::stod(word);
            }
            // A repeated name replaces the earlier table.
            t[name] = tab;
        }
    }
    // Throws std::out_of_range for an unknown name instead of adding an empty table.
    const Table& operator[](const std::string& name) const { return t.at(name); }
};

/// Everything getinfosfromdatafile hands out, plus what it printed.
struct SensorRead {
    bool ok = false;
    std::string out;
    CON_Matrix_t<double> projector, positions, normals, integrationPoints, weights, outlinePoints;
    CON_Block_t<double> data;
    CON_Vector_t<int> pointsPerChannel, outlineChannels;
    CON_Matrix_t<int> outlineEdges;
};

inline void readSensors(const std::string& file, bool meg, SensorRead& r)
{
    // Required by the call but not handed on to the test.
    CON_Vector_t<int> grad, mag, bad;
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the reader before the capture ends, so output from its
        // destructor is included.
        FIL_Fiff_c reader(file.c_str());
        r.ok = reader.getinfosfromdatafile(r.projector, r.positions, r.normals, r.data, r.integrationPoints, meg,
                                           r.pointsPerChannel, r.weights, true, true, grad, mag, bad,
                                           r.outlineEdges, r.outlinePoints, r.outlineChannels);
    }
    r.out = testing::internal::GetCapturedStdout();
}

struct BemRead {
    bool ok = false;
    // Starts at -1 so that a count never set differs from a count of 0.
    long count = -1;
    std::string out;
    CON_Block_t<double> nodes, triangles;
};

inline BemRead readBem(const std::string& file)
{
    BemRead r;
    testing::internal::CaptureStdout();
    {
        FIL_Fiff_c reader(file.c_str());
        r.ok = reader.get_bem(r.nodes, r.triangles, r.count);
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

#endif
