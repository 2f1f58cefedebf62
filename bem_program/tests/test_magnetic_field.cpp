// Gradiometer fields: unit dipoles against Biot-Savart of a short current element, the
// secondary field of a sphere against the Sarvas formula (radial coils see only the
// primary field), the loaded-inverse path against the factor path, the inner-only
// weights, double layers against quadrature, and coils on a triangle edge line.
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tests/icosphere.h"
#include "bem_program/magnetic_field.h"
#include "bem_program/source_potential.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace tesdak;
using namespace tesdak_test;

namespace {

using Vec = std::array<double, 3>;

// One sensing point of a gradiometer. Its signal is the field component along dir, and the signals
// of a gradiometer's coils are added, so a difference is formed by reversing dir on one of them.
struct Coil {
    Vec point, dir;
};

Vec cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dotv(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// A zero vector would divide by zero and give NaN components, so pass only vectors with a length.
Vec unit(const Vec& a) { return scaled(a, 1.0 / std::sqrt(dotv(a, a))); }

// One gradiometer per entry of coils (each a list of coil points) as the observation state.
void setGradiometers(const std::vector<std::vector<Coil>>& coils)
{
    // The coil count is taken from the first entry and used for all of them, so coils must not be
    // empty and no entry may be shorter than the first.
    nobs = static_cast<int>(coils.size());
    ngrad = static_cast<int>(coils[0].size());
    obs = static_cast<obs_rec*>(std::calloc(coils.size(), sizeof(obs_rec)));
    for (int j = 0; j < nobs; ++j) {
        // Points and directions are packed as x, y, z per coil: with two coils the y of the second
        // is at index 3 * 1 + 1 = 4. They come from calloc because releaseGradiometers returns
        // them with std::free.
        obs[j].pnt = static_cast<float*>(std::calloc(3 * static_cast<size_t>(ngrad), sizeof(float)));
        obs[j].dir = static_cast<float*>(std::calloc(3 * static_cast<size_t>(ngrad), sizeof(float)));
        for (int g = 0; g < ngrad; ++g)
            for (int q = 0; q < 3; ++q) {
                obs[j].pnt[3 * g + q] = static_cast<float>(coils[j][g].point[q]);
                obs[j].dir[3 * g + q] = static_cast<float>(coils[j][g].dir[q]);
            }
    }
}

// Undoes setGradiometers and also drops the weights in rx, which belong to the coils they were
// computed for. Call it before setting another set of coils, or the old arrays leak.
void releaseGradiometers()
{
    for (int j = 0; j < nobs; ++j) {
        std::free(obs[j].pnt);
        std::free(obs[j].dir);
    }
    std::free(obs);
    obs = nullptr;
    // rx has one row per mesh node, so totpnt must still hold the value it had when rx was
    // allocated. Release the gradiometers before changing or clearing the model.
    if (rx) free_matrix(rx, 1, totpnt, 1);
    rx = nullptr;
}

// 100 x Biot-Savart of a straight current element of moment e_axis at r0 (length h,
// current 1/h, midpoint rule), projected on the coil direction; mu0/4pi left out.
double biotSavart(const Vec& r0, int axis, const Coil& coil)
{
    const double h = 1e-3;
    const int pieces = 200;
    Vec field{0, 0, 0};
    for (int i = 0; i < pieces; ++i) {
        Vec at = r0;
        // Each piece is represented by its midpoint, and the element is centred on r0: the offsets
        // run from -0.4975 h for the first of the 200 pieces to +0.4975 h for the last.
        at[axis] += h * ((i + 0.5) / pieces - 0.5);
        Vec dl{0, 0, 0};
        dl[axis] = h / pieces;
        const Vec R{coil.point[0] - at[0], coil.point[1] - at[1], coil.point[2] - at[2]};
        const double len = std::sqrt(dotv(R, R));
        const Vec c = cross(dl, R);
        // Dividing by h applies the current 1/h. The 200 pieces of length h / 200 then add up to a
        // moment of exactly one, whatever h is, so the result compares directly with a unit
        // dipole.
        for (int q = 0; q < 3; ++q) field[q] += c[q] / (h * len * len * len);
    }
    return 100.0 * dotv(field, coil.dir);
}

// 100 x the Sarvas field of a unit dipole along e_axis at r0 in any spherically
// symmetric conductor centred at the origin, projected on the coil direction.
double sarvas(const Vec& r0, int axis, const Coil& coil)
{
    const Vec& r = coil.point;
    const Vec a{r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const double la = std::sqrt(dotv(a, a)), lr = std::sqrt(dotv(r, r));
    // F and its gradient are evaluated at the coil point. The coil must lie neither on the dipole
    // (la = 0) nor at the origin (lr = 0), as both lengths are divided by below.
    const double F = la * (lr * la + lr * lr - dotv(r0, r));
    const double cr = la * la / lr + dotv(a, r) / la + 2 * la + 2 * lr;
    const double c0 = la + 2 * lr + dotv(a, r) / la;
    const Vec gradF{cr * r[0] - c0 * r0[0], cr * r[1] - c0 * r0[1], cr * r[2] - c0 * r0[2]};
    Vec q{0, 0, 0};
    q[axis] = 1.0;
    // Only q x r0 enters the field, so a dipole pointing along its own position vector, or one at
    // the centre, gives exactly zero outside the sphere.
    const Vec qr0 = cross(q, r0);
    const double k = dotv(qr0, r);
    Vec b;
    for (int i = 0; i < 3; ++i) b[i] = (F * qr0[i] - k * gradF[i]) / (F * F);
    return 100.0 * dotv(b, coil.dir);
}

// The same minus the primary field 100 (e_axis x (r - r0)) / |r - r0|^3 . d.
double secondarySarvas(const Vec& r0, int axis, const Coil& coil)
{
    const Vec R{coil.point[0] - r0[0], coil.point[1] - r0[1], coil.point[2] - r0[2]};
    const double len = std::sqrt(dotv(R, R));
    Vec q{0, 0, 0};
    q[axis] = 1.0;
    return sarvas(r0, axis, coil) - 100.0 * dotv(cross(q, R), coil.dir) / (len * len * len);
}

source_rec sourceAt(const Vec& p)
{
    // The empty braces zero every field, so only the position and the partner need setting. The
    // position is narrowed to float here, while the reference formulas keep the double value; the
    // tolerances have to absorb that.
    source_rec s{};
    for (int q = 0; q < 3; ++q) s.pos[q] = static_cast<float>(p[q]);
    s.partner = -1;
    return s;
}

// The code under test works on globals, so each test must leave none of its coils, weights or
// matrices to the next. TearDown does this even when a fatal assertion ends the test early.
class MagneticField : public testing::Test {
protected:
    void TearDown() override
    {
        releaseGradiometers();
        // b is also freed by its totpnt rows, hence before clearModel. A test that frees b itself
        // must set it to null, or it would be freed twice.
        if (b) free_matrix(b, 1, totpnt, 1);
        clearModel();
    }
};

}  // namespace

TEST_F(MagneticField, DipoleFieldAgreesWithBiotSavartAndGradiometersSubtract)
{
    const Vec r0{0.1, -0.2, 0.3};
    const Vec lower{0.4, 0.5, 1.1}, axis = unit({0.2, 0.3, 1.0});
    const Vec upper{lower[0] + 0.05 * axis[0], lower[1] + 0.05 * axis[1], lower[2] + 0.05 * axis[2]};
    const Coil magnetometer{lower, axis}, tilted{{-0.9, 0.2, -0.4}, unit({1, -1, 0.5})};
    // The second coil sits 0.05 further along the axis and looks the other way, so that adding
    // both coils yields lower minus upper.
    const Coil upperCoil{upper, scaled(axis, -1.0)};
    setGradiometers({{magnetometer, magnetometer}, {tilted, tilted}, {magnetometer, upperCoil}});
    const source_rec s = sourceAt(r0);
    // One row per dipole axis and one column per gradiometer, both counted from 1. The transfer
    // results further down have it the other way round, gradiometer first.
    float** mat = matrix(1, 3, 1, nobs);
    sg_dipole(&s, mat);
    for (int c = 0; c < 3; ++c) {
        // The first two gradiometers hold one coil point twice.
        EXPECT_NEAR(mat[c + 1][1], 2 * biotSavart(r0, c, magnetometer), 1e-4 * std::fabs(mat[c + 1][1]) + 1e-4);
        EXPECT_NEAR(mat[c + 1][2], 2 * biotSavart(r0, c, tilted), 1e-4 * std::fabs(mat[c + 1][2]) + 1e-4);
        const double difference = biotSavart(r0, c, magnetometer) - biotSavart(r0, c, {upper, axis});
        // The tolerance is relative to the field of a single coil, not to the difference: two
        // nearly equal float values are subtracted, so their rounding error is large compared with
        // what remains.
        EXPECT_NEAR(mat[c + 1][3], difference, 1e-4 * std::fabs(biotSavart(r0, c, magnetometer))) << c;
    }
    free_matrix(mat, 1, 3, 1);
}

// At zero distance the dipole formula would divide by zero. The second coil shows that the
// coincident one adds nothing and that the rest of the gradiometer is still summed.
TEST_F(MagneticField, CoilAtTheSourceContributesNothing)
{
    const Vec r0{0.1, 0.2, 0.3};
    const Coil atSource{r0, {0, 0, 1}}, other{{0.5, 0.5, 1.5}, {0, 0, 1}};
    setGradiometers({{atSource, other}});
    const source_rec s = sourceAt(r0);
    float** mat = matrix(1, 3, 1, 1);
    sg_dipole(&s, mat);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mat[c + 1][1], biotSavart(r0, c, other), 1e-3) << c;
    free_matrix(mat, 1, 3, 1);
}

// On a homogeneous sphere and on three concentric shells (the same conductivities as
// the transfer tests), every field outside is the Sarvas field, and the secondary
// field has no radial component.
TEST_F(MagneticField, SphereRadialCoilsSeeOnlyThePrimaryFieldAndTangentialOnesSarvas)
{
    struct Model {
        int shells;
        double tolerance;  // relative misfit of the tangential secondary field
    };
    for (const Model& model : {Model{1, 0.02}, Model{3, 0.02}}) {
        SCOPED_TRACE(model.shells);
        const Mesh m = icosphere(642);
        setInterface(0, m, 1.0, "scalp", 1.0f);
        if (model.shells == 3) {
            setInterface(1, m, 0.92, "skull", 0.0125f);
            setInterface(2, m, 0.87, "brain", 1.0f);
        }
        finishGeometry(model.shells);
        testing::internal::CaptureStdout();
        factoredSystem();

        // Coils at radius 1.12 over twelve directions: radial first, then tangential.
        const Mesh directions = icosphere(12);
        std::vector<std::vector<Coil>> coils;
        // The order matters: observations 1 to 12 are radial and 13 to 24 tangential, and the
        // checks below tell them apart by j <= 12 alone.
        for (int tangential = 0; tangential < 2; ++tangential)
            for (const auto& v : directions.v) {
                // The fixed offset moves the coils off the symmetry directions of the icosahedron,
                // so agreement can't come from the mesh's symmetry.
                const Vec u = unit({v[0] + 0.1, v[1] - 0.05, v[2] + 0.07});
                // The cross product with a fixed direction is perpendicular to u, which makes the
                // coil tangential. It works as long as no u is parallel to that direction.
                const Vec t = unit(cross(u, unit({0.3, 0.5, 0.8})));
                coils.push_back({{scaled(u, 1.12), tangential ? t : u}});
            }
        setGradiometers(coils);
        rx_matrix();

        const Vec r0{0.05, 0.1, 0.3};
        const source_rec s = sourceAt(r0);
        float** sphiRows = matrix(1, 3, 1, totpnt);
        float** again = matrix(1, 3, 1, totpnt);
        float** ginf = matrix(1, 3, 1, nobs);
        float** g = matrix(1, nobs, 1, 3);
        float** fromInverse = matrix(1, nobs, 1, 3);
        // The same potentials are computed twice so that each sphi2g call gets rows of its own and
        // the comparison doesn't depend on what the first call leaves in them.
        sphi_dipole(&s, sphiRows);
        sphi_dipole(&s, again);
        sg_dipole(&s, ginf);
        sphi2g(b, nullptr, sphiRows, ginf, 3, g, 0);
        float** pgbi = nullptr;
        // Needs b and rx from the steps above. The sphi2g call after it passes a null b, so its
        // result can come only from the inverse in pgbi.
        pgb_invert(b, &pgbi, rx, 0, nobs, totpnt);
        sphi2g(nullptr, pgbi, again, ginf, 3, fromInverse, 0);
        testing::internal::GetCapturedStdout();

        double misfit = 0, secondary = 0;  // tangential coils: secondary field against Sarvas
        for (int j = 1; j <= nobs; ++j) {
            const Coil& coil = coils[j - 1][0];
            // The length of the coil's primary field over the three dipole axes sets the scale for
            // the tolerances. A component that happens to be near zero is then not held to a
            // relative error of its own.
            double primary = 0;
            for (int c = 0; c < 3; ++c) primary += ginf[c + 1][j] * double(ginf[c + 1][j]);
            primary = std::sqrt(primary);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(fromInverse[j][c + 1], g[j][c + 1], 1e-4 * primary) << j << " " << c;
                EXPECT_NEAR(ginf[c + 1][j], sarvas(r0, c, coil) - secondarySarvas(r0, c, coil), 1e-4 * primary);
                if (j <= 12) {
                    EXPECT_NEAR(g[j][c + 1], ginf[c + 1][j], 0.02 * primary) << "radial coil " << j << " " << c;
                } else {
                    const double expected = secondarySarvas(r0, c, coil);
                    // g is the total field, so the primary part is taken off before comparing.
                    // Squares are pooled over 12 coils and 3 axes, so a few tiny expected values
                    // can't dominate the relative misfit.
                    misfit += std::pow(g[j][c + 1] - ginf[c + 1][j] - expected, 2);
                    secondary += expected * expected;
                }
            }
        }
        EXPECT_LT(std::sqrt(misfit / secondary), model.tolerance);
        free_matrix(pgbi, 1, nobs, 1);
        for (float** mm : {sphiRows, again, ginf}) free_matrix(mm, 1, 3, 1);
        free_matrix(g, 1, nobs, 1);
        free_matrix(fromInverse, 1, nobs, 1);
        // The next model has another number of nodes, 3 * 642 instead of 642, so everything sized
        // by totpnt must go before clearModel, and b is nulled for TearDown.
        releaseGradiometers();
        free_matrix(b, 1, totpnt, 1);
        b = nullptr;
        clearModel();
    }
}

