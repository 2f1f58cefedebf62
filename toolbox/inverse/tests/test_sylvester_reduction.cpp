// QZ reduction of the Sylvester package: orthogonal equivalence, the quasi-triangular form
// with 2×2 blocks only for complex pairs, eigenvalues against scipy, singular B, and the
// machine constants.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"

#include "toolbox/inverse/tests/SylvesterTestSupport.h"

#include <complex>

using syltest::Dense;
using syltest::reference;

namespace {

struct Reduction {
    Dense A, B, Q, Z;
    std::vector<double> alfr, alfi, beta;
    int ierr = -1;
};

Reduction reduce(const Dense& A0, const Dense& B0)
{
    Reduction r{A0, B0, Dense(A0.rows, A0.rows), Dense(A0.rows, A0.rows), {}, {}, {}};
    const int n = A0.rows, job = 22, ilo = 1;
    const double eps1 = 0.0;
    r.alfr.assign(n, 0.0);
    r.alfi.assign(n, 0.0);
    r.beta.assign(n, 0.0);
    qzhesg_(&n, &n, &n, r.A.data(), r.B.data(), r.Q.data(), r.Z.data(), &ilo, &n, &job);
    qzitg_(&n, &n, &n, r.A.data(), r.B.data(), r.Q.data(), r.Z.data(), &ilo, &n, &eps1, &job, &r.ierr);
    qzvalg_(&n, &n, &n, r.A.data(), r.B.data(), r.Q.data(), r.Z.data(), r.alfr.data(), r.alfi.data(),
            r.beta.data(), &job);
    return r;
}

/// B without the tolerance kept in B(n, 1).
Dense triangularPart(Dense B)
{
    if (B.rows > 1) B(B.rows - 1, 0) = 0.0;
    return B;
}

void expectOrthogonal(const Dense& Q)
{
    const Dense I = Dense::identity(Q.rows);
    EXPECT_LE(syltest::norm(syltest::transposed(Q) * Q - I), 1e-13 * Q.rows);
}

/// Every computed eigenvalue matches a distinct reference one (1e-10 relative).
void expectEigenvalues(const Reduction& r, const Dense& reference, double finiteLimit)
{
    std::vector<std::complex<double>> expected;
    for (int i = 0; i < reference.rows; ++i)
        if (std::fabs(reference(i, 0)) < finiteLimit) expected.emplace_back(reference(i, 0), reference(i, 1));
    for (size_t j = 0; j < r.beta.size(); ++j) {
        const std::complex<double> alpha(r.alfr[j], r.alfi[j]);
        if (r.beta[j] <= 1e-12 * std::abs(alpha)) continue;  // an infinite eigenvalue
        const std::complex<double> lambda = alpha / r.beta[j];
        auto best = std::min_element(expected.begin(), expected.end(), [&](auto a, auto b) {
            return std::abs(a - lambda) < std::abs(b - lambda);
        });
        ASSERT_NE(best, expected.end());
        EXPECT_LE(std::abs(*best - lambda), 1e-10 * std::abs(*best)) << lambda;
        expected.erase(best);
    }
    EXPECT_TRUE(expected.empty());
}

}  // namespace

TEST(SylvesterMachine, ConstantsOfDoubleArithmetic)
{
    const struct {
        int selector;
        double value;
    } cases[] = {{1, 2.2250738585072014e-308}, {2, 1.7976931348623157e308}, {3, 1.1102230246251565e-16},
                 {4, 2.220446049250313e-16}, {5, 0.3010299956639812}};
    for (const auto& c : cases) EXPECT_EQ(d1mach_(&c.selector), c.value) << c.selector;
}

TEST(SylvesterMachineDeathTest, SelectorOutsideOneToFiveEndsTheProcess)
{
    for (int selector : {0, 6, -3}) {
        EXPECT_EXIT(d1mach_(&selector), ::testing::ExitedWithCode(1),
                    "invalid argument: INV_D1Mach\\(" + std::to_string(selector) + "\\)");
    }
}

