// Model operations of the dipole fit on a one-sphere model: the derivatives of the model
// matrix (positions and stationary orientations) agree with central differences of the
// model matrix itself, and mirrored orientations; deviations that cannot be computed.
#include "bem_program/tests/leaks_left_to_process.h"
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tests/icosphere.h"
#include "bem_program/nonlinear_fit.h"
#include "bem_program/source_bounds.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// One sphere of 42 vertices, every vertex an electrode, the system factored.
void sphereWithVertexElectrodes()
{
    reset_state();
    setInterface(0, icosphere(42), 1.0, "sphere", 1.0f);
    finishGeometry(1);
    vertexElectrodes(42);
    testing::internal::CaptureStdout();
    factoredSystem();
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DipoleFitModel, DerivativesAgreeWithCentralDifferences)
{
    sphereWithVertexElectrodes();

    // Source 1: stationary position, free orientation; source 2: stationary position
    // and orientation.
    nsource = 2;
    source = static_cast<source_rec*>(std::calloc(2, sizeof(source_rec)));
    source[0].flags = 1;
    source[0].nlin = 3;
    source[0].nnonlin = 3;
    source[1].flags = 1 | kOrientationStationary;
    source[1].nlin = 1;
    source[1].nnonlin = 5;
    source[0].partner = source[1].partner = -1;
    get_nn_nl();
    ASSERT_EQ(nlpar, 4);
    ASSERT_EQ(nnpar, 8);
    float* p = vector(1, nnpar);
    const float start[] = {0, 0.2f, -0.1f, 0.3f, -0.3f, 0.1f, 0.4f, 0.9f, 1.2f};
    for (int q = 1; q <= nnpar; ++q) p[q] = start[q];

    float*** da = matrix3d(1, nnpar, 1, nel, 1, nlpar);
    d_dtranseval(nel, nlpar, nnpar, p, da);
    float** plus = matrix(1, nel, 1, nlpar);
    float** minus = matrix(1, nel, 1, nlpar);
    const float h = 1e-3f;
    for (int q = 1; q <= nnpar; ++q) {
        const float keep = p[q];
        p[q] = keep + h;
        d_transeval(nel, nlpar, nnpar, p, plus);
        p[q] = keep - h;
        d_transeval(nel, nlpar, nnpar, p, minus);
        p[q] = keep;
        double scale = 0, worst = 0;
        for (int k = 1; k <= nel; ++k)
            for (int j = 1; j <= nlpar; ++j) {
                const double numeric = (double(plus[k][j]) - minus[k][j]) / (2 * h);
                scale = std::fmax(scale, std::fabs(numeric));
                worst = std::fmax(worst, std::fabs(numeric - da[q][k][j]));
            }
        EXPECT_GT(scale, 1e-3) << q;
        EXPECT_LT(worst, 2e-2 * scale) << "parameter " << q;
    }
}

TEST(DipoleFitModel, MirroredOrientations)
{
    struct Case {
        int axis;
        float alfa, theta, mirroredAlfa, mirroredTheta;
    } cases[] = {
        {0, 0.5f, 1.0f, 3.1415927f - 0.5f, 1.0f},
        {0, -0.5f, 1.0f, 3.1415927f + 0.5f - 6.2831855f, 1.0f},
        {1, 0.5f, 1.0f, -0.5f, 1.0f},
        {2, 0.5f, 1.0f, 0.5f, 3.1415927f - 1.0f},
        {5, 0.5f, 1.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        float alfa = c.alfa, theta = c.theta;
        trans_alfa_theta(&alfa, &theta, c.axis);
        EXPECT_FLOAT_EQ(alfa, c.mirroredAlfa) << c.axis;
        EXPECT_FLOAT_EQ(theta, c.mirroredTheta) << c.axis;
    }
}


TEST(DipoleFit, DeviationsOfParametersThatTheDataCannotDetermineAreUnavailable)
{
    // All-zero data: the moment fits as 0, so the position and angles have no effect on
    // the model and their covariance cannot be formed; no deviation may read as 0.
    sphereWithVertexElectrodes();
    testing::internal::CaptureStdout();
    nsource = 1;
    source = static_cast<source_rec*>(std::calloc(1, sizeof(source_rec)));
    source[0] = {{0.1f, 0.2f, 0.3f}, 0.5f, 0.3f, 1 | kOrientationStationary, 1, 0, 5, 0, 0, -1, 0, 0.0f};
    constraint = 1;
    bound_func = bound_null;
    get_nn_nl();
    ntim = 2;
    float** y = matrix(1, nel, 1, ntim);
    float** solution = matrix(1, nlpar, 1, ntim);
    float** fitted = matrix(1, nel, 1, ntim);
    float** deviations = matrix(1, nlpar, 1, ntim);
    float** positionDeviations = matrix(1, 1, 1, 5);
    float rms = 0.0f;
    d_alin_inverse(y, solution, nlpar, nel, ntim, fitted, &rms, deviations, positionDeviations);
    testing::internal::GetCapturedStdout();
    for (int t = 1; t <= ntim; ++t) EXPECT_TRUE(std::isnan(deviations[1][t])) << deviations[1][t];
    for (int a = 1; a <= 5; ++a) EXPECT_TRUE(std::isnan(positionDeviations[1][a])) << a << " " << positionDeviations[1][a];
}
