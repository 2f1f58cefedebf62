// Meshes for the kernel tests (and a capture of standard output): the reference fixtures made by
// data/assembly/make_fixtures.py (with their shared records set and the compact storages
// built) and the structured hexahedral boxes of HexBoxMesh.h.
#ifndef FEM_KERNEL_TESTS_KERNELMESHES_H
#define FEM_KERNEL_TESTS_KERNELMESHES_H

#include "testsupport/CapturedStdout.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/HexBoxMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

/// A reference fixture: the mesh, the lower-triangle entries (i, j, K, V) and scipy's
/// CG step count on the scaled stiffness.
struct ReferenceFixture {
    KernelMesh mesh;
    struct Entry {
        int32_t i, j;
        double K, V;
    };
    std::vector<Entry> entries;
    double cgTolerance = 0;
    int cgSteps = 0;
};

inline ReferenceFixture loadReference(const std::string& path)
{
    ReferenceFixture f;
    std::ifstream in(path);
    std::string word;
    KernelMesh& m = f.mesh;
    in >> word >> m.n;
    m.xyz.resize(static_cast<size_t>(3 * m.n));
    for (int32_t v = 0; v < m.n; ++v)
        for (int c = 0; c < 3; ++c) in >> m.xyz[static_cast<size_t>(c * m.n + v)];
    int32_t type = 0, nper = 0;
    in >> word >> m.nele >> type >> nper >> m.ncond;
    m.degree = type == 323 ? 3 : 1;  // 2 x 2 x 2 Gauss points on the hexahedra
    m.cond.resize(static_cast<size_t>(m.nele * m.ncond));
    for (int32_t e = 0; e < m.nele; ++e) {
        for (int k = 0; k < 8; ++k) {
            int32_t v = 0;
            if (k < nper) in >> v;
            m.knot.push_back(v);
        }
        for (int c = 0; c < m.ncond; ++c) in >> m.cond[static_cast<size_t>(c * m.nele + e)];
        m.itype.push_back(type);
        m.nanz.push_back(nper);
    }
    size_t count = 0;
    in >> word >> count;
    f.entries.resize(count);
    for (auto& e : f.entries) in >> e.i >> e.j >> e.K >> e.V;
    in >> word >> f.cgTolerance >> f.cgSteps;
    EXPECT_TRUE(in.good()) << path;
    return f;
}

/// The dense n x n matrix of a symmetric compact storage.
inline std::vector<double> denseOf(const KernelMesh& m, const std::vector<double>& a)
{
    std::vector<double> d(static_cast<size_t>(m.n * m.n), 0.0);
    for (int32_t r = 1; r <= m.n; ++r)
        for (int32_t p = r == 1 ? 1 : m.ia[r - 2] + 1; p <= m.ia[r - 1]; ++p) {
            const int32_t c = m.ja[p - 1];
            d[static_cast<size_t>((r - 1) * m.n + c - 1)] = a[p - 1];
            d[static_cast<size_t>((c - 1) * m.n + r - 1)] = a[p - 1];
        }
    return d;
}

/// x solving the dense system d x = rhs (Gaussian elimination with partial pivoting).
inline std::vector<double> denseSolve(std::vector<double> d, std::vector<double> rhs)
{
    const size_t n = rhs.size();
    for (size_t k = 0; k < n; ++k) {
        size_t best = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(d[i * n + k]) > std::fabs(d[best * n + k])) best = i;
        for (size_t j = 0; j < n; ++j) std::swap(d[k * n + j], d[best * n + j]);
        std::swap(rhs[k], rhs[best]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = d[i * n + k] / d[k * n + k];
            for (size_t j = k; j < n; ++j) d[i * n + j] -= f * d[k * n + j];
            rhs[i] -= f * rhs[k];
        }
    }
    std::vector<double> x(n);
    for (size_t k = n; k-- > 0;) {
        double s = rhs[k];
        for (size_t j = k + 1; j < n; ++j) s -= d[k * n + j] * x[j];
        x[k] = s / d[k * n + k];
    }
    return x;
}


#endif
