// sylg_ and its block solver, separation estimate and band routines: solutions against the
// Kronecker solve and scipy, the reciprocal condition estimate against the exact value,
// the status values and the edge cases of the reduced solve.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterRowBand.h"

#include "toolbox/inverse/tests/SylvesterTestSupport.h"

using syltest::Dense;
using syltest::kron;
using syltest::reference;
using syltest::transposed;

namespace {

struct Solve {
    Dense a, b, c, d, e;
    int status = 0;
    double rcond = -7.0;
};

/// Runs sylg_ on copies; status on entry as given. The work array is exactly as long as
/// the routine's formula and guarded at its end.
Solve solve(const Dense& A, const Dense& B, const Dense& C, const Dense& D, const Dense& E, int statusIn)
{
    Solve s{A, B, C, D, E, statusIn, -7.0};
    const int m = A.rows, n = B.rows;
    const long length = sylgWorkLength(m, n, statusIn != 0);
    std::vector<double> work(static_cast<size_t>(length) + 1, 0.0);
    work[length] = 12345.0;
    std::vector<int> iwork(2 * static_cast<size_t>(m) + 1, 0);
    iwork[2 * m] = 777;
    sylg_(&m, &n, &m, &m, &n, s.a.data(), s.b.data(), s.c.data(), s.d.data(), s.e.data(), work.data(),
          iwork.data(), &s.status, &s.rcond);
    EXPECT_EQ(work[length], 12345.0) << "work written past its length";
    EXPECT_EQ(iwork[2 * m], 777);
    return s;
}

Dense residual(const Dense& A, const Dense& B, const Dense& C, const Dense& D, const Dense& X, const Dense& E)
{
    return A * X * transposed(B) + C * X * transposed(D) - E;
}

double relativeResidual(const Dense& A, const Dense& B, const Dense& C, const Dense& D, const Dense& X,
                        const Dense& E)
{
    using syltest::norm;
    const double scale = (norm(A) * norm(B) + norm(C) * norm(D)) * norm(X) + norm(E);
    return norm(residual(A, B, C, D, X, E)) / scale;
}

}  // namespace

TEST(SylvesterSolve, EqualsTheKroneckerSolution)
{
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::string p = "syl" + std::to_string(i) + "_";
        const Dense &A = reference(p + "A"), &B = reference(p + "B"), &C = reference(p + "C"),
                    &D = reference(p + "D"), &E = reference(p + "E"), &X = reference(p + "X");
        for (int statusIn : {0, 1}) {
            const Solve s = solve(A, B, C, D, E, statusIn);
            ASSERT_EQ(s.status, 0);
            EXPECT_LE(relativeResidual(A, B, C, D, s.e, E), 1e-12);
            EXPECT_LE(syltest::norm(s.e - X), 1e-8 * syltest::norm(X));
            if (statusIn == 0) {
                EXPECT_EQ(s.rcond, -7.0) << "rcond written without a request";
            } else {
                EXPECT_GT(s.rcond, 0.0);
            }
        }
    }
}

TEST(SylvesterSolve, OrdersWhereTheReductionsRunInBlocksSatisfyTheEquation)
{
    const struct {
        int m, n;
    } cases[] = {{200, 30}, {20, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.m << "x" << c.n);
        const Dense A = syltest::randomDense(c.m, c.m, 501), C = syltest::randomDense(c.m, c.m, 502);
        const Dense B = syltest::randomDense(c.n, c.n, 503), D = syltest::randomDense(c.n, c.n, 504);
        const Dense E = syltest::randomDense(c.m, c.n, 505);
        for (int statusIn : {0, 1}) {
            const Solve s = solve(A, B, C, D, E, statusIn);
            ASSERT_EQ(s.status, 0);
            EXPECT_LE(relativeResidual(A, B, C, D, s.e, E), 1e-14);
        }
    }
}