TEST_F(MagneticField, InnerOnlyWeighsTheIsolatedInterfaceAloneByItsInnerConductivity)
{
    const Mesh m = icosphere(42);
    setInterface(0, m, 1.0, "outer", 0.5f);
    setInterface(1, m, 0.8, "inner", 2.0f);
    finishGeometry(2);
    // The outer conductivities are set by hand: nothing outside the outer surface, and 0.5 around
    // the inner one to match the shell enclosing it.
    geo[0].sigma_out = 0.0f;
    geo[1].sigma_out = 0.5f;
    setGradiometers({{{{0.3, 0.2, 1.3}, {0, 0, 1}}}, {{{1.2, -0.4, 0.1}, unit({1, 0, 0.2})}}});
    testing::internal::CaptureStdout();
    rx_matrix();
    // Takes over the first result and clears the global, so the second rx_matrix call builds its
    // own array. From here this test must free both, while TearDown frees rx.
    float** both = rx;
    rx = nullptr;
    iso_sur = 1;
    inner_only = 1;
    rx_matrix();
    testing::internal::GetCapturedStdout();
    // Rows from this one on belong to the inner interface. There a weight of 0.3 must become 0.3 *
    // 2.0 / 1.5 = 0.4, and the rows of the outer interface must be zero.
    const int offset = get_offset(1);
    for (int j = 1; j <= nobs; ++j)
        for (int v = 1; v <= totpnt; ++v) {
            // The jump at the inner interface is 2.0 - 0.5; alone it weighs 2.0.
            const float expected = v < offset ? 0.0f : both[v][j] * 2.0f / 1.5f;
            EXPECT_NEAR(rx[v][j], expected, 1e-5f * std::fabs(both[v][j]) + 1e-7f) << v << " " << j;
        }
    free_matrix(both, 1, totpnt, 1);
}

