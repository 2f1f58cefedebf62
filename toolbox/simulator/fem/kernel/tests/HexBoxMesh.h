// Structured hexahedral box meshes for the kernel's tests and benchmarks, with their
// shared records set and the compact storages built.
#ifndef FEM_KERNEL_TESTS_HEXBOXMESH_H
#define FEM_KERNEL_TESTS_HEXBOXMESH_H

#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

#include <cstdlib>
#include <vector>

// Fill the mesh fields first, then call prepare(), which derives the storages and their counts.
// Node numbers start at 1, and unused slots among the eight of an element in knot hold 0.
struct KernelMesh {
    int32_t n = 0, nele = 0, ncond = 1, degree = 1;
    std::vector<double> xyz;      // xyz(n, 3)
    std::vector<int32_t> knot;    // knot(8, nele)
    std::vector<int32_t> itype, nanz;
    std::vector<double> cond;     // cond(nele, ncond)
    // ia(r) is the position of the last entry of row r, its diagonal, in the lower triangle; iu(r)
    // is the first position of row r in the full pattern, with iu(n + 1) one past the end.
    // Positions start at 1.
    std::vector<int32_t> ia, ja, iu, ju;
    int32_t nnz = 0, nnzu = 0;

    double x(int32_t node, int c) const { return xyz[static_cast<size_t>(c * n + node - 1)]; }

    /// Sets the shared records of this mesh and builds both storages.
    void prepare()
    {
        // These records are global and describe the mesh prepared last, so prepare a mesh again
        // before assembling it if another was prepared in between.
        geo1_.nodes = n;
        geo1_.elements = nele;
        geo1_.dimension = 3;
        geo1_.conductivityElements = nele;
        geo1_.conductivityValues = ncond;
        fek::log1(50) = ncond == 6 ? 1 : 0;
        tol1_.integrationDegree = degree;
        // Room for 64 entries per node is ample for a hexahedral box, where an inner node couples
        // to 27 nodes including itself. A mesh that needs more aborts below.
        int32_t cap = 64 * n + 64, maxkn = 8, ierr = -1;
        std::vector<int32_t> work(static_cast<size_t>(2 * cap));
        ia.assign(static_cast<size_t>(n), 0);
        ja.assign(static_cast<size_t>(cap), 0);
        cstoss_(knot.data(), ia.data(), ja.data(), work.data(), &n, &nele, &maxkn, &nnz, &cap, &cap, &ierr);
        if (ierr != 0) std::abort();
        ja.resize(static_cast<size_t>(nnz));
        iu.assign(static_cast<size_t>(n) + 1, 0);
        ju.assign(static_cast<size_t>(cap), 0);
        cstous_(knot.data(), iu.data(), ju.data(), work.data(), &n, &nele, &maxkn, &nnzu, &cap, &cap, &ierr);
        if (ierr != 0) std::abort();
        ju.resize(static_cast<size_t>(nnzu));
        geo1_.symmetricEntries = nnz;
        geo1_.unsymmetricEntries = nnzu;
        geo1_.largestRowLength = neichk_(iu.data(), &n);
    }
};

/// A box of cells x cells x cells unit-spaced hexahedra scaled by h, one conductivity.
inline KernelMesh hexBox(int cells, double h, double sigma)
{
    KernelMesh m;
    const int p = cells + 1;
    m.n = p * p * p;
    m.nele = cells * cells * cells;
    m.degree = 3;  // 2 x 2 x 2 Gauss points
    m.xyz.resize(static_cast<size_t>(3 * m.n));
    // Numbers run fastest along x: with p = 3, id(1, 2, 0) = 0 + 6 + 1 + 1 = 8.
    auto id = [p](int i, int j, int k) { return k * p * p + j * p + i + 1; };
    for (int k = 0; k < p; ++k)
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < p; ++i) {
                const int32_t v = id(i, j, k);
                m.xyz[static_cast<size_t>(v - 1)] = i * h;
                m.xyz[static_cast<size_t>(m.n + v - 1)] = j * h;
                m.xyz[static_cast<size_t>(2 * m.n + v - 1)] = k * h;
            }
    for (int k = 0; k < cells; ++k)
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i) {
                // The lower face is walked around, then the upper face in the same order; one cell
                // gives 1, 2, 4, 3, 5, 6, 8, 7. Mirroring this order makes the element's Jacobian
                // determinant negative.
                const int32_t ids[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),
                                        id(i, j + 1, k),     id(i, j, k + 1),         id(i + 1, j, k + 1),
                                        id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
                m.knot.insert(m.knot.end(), ids, ids + 8);
                m.itype.push_back(323);
                m.nanz.push_back(8);
                m.cond.push_back(sigma);
            }
    return m;
}

#endif
