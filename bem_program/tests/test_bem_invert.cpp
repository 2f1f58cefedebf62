// Forward potentials with the BEM matrix against the closed-form potential of a dipole in
// a homogeneous sphere, and the electrode rows of the inverse (b_invert) against a plain
// column-by-column computation from the same rules, with an isolated-source interface.
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/electrode_value.h"
#include "bem_program/tests/icosphere.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// Potential on a homogeneous sphere (radius R, conductivity sigma) of a dipole p at
// depth b on the z axis, as the Legendre series
//   V = 1/(4 pi sigma R^2) sum_n (2n+1)/n (b/R)^(n-1) [n p_r P_n(cos g) + p_t cos(phi) P_n^1(cos g)],
// which reduces to 3 p cos(g) / (4 pi sigma R^2) for a centred dipole.
double spherePotential(const double* r, double depth, const double* p, double R, double sigma)
{
    double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double x = r[2] / len;
    double rho = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    double cosphi = rho > 0 ? r[0] / rho : 0.0;  // tangential part of p lies along x
    double s = std::sqrt(std::fmax(0.0, 1 - x * x));
    double P0 = 1, P1 = x, dPprev = 0, dP = 1;  // P_n and P_n'
    double sum = 0, ratio = depth / R;
    for (int n = 1; n <= 80; ++n) {
        double Pn = n == 1 ? P1 : 0, dPn = n == 1 ? dP : 0;
        if (n > 1) {
            Pn = ((2 * n - 1) * x * P1 - (n - 1) * P0) / n;
            dPn = dPprev + (2 * n - 1) * P1;
            P0 = P1;
            P1 = Pn;
            dPprev = dP;
            dP = dPn;
        }
        sum += (2 * n + 1) / static_cast<double>(n) * std::pow(ratio, n - 1) * (n * p[2] * Pn + p[0] * cosphi * s * dPn);
    }
    return sum / (4 * M_PI * sigma * R * R);
}

double infinitePotential(const float* v, const double* r0, const double* p)
{
    double d[3] = {v[0] - r0[0], v[1] - r0[1], v[2] - r0[2]};
    double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / (4 * M_PI * l * l * l);
}

double averageReferencedError(const std::vector<double>& a, const std::vector<double>& ref)
{
    double ma = 0, mr = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mr += ref[i];
    }
    ma /= a.size();
    mr /= ref.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        num += (a[i] - ma - ref[i] + mr) * (a[i] - ma - ref[i] + mr);
        den += (ref[i] - mr) * (ref[i] - mr);
    }
    return std::sqrt(num / den);
}

// Relative errors for a radial and a tangential dipole at half the radius; the
// potentials come from the electrode rows of the inverse (every vertex an electrode).
std::vector<double> sphereErrors(int vertices)
{
    setInterface(0, icosphere(vertices), 1.0, "sphere", 1.0f);
    finishGeometry(1);
    b = matrix(1, totpnt, 1, totpnt);
    nel = totpnt;
    elec_vertex = 1;
    el = static_cast<elec_rec*>(std::calloc(nel + 1, sizeof(elec_rec)));
    for (int e = 1; e <= nel; ++e) el[e].tri = e;
    testing::internal::CaptureStdout();
    b_matrix();
    float cond;
    ludec(b, totpnt, &cond);
    float** inv = nullptr;
    b_invert(b, &inv, nel, totpnt);
    testing::internal::GetCapturedStdout();
    const double r0[3] = {0, 0, 0.5};
    const double dipoles[2][3] = {{0, 0, 1}, {1, 0, 0}};
    std::vector<double> errors;
    for (const auto& p : dipoles) {
        std::vector<double> vinf(totpnt + 1), bem(nel), ref(nel);
        for (int k = 1; k <= totpnt; ++k) vinf[k] = infinitePotential(geo[0].vert + 3 * (k - 1), r0, p);
        for (int e = 1; e <= nel; ++e) {
            double s = 0;
            for (int k = 1; k <= totpnt; ++k) s += inv[e][k] * vinf[k];
            bem[e - 1] = s;
            const float* v = geo[0].vert + 3 * (e - 1);
            const double r[3] = {v[0], v[1], v[2]};
            ref[e - 1] = spherePotential(r, 0.5, p, 1.0, 1.0);
        }
        errors.push_back(averageReferencedError(bem, ref));
    }
    free_matrix(inv, 1, nel, 1);
    free_matrix(b, 1, totpnt, 1);
    std::free(el);
    clearModel();
    return errors;
}

// Scalp, skull and brain shells made of one icosphere of the given vertex count at radii
// 1, 0.92 and 0.87, the brain isolated, and b allocated for the whole model.
void threeShellHead(int vertices)
{
    const Mesh m = icosphere(vertices);
    setInterface(0, m, 1.0, "scalp", 1.0f);
    setInterface(1, m, 0.92, "skull", 0.0125f);
    setInterface(2, m, 0.87, "brain", 1.0f);
    finishGeometry(3);
    iso_sur = 2;
    b = matrix(1, totpnt, 1, totpnt);
}

}  // namespace

TEST(SpherePotential, MatchesClosedFormAndImprovesWithRefinement)
{
    std::vector<double> coarse = sphereErrors(162);
    std::vector<double> fine = sphereErrors(642);
    for (int d = 0; d < 2; ++d) {
        EXPECT_LT(fine[d], 0.02) << "dipole " << d;
        EXPECT_LT(fine[d], coarse[d]) << "dipole " << d;
    }
    RecordProperty("error_162_radial", std::to_string(coarse[0]));
    RecordProperty("error_642_radial", std::to_string(fine[0]));
    std::printf("relative error radial 162: %.4f 642: %.4f; tangential 162: %.4f 642: %.4f\n", coarse[0], fine[0],
                coarse[1], fine[1]);
}

