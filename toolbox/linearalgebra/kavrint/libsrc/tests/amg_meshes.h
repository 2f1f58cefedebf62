// Finite-element test problems of the multigrid library.
#ifndef KAVRINT_TESTS_AMG_MESHES_H
#define KAVRINT_TESTS_AMG_MESHES_H

#include "prepro/amg_state.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <array>
#include <vector>

/// A cube of m^3 trilinear hexahedra: node lists (1-based nodes) and the element matrix.
struct HexMesh {
    int m, n;
    std::vector<std::array<RS_AMG::Integer, 8>> elements;
    std::array<RS_AMG::Double, 64> k{};
    explicit HexMesh(int cells) : m(cells), n(cells + 1)
    {
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b) {
                const int differ = ((a ^ b) & 1) + (((a ^ b) >> 1) & 1) + (((a ^ b) >> 2) & 1);
                k[static_cast<size_t>(a * 8 + b)] = differ == 0 ? 1.0 / 3 : differ == 1 ? 0.0 : -1.0 / 12;
            }
        for (int z = 0; z < m; ++z)
            for (int y = 0; y < m; ++y)
                for (int x = 0; x < m; ++x) {
                    std::array<RS_AMG::Integer, 8> e{};
                    for (int a = 0; a < 8; ++a)
                        e[static_cast<size_t>(a)] = ((z + ((a >> 2) & 1)) * n + y + ((a >> 1) & 1)) * n + x + (a & 1) + 1;
                    elements.push_back(e);
                }
    }
    RS_AMG::Integer nodes() const { return n * n * n; }
    /// The assembled stiffness matrix.
    Eigen::SparseMatrix<double> assembled() const
    {
        std::vector<Eigen::Triplet<double>> t;
        for (const auto& e : elements)
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b) t.emplace_back(e[a] - 1, e[b] - 1, k[static_cast<size_t>(a * 8 + b)]);
        Eigen::SparseMatrix<double> s(nodes(), nodes());
        s.setFromTriplets(t.begin(), t.end());
        return s;
    }
    /// The direct solution with the first node's diagonal raised by the penalty.
    Eigen::VectorXd directSolve(const Eigen::VectorXd& f, RS_AMG::Double penalty) const
    {
        Eigen::SparseMatrix<double> s = assembled();
        s.coeffRef(0, 0) += penalty;
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(s);
        return direct.solve(f);
    }
};

#endif
