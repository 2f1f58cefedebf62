// One-pencil variants of the Sylvester package against scipy's Lyapunov and Stein
// solvers, with a general second matrix, their status values, and the full-storage LINPACK
// routines.
#include "toolbox/inverse/INV_Sylvester.h"

#include "toolbox/inverse/tests/SylvesterTestSupport.h"

using syltest::Dense;
using syltest::reference;
using syltest::transposed;

namespace {

// Outcome of one solver call: e is the third matrix after the routine overwrote it with the
// solution, and rcond keeps the wrapper's starting value when the routine did not write it.
struct Result {
    Dense e;
    int status;
    double rcond;
};

// Takes the matrices by value because the routine works in place on them, so callers can still use
// their originals for residuals. A nonzero statusIn also asks for the condition estimate.
Result solveOnePencil(bool continuous, Dense a, Dense c, Dense e, int statusIn)
{
    const int m = a.rows;
    // One element beyond the workspace serves as a guard. For m = 3 the routine may use 18 + 9 =
    // 27 values, and the guard sits at index 27.
    std::vector<double> work(2 * static_cast<size_t>(m) * m + 3 * static_cast<size_t>(m) + 1, 0.0);
    work.back() = 4321.0;
    int status = statusIn;
    // No reciprocal condition is negative, so a result of exactly -7.0 shows that rcond was left
    // alone.
    double rcond = -7.0;
    // The leading dimension stays at least 1 even for order zero.
    const int ld = std::max(m, 1);
    (continuous ? sylgc_ : sylgd_)(&ld, &ld, &m, a.data(), c.data(), e.data(), work.data(), &status, &rcond);
    EXPECT_EQ(work.back(), 4321.0) << "work written past 2m² + 3m";
    return {e, status, rcond};
}

Dense symmetricRandom(int m, unsigned seed)
{
    // Entries (i, j) and (j, i) add the same two numbers, so the sum is symmetric to the last bit.
    const Dense r = syltest::randomDense(m, m, seed);
    return r + transposed(r);
}

}  // namespace

TEST(SylvesterOnePencil, LyapunovAndSteinEquationsEqualScipy)
{
    const Dense I = Dense::identity(7);
    for (int statusIn : {0, 1}) {
        const Result c = solveOnePencil(true, reference("lyap_A"), I, reference("lyap_E"), statusIn);
        ASSERT_EQ(c.status, 0);
        EXPECT_LE(syltest::norm(c.e - reference("lyap_Xc")), 1e-11 * syltest::norm(reference("lyap_Xc")));
        const Result d = solveOnePencil(false, reference("lyap_As"), I, reference("lyap_E"), statusIn);
        ASSERT_EQ(d.status, 0);
        EXPECT_LE(syltest::norm(d.e - reference("lyap_Xd")), 1e-11 * syltest::norm(reference("lyap_Xd")));
        if (statusIn != 0) {
            EXPECT_GT(c.rcond, 0.0);
            EXPECT_GT(d.rcond, 0.0);
        } else {
            EXPECT_EQ(c.rcond, -7.0);
        }
    }
}

TEST(SylvesterOnePencil, GeneralPencilsSatisfyTheirEquations)
{
    for (int m : {1, 2, 3, 6, 10}) {
        SCOPED_TRACE(m);
        const Dense A = syltest::randomDense(m, m, 100 + m), C = syltest::randomDense(m, m, 200 + m);
        const Dense E = symmetricRandom(m, 300 + m);
        const Result c = solveOnePencil(true, A, C, E, 1);
        ASSERT_EQ(c.status, 0);
        const Dense rc = A * c.e * transposed(C) + C * c.e * transposed(A) - E;
        // The bound loosens only for rcond below 1e-3: at 1e-5 the divisor is 1e-2 and the limit
        // becomes 1e-9·‖E‖. This needs the estimate, hence the entry status 1.
        EXPECT_LE(syltest::norm(rc), 1e-11 * syltest::norm(E) / std::min(1.0, c.rcond * 1e3));
        // Transposing the equation with a symmetric E gives the same equation for Xᵀ, so a unique
        // solution must be symmetric.
        EXPECT_LE(syltest::norm(c.e - transposed(c.e)), 1e-10 * syltest::norm(c.e));

        const Result d = solveOnePencil(false, A, C, E, 1);
        ASSERT_EQ(d.status, 0);
        // In the discrete equation the C term is positive and the A term is subtracted; swapping
        // the two matrices changes the solution.
        const Dense rd = C * d.e * transposed(C) - A * d.e * transposed(A) - E;
        EXPECT_LE(syltest::norm(rd), 1e-11 * syltest::norm(E) / std::min(1.0, d.rcond * 1e3));
    }
}

TEST(SylvesterOnePencil, StatusValues)
{
    const Dense A = syltest::randomDense(3, 3, 5), E = symmetricRandom(3, 6), Z(3, 3);
    // A diagonal pair is already in Schur form, so C·X·Cᵀ − D·X·Dᵀ with C = D is singular
    // exactly, whatever the rounding of the processor's kernels (for a random A = C it is
    // singular only up to rounding, and the outcome depends on the machine).
    Dense D(3, 3);
    for (int i = 0; i < 3; ++i) D(i, i) = 1.0 + i;
    // When the estimate is requested, zero matrices end in status 3 with rcond 0. Without it,
    // singularity shows up only in the block solve, as status 2 with rcond untouched.
    const struct {
        const char* name;
        bool continuous;
        Dense a, c;
        int statusIn, statusOut;
        double rcond;
    } cases[] = {
        {"continuous, A and C zero", true, Z, Z, 1, 3, 0.0},
        {"discrete, A and C zero", false, Z, Z, 1, 3, 0.0},
        {"continuous, C zero: singular blocks", true, A, Z, 0, 2, -7.0},
        {"discrete, A = C: singular blocks", false, D, D, 0, 2, -7.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const Result r = solveOnePencil(k.continuous, k.a, k.c, E, k.statusIn);
        EXPECT_EQ(r.status, k.statusOut);
        EXPECT_EQ(r.rcond, k.rcond);
    }
    // Order zero leaves nothing but the guard in the workspace, and is expected to report the same
    // outcome as zero matrices.
    for (bool continuous : {true, false}) {
        const Result r = solveOnePencil(continuous, Dense(0, 0), Dense(0, 0), Dense(0, 0), 1);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.rcond, 0.0);
    }
}

