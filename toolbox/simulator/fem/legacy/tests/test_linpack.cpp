// LINPACK routines against scipy's factors, solutions, inverses and determinants; the
// condition estimates within a factor n of the exact reciprocal condition numbers.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

using Vector = std::vector<double>;

namespace {

// Reads one record per text line: the first token is the key and the numbers after it are the
// values, up to the first token that does not parse as a double. A name that occurs twice keeps
// its last record. If the file cannot be opened the loop never runs and the map stays empty, so
// the failure first shows when a record is looked up.
std::map<std::string, Vector> reference()
{
    std::map<std::string, Vector> values;
    std::ifstream in(QZ_TEST_DATA "/linpack_reference.txt");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string name;
        line >> name;
        Vector v;
        for (double x; line >> x;) v.push_back(x);
        values[name] = v;
    }
    return values;
}

const std::map<std::string, Vector>& ref()
{
    // Loaded on the first call and then shared by all tests as const data. The routines under test
    // overwrite their arguments, so the tests hand them copies.
    static const std::map<std::string, Vector> values = reference();
    return values;
}
// at() throws for an unknown name, so a missing record fails the test instead of being compared as
// an empty vector.
const Vector& get(const std::string& name) { return ref().at(name); }

// The order follows from the entry count, so 9 values give n = 3. Rounding keeps a square root
// slightly below the integer from being truncated to n - 1.
int32_t orderOf(const Vector& square) { return static_cast<int32_t>(std::lround(std::sqrt(square.size()))); }

void expectNear(const Vector& actual, const Vector& expected, double tol, const std::string& what)
{
    // The size check guards the indexing below. A fatal assertion returns from this helper only,
    // so the calling test carries on after it.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << what << " [" << i << "]";
}

// LINPACK returns a determinant as mantissa and decimal exponent: {2.5, 2} stands for 250.
double determinant(const double* det) { return det[0] * std::pow(10.0, det[1]); }

// Accepts exact / n <= estimate <= exact * n. With n = 5 and an exact value of 0.01 the estimate
// may lie between 0.002 and 0.05.
void expectConditionEstimate(double estimate, double exact, int32_t n, const std::string& what)
{
    EXPECT_GE(estimate * n, exact) << what;
    EXPECT_LE(estimate, exact * n) << what;
}

// LINPACK band storage of a dense n x n matrix (column-major): a(i, j) at abd(i - j + m, j).
Vector bandStorage(const Vector& a, int32_t n, int32_t ml, int32_t mu, int32_t lda)
{
    Vector abd(static_cast<size_t>(lda * n), 0.0);
    // Row m of the band array holds the diagonal. With ml = 2, mu = 1 and lda = 6, m is 4: a(1,1)
    // goes to row 4, a(3,1) to row 6 and a(1,2) to row 3. Rows 1 and 2 stay zero as room for the
    // fill-in that row interchanges cause.
    const int32_t m = ml + mu + 1;
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i)
            abd[static_cast<size_t>((j - 1) * lda + (i - j + m) - 1)] = a[static_cast<size_t>((j - 1) * n + i - 1)];
    return abd;
}

}  // namespace

