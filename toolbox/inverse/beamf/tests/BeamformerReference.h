// The reference blocks of data/beamformer_reference.txt (made by
// data/make_beamformer_reference.py with numpy and mne) as matrices.
#ifndef INVERSE_BEAMF_TESTS_BEAMFORMERREFERENCE_H
#define INVERSE_BEAMF_TESTS_BEAMFORMERREFERENCE_H

#include "toolbox/container/CON_Matrix_t.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

// Loads named reference matrices from a text file and offers a tolerance measure for comparing
// results with them. The map sits in a function-local static, so the file is parsed on the first
// call and the references handed out stay valid until the program ends. Lookups by name go through
// this map.
inline const std::map<std::string, CON_Matrix_t<double>>& beamformerReference()
{
    static const std::map<std::string, CON_Matrix_t<double>> blocks = [] {
        std::map<std::string, CON_Matrix_t<double>> m;
        std::ifstream in(std::string(BEAMF_TEST_DATA) + "/beamformer_reference.txt");
        if (!in) throw std::runtime_error("beamformer_reference.txt not found");
        std::string name;
        long rows, columns;
        // A block is a header (name, rows, columns) followed by rows x columns numbers, row by
        // row. The loop ends when no further header can be read.
        while (in >> name >> rows >> columns) {
            CON_Matrix_t<double> M(rows, columns, 0.0);
            for (long r = 0; r < rows; ++r)
                for (long c = 0; c < columns; ++c) in >> M[static_cast<int>(r)][static_cast<int>(c)];
            m[name] = M;
        }
        return m;
    }();
    return blocks;
}

inline const CON_Matrix_t<double>& reference(const std::string& name)
{
    // An unknown name throws std::out_of_range instead of adding an empty matrix.
    return beamformerReference().at(name);
}

/// Largest |A - B| over all entries, relative to the largest |B|.
inline double relativeDifference(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B)
{
    // Matrices of different shape give a huge value, so an upper bound in a test fails without an
    // entry being read out of range.
    if (A.height() != B.height() || A.length() != B.length()) return 1e300;
    double diff = 0.0, scale = 0.0;
    for (unsigned i = 0; i < A.height(); ++i)
        for (unsigned j = 0; j < A.length(); ++j) {
            const double a = A[static_cast<int>(i)][static_cast<int>(j)], b = B[static_cast<int>(i)][static_cast<int>(j)];
            diff = std::max(diff, std::abs(a - b));
            scale = std::max(scale, std::abs(b));
        }
    // B needs a nonzero entry, since its largest magnitude is the divisor.
    return diff / scale;
}

#endif
