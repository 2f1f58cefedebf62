// Venant dipole loads on a hexahedral box: moments reproduced, the node under a source
// left out, flags, sources added up, and the information checks.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fek;

namespace {

/// The mesh, two sources near interior nodes and the caller's work arrays.
class Venant : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetKernelState();
        mesh = hexBox(4, 1.0, 0.33);
        mesh.prepare();
        geo1_.venantOrder = 2;
        dip1_.modelScale = 1.0;
        dip1_.modelDistance = 0.2;
        inv2_.lambda = 1e-8;
        tol1_.venantSmoothness = 2;
        fla1_.nodes = 2;
        fla1_.dimension = 3;
        const int32_t m = geo1_.largestRowLength;
        geo1_.packedVenantSize = m * (m + 1) / 2;
        // src(2, 3), mom(2, 3), flag(2, 3): column-major, source index fastest.
        src = {2.2, 1.7, 1.9, 2.3, 2.1, 1.6};
        mom = {1.0, 0.2, 0.0, -0.5, 0.0, 0.3};
        flag = {1, 1, 1, 1, 1, 1};
        node = {63, 62};  // the interior nodes at (2, 2, 2) and (1, 2, 2)
        nb.resize(static_cast<size_t>(m));
        D.resize(static_cast<size_t>(3 * m));
        P.resize(static_cast<size_t>(m * (m + 1) / 2));
        y.resize(static_cast<size_t>(m));
        w.resize(static_cast<size_t>(m));
        M.resize(static_cast<size_t>(3 * 8));
        b.assign(static_cast<size_t>(mesh.n), 7.0);
    }
    void TearDown() override { resetKernelState(); }

    int32_t run(int32_t l)
    {
        int32_t nused = -1;
        rhsblu_(mesh.ia.data(), mesh.ja.data(), nb.data(), mesh.iu.data(), mesh.ju.data(), flag.data(), node.data(),
                mesh.xyz.data(), D.data(), P.data(), y.data(), M.data(), b.data(), mom.data(), w.data(), src.data(),
                &l, &nused);
        lAfter = l;
        return nused;
    }
    /// Moment of order t along axis c of the loads q = -b about source v (1-based).
    double moment(int v, int c, int t) const
    {
        double sum = 0;
        for (int32_t k = 1; k <= mesh.n; ++k)
            sum += std::pow(mesh.x(k, c) - src[static_cast<size_t>(c * 2 + v - 1)], t) * -b[static_cast<size_t>(k - 1)];
        return sum;
    }

    KernelMesh mesh;
    std::vector<double> src, mom, D, P, y, w, M, b;
    std::vector<int32_t> flag, node, nb;
    int32_t lAfter = 0;
};

}  // namespace

TEST_F(Venant, LoadsReproduceTheRequestedMoments)
{
    // Around a node of a structured box every axis sees three planes of neighbours, which
    // can carry the zero sum and two moments per axis: orders 1 and 2.
    for (int32_t K : {1, 2}) {
        SCOPED_TRACE(K);
        geo1_.venantOrder = K;
        testing::internal::CaptureStdout();
        const int32_t nused = run(1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "");  // no check message
        EXPECT_EQ(nused, 27);
        EXPECT_NEAR(moment(1, 0, 0), 0.0, 1e-6);
        for (int c = 0; c < 3; ++c) {
            const double mc = mom[static_cast<size_t>(c * 2)];
            EXPECT_NEAR(moment(1, c, 1), mc, 1e-6) << c;
            if (K >= 2) {
                EXPECT_NEAR(moment(1, c, 2), 0.0, 1e-6) << c;
            }
        }
    }
}

TEST_F(Venant, ASourceOnItsNodeLeavesThatNodeOut)
{
    src[0] = 2.0, src[2] = 2.0, src[4] = 2.0;  // exactly on node 63
    EXPECT_EQ(run(1), 26);
    EXPECT_EQ(b[62], 0.0);
    EXPECT_NEAR(moment(1, 0, 1), 1.0, 1e-6);
}

TEST_F(Venant, AllSourcesAddUpAndUnflaggedSourcesAreSkipped)
{
    run(1);
    const std::vector<double> first = b;
    run(2);
    const std::vector<double> second = b;
    run(0);
    EXPECT_EQ(lAfter, 3);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], first[i] + second[i], 1e-12) << i;

    // Source 2 without flags: its moment is cleared and it adds nothing.
    flag = {1, 0, 1, 0, 0, 0};
    run(0);
    EXPECT_EQ(mom[1], 0.0);
    EXPECT_EQ(mom[3], 0.0);
    EXPECT_EQ(mom[5], 0.0);
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], first[i], 1e-12) << i;

    // A negative source number only clears b.
    run(-1);
    for (double v : b) EXPECT_EQ(v, 0.0);
}

TEST_F(Venant, ChecksReportLoadsThatMissTheMoments)
{
    inv2_.lambda = 1e3;  // strong regularisation: the loads no longer match
    testing::internal::CaptureStdout();
    run(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  Dipole-Order   1\n Calculated Moments "), std::string::npos) << out;
    EXPECT_NE(out.find("\n Desired    Moments    1.0000       0.0000       0.0000    \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Dipole-node        1 Sum "), std::string::npos) << out;
    // Word 1 or 3 of log1_ turns the moment check off.
    log1(3) = 1;
    testing::internal::CaptureStdout();
    run(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Dipole-Order"), std::string::npos);
}