TEST_F(MagneticField, DoubleLayerWeightsMatchQuadratureAndVanishForAClosedUniformLayer)
{
    // One triangle: each vertex's weight against the midpoint rule of
    // -100 factor * integral of lambda_k (y x n)/|y|^3 . d over the triangle.
    const float points[9] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f, 1.0f, 0.1f, 0.0f};
    const int triangle[3] = {0, 1, 2};
    const Coil coil{{0.3, 0.4, 0.7}, unit({0.2, -0.5, 1.0})};
    setGradiometers({{coil}});
    float** result = matrix(1, 1, 1, 3);
    testing::internal::CaptureStdout();
    sg_double(points, 3, triangle, 1, result, 0.5f);
    testing::internal::GetCapturedStdout();
    Vec corner[3];
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 3; ++q) corner[k][q] = points[3 * k + q] - coil.point[q];
    const Vec e1{corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]};
    const Vec e2{corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]};
    const Vec normal2 = cross(e2, e1);  // along (r3 - r1) x (r2 - r1)
    // The length of the cross product is twice the triangle's area, here about 1.02.
    const double area2 = std::sqrt(dotv(normal2, normal2));
    const Vec n = scaled(normal2, 1.0 / area2);
    // Each edge is cut into 300 parts, giving 300 * 300 = 90000 equal small triangles of area
    // area2 / (2 L^2). Each is sampled at its centroid.
    const int L = 300;
    double expected[3] = {};
    for (int i = 0; i < L; ++i)
        for (int j = 0; i + j < L; ++j)
            for (int up = 0; up < 2 && !(up && i + j + 1 >= L); ++up) {
                // A cell holds an upright triangle with its centroid at 1/3 and an inverted one at
                // 2/3 of the cell. Cells on the slanted edge have no inverted triangle, which is
                // why the loop condition leaves it out.
                const double a = (i + (up ? 2.0 : 1.0) / 3) / L, c = (j + (up ? 2.0 : 1.0) / 3) / L;
                const double lambda[3] = {1 - a - c, a, c};
                Vec y;
                for (int q = 0; q < 3; ++q) y[q] = lambda[0] * corner[0][q] + a * corner[1][q] + c * corner[2][q];
                const double len = std::sqrt(dotv(y, y));
                const double along = dotv(cross(y, n), coil.dir) / (len * len * len) * area2 / (2.0 * L * L);
                for (int k = 0; k < 3; ++k) expected[k] -= 100.0 * 0.5 * lambda[k] * along;
            }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(result[1][k + 1], expected[k], 2e-3 * std::fabs(expected[k])) << k;
    free_matrix(result, 1, 1, 1);
    releaseGradiometers();

    // A uniform double layer on a closed surface has no field outside it.
    const Mesh sphere = icosphere(162);
    std::vector<float> vertices;
    std::vector<int> triangles;
    for (const auto& v : sphere.v)
        for (double x : v) vertices.push_back(static_cast<float>(x));
    for (const auto& t : sphere.t)
        for (int x : t) triangles.push_back(x);
    setGradiometers({{{{0.2, 0.3, 1.25}, {0, 0, 1}}}, {{{1.3, 0.1, -0.2}, unit({0.3, 1, 0})}}});
    float** layer = matrix(1, nobs, 1, 162);
    testing::internal::CaptureStdout();
    sg_double(vertices.data(), 162, triangles.data(), static_cast<int>(sphere.t.size()), layer, 1.0f);
    testing::internal::GetCapturedStdout();
    for (int j = 1; j <= nobs; ++j) {
        double sum = 0, largest = 0;
        for (int v = 1; v <= 162; ++v) {
            sum += layer[j][v];
            largest = std::fmax(largest, std::fabs(layer[j][v]));
        }
        // Without this check, weights that are all zero would pass the sum test below.
        EXPECT_GT(largest, 0.1);
        EXPECT_NEAR(sum, 0.0, 1e-4 * largest * 162) << j;
    }
    free_matrix(layer, 1, nobs, 1);
}