TEST(SylvesterSolve, EqualsScipySolveSylvesterForTheStandardEquation)
{
    const Dense &A = reference("std_A"), &D = reference("std_D"), &E = reference("std_E"), &X = reference("std_X");
    const Dense I6 = Dense::identity(6), I4 = Dense::identity(4);
    const Solve s = solve(A, I4, I6, D, E, 1);
    ASSERT_EQ(s.status, 0);
    EXPECT_LE(relativeResidual(A, I4, I6, D, s.e, E), 1e-12);
    EXPECT_LE(syltest::norm(s.e - X), 1e-10 * syltest::norm(X));
}

TEST(SylvesterSolve, ConditionEstimateIsWithinAFactorTenOfTheExactValue)
{
    for (int i = 1; i < 8; ++i) {
        SCOPED_TRACE(i);
        const std::string p = "syl" + std::to_string(i) + "_";
        const Solve s = solve(reference(p + "A"), reference(p + "B"), reference(p + "C"), reference(p + "D"),
                              reference(p + "E"), 1);
        ASSERT_EQ(s.status, 0);
        // The exact value from the reduced forms that sylg_ leaves: 1 / (‖L⁻¹‖₁·t) with L the
        // Kronecker matrix of the reduced operator and t the norm product.
        Dense R = s.b;
        if (R.rows > 1) R(R.rows - 1, 0) = 0.0;
        const Dense K = kron(R, s.a) + kron(s.d, s.c);
        const double t = syltest::norm1(s.a) * syltest::norm1(R) + syltest::norm1(s.c) * syltest::norm1(s.d);
        const double exact = 1.0 / (syltest::norm1(syltest::inverse(K)) * t);
        EXPECT_GE(s.rcond, exact / 10.0);
        EXPECT_LE(s.rcond, exact * 10.0);
    }
}

TEST(SylvesterSolve, TemporalOperatorBesideTheIdentityEqualsTheKroneckerSolution)
{
    // The equation of the spatio-temporal estimate, A·X + C·X·(μΔᵀΔ) = E with B = I: D is
    // symmetric, tridiagonal for first differences and pentadiagonal for second ones, and
    // (D, I) is diagonalised; with a general C and with C = I.
    for (int degree : {1, 2}) {
        for (bool identityC : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "degree " << degree << (identityC ? " C = I" : ""));
            const int m = 5, n = 12;
            const Dense A = syltest::randomDense(m, m, 31);
            const Dense C = identityC ? Dense::identity(m) : syltest::randomDense(m, m, 32);
            Dense Delta(n - degree, n);
            for (int r = 0; r < n - degree; ++r) {
                Delta(r, r) = degree == 1 ? 1.0 : -1.0;
                Delta(r, r + 1) = degree == 1 ? -1.0 : 2.0;
                if (degree == 2) Delta(r, r + 2) = -1.0;
            }
            Dense D = transposed(Delta) * Delta;
            for (double& x : D.v) x *= 0.7;
            const Dense I = Dense::identity(n), E = syltest::randomDense(m, n, 33);
            const Solve s = solve(A, I, C, D, E, 1);
            ASSERT_EQ(s.status, 0);
            Dense e(m * n, 1), X(m, n);
            e.v = E.v;
            X.v = (syltest::inverse(kron(I, A) + kron(D, C)) * e).v;
            EXPECT_LE(syltest::norm(X - s.e), 1e-10 * syltest::norm(X));
            EXPECT_LE(relativeResidual(A, I, C, D, s.e, E), 1e-14);
            // The reduced D is diagonal, B the identity with EPSB below.
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    if (i != j) {
                        EXPECT_EQ(s.d(i, j), 0.0);
                    }
                    EXPECT_EQ(s.b(i, j), i == j ? 1.0 : (i == n - 1 && j == 0 ? s.b(n - 1, 0) : 0.0));
                }
        }
    }
}