TEST(SylvesterQZ, HessenbergTriangularFormByOrthogonalEquivalence)
{
    // Orders below, at and above the width of a panel of reflections and of the chunks in
    // which the block reflectors reach the other matrices; a B that is triangular but for
    // one column (the other columns of its panel need no reflection); a diagonal B with a
    // banded A, two subdiagonals (to be reduced) or one (already in form). qzhesg_ (no work: one plane
    // transformation at a time) and the reduction with work (in blocks from order 128). A B
    // that is the identity stays exactly that with work (an orthogonal similarity, Q = Z).
    enum Kind { Random, NearlyTriangularB, BandTwo, BandOne, IdentityB };
    const struct {
        int n;
        Kind kind;
    } cases[] = {{2, Random}, {5, Random}, {33, Random}, {260, Random}, {40, NearlyTriangularB}, {12, BandTwo},
                 {12, BandOne}, {3, IdentityB}, {70, IdentityB}};
    for (const auto& c : cases) {
        const int n = c.n;
        for (bool withWork : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " kind " << c.kind << (withWork ? " with work" : ""));
            Dense A0 = syltest::randomDense(n, n, 300 + n);
            Dense B0 = syltest::randomDense(n, n, 400 + n);
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) {
                    if (c.kind == NearlyTriangularB && j != 4) B0(i, j) = 0.0;
                    if (c.kind == BandTwo || c.kind == BandOne) B0(i, j) = 0.0;
                    if ((c.kind == BandTwo && i > j + 2) || (c.kind == BandOne && i > j + 1)) A0(i, j) = 0.0;
                }
            if (c.kind == BandTwo || c.kind == BandOne)
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < j; ++i) B0(i, j) = 0.0;
            if (c.kind == IdentityB) B0 = Dense::identity(n);
            Dense A = A0, B = B0, Q(n, n, 7.0), Z(n, n, 7.0);
            const int job = 22, ilo = 1;
            std::vector<double> work(200 * static_cast<size_t>(n));
            if (withWork) {
                sylvester::hessenbergTriangular(&n, &n, &n, A.data(), B.data(), Q.data(), Z.data(), &ilo, &n, &job,
                                                work.data(), static_cast<long>(work.size()));
            } else {
                qzhesg_(&n, &n, &n, A.data(), B.data(), Q.data(), Z.data(), &ilo, &n, &job);
            }
            expectOrthogonal(Q);
            expectOrthogonal(Z);
            if (c.kind == IdentityB && withWork) {
                EXPECT_EQ(B.v, B0.v);
                EXPECT_EQ(Q.v, Z.v);
            }
            const Dense Qt = syltest::transposed(Q);
            EXPECT_LE(syltest::norm(Qt * A0 * Z - A), 1e-13 * syltest::norm(A0));
            EXPECT_LE(syltest::norm(Qt * B0 * Z - B), 1e-13 * syltest::norm(B0));
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) {
                    EXPECT_EQ(B(i, j), 0.0) << i << "," << j;
                    if (i > j + 1) {
                        EXPECT_EQ(A(i, j), 0.0) << i << "," << j;
                    }
                }
        }
    }
}

namespace {

/// The generalized real Schur form of (A0, B0) in r: orthogonal equivalence, A quasi-
/// triangular with a nonzero subdiagonal entry only inside the block of a complex pair, B
/// triangular with EPSB in B(n, 1), the eigenvalues of the reference (if given).
void expectSchurForm(const Dense& A0, const Dense& B0, const Reduction& r, const Dense* eigenvalues)
{
    const int n = A0.rows;
    EXPECT_EQ(r.ierr, 0);
    expectOrthogonal(r.Q);
    expectOrthogonal(r.Z);
    const Dense Qt = syltest::transposed(r.Q);
    EXPECT_LE(syltest::norm(Qt * A0 * r.Z - r.A), 1e-13 * syltest::norm(A0));
    EXPECT_LE(syltest::norm(Qt * B0 * r.Z - triangularPart(r.B)), 1e-13 * syltest::norm(B0));
    int pairs = 0;
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            EXPECT_EQ(r.B(i, j), (i == n - 1 && j == 0) ? r.B(n - 1, 0) : 0.0);
            if (i > j + 1) {
                EXPECT_EQ(r.A(i, j), 0.0);
            }
        }
    for (int k = 1; k < n; ++k)
        if (r.A(k, k - 1) != 0.0) {
            ++pairs;
            // A conjugate pair: opposite imaginary parts of one modulus.
            EXPECT_LT(r.alfi[k - 1] * r.alfi[k], 0.0);
            const double i1 = r.alfi[k - 1] / r.beta[k - 1], i2 = r.alfi[k] / r.beta[k];
            EXPECT_NEAR(i1, -i2, 1e-10 * std::fabs(i1));
            if (k + 1 < n) {
                EXPECT_EQ(r.A(k + 1, k), 0.0);
            }
        } else if (k == 1 || r.A(k - 1, k - 2) == 0.0) {
            EXPECT_EQ(r.alfi[k - 1], 0.0);
        }
    if (n > 1) {
        EXPECT_GT(r.B(n - 1, 0), 0.0);
    }
    for (double b : r.beta) EXPECT_GE(b, 0.0);
    if (n >= 6) {
        EXPECT_GE(pairs, 1) << "the case should hold a complex pair";
    }
    if (eigenvalues) expectEigenvalues(r, *eigenvalues, 1e300);
}

}  // namespace