TEST_F(MagneticField, CoilOnTheLineOfATriangleEdgeIsFatal)
{
    const Mesh m = icosphere(12);
    setInterface(0, m, 1.0, "sphere", 1.0f);
    finishGeometry(1);
    // The midpoint of the first triangle's first edge.
    Vec mid;
    // geo[0].tri holds vertex indices and geo[0].vert three floats per vertex, so the first two
    // indices give the ends of the edge.
    for (int q = 0; q < 3; ++q) mid[q] = 0.5 * (geo[0].vert[3 * geo[0].tri[0] + q] + geo[0].vert[3 * geo[0].tri[1] + q]);
    setGradiometers({{{mid, {0, 0, 1}}}});
    // The fatal error ends the process, so each call runs in a child whose exit status and error
    // output are examined. The two calls report through different checks, hence the two messages.
    const ChildOutcome field = runInChild([] { rx_matrix(); });
    EXPECT_TRUE(field.exited && field.exitStatus == 1);
    EXPECT_NE(std::string::npos, field.err.find("Fatal error in durezoz: observation points touch geometry"));
    const ChildOutcome layer = runInChild([] {
        float** result = matrix(1, 1, 1, geo[0].nvert);
        sg_double(geo[0].vert, geo[0].nvert, geo[0].tri, geo[0].ntri, result, 1.0f);
    });
    EXPECT_TRUE(layer.exited && layer.exitStatus == 1);
    EXPECT_NE(std::string::npos, layer.err.find("sg_double: observation points touch geometry"));
}