TEST(BemInverse, ElectrodeRowsWithIsolatedSourceEqualPlainColumnSolves)
{
    threeShellHead(42);
    // Triangle electrodes on the first two interfaces: surfelec becomes 0 (reflation on).
    nel = 5;
    el = static_cast<elec_rec*>(std::calloc(nel + 1, sizeof(elec_rec)));
    const int tris[5] = {0, 7, 79, 80, 150};
    for (int e = 1; e <= nel; ++e) {
        el[e].tri = tris[e - 1];
        el[e].u = 0.2f;
        el[e].v = 0.3f;
    }
    surfelec = 0;
    testing::internal::CaptureStdout();
    b_matrix();
    float cond;
    ludec(b, totpnt, &cond);
    ludec(iso_b, iso_totpnt, &cond);
    float** out = nullptr;
    b_invert(b, &out, nel, totpnt);
    testing::internal::GetCapturedStdout();

    const int n = totpnt, oi = get_offset(2) - 1;
    const float rho = geo[2].sigma_out / geo[2].sigma_in;
    std::vector<float> x(n + 1), w(iso_totpnt + 1);
    for (int k = 1; k <= n; ++k) {
        const int s = k <= 42 ? 0 : (k <= 84 ? 1 : 2);
        const float fs = 2.0f / (geo[s].sigma_in + geo[s].sigma_out);
        std::fill(x.begin(), x.end(), 0.0f);
        x[k] = fs;
        if (s == 2) {
            std::fill(w.begin(), w.end(), 0.0f);
            w[k - oi] = 2.0f;
            solvelu(iso_b, iso_totpnt, w.data());
            for (int mm = 1; mm <= iso_totpnt; ++mm) x[oi + mm] = (x[oi + mm] - fs * w[mm]) * rho;
        } else {
            x[k] = rho * fs;
        }
        solvelu(b, n, x.data());
        float* rows[2] = {nullptr, x.data()};
        sphi_reflate(rows, 1);
        if (s == 2)
            for (int mm = 1; mm <= iso_totpnt; ++mm) x[oi + mm] += w[mm] / geo[2].sigma_in;
        for (int e = 1; e <= nel; ++e) ASSERT_EQ(elval(e, x.data()), out[e][k]) << "electrode " << e << " column " << k;
    }
    free_matrix(out, 1, nel, 1);
    free_matrix(b, 1, n, 1);
    free_matrix(iso_b, 1, iso_totpnt, 1);
    std::free(el);
    clearModel();
}

TEST(BemInverse, GradiometerVariantsAgreeWithElectrodeRowsAndPlainSums)
{
    threeShellHead(12);
    nel = 3;
    elec_vertex = 1;
    el = static_cast<elec_rec*>(std::calloc(nel + 1, sizeof(elec_rec)));
    for (int e = 1; e <= nel; ++e) el[e].tri = 5 * e;
    surfelec = 0;
    const int nob = 4, n = totpnt;
    float** field = matrix(1, n, 1, nob);
    for (int r = 1; r <= n; ++r)
        for (int o = 1; o <= nob; ++o) field[r][o] = std::sin(0.7f * r + 1.3f * o);
    testing::internal::CaptureStdout();
    b_matrix();
    float cond;
    ludec(b, n, &cond);
    ludec(iso_b, iso_totpnt, &cond);
    float **electrodes = nullptr, **grads = nullptr, **both = nullptr, **inner = nullptr;
    b_invert(b, &electrodes, nel, n);
    gb_invert(b, &grads, field, nob, n);
    pgb_invert(b, &both, field, nel, nob, n);
    inner_only = 1;
    pgb_invert(b, &inner, field, nel, nob, n);
    testing::internal::GetCapturedStdout();
    const int oi = get_offset(2) - 1;
    for (int k = 1; k <= n; ++k) {
        for (int e = 1; e <= nel; ++e) EXPECT_EQ(electrodes[e][k], both[e][k]);
        for (int o = 1; o <= nob; ++o) {
            EXPECT_EQ(grads[o][k], both[nel + o][k]);
            if (k <= oi) {
                EXPECT_EQ(0.0f, inner[nel + o][k]);
            }
        }
    }
    // A plain sum for one column: x from the electrode path, then -sum x rx.
    const int k = 3;
    std::vector<float> x(n + 1, 0.0f);
    x[k] = 2.0f * geo[2].sigma_out / geo[2].sigma_in;  // rho * f_s on the scalp, f_s = 2
    solvelu(b, n, x.data());
    float* rows[2] = {nullptr, x.data()};
    sphi_reflate(rows, 1);
    for (int o = 1; o <= nob; ++o) {
        double s = 0;
        for (int mm = 1; mm <= n; ++mm) s += static_cast<double>(x[mm]) * field[mm][o];
        EXPECT_EQ(static_cast<float>(-s), grads[o][k]);
    }
    free_matrix(electrodes, 1, nel, 1);
    free_matrix(grads, 1, nob, 1);
    free_matrix(both, 1, nel + nob, 1);
    free_matrix(inner, 1, nel + nob, 1);
    free_matrix(field, 1, n, 1);
    free_matrix(b, 1, n, 1);
    free_matrix(iso_b, 1, iso_totpnt, 1);
    std::free(el);
    clearModel();
}