TEST(SylvesterQZ, RandomPencilsAreReducedByOrthogonalEquivalence)
{
    for (int n : {1, 2, 3, 4, 6, 9, 15}) {
        SCOPED_TRACE(n);
        const Dense& A0 = reference("qz" + std::to_string(n) + "_A");
        const Dense& B0 = reference("qz" + std::to_string(n) + "_B");
        expectSchurForm(A0, B0, reduce(A0, B0), &reference("qz" + std::to_string(n) + "_eig"));
    }
}

TEST(SylvesterQZ, GeneralizedSchurFormByEachIteration)
{
    // The solver's reduction with the work each iteration needs: LAPACK's multishift QZ (from
    // order 75 with its own sweeps, below with single and double shifts), those alone with
    // less work than the multishift sweeps ask for, the EISPACK iteration without work, and
    // the QR iteration of (A, I).
    enum Iteration { Multishift, DoubleShift, Eispack, IdentityB };
    const struct {
        int n;
        Iteration iteration;
    } cases[] = {{15, Multishift}, {90, Multishift}, {90, DoubleShift}, {15, Eispack}, {1, Eispack},
                 {15, IdentityB}, {90, IdentityB}};
    for (const auto& c : cases) {
        const int n = c.n;
        SCOPED_TRACE(::testing::Message() << n << " iteration " << c.iteration);
        const bool fromReference = n == 15 || n == 1;
        const std::string name = "qz" + std::to_string(n);
        const Dense A0 = fromReference ? reference(name + "_A") : syltest::randomDense(n, n, 91);
        const Dense B0 = c.iteration == IdentityB ? Dense::identity(n)
                         : fromReference          ? reference(name + "_B")
                                                  : syltest::randomDense(n, n, 92);
        Reduction r{A0, B0, Dense(n, n), Dense(n, n), std::vector<double>(n), std::vector<double>(n),
                    std::vector<double>(n)};
        std::vector<double> work(c.iteration == Multishift || c.iteration == IdentityB ? 100 * n * n + 100 : 2 * n);
        const long length = c.iteration == Eispack ? 0 : static_cast<long>(work.size());
        r.ierr = sylvester::generalizedSchur(&n, &n, &n, r.A.data(), r.B.data(), r.Q.data(), r.Z.data(),
                                             r.alfr.data(), r.alfi.data(), r.beta.data(),
                                             length > 0 ? work.data() : nullptr, length);
        const Dense* eigenvalues = fromReference && c.iteration != IdentityB ? &reference(name + "_eig") : nullptr;
        expectSchurForm(A0, B0, r, eigenvalues);
        if (c.iteration == IdentityB) {
            EXPECT_EQ(r.Q.v, r.Z.v);
            Dense I = Dense::identity(n);
            I(n - 1, 0) = 2.220446049250313e-16;  // EPSB of the identity
            EXPECT_EQ(r.B.v, I.v);
        }
    }
}