TEST(SylvesterLinpack, FullStorageFactorSolveAndEstimate)
{
    for (int n : {1, 2, 5, 9}) {
        SCOPED_TRACE(n);
        const Dense A = syltest::randomDense(n, n, 400 + n);
        Dense F = A;
        std::vector<int> ipvt(n);
        std::vector<double> z(n);
        double rcond = 0.0;
        dgeco_(F.data(), &n, &n, ipvt.data(), &rcond, z.data());
        const double exact = 1.0 / (syltest::norm1(A) * syltest::norm1(syltest::inverse(A)));
        // The estimate can only understate the norm of the inverse, so rcond may exceed the exact
        // value but not fall below it, apart from rounding.
        EXPECT_GE(rcond, exact * (1.0 - 1e-9));
        EXPECT_LE(rcond, exact * 10.0);

        Dense G = A;
        int info = -1;
        std::vector<int> ipvt2(n);
        dgefamod_(G.data(), &n, &n, ipvt2.data(), &info);
        EXPECT_EQ(info, 0);
        // Exact equality requires both routines to perform the same elimination, with the same
        // pivots and rounding.
        EXPECT_EQ(G.v, F.v);
        EXPECT_EQ(ipvt, ipvt2);
        // Job 0 solves with A and job 1 with its transpose, both from the same factors.
        for (int job : {0, 1}) {
            const Dense b = syltest::randomDense(n, 1, 500 + n);
            Dense x = b;
            dgeslmod_(G.data(), &n, &n, ipvt2.data(), x.data(), &job);
            const Dense lhs = (job == 0 ? A : transposed(A)) * x;
            EXPECT_LE(syltest::norm(lhs - b), 1e-12 * syltest::norm(b) / rcond);
        }
    }
    Dense zero(3, 3);
    std::vector<int> ipvt(3);
    int info = 0;
    const int n = 3;
    dgefamod_(zero.data(), &n, &n, ipvt.data(), &info);
    // Every pivot is zero and info holds the 1-based index of the last one, here 3.
    EXPECT_EQ(info, 3);
}

TEST(SylvesterLinpack, SingularValueDecompositionByJob)
{
    // The tens digit of job selects the left vectors (0 none, 1 all n, 2 the first min(n, p)), the
    // ones digit the right vectors.
    const struct {
        int n, p, job;
    } cases[] = {{5, 3, 11}, {3, 5, 11}, {4, 4, 21}, {6, 2, 21}, {2, 6, 0}, {1, 4, 11}, {4, 1, 11}, {3, 3, 10}, {7, 5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << "x" << c.p << " job " << c.job);
        const Dense X0 = syltest::randomDense(c.n, c.p, 600 + c.n * 10 + c.p);
        Dense X = X0;
        // The routine needs min(n + 1, p) places in s, one more than there are singular values
        // when n < p: for 3x5, k = 4 and q = 3.
        const int k = std::min(c.n + 1, c.p), q = std::min(c.n, c.p);
        const int ucols = (c.job / 10) > 1 ? q : c.n;
        std::vector<double> s(k), e(c.p), work(c.n);
        Dense U(c.n, ucols), V(c.p, c.p);
        int info = -1;
        dsvdc_(X.data(), &c.n, &c.n, &c.p, s.data(), e.data(), U.data(), &c.n, V.data(), &c.p, work.data(), &c.job,
               &info);
        EXPECT_EQ(info, 0);
        // Singular values against the eigenvalues of XᵀX, in descending order.
        for (int i = 0; i + 1 < q; ++i) EXPECT_GE(s[i], s[i + 1]);
        for (int i = 0; i < q; ++i) EXPECT_GE(s[i], 0.0);
        const bool wantU = c.job / 10 != 0, wantV = c.job % 10 != 0;
        if (wantU && wantV) {
            // S takes its row count from U so the product conforms for either size of U: 5x3 with
            // job 11, 2x2 for the 6x2 case with job 21.
            Dense S(ucols, c.p);
            for (int i = 0; i < q; ++i) S(i, i) = s[i];
            EXPECT_LE(syltest::norm(U * S * transposed(V) - X0), 1e-13 * syltest::norm(X0) * 10);
            EXPECT_LE(syltest::norm(transposed(V) * V - Dense::identity(c.p)), 1e-13 * c.p * 10);
        }
        if (wantU) {
            // Only UᵀU is compared, since a U with fewer columns than rows cannot give the
            // identity as U·Uᵀ.
            const Dense UtU = transposed(U) * U;
            EXPECT_LE(syltest::norm(UtU - Dense::identity(ucols)), 1e-13 * c.n * 10);
        }
        // Σ s² equals the squared Frobenius norm.
        double sum = 0.0;
        // This check needs no vectors, so it also covers the jobs that leave out U or V.
        for (int i = 0; i < q; ++i) sum += s[i] * s[i];
        EXPECT_NEAR(sum, syltest::norm(X0) * syltest::norm(X0), 1e-12 * sum);
    }
}