TEST(SylvesterSolve, EstimateSharingTheSolvesFactorsEqualsTheSeparationEstimate)
{
    // From order 48 the estimate's first solve also solves the equation, with the same
    // factors: its rcond is that of the separation estimate on the reduced forms alone.
    const int m = 60, n = 9;
    const Dense A = syltest::randomDense(m, m, 41), C = syltest::randomDense(m, m, 42);
    const Dense B = syltest::randomDense(n, n, 43), D = syltest::randomDense(n, n, 44);
    const Dense E = syltest::randomDense(m, n, 45);
    const Solve s = solve(A, B, C, D, E, 1);
    ASSERT_EQ(s.status, 0);
    EXPECT_LE(relativeResidual(A, B, C, D, s.e, E), 1e-14);
    Dense H = s.a, R = s.b, T = s.c, S = s.d;
    std::vector<double> work(static_cast<size_t>(m) * (2 * m + 7));
    std::vector<int> ipvt(2 * m);
    Dense X(m, n);
    double sep = 0.0;
    sepg_(&m, &n, &m, &m, &n, H.data(), R.data(), T.data(), S.data(), work.data(), X.data(), ipvt.data(), &sep);
    Dense Rt = s.b;
    Rt(n - 1, 0) = 0.0;
    const double t = syltest::norm1(s.a) * syltest::norm1(Rt) + syltest::norm1(s.c) * syltest::norm1(s.d);
    const double expected = 1.0 / (sep * t);
    ASSERT_TRUE(std::isfinite(expected) && expected > 0.0);
    EXPECT_NEAR(s.rcond, expected, 1e-12 * expected);
}

TEST(SylvesterSolve, StatusValuesAndEdgeCases)
{
    const Dense A = syltest::randomDense(4, 4, 1), C = syltest::randomDense(4, 4, 2);
    const Dense B = syltest::randomDense(3, 3, 3), D = syltest::randomDense(3, 3, 4);
    const Dense E = syltest::randomDense(4, 3, 5);
    const Dense Z4(4, 4), Z3(3, 3);
    const struct {
        const char* name;
        Dense A, B, C, D;
        int statusIn, statusOut;
        double rcond;  // expected rcond, or NaN for "a positive estimate", -7 for untouched
    } cases[] = {
        {"estimate with any nonzero status", A, B, C, D, -5, 0, NAN},
        {"no estimate leaves rcond", A, B, C, D, 0, 0, -7.0},
        {"A and C zero", Z4, B, Z4, D, 1, 3, 0.0},
        {"B and D zero", A, Z3, C, Z3, 1, 3, 0.0},
        {"B and D zero without estimate: singular blocks", A, Z3, C, Z3, 0, 2, -7.0},
        {"A and C zero without estimate: singular blocks", Z4, B, Z4, D, 0, 2, -7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Solve s = solve(c.A, c.B, c.C, c.D, E, c.statusIn);
        EXPECT_EQ(s.status, c.statusOut);
        if (std::isnan(c.rcond)) {
            EXPECT_GT(s.rcond, 0.0);
        } else {
            EXPECT_EQ(s.rcond, c.rcond);
        }
        if (s.status == 0) {
            EXPECT_LE(relativeResidual(c.A, c.B, c.C, c.D, s.e, E), 1e-12);
        }
    }
}

TEST(SylvesterSolve, OrderOneInTimeIsOneLinearSystem)
{
    const Dense A = syltest::randomDense(5, 5, 11), C = syltest::randomDense(5, 5, 12);
    const Dense B(1, 1, 0.7), D(1, 1, -1.3), E = syltest::randomDense(5, 1, 13);
    const Solve s = solve(A, B, C, D, E, 1);
    ASSERT_EQ(s.status, 0);
    Dense M = A;
    for (size_t i = 0; i < M.v.size(); ++i) M.v[i] = 0.7 * A.v[i] - 1.3 * C.v[i];
    EXPECT_LE(syltest::norm(M * s.e - E), 1e-13 * syltest::norm(E) * 10);
}

TEST(SylvesterSolve, NearlySingularEquationIsRefusedAsIllConditioned)
{
    // B = D: the operator is (A + C)·X·Bᵀ; with C = -A it vanishes up to rounding.
    const Dense A = syltest::randomDense(3, 3, 21), B = syltest::randomDense(2, 2, 22);
    Dense C = A;
    for (double& x : C.v) x = -x * (1.0 + 1e-17);
    const Solve s = solve(A, B, C, B, syltest::randomDense(3, 2, 23), 1);
    EXPECT_TRUE(s.status == 2 || s.status == 3) << s.status;
}

// ---- the reduced solve and its pieces ------------------------------------------------

namespace {

/// A random reduced set: H Hessenberg, T triangular (m), R triangular, S quasi-triangular
/// with a 2×2 block at the given 1-based columns (n).
struct Reduced {
    Dense H, R, T, S;
};

Reduced reducedSet(int m, int n, const std::vector<int>& pairStarts, unsigned seed)
{
    Reduced r{syltest::randomDense(m, m, seed), syltest::randomDense(n, n, seed + 1),
              syltest::randomDense(m, m, seed + 2), syltest::randomDense(n, n, seed + 3)};
    for (int j = 0; j < m; ++j)
        for (int i = j + 1; i < m; ++i) {
            if (i > j + 1) r.H(i, j) = 0.0;
            r.T(i, j) = 0.0;
        }
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            r.R(i, j) = 0.0;
            r.S(i, j) = 0.0;
        }
    for (int p : pairStarts) {
        r.S(p, p - 1) = 0.8;  // entry (p+1, p) in 1-based terms
        r.S(p - 1, p) = -1.1;
    }
    for (int i = 0; i < m; ++i) r.T(i, i) += 3.0;
    for (int i = 0; i < n; ++i) r.R(i, i) += 3.0;
    return r;
}

int blockSolve(const Reduced& r, Dense& F, int job)
{
    const int m = r.H.rows, n = r.R.rows;
    std::vector<double> work(static_cast<size_t>(m) * (2 * m + 7));
    std::vector<int> ipvt(2 * static_cast<size_t>(m));
    int info = -1;
    bkhs2_(&m, &n, &m, &m, &n, r.H.v.data(), r.R.v.data(), r.T.v.data(), r.S.v.data(), F.data(), work.data(),
           ipvt.data(), &job, &info);
    return info;
}

}  // namespace