TEST(Linpack, GeneralMatrices)
{
    const Vector a = get("general_a");
    const int32_t n = orderOf(a);
    Vector lu = a;
    std::vector<int32_t> ipvt(static_cast<size_t>(n));
    // Starting at -1 means that a zero afterwards must have been written by the routine.
    int32_t info = -1;
    dgefa_(lu.data(), &n, &n, ipvt.data(), &info);
    EXPECT_EQ(info, 0);
    // scipy keeps the multipliers of L with the later row interchanges applied; LINPACK
    // keeps their negatives in the order of their own step
    Vector expected = get("general_lu");
    Vector factors = lu;
    // Replays on the multipliers of column k the interchanges of the later steps. The steps must
    // run in ascending order, because each swap acts on rows that earlier ones may have moved.
    // Step n has no interchange, hence the bound n - 1.
    for (int32_t k = 1; k <= n; ++k)
        for (int32_t j = k + 1; j <= n - 1; ++j) {
            const int32_t l = ipvt[static_cast<size_t>(j - 1)];
            if (l != j) std::swap(factors[static_cast<size_t>((k - 1) * n + j - 1)], factors[static_cast<size_t>((k - 1) * n + l - 1)]);
        }
    // Only the strict lower triangle changes sign; the diagonal and the upper triangle belong to U
    // and are compared as they are.
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = j + 1; i < n; ++i) expected[static_cast<size_t>(j * n + i)] *= -1.0;
    expectNear(factors, expected, 1e-13, "factors");
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(ipvt[static_cast<size_t>(k)], get("general_piv")[static_cast<size_t>(k)]);

    // Job 0 solves with the matrix and job 1 with its transpose. Both passes use the same factors
    // and pivots, while b is overwritten by the solution and so is fetched anew.
    for (int32_t job : {0, 1}) {
        Vector b = get("general_b");
        dgesl_(lu.data(), &n, &n, ipvt.data(), b.data(), &job);
        expectNear(b, get(job == 0 ? "general_x" : "general_xt"), 1e-12, "solve");
    }
    // dgedi_ replaces the factors by the inverse, so it works on a copy.
    Vector inverse = lu, work(static_cast<size_t>(n));
    double det[2] = {};
    // The tens digit of the job asks for the determinant and the units digit for the inverse.
    const int32_t both = 11;
    dgedi_(inverse.data(), &n, &n, ipvt.data(), det, work.data(), &both);
    EXPECT_NEAR(determinant(det), get("general_det")[0], 1e-13);
    // The mantissa has to be normalised to 1 <= |det[0]| < 10; the product checked above would not
    // notice a shifted exponent.
    EXPECT_GE(std::fabs(det[0]), 1.0);
    EXPECT_LT(std::fabs(det[0]), 10.0);
    expectNear(inverse, get("general_inv"), 1e-12, "inverse");

    for (const char* name : {"general", "hilbert"}) {
        Vector m = get(std::string(name) + "_a"), z(static_cast<size_t>(orderOf(m)));
        const int32_t order = orderOf(m);
        std::vector<int32_t> p(static_cast<size_t>(order));
        double rcond = -1;
        // Takes the unfactored matrix and factors it in place, so the order is taken beforehand
        // and each name starts from a fresh copy.
        dgec0_(m.data(), &order, &order, p.data(), &rcond, z.data());
        expectConditionEstimate(rcond, get(std::string(name) + "_rcond")[0], order, name);
    }
}

TEST(Linpack, SingularAndZeroMatrices)
{
    // a zero second column: U(2,2) = 0
    Vector a = {1, 2, 3, 0, 0, 0, 4, 5, 7};
    const int32_t n = 3;
    std::vector<int32_t> ipvt(3);
    int32_t info = -1;
    dgefa_(a.data(), &n, &n, ipvt.data(), &info);
    // info is the 1-based step with the zero pivot. Column 2 stays zero through step 1, which
    // gives 2, while the last pivot is nonzero (5/3), so the factorisation must run on past the
    // zero pivot without losing that index.
    EXPECT_EQ(info, 2);
    Vector zero(9, 0.0), z(3);
    double rcond = -1;
    dgec0_(zero.data(), &n, &n, ipvt.data(), &rcond, z.data());
    EXPECT_EQ(rcond, 0.0);
    double det[2] = {-1, -1};
    Vector work(3);
    // Determinant only: the inverse would need a division by the zero pivot. The -1 entries in det
    // make sure that the zero is really written.
    const int32_t detOnly = 10;
    dgedi_(a.data(), &n, &n, ipvt.data(), det, work.data(), &detOnly);
    EXPECT_EQ(det[0], 0.0);
}

TEST(Linpack, BandMatrices)
{
    const Vector a = get("band_a");
    // The leading dimension is 2 * 2 + 1 + 1 = 6, which is ml rows more than the band itself
    // needs.
    const int32_t n = orderOf(a), ml = 2, mu = 1, lda = 2 * ml + mu + 1;
    Vector abd = bandStorage(a, n, ml, mu, lda);
    std::vector<int32_t> ipvt(static_cast<size_t>(n));
    int32_t info = -1;
    dgbfa_(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), &info);
    EXPECT_EQ(info, 0);
    for (int32_t job : {0, 1}) {
        Vector b = get("band_b");
        dgbsl_(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), b.data(), &job);
        expectNear(b, get(job == 0 ? "band_x" : "band_xt"), 1e-12, "band solve");
    }
    double det[2];
    dgbdi_(abd.data(), &lda, &n, &ml, &mu, ipvt.data(), det);
    EXPECT_NEAR(determinant(det), get("band_det")[0], 1e-13);

    // the band estimate equals the dense one on the same matrix
    Vector band = bandStorage(a, n, ml, mu, lda), dense = a, z(static_cast<size_t>(n), 7.0);
    double bandRcond = -1, denseRcond = -1;
    dgbc0_(band.data(), &lda, &n, &ml, &mu, ipvt.data(), &bandRcond, z.data());
    dgec0_(dense.data(), &n, &n, ipvt.data(), &denseRcond, z.data());
    EXPECT_NEAR(bandRcond, denseRcond, 1e-14);
    expectConditionEstimate(bandRcond, get("band_rcond")[0], n, "band");
}