TEST(SylvesterQZ, SymmetricPencilWithIdentityGoesToDiagonalForm)
{
    // (D, I) with D symmetric: Qᵀ·D·Q diagonal with Q = Z orthogonal, B the identity but for
    // EPSB. A tridiagonal D (the temporal operator), one with two more diagonals, a full one;
    // pencils without the form, or without the work, are left to the QZ reduction untouched.
    enum Kind { Tridiagonal, Pentadiagonal, Full, NotSymmetric, BNotIdentity, TooSmall, ShortWork };
    const struct {
        Kind kind;
        int n;
        bool applies;
    } cases[] = {{Tridiagonal, 30, true},  {Pentadiagonal, 30, true}, {Full, 12, true},    {NotSymmetric, 12, false},
                 {BNotIdentity, 12, false}, {TooSmall, 3, false},     {ShortWork, 12, false}};
    for (const auto& c : cases) {
        const int n = c.n;
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " order " << n);
        Dense D0 = syltest::randomDense(n, n, 60 + c.kind);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < j; ++i) {
                const int band = c.kind == Tridiagonal ? 1 : c.kind == Pentadiagonal ? 2 : n;
                D0(i, j) = j - i > band ? 0.0 : D0(j, i);
                D0(j, i) = D0(i, j);
            }
        if (c.kind == NotSymmetric) D0(3, 1) += 1e-15;
        Dense B0 = Dense::identity(n);
        if (c.kind == BNotIdentity) B0(0, 2) = 1e-300;
        Reduction r{D0, B0, Dense(n, n, 7.0), Dense(n, n, 7.0), std::vector<double>(n, 7.0),
                    std::vector<double>(n, 7.0), std::vector<double>(n, 7.0)};
        std::vector<double> work(c.kind == ShortWork ? n * n : 3 * n * n + 100);
        const int result =
            sylvester::symmetricSchur(&n, &n, &n, r.A.data(), r.B.data(), r.Q.data(), r.Z.data(), r.alfr.data(),
                                      r.alfi.data(), r.beta.data(), work.data(), static_cast<long>(work.size()));
        if (!c.applies) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(r.A.v, D0.v);
            EXPECT_EQ(r.B.v, B0.v);
            EXPECT_EQ(r.Q.v, Dense(n, n, 7.0).v);
            continue;
        }
        ASSERT_EQ(result, 0);
        expectOrthogonal(r.Q);
        EXPECT_EQ(r.Q.v, r.Z.v);
        const Dense Lambda = syltest::transposed(r.Q) * D0 * r.Q;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(r.A(i, j), i == j ? r.A(i, i) : 0.0);
                EXPECT_NEAR(Lambda(i, j), r.A(i, j), 1e-13 * syltest::norm(D0));
                EXPECT_EQ(r.B(i, j), i == j ? 1.0 : (i == n - 1 && j == 0 ? 2.220446049250313e-16 : 0.0));
            }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(r.alfr[i], r.A(i, i));
            EXPECT_EQ(r.alfi[i], 0.0);
            EXPECT_EQ(r.beta[i], 1.0);
        }
    }
}

TEST(SylvesterQZ, SingularBGivesInfiniteEigenvaluesWithoutFailure)
{
    const Dense& A0 = reference("qzsing_A");
    const Dense& B0 = reference("qzsing_B");
    const Reduction r = reduce(A0, B0);
    EXPECT_EQ(r.ierr, 0);
    int infinite = 0;
    for (size_t j = 0; j < r.beta.size(); ++j)
        if (r.beta[j] <= 1e-12 * std::hypot(r.alfr[j], r.alfi[j])) ++infinite;
    EXPECT_EQ(infinite, 2);
    expectEigenvalues(r, reference("qzsing_eig"), 1e10);
    EXPECT_LE(syltest::norm(syltest::transposed(r.Q) * A0 * r.Z - r.A), 1e-13 * syltest::norm(A0));
}

TEST(SylvesterQZ, OrderOneOnlySetsUpTheTransformations)
{
    Dense A(1, 1, -3.0), B(1, 1, -2.0);
    const Reduction r = reduce(A, B);
    EXPECT_EQ(r.Q(0, 0), 1.0);
    EXPECT_EQ(r.Z(0, 0), 1.0);
    EXPECT_EQ(r.A(0, 0), -3.0);
    EXPECT_EQ(r.B(0, 0), -2.0);
    EXPECT_EQ(r.alfr[0], 3.0);
    EXPECT_EQ(r.beta[0], 2.0);
    EXPECT_EQ(r.alfi[0], 0.0);
}

TEST(SylvesterQZ, ZeroToleranceFactorUsesTheMachinePrecision)
{
    // A diagonal pencil deflates at once; the stored EPSB is 2⁻⁵² times the largest row
    // sum of B.
    Dense A = Dense::identity(3), B(3, 3);
    B(0, 0) = 1.0;
    B(0, 2) = 3.0;
    B(1, 1) = 2.0;
    B(2, 2) = 0.5;
    const Reduction r = reduce(A, B);
    EXPECT_EQ(r.B(2, 0), 4.0 * 2.220446049250313e-16);
}
