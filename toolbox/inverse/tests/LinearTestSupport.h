// Test doubles and helpers of the linear-inverse tests: a simulator over a fixed lead
// field, grid builders, the numpy reference file and matrix comparisons.
#ifndef INVERSE_TESTS_LINEARTESTSUPPORT_H
#define INVERSE_TESTS_LINEARTESTSUPPORT_H

#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_WEI_AbstractWeighter_c.h"
#include "toolbox/container/CON_SparseMatrix_t.h"
#include "toolbox/framework/DV_REG_AbstractRegularizer_c.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AbstractSimulatorEEGMEG_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace lintest {

inline CON_Matrix_t<double> matrix(const std::vector<std::vector<double>>& rows)
{
    CON_Matrix_t<double> M;
    if (rows.empty()) return M;
    M.allocate(static_cast<long>(rows.size()), static_cast<long>(rows[0].size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j) M[static_cast<int>(i)][static_cast<int>(j)] = rows[i][j];
    return M;
}

inline CON_Vector_t<double> vector(const std::vector<double>& values)
{
    CON_Vector_t<double> v;
    v.allocate_or_clear(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
    return v;
}

inline std::vector<double> entries(const CON_Vector_t<double>& v)
{
    std::vector<double> out;
    for (unsigned i = 0; i < v.length(); ++i) out.push_back(v[static_cast<int>(i)]);
    return out;
}

inline CON_Matrix_t<double> product(const CON_Matrix_t<double>& A, const CON_Matrix_t<double>& B)
{
    CON_Matrix_t<double> R;
    CON_Matrix_t<double>::multiply(A, B, R);
    return R;
}

inline CON_Matrix_t<double> transposed(CON_Matrix_t<double> A)
{
    A.transpose();
    return A;
}

/// A rows x columns matrix of values drawn uniformly from [-1, 1].
inline CON_Matrix_t<double> randomMatrix(int rows, int columns, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    CON_Matrix_t<double> M(rows, columns, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) M[i][j] = uniform(generator);
    return M;
}

/// Largest |a - b| over the largest |b|; infinite for a NaN, and a shape mismatch fails
/// the test.
inline double relativeDifference(const CON_Matrix_t<double>& a, const CON_Matrix_t<double>& b)
{
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.length(), b.length());
    if (a.height() != b.height() || a.length() != b.length()) return INFINITY;
    double diff = 0.0, scale = 0.0;
    for (unsigned i = 0; i < a.height(); ++i)
        for (unsigned j = 0; j < a.length(); ++j) {
            const double d = std::fabs(a[int(i)][int(j)] - b[int(i)][int(j)]);
            if (std::isnan(d)) return INFINITY;
            diff = std::max(diff, d);
            scale = std::max(scale, std::fabs(b[int(i)][int(j)]));
        }
    return scale > 0.0 ? diff / scale : diff;
}

/// The matrices of the reference files in data/ (numpy's and mne's) by name.
inline const std::map<std::string, CON_Matrix_t<double>>& references()
{
    static const std::map<std::string, CON_Matrix_t<double>> all = [] {
        std::map<std::string, CON_Matrix_t<double>> result;
        for (const char* file : {"data/references.txt", "data/mne_reference.txt", "data/loreta_reference.txt",
                                 "data/sloreta_reference.txt", "data/sloreta_free_reference.txt"}) {
            std::ifstream in(file);
            EXPECT_TRUE(in.good()) << file;
            std::string name;
            long rows = 0, columns = 0;
            while (in >> name >> rows >> columns) {
                CON_Matrix_t<double> M(rows, columns, 0.0);
                for (long i = 0; i < rows; ++i)
                    for (long j = 0; j < columns; ++j) in >> M[int(i)][int(j)];
                result[name] = M;
            }
        }
        return result;
    }();
    return all;
}

inline const CON_Matrix_t<double>& reference(const std::string& name)
{
    const auto& all = references();
    const auto found = all.find(name);
    if (found == all.end()) {
        ADD_FAILURE() << "no reference " << name;
        static const CON_Matrix_t<double> empty;
        return empty;
    }
    return found->second;
}

/// A forward model over a fixed lead field: `free` has one row per sensor and three columns
/// per node, component-major (column k F + i: component k of node i, F = columns / 3).
/// Positions are not read; a grid of N <= F nodes gets the columns of its first N nodes,
/// and a direction d of node i the column sum_k free(:, k F + i) dir(3d + k, i).
class FixedLeadfieldSimulator : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit FixedLeadfieldSimulator(CON_Matrix_t<double> freeLeadField) : free(std::move(freeLeadField)) {}

    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}

    void computeGainMatrix(int nodes, const CON_Matrix_t<double>&, const CON_Matrix_t<double>& directions,
                           CON_Matrix_t<double>& gain) override
    {
        ++calls;
        const int m = static_cast<int>(free.height()), stride = static_cast<int>(free.length()) / 3;
        EXPECT_LE(nodes, stride);
        const int perNode = directions.height() == 0 ? 3 : static_cast<int>(directions.height()) / 3;
        CON_Matrix_t<double> result(m, static_cast<long>(perNode) * nodes, 0.0);
        for (int d = 0; d < perNode; ++d)
            for (int i = 0; i < nodes; ++i)
                for (int r = 0; r < m; ++r) {
                    double sum = 0.0;
                    if (directions.height() == 0) sum = free[r][d * stride + i];
                    else
                        for (int k = 0; k < 3; ++k) sum += free[r][k * stride + i] * directions[3 * d + k][i];
                    result[r][d * nodes + i] = sum;
                }
        gain = result;
    }

    CON_Matrix_t<double> free;
    int calls = 0;
};