TEST(Linpack, PositiveDefiniteBandAndPackedMatrices)
{
    const Vector a = get("spd_a");
    // With two superdiagonals and no subdiagonals three rows are enough: Cholesky does no
    // interchanges, so no fill-in rows are needed.
    const int32_t n = orderOf(a), m = 2, lda = m + 1;
    Vector abd = bandStorage(a, n, 0, m, lda);  // upper band: a(i, j) at abd(m + 1 + i - j, j)
    int32_t info = -1;
    dpbfa_(abd.data(), &lda, &n, &m, &info);
    EXPECT_EQ(info, 0);
    Vector b = get("spd_b");
    dpbsl_(abd.data(), &lda, &n, &m, b.data());
    expectNear(b, get("spd_x"), 1e-13, "band Cholesky solve");

    Vector indefinite = bandStorage(a, n, 0, m, lda);
    // Zero-based index 2 * 3 + 2 = 8 is the third row of the third column, where the diagonal is
    // stored.
    indefinite[static_cast<size_t>(2 * lda + m)] = -1.0;  // a(3,3) < 0
    dpbfa_(indefinite.data(), &lda, &n, &m, &info);
    // The leading 2 x 2 block is unchanged and still positive definite, so the factorisation first
    // fails at order 3.
    EXPECT_EQ(info, 3);

    // packed upper factor by columns: r(i, j) at j(j - 1)/2 + i
    const Vector r = get("spd_factor");
    Vector ap;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i <= j; ++i) ap.push_back(r[static_cast<size_t>(j * n + i)]);
    double det[2];
    const int32_t both = 11;
    dppdi_(ap.data(), &n, det, &both);
    // The ratio makes the tolerance relative, independent of the size of the determinant.
    EXPECT_NEAR(determinant(det) / get("spd_det")[0], 1.0, 1e-13);
    const Vector inverse = get("spd_inv");
    // Walks the packed triangle in the order in which it was filled; dppdi_ has replaced the
    // factor by the upper half of the inverse.
    size_t k = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i <= j; ++i, ++k) EXPECT_NEAR(ap[k], inverse[static_cast<size_t>(j * n + i)], 1e-14);
}

TEST(Linpack, PackedConditionEstimate)
{
    // random, Hilbert (ill-conditioned) and not positive definite, where the factorisation
    // continues with its third and fourth pivots replaced and the estimate follows the altered factor
    for (const char* name : {"packed_spd", "packed_hilbert", "packed_indefinite"}) {
        const std::string prefix(name);
        const Vector a = get(prefix + "_a"), r = get(prefix + "_factor");
        const int32_t n = orderOf(a);
        Vector ap, expected;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i <= j; ++i) {
                ap.push_back(a[static_cast<size_t>(j * n + i)]);
                expected.push_back(r[static_cast<size_t>(j * n + i)]);
            }
        Vector z(static_cast<size_t>(n), 7.0);
        double rcond = -1;
        int32_t info = -1;
        dppco_(ap.data(), &n, &rcond, z.data(), &info);
        // Zero is expected for the indefinite matrix too, so info does not tell a caller that
        // pivots were replaced.
        EXPECT_EQ(info, 0) << name;
        // relative: the Hilbert factor carries rounding amplified by its condition
        for (size_t k = 0; k < ap.size(); ++k)
            EXPECT_NEAR(ap[k], expected[k], 1e-7 * std::fabs(expected[k]) + 1e-14) << name << " [" << k << "]";
        expectConditionEstimate(rcond, get(prefix + "_rcond")[0], n, name);
    }
}

TEST(Linpack, TridiagonalSystems)
{
    // LINPACK's dptsl eliminates from both ends towards the middle, so odd and even orders finish
    // differently; 1 and 2 are the smallest cases of each.
    for (int32_t n : {1, 2, 5, 6}) {
        const std::string name = "tri" + std::to_string(n);
        Vector d = get(name + "_d"), e = get(name + "_e"), b = get(name + "_b");
        dptsl_(&n, d.data(), e.data(), b.data());
        expectNear(b, get(name + "_x"), 1e-14, name);
    }
}