TEST(SylvesterBlockSolve, SolvesEveryBlockShape)
{
    const struct {
        int m, n;
        std::vector<int> pairs;
    } cases[] = {{1, 1, {}}, {3, 1, {}}, {1, 2, {1}}, {4, 2, {1}}, {5, 6, {1, 4}}, {2, 5, {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.m << "x" << c.n);
        const Reduced r = reducedSet(c.m, c.n, c.pairs, 40 + c.m * 7 + c.n);
        const Dense F0 = syltest::randomDense(c.m, c.n, 99);
        Dense F = F0;
        ASSERT_EQ(blockSolve(r, F, 0), 0);
        EXPECT_LE(syltest::norm(residual(r.H, r.R, r.T, r.S, F, F0)), 1e-12 * syltest::norm(F0) * 10);
    }
}

TEST(SylvesterBlockSolve, EstimationModeAndSeparationEqualTheKroneckerReference)
{
    // est<i>_: reduced sets of orders (1, 1) to (6, 4) with 1×1 and 2×2 blocks, the estimation-
    // mode solution Y from F = 0 and the separation estimate, by numpy through the Kronecker
    // form; _signs the growth sign of each block, from the last block to the first. In est9
    // (a 1×1 block) and est10 (a 2×2 block) the second block's sign is narrow: the dot
    // product z·x short of its first, its last or its last two terms would turn it. est11
    // and est12 (orders (1, 6) and (2, 9)) span several groups of columns of the solver.
    bool growthSignDecides = false;
    for (int i = 0; i < 13; ++i) {
        const std::string p = "est" + std::to_string(i) + "_";
        const Reduced r{reference(p + "H"), reference(p + "R"), reference(p + "T"), reference(p + "S")};
        const int m = r.H.rows, n = r.R.rows;
        SCOPED_TRACE(::testing::Message() << p << " " << m << "x" << n);
        for (double sign : reference(p + "signs").v) growthSignDecides |= sign < 0.0;

        Dense Y(m, n);
        ASSERT_EQ(blockSolve(r, Y, 1), 0);
        const Dense& expected = reference(p + "Y");
        EXPECT_LE(syltest::norm(Y - expected), 1e-12 * syltest::norm(expected));

        Reduced copy = r;
        std::vector<double> work(static_cast<size_t>(m) * (2 * m + 7));
        std::vector<int> ipvt(2 * static_cast<size_t>(m));
        Dense X(m, n);
        double sep = -1.0;
        sepg_(&m, &n, &m, &m, &n, copy.H.data(), copy.R.data(), copy.T.data(), copy.S.data(), work.data(),
              X.data(), ipvt.data(), &sep);
        const double expectedSep = reference(p + "sep")(0, 0);
        EXPECT_NEAR(sep, expectedSep, 1e-12 * expectedSep);
    }
    EXPECT_TRUE(growthSignDecides) << "no block of the table grows with the sign -1";
}

TEST(SylvesterBlockSolve, SweepByRowsAndInSegmentsEqualsTheSweepByColumns)
{
    // Order 120: the band systems are built from rows of H and T (transposed in place for the
    // sweep, and restored), the pairs' systems solved in segments; with a second right-hand
    // side every system is. The results equal those of the sweep by columns with its stored
    // factors, to rounding.
    const int m = 120, n = 7;
    Reduced r = reducedSet(m, n, {2, 5}, 61);
    // A strong subdiagonal: systems far from singular, eliminated with row exchanges.
    for (int i = 0; i + 1 < m; ++i) r.H(i + 1, i) = 6.0 + r.H(i + 1, i);
    const Dense F0 = syltest::randomDense(m, n, 62), G0 = syltest::randomDense(m, n, 63);
    const struct {
        const char* name;
        int job;
        bool test, second;
    } cases[] = {{"plain, tested", 0, true, false},
                 {"plain, untested", 0, false, false},
                 {"estimation mode", 1, true, false},
                 {"estimation mode with a second right-hand side", 1, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dense expected = c.job == 1 ? Dense(m, n) : F0, secondExpected = G0;
        ASSERT_EQ(blockSolve(r, expected, c.job), 0);
        ASSERT_EQ(blockSolve(r, secondExpected, 0), 0);

        Reduced copy = r;
        Dense Y = c.job == 1 ? Dense(m, n) : F0, second = G0;
        std::vector<double> work(static_cast<size_t>(m) * (2 * m + 7));
        std::vector<int> ipvt(2 * m);
        int info = -1;
        const sylvester::ReducedEquation equation{&m, &n, &m, &m, &n, copy.H.data(), copy.R.data(),
                                                  copy.T.data(), copy.S.data(), Y.data()};
        sylvester::blockSolve(equation, work.data(), ipvt.data(), &c.job, &info,
                              {c.test, true, c.second ? second.data() : nullptr, m});
        ASSERT_EQ(info, 0);
        EXPECT_EQ(copy.H.v, r.H.v);
        EXPECT_EQ(copy.T.v, r.T.v);
        EXPECT_LE(syltest::norm(Y - expected), 1e-12 * syltest::norm(expected));
        if (c.second) {
            EXPECT_LE(syltest::norm(second - secondExpected), 1e-12 * syltest::norm(secondExpected));
        }
    }
}

TEST(SylvesterBlockSolve, ZeroBlockIsReportedAtItsLastColumn)
{
    Reduced r = reducedSet(3, 4, {3}, 7);  // a pair at columns 3, 4
    r.R(1, 1) = 0.0;  // column 2 (1-based) is a 1×1 block with R = S = 0
    r.S(1, 1) = 0.0;
    Dense F = syltest::randomDense(3, 4, 8);
    EXPECT_EQ(blockSolve(r, F, 0), 2);

    Reduced p = reducedSet(2, 3, {2}, 9);  // the pair at columns 2, 3 made zero
    for (int i : {1, 2})
        for (int j : {1, 2}) {
            p.R(i, j) = 0.0;
            p.S(i, j) = 0.0;
        }
    Dense G = syltest::randomDense(2, 3, 10);
    EXPECT_EQ(blockSolve(p, G, 0), 3);
}

TEST(SylvesterSeparation, RestoresTheMatricesAndMatchesTheScalarCase)
{
    for (bool singular : {false, true}) {
        Reduced r = reducedSet(4, 5, {1, 4}, 31);
        if (singular) {
            r.R(2, 2) = 0.0;
            r.S(2, 2) = 0.0;
        }
        const Reduced before = r;
        const int m = 4, n = 5;
        std::vector<double> work(static_cast<size_t>(m) * (2 * m + 7));
        std::vector<int> ipvt(2 * m);
        Dense X(m, n);
        double sep = -1.0;
        sepg_(&m, &n, &m, &m, &n, r.H.data(), r.R.data(), r.T.data(), r.S.data(), work.data(), X.data(),
              ipvt.data(), &sep);
        EXPECT_EQ(r.H.v, before.H.v);
        EXPECT_EQ(r.R.v, before.R.v);
        EXPECT_EQ(r.T.v, before.T.v);
        EXPECT_EQ(r.S.v, before.S.v);
        if (singular) {
            EXPECT_EQ(sep, 0.0);
        } else {
            EXPECT_GT(sep, 0.0);
        }
    }

    Dense h(1, 1, 2.0), rr(1, 1, -1.5), t(1, 1, 0.5), s(1, 1, 4.0), x(1, 1);
    const int one = 1;
    std::vector<double> work(9);
    std::vector<int> ipvt(2);
    double sep = 0.0;
    sepg_(&one, &one, &one, &one, &one, h.data(), rr.data(), t.data(), s.data(), work.data(), x.data(), ipvt.data(),
          &sep);
    EXPECT_DOUBLE_EQ(sep, 1.0 / std::fabs(-1.5 * 2.0 + 4.0 * 0.5));
}

TEST(SylvesterSeparation, PertranspositionIsAnInvolutionOnHessenbergMatrices)
{
    for (int r : {1, 2, 3, 6}) {
        Dense G = syltest::randomDense(r, r, 50 + r);
        for (int j = 0; j < r; ++j)
            for (int i = j + 2; i < r; ++i) G(i, j) = 1000.0 + i;  // not part of the form
        const Dense before = G;
        ktran_(&r, &r, G.data());
        for (int j = 0; j < r; ++j)
            for (int i = 0; i <= std::min(j + 1, r - 1); ++i) EXPECT_EQ(G(i, j), before(r - 1 - j, r - 1 - i));
        for (int j = 0; j < r; ++j)
            for (int i = j + 2; i < r; ++i) EXPECT_EQ(G(i, j), 1000.0 + i);
        ktran_(&r, &r, G.data());
        EXPECT_EQ(G.v, before.v);
    }
}

TEST(SylvesterBand, PackedFactorsSolveAndEstimateTheCondition)
{
    for (int nl : {0, 1, 2}) {
        for (int n : {1, 2, 3, 7}) {
            if (n <= nl) continue;
            SCOPED_TRACE(::testing::Message() << "n " << n << " nl " << nl);
            Dense full = syltest::randomDense(n, n, 60 + n + nl);
            for (int j = 0; j < n; ++j)
                for (int i = j + nl + 1; i < n; ++i) full(i, j) = 0.0;
            std::vector<double> packed;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i <= j + nl; ++i) packed.push_back(i < n ? full(i, j) : 123.0);  // fill slots
            std::vector<int> ipvt(n);
            std::vector<double> z(n);
            double rcond = 0.0;
            hsco_(packed.data(), &n, ipvt.data(), &rcond, z.data(), &nl);
            const Dense inv = syltest::inverse(full);
            const double exact = 1.0 / (syltest::norm1(full) * syltest::norm1(inv));
            // The estimate never exceeds the exact reciprocal condition by much.
            EXPECT_GE(rcond, exact * (1.0 - 1e-9));
            EXPECT_LE(rcond, exact * 10.0);
            double zsum = 0.0;
            for (double v : z) zsum += std::fabs(v);
            EXPECT_NEAR(zsum, 1.0, 1e-14);

            Dense b = syltest::randomDense(n, 1, 70);
            Dense x = b;
            hssl_(packed.data(), &n, ipvt.data(), x.data(), &nl);
            EXPECT_LE(syltest::norm(full * x - b), 1e-12 * syltest::norm(b) / rcond);
        }
    }
}

TEST(SylvesterBand, RowStorageGivesThePackedFactorsEstimateAndSolution)
{
    for (int nl : {0, 1, 2}) {
        for (int n : {1, 2, 5, 40}) {
            if (n <= nl) continue;
            SCOPED_TRACE(::testing::Message() << "n " << n << " nl " << nl);
            Dense full = syltest::randomDense(n, n, 80 + n + nl);
            for (int j = 0; j < n; ++j)
                for (int i = j + nl + 1; i < n; ++i) full(i, j) = 0.0;
            if (n == 5) full(0, 0) = full(1, 0) = full(2, 0) = 0.0;  // a zero first pivot
            std::vector<double> packed, rows(static_cast<size_t>(sylvester::RowBandStorage::length(n, nl)), -9.0);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i <= j + nl; ++i) packed.push_back(i < n ? full(i, j) : 0.0);
            sylvester::RowBandStorage band(rows.data(), n, nl);
            for (int i = 1; i <= n; ++i)
                for (int j = std::max(1, i - nl); j <= n; ++j) band.at(i, j) = full(i - 1, j - 1);

            std::vector<int> ipvt(n), rowIpvt(n);
            std::vector<double> z(n), rowZ(n);
            double rcond = 0.0;
            hsco_(packed.data(), &n, ipvt.data(), &rcond, z.data(), &nl);
            const double rowRcond = sylvester::rowBandFactorWithEstimate(band, rowIpvt.data(), rowZ.data());
            EXPECT_EQ(rowIpvt, ipvt);
            // The factors and the estimate agree to rounding (the row form updates its rows by
            // BLAS, which may fuse multiplications and additions).
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= std::min(n, j + nl); ++i) {
                    const double expected = packed[static_cast<size_t>((j - 1) * nl + (j - 1) * j / 2 + i - 1)];
                    EXPECT_NEAR(band.at(i, j), expected, 1e-12 * (1.0 + std::fabs(expected))) << i << "," << j;
                }
            EXPECT_NEAR(rowRcond, rcond, 1e-12 * rcond);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(rowZ[static_cast<size_t>(i)], z[static_cast<size_t>(i)], 1e-12);
            if (n == 5) continue;

            Dense b = syltest::randomDense(n, 1, 90);
            Dense x = b, y = b;
            hssl_(packed.data(), &n, ipvt.data(), x.data(), &nl);
            sylvester::rowBandSolve(band, rowIpvt.data(), y.data());
            EXPECT_LE(syltest::norm(x - y), 1e-13 * syltest::norm(x) / rcond);
        }
    }
}

TEST(SylvesterBand, ZeroMatrixHasZeroConditionEstimate)
{
    const int n = 3, nl = 1;
    std::vector<double> packed(n * (n + 1) / 2 + n * nl, 0.0);
    std::vector<int> ipvt(n);
    std::vector<double> z(n);
    double rcond = -1.0;
    hsco_(packed.data(), &n, ipvt.data(), &rcond, z.data(), &nl);
    EXPECT_EQ(rcond, 0.0);
    int info = 0;
    std::vector<double> again(packed.size(), 0.0);
    hsfa_(again.data(), &n, ipvt.data(), &info, &nl);
    EXPECT_EQ(info, n);
}