/// Hands out fixed weights and a fixed weighting matrix, or refuses.
class ScriptedWeighter : public DV_WEI_AbstractWeighter_c {
public:
    using DV_WEI_AbstractWeighter_c::DV_WEI_AbstractWeighter_c;
    bool isValidWeighter() override { return true; }
    bool computeWeights(Grid_c&, CON_Vector_t<double>& w, CON_Matrix_t<double>& Wm, CON_Matrix_t<double>&) override
    {
        w = weights;
        Wm = weightingMatrix;
        return answer;
    }
    CON_Vector_t<double> weights;
    CON_Matrix_t<double> weightingMatrix;
    bool answer = true;
};

/// A single-dipole generator holding `nodes` nodes on the x axis, each with the given
/// direction values (none when empty).
inline void addNodes(DV_GRI_GridGeneratorSingleDipoles_c& generator, int nodes, const std::vector<double>& direction)
{
    for (int i = 0; i < nodes; ++i) generator.addSourceSpaceNode(vector({0.01 * (i + 1), 0.0, 0.0}), vector(direction));
}

inline Grid_c gridOf(int nodes, const std::vector<double>& direction)
{
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, nodes, direction);
    return generator.generateGrid();
}

/// Returns the exact inverse of A with the flag on and A itself with it off; records the
/// flag of every run.
class ExactInverse : public DV_REG_AbstractRegularizer_c {
public:
    bool isValidRegularizer() override { return true; }
    void run(CON_Matrix_t<double>& A, CON_Matrix_t<double>& R) override
    {
        flags.push_back(invert);
        R = A;
        CON_Matrix_t<double> unused;
        if (invert) {
            EXPECT_TRUE(Matrixinversion_lapack(R, unused));
        }
    }
    bool setSettings(const CON_Vector_t<double>&) override { return false; }
    void setInvertFlag(bool flag) override { invert = flag; }

    bool invert = false;
    std::vector<bool> flags;
};

/// The grid with elements given by their node counts and 4-slot, 1-based node lists.
inline Grid_c withElements(Grid_c grid, const std::vector<int>& counts, const std::vector<int>& slots)
{
    grid.allocateGridElementNumberNodes(static_cast<int>(counts.size()));
    for (size_t e = 0; e < counts.size(); ++e) grid.getGridElementNumberNodes()[e] = counts[e];
    grid.allocateGridElementNodes(static_cast<int>(slots.size()));
    for (size_t k = 0; k < slots.size(); ++k) grid.getGridElementNodes()[k] = slots[k];
    grid.n_GridElements = static_cast<int>(counts.size());
    return grid;
}

/// A grid of the nodes at the columns of `positions` (3 x N), each with `direction`.
inline Grid_c gridAt(const CON_Matrix_t<double>& positions, const std::vector<double>& direction)
{
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    for (unsigned i = 0; i < positions.length(); ++i)
        generator.addSourceSpaceNode(vector({positions[0][int(i)], positions[1][int(i)], positions[2][int(i)]}),
                                     vector(direction));
    return generator.generateGrid();
}

/// Triangles given as rows of three 1-based node numbers, in the 4-slot element layout.
inline Grid_c withTriangles(Grid_c grid, const CON_Matrix_t<double>& triangles)
{
    std::vector<int> counts, slots;
    for (unsigned t = 0; t < triangles.height(); ++t) {
        counts.push_back(3);
        for (int c = 0; c < 3; ++c) slots.push_back(static_cast<int>(triangles[int(t)][c]));
        slots.push_back(0);
    }
    return withElements(std::move(grid), counts, slots);
}

/// The dense form of a sparse matrix.
template <class T>
CON_Matrix_t<double> dense(const CON_SparseMatrix_t<T>& S)
{
    CON_Matrix_t<double> M(S.height(), S.length(), 0.0);
    for (unsigned i = 0; i < S.height(); ++i)
        for (unsigned k = 0; k < S[i].nonZeros(); ++k) M[int(i)][int(S[i].getNonZeroIndex(k))] = S[i].getNonZeroEntry(k);
    return M;
}

}  // namespace lintest

#endif
