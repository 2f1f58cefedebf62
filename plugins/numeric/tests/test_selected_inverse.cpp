// Selected inversion against a dense Gauss–Jordan inverse of a 2-D Laplacian, both
// storage variants, and the refusal of patterns and factors that do not fit.
#include "plugins/numeric/selected_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;
using Index = std::int64_t;

// Five-point Laplacian with Dirichlet boundary on an nx-by-ny grid: SPD.
Dense laplacian(int nx, int ny) {
    const int n = nx * ny;
    Dense a(n, std::vector<double>(n, 0.0));
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < ny; ++y) {
            const int i = x + nx * y;
            a[i][i] = 4;
            if (x > 0) a[i][i - 1] = a[i - 1][i] = -1;
            if (y > 0) a[i][i - nx] = a[i - nx][i] = -1;
        }
    return a;
}

Dense cholesky(const Dense& a) {
    const std::size_t n = a.size();
    Dense l(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        double s = a[j][j];
        for (std::size_t k = 0; k < j; ++k) s -= l[j][k] * l[j][k];
        l[j][j] = std::sqrt(s);
        for (std::size_t i = j + 1; i < n; ++i) {
            double t = a[i][j];
            for (std::size_t k = 0; k < j; ++k) t -= l[i][k] * l[j][k];
            l[i][j] = t / l[j][j];
        }
    }
    return l;
}

Dense gaussJordanInverse(Dense a) {
    const std::size_t n = a.size();
    Dense inv(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
    for (std::size_t c = 0; c < n; ++c) {  // SPD: no pivoting needed
        const double p = a[c][c];
        for (std::size_t k = 0; k < n; ++k) a[c][k] /= p, inv[c][k] /= p;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (std::size_t k = 0; k < n; ++k) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    return inv;
}

struct Csc {
    std::vector<Index> jc, ir;
    std::vector<double> pr;
};

// Compressed columns of the entries of d where keep(d, r, c) holds.
template <class Keep>
Csc compress(const Dense& d, Keep keep) {
    Csc s;
    s.jc.push_back(0);
    for (std::size_t c = 0; c < d.size(); ++c) {
        for (std::size_t r = 0; r < d.size(); ++r)
            if (keep(r, c)) s.ir.push_back(Index(r)), s.pr.push_back(d[r][c]);
        s.jc.push_back(Index(s.ir.size()));
    }
    return s;
}

struct Problem {
    Dense a, l;
    Csc lc, z;
};

Problem laplacianProblem() {
    Problem p;
    p.a = laplacian(4, 3);
    p.l = cholesky(p.a);
    p.lc = compress(p.l, [&](std::size_t r, std::size_t c) { return p.l[r][c] != 0.0; });
    p.z = compress(p.l, [&](std::size_t r, std::size_t c) {
        return p.l[r][c] != 0.0 || p.l[c][r] != 0.0;
    });
    return p;
}

}  // namespace

TEST(SelectedInverse, MatchesTheDenseInverseOnThePatternForBothStorageVariants) {
    const Problem p = laplacianProblem();
    const Dense inv = gaussJordanInverse(p.a);
    const std::size_t n = p.a.size();
    for (bool always : {false, true}) {
        std::vector<double> z(p.z.ir.size(), -1.0);
        ASSERT_EQ(selectedInverse(n, p.lc.jc, p.lc.ir, p.lc.pr.data(), p.z.jc, p.z.ir, z.data(),
                                  always),
                  SelectedInverseStatus::ok);
        for (std::size_t c = 0; c < n; ++c)
            for (Index q = p.z.jc[c]; q < p.z.jc[c + 1]; ++q)
                // Tolerance 1e-13: entries of order 0.1 through a dozen recurrence steps.
                EXPECT_NEAR(z[q], inv[p.z.ir[q]][c], 1e-13) << "row " << p.z.ir[q] << " col " << c;
    }
}

TEST(SelectedInverse, PatternFromDoublesRefusesWhatDoesNotDescribeTheColumns) {
    // 2-by-2 full pattern: ir = 0 1 0 1, jc = 0 2 4.
    struct Case { std::vector<double> ir, jc; bool ok; };
    const Case cases[] = {
        {{0, 1, 0, 1}, {0, 2, 4}, true},
        {{0.9, 1.5, 0, 1}, {0, 2.7, 4}, true},   // truncation toward zero
        {{0, 1, 0, 1}, {0, 2}, false},           // too few column starts
        {{0, 1, 0, 1}, {1, 2, 4}, false},        // does not start at 0
        {{0, 1, 0, 1}, {0, 3, 2}, false},        // decreasing
        {{0, 1, 0, 1}, {0, 2, 3}, false},        // does not end at nnz
        {{0, 1, 0, 1}, {0, 2, 5}, false},        // beyond nnz
        {{0, 2, 0, 1}, {0, 2, 4}, false},        // row n
        {{0, -1, 0, 1}, {0, 2, 4}, false},       // negative row
        {{1, 0, 0, 1}, {0, 2, 4}, false},        // rows not ascending
        {{0, 0, 0, 1}, {0, 2, 4}, false},        // duplicate row
        {{0, NAN, 0, 1}, {0, 2, 4}, false},
        {{0, 1, 0, 1}, {0, INFINITY, 4}, false},
        {{0, 1, 0, 1}, {0, -1e300, 4}, false},
    };
    for (const Case& c : cases) {
        std::vector<Index> zir, zjc;
        const auto s = patternFromDoubles(c.ir.data(), c.ir.size(), c.jc.data(), c.jc.size(), 2,
                                          zir, zjc);
        EXPECT_EQ(s == SelectedInverseStatus::ok, c.ok) << c.ir[1] << " " << c.jc[1];
    }
}

TEST(SelectedInverse, RefusesAFactorWithoutDiagonalOrAPatternMissingItsEntries) {
    const Problem p = laplacianProblem();
    const std::size_t n = p.a.size();
    std::vector<double> z(p.z.ir.size());

    // Pattern of L alone lacks the mirrored entries L'.
    const Csc lower = compress(p.l, [&](std::size_t r, std::size_t c) { return p.l[r][c] != 0.0; });
    std::vector<double> zl(lower.ir.size(), 5.0);
    EXPECT_EQ(selectedInverse(n, p.lc.jc, p.lc.ir, p.lc.pr.data(), lower.jc, lower.ir, zl.data(),
                              false),
              SelectedInverseStatus::patternTooSmall);
    for (double v : zl) EXPECT_EQ(v, 0.0);

    // Factor whose last column is empty.
    Csc noDiag = p.lc;
    noDiag.ir.pop_back();
    noDiag.pr.pop_back();
    noDiag.jc.back() -= 1;
    EXPECT_EQ(selectedInverse(n, noDiag.jc, noDiag.ir, noDiag.pr.data(), p.z.jc, p.z.ir, z.data(),
                              true),
              SelectedInverseStatus::missingDiagonal);

    // Factor column starts that overrun its rows.
    Csc broken = p.lc;
    broken.jc[3] = Index(broken.ir.size()) + 10;
    EXPECT_EQ(selectedInverse(n, broken.jc, broken.ir, broken.pr.data(), p.z.jc, p.z.ir, z.data(),
                              true),
              SelectedInverseStatus::badFactor);
}
