// The MEG flux of the FEM head model: system and transformation files, coil checks and
// loop sorting, the coil integration tables against closed forms, the primary flux against
// a Biot-Savart surface integral, the secondary flux matrix against an independent volume
// integral, and its file.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/GaussLegendre.h"
#include "testsupport/TempFolder.h"

using namespace fek;

namespace {

// Coil geometry built in memory: nodes (n x 3), bars (3 x elements), counts, types.
struct CoilGeometry {
    // Flat list of three values per node, so node number n starts at index 3 * (n - 1).
    std::vector<double> nodes;   // x, y, z per node, transposed on use
    std::vector<int32_t> bars;   // first, second, 0 per element
    // Nodes per element and element type code. addBar() appends to both together with bars, so all
    // three stay in step, one entry per bar here and three in bars.
    std::vector<int32_t> count, type;

    // Returns the 1-based number of the new node, because the size is read after the insert: the
    // first call gives 3 / 3 = 1. Bars refer to nodes by this number.
    int32_t addNode(double x, double y, double z)
    {
        nodes.insert(nodes.end(), {x, y, z});
        return static_cast<int32_t>(nodes.size() / 3);
    }
    // Every bar takes three slots, with 0 in the unused third one. Type 301 is accepted by the
    // coil check, whereas CoilGeometryRefusals shows 302 being refused.
    void addBar(int32_t a, int32_t b)
    {
        bars.insert(bars.end(), {a, b, 0});
        count.push_back(2);
        type.push_back(301);
    }
    /// A square loop of side s around (cx, cy) at height z, `split` bars per side,
    /// counter-clockwise seen from +z. Returns the last element.
    int32_t addSquare(double cx, double cy, double z, double s, int split = 1)
    {
        std::vector<int32_t> ring;
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int side = 0; side < 4; ++side)
            for (int k = 0; k < split; ++k) {
                // f stays below 1, so a side never creates its own end corner; the next side does,
                // and no node is doubled. With s = 10, split = 2 and centre 0, side 0 gives x = -5
                // for k = 0 and x = 0 for k = 1.
                const double f = double(k) / split;
                const double* a = corners[side];
                const double* b = corners[(side + 1) % 4];
                ring.push_back(addNode(cx + s / 2 * (a[0] + f * (b[0] - a[0])), cy + s / 2 * (a[1] + f * (b[1] - a[1])), z));
            }
        // The modulo leads the last bar back to the first node, which closes the loop. With split
        // = 1 on an empty geometry the bars are 1-2, 2-3, 3-4, 4-1.
        for (size_t k = 0; k < ring.size(); ++k) addBar(ring[k], ring[(k + 1) % ring.size()]);
        return elements();
    }
    int32_t elements() const { return static_cast<int32_t>(count.size()); }
    int32_t nodeCount() const { return static_cast<int32_t>(nodes.size() / 3); }
    /// Column-major xyz(n, 3).
    std::vector<double> xyz() const
    {
        // Turns the node-by-node list into three blocks of n values: with 4 nodes, y of node 2
        // moves from index 4 to index 5.
        const int32_t n = nodeCount();
        std::vector<double> out(3 * static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) out[static_cast<size_t>(c * n + k)] = nodes[static_cast<size_t>(3 * k + c)];
        return out;
    }
    // Puts the coil counts into the shared block meg1_, where the kernel expects them. It has to
    // be called again after nodes or bars are added; run() does so before it reads the system
    // file.
    void publish() const
    {
        meg1_.coilNodes = nodeCount();
        meg1_.coilElements = elements();
        meg1_.coilDimension = 3;
    }
};

// Appends each number in a field of width 5, so the labels and numbers form the fixed columns that
// the readers are given.
std::string fixed(const std::string& label, std::initializer_list<int> numbers)
{
    std::string line = label;
    for (int v : numbers) line += editI(v, 5);
    return line;
}

// Element range and scale factor of one sensor type. The type number is not stored: it is the
// position in the list passed to systemFile(), counted from 1.
struct TypeSpec {
    int first, last;
    double factor;
};

// Writes three counts, then one line per type, then the channel lines as channel, type, system.
// The channel and system counts are passed separately from the lines, so a test can write a file
// that contradicts itself, such as three channels with no line for channel 2.
std::string systemFile(int channels, const std::vector<TypeSpec>& types, int systems,
                       const std::vector<std::array<int, 3>>& channelLines)
{
    std::string text = fixed("number of meg-channels: ", {channels}) + "\n" +
                       fixed("number of meg-types   : ", {static_cast<int>(types.size())}) + "\n" +
                       fixed("number of meg-systems : ", {systems}) + "\n";
    for (size_t t = 0; t < types.size(); ++t)
        text += fixed("typ/begin/end/factor  : ", {static_cast<int>(t + 1), types[t].first, types[t].last}) + " " +
                editF(types[t].factor, 12, 4) + "\n";
    for (const auto& c : channelLines) text += fixed("channel/typ/system: ", {c[0], c[1], c[2]}) + "\n";
    return text;
}

// Writes each matrix row by row under its own number, in the order given, which need not be
// ascending. Entries keep six decimals, so a test that wants an exact result must use values which
// fit into them.
std::string transformationFile(const std::vector<std::pair<int, std::array<double, 16>>>& matrices)
{
    std::string text;
    for (const auto& [number, rows] : matrices) {
        text += fixed("transformation matrix number: ", {number}) + "\n";
        for (int r = 0; r < 4; ++r) {
            text += " ";
            for (int c = 0; c < 4; ++c) text += editF(rows[static_cast<size_t>(4 * r + c)], 12, 6);
            text += "\n";
        }
    }
    return text;
}

const std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The whole coil set-up as the FEM simulator runs it, for one geometry and system file.
struct MegSetup {
    CoilGeometry coils;
    // Q holds six values per integration point, with room for ten points per bar; work is scratch
    // space the size of xyz. channelMatrices first holds the matrices as read and, after gettra_,
    // the ones combined with their system.
    std::vector<double> xyz, work, factor, Q, channelMatrices, systemMatrices;
    // typetab has five entries per sensor type, chantab has type and system per channel, and
    // pointcount has one entry per bar and channel.
    std::vector<int32_t> typetab, chantab, pointcount;

    // The order matters: the head of the system file supplies the counts that size the tables,
    // sorting must come before the integration tables because it rewrites the bars, and gettra_
    // must have combined the matrices before they are applied to the coils. A refusal by the
    // kernel leaves through KernelFailure, with the later members still unfilled.
    void run(const TempFolder& folder, const std::string& system, const std::string& systemTransforms,
             const std::string& channelTransforms, int degree = 5)
    {
        writeBytes(folder / "megsys.meg", system);
        writeBytes(folder / "trahed.meg", systemTransforms);
        writeBytes(folder / "trameg.meg", channelTransforms);
        coils.publish();
        tol1_.integrationDegree = degree;
        // Has to agree with the factor 10 in the size of Q below; a larger value here needs a
        // larger table.
        meg1_.barPoints = 10;
        readMegSystemHead(folder / "megsys.meg");
        // The fill of -1 differs from a written 0, so a test that expects 0 in a slot also proves
        // that the slot was written.
        typetab.assign(5 * static_cast<size_t>(meg1_.sensorTypes), -1);
        chantab.assign(2 * static_cast<size_t>(meg1_.channels), -1);
        factor.assign(static_cast<size_t>(meg1_.sensorTypes), 0.0);
        readMegSystem(folder / "megsys.meg", typetab.data(), chantab.data(), factor.data());
        xyz = coils.xyz();
        // Reorders coils.bars in place, so from here on element numbers refer to the sorted chain
        // and not to the order in which a test added the bars.
        checkAndSortMegGeometry(xyz.data(), coils.bars.data(), coils.type.data(), coils.count.data(), typetab.data());
        systemMatrices.assign(16 * static_cast<size_t>(meg1_.systems), 0.0);
        channelMatrices.assign(16 * static_cast<size_t>(meg1_.channels), 0.0);
        readTransformations(meg1_.systems, systemMatrices.data(), folder / "trahed.meg");
        readTransformations(meg1_.channels, channelMatrices.data(), folder / "trameg.meg");
        gettra_(chantab.data(), systemMatrices.data(), channelMatrices.data());
        // elementsPerType is not set by publish(), so it is read only here, after the system file
        // and the coils have been processed. Two channels with 8 bars per type give 16 point
        // counts and 6 * 10 * 16 = 960 values in Q.
        const size_t tables = static_cast<size_t>(meg1_.elementsPerType) * meg1_.channels;
        pointcount.assign(tables, -1);
        Q.assign(6 * 10 * tables, -1.0);
        work.assign(xyz.size(), 0.0);
        prepareCoilIntegration(coils.bars.data(), coils.type.data(), coils.count.data(), xyz.data(), pointcount.data(),
                               Q.data(), work.data(), channelMatrices.data(), typetab.data(), chantab.data(),
                               factor.data());
    }

    // Evaluates the coil kernel of channel c, counted from 1, at point r. It only reads the
    // tables, so run() must have finished first.
    std::array<double, 3> G(int32_t c, std::array<double, 3> r, double weight = 1.0) const
    {
        std::array<double, 3> g{};
        gamint_(pointcount.data(), Q.data(), r.data(), chantab.data(), typetab.data(), g.data(), &c, &weight);
        return g;
    }
};

// The kernel keeps its state in global blocks such as meg1_ and tol1_, so it is reset on both
// sides of each test to stop counts or settings from leaking into the next one.
class MegFlux : public ::testing::Test {
protected:
    void SetUp() override { resetKernelState(); }
    void TearDown() override { resetKernelState(); }
    TempFolder folder;
};

// G of a straight segment a-b at r, in closed form: t * ln((|r-b| + (b-r).t) / (|r-a| + (a-r).t)).
std::array<double, 3> segmentG(const double* a, const double* b, const double* r)
{
    double t[3], ra[3], rb[3], len = 0, da = 0, db = 0, pa = 0, pb = 0;
    for (int i = 0; i < 3; ++i) {
        t[i] = b[i] - a[i];
        len += t[i] * t[i];
    }
    // The length must be complete before the tangent is normalised, hence the two loops. The end
    // points must differ, or the division below is by zero.
    len = std::sqrt(len);
    for (int i = 0; i < 3; ++i) {
        t[i] /= len;
        ra[i] = a[i] - r[i];
        rb[i] = b[i] - r[i];
        da += ra[i] * ra[i];
        db += rb[i] * rb[i];
        pa += ra[i] * t[i];
        pb += rb[i] * t[i];
    }
    // For a = (0, 0, 0), b = (1, 0, 0) and r = (0, 1, 0) this is ln((sqrt(2) + 1) / (1 + 0)),
    // about 0.881. The point must not lie on the segment or on its extension past b, where |r-a| +
    // (a-r).t becomes 0.
    const double value = std::log((std::sqrt(db) + pb) / (std::sqrt(da) + pa));
    return {t[0] * value, t[1] * value, t[2] * value};
}

TEST_F(MegFlux, MagnetometerScaleAndSymmetry)
{
    MegSetup meg;
    const int32_t last = meg.coils.addSquare(0, 0, 0, 10);
    meg.run(folder, systemFile(1, {{1, last, 1.0}}, 1, {{1, 1, 1}}), transformationFile({{1, identity}}),
            transformationFile({{1, identity}}));
    int32_t first = 1, end = last;
    double area = 0;
    flaemm_(meg.coils.bars.data(), meg.coils.type.data(), meg.coils.count.data(), meg.xyz.data(), &first, &end, &area);
    EXPECT_NEAR(area, 100.0, 1e-12);
    // The scale o = 1e5 / 100: the weighted tangents of a bar sum to o times its length.
    double sum = 0;
    // Each point has six values, the first being the weighted x tangent. The first bar of
    // addSquare() runs along +x over 10 mm, so its whole length shows up in this component.
    for (int k = 0; k < meg.pointcount[0]; ++k) sum += meg.Q[static_cast<size_t>(6 * k)];
    EXPECT_NEAR(sum, 1000.0 * 10.0, 1e-9);
    for (const std::array<double, 3> r : {std::array<double, 3>{0, 0, 0}, {0, 0, 7}, {0, 0, -30}}) {
        // On the axis of the square, opposite bars are equally far away and have opposite
        // tangents, so their contributions cancel at any height, including the coil plane itself.
        const auto g = meg.G(1, r);
        for (double v : g) EXPECT_NEAR(v, 0.0, 1e-9) << r[2];
    }
}

TEST_F(MegFlux, KernelEqualsClosedFormAndPrimaryFluxEqualsBiotSavart)
{
    // A 20 mm loop of 8 bars placed by a channel matrix (shift) after a system matrix (turn
    // about z), a dipole 35 mm above.
    MegSetup meg;
    const int32_t last = meg.coils.addSquare(0, 0, 0, 20, 2);
    const double c = 0.6, s = 0.8;   // a turn that the file's six decimals hold exactly
    // Both matrices are written row by row. The turn is a pure rotation, since 0.36 + 0.64 = 1, so
    // it leaves the loop area at 400 and the scale below still holds.
    const std::array<double, 16> turn = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<double, 16> shift = {1, 0, 0, 5, 0, 1, 0, -3, 0, 0, 1, 40, 0, 0, 0, 1};
    meg.run(folder, systemFile(1, {{1, last, 2.0}}, 1, {{1, 1, 1}}), transformationFile({{1, turn}}),
            transformationFile({{1, shift}}), 9);
    // Type factor 2 times 1e5 over the area of 20 * 20, which is 500.
    const double scale = 2.0 * 1e5 / 400.0;

    // The coil in head coordinates, corner by corner: turn(shift(x)).
    auto place = [&](double x, double y, double z, double* out) {
        // The shift is applied before the turn, as the two do not commute. Corner (-10, -10, 0)
        // becomes (-5, -13, 40) and then (7.4, -11.8, 40).
        const double p[3] = {x + 5, y - 3, z + 40};
        out[0] = c * p[0] - s * p[1];
        out[1] = s * p[0] + c * p[1];
        out[2] = p[2];
    };
    double corner[4][3];
    const double corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int k = 0; k < 4; ++k) place(corners[k][0], corners[k][1], 0, corner[k]);

    // At z = 4 this point is 36 mm below the coil plane at z = 40, so neither the closed form nor
    // the surface integral comes near a singularity.
    const double r0[3] = {2.0, -1.0, 4.0};
    std::array<double, 3> exact{};
    // Four whole sides are enough although the coil has eight bars, because splitting a straight
    // side does not change its line integral.
    for (int k = 0; k < 4; ++k) {
        const auto g = segmentG(corner[k], corner[(k + 1) % 4], r0);
        for (int i = 0; i < 3; ++i) exact[i] += scale * g[i];
    }
    const auto g = meg.G(1, {r0[0], r0[1], r0[2]});
    // The z component is zero for a horizontal loop and has no scale of its own, so all three
    // components share a tolerance built from x and y, plus a small absolute floor.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i], exact[i], 1e-9 * std::fabs(exact[0] + exact[1]) + 1e-12) << i;

    // Primary flux against the surface integral of B = q x R / |R|^3 over the loop (Stokes).
    const double q[3] = {1.0, 0.5, -0.2};
    fla1_.nodes = 1;
    // Has to start at zero because primeg_ adds to what is already there, as the end of this test
    // confirms.
    std::vector<double> flux(1, 0.0);
    int32_t isrc = 1;
    primeg_(meg.pointcount.data(), meg.Q.data(), meg.chantab.data(), meg.typetab.data(), r0, q, flux.data(), &isrc);
    std::vector<double> gx, gw;
    gaussLegendre(40, gx, gw);
    double surface = 0;
    for (size_t i = 0; i < gx.size(); ++i)
        for (size_t j = 0; j < gx.size(); ++j) {
            double r[3];
            // Maps the Gauss points from [-1, 1] to the 20 mm square, which gives the area factor
            // 10 * 10 = 100 used below. Going through place() keeps the surface on the same loop
            // as the coil.
            place(10 * gx[i], 10 * gx[j], 0, r);
            const double R[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
            const double d3 = std::pow(R[0] * R[0] + R[1] * R[1] + R[2] * R[2], 1.5);
            surface += 100 * gw[i] * gw[j] * (q[0] * R[1] - q[1] * R[0]) / d3;   // (q x R)_z, normal +z
        }
    // The curl of q / |R| is q x R / |R|^3, so the line integral of q / |R| around the loop equals
    // this surface integral. The division removes the factor 500 that only the coil tables carry.
    EXPECT_NEAR(flux[0] / scale, surface, 1e-6 * std::fabs(surface));

    // A zero direction adds nothing; a second call without clearing doubles the flux.
    const double zero[3] = {0, 0, 0};
    const double once = flux[0];
    primeg_(meg.pointcount.data(), meg.Q.data(), meg.chantab.data(), meg.typetab.data(), r0, zero, flux.data(), &isrc);
    EXPECT_EQ(flux[0], once);
    primeg_(meg.pointcount.data(), meg.Q.data(), meg.chantab.data(), meg.typetab.data(), r0, q, flux.data(), &isrc);
    EXPECT_DOUBLE_EQ(flux[0], 2 * once);
}

TEST_F(MegFlux, GradiometerLoopsAreSortedAndChecked)
{
    // Two loops at z = 0 and z = 50, the first listed out of chain order (1-2, 3-4, 2-3, 4-1).
    MegSetup meg;
    CoilGeometry& g = meg.coils;
    const int32_t n1 = g.addNode(0, 0, 0), n2 = g.addNode(10, 0, 0), n3 = g.addNode(10, 10, 0), n4 = g.addNode(0, 10, 0);
    // The second and third bars are swapped, so following the list breaks after node 2; every bar
    // already points the right way, and only the order needs mending.
    g.addBar(n1, n2);
    g.addBar(n3, n4);
    g.addBar(n2, n3);
    g.addBar(n4, n1);
    // The second loop has the same 10 by 10 area as the first, which avoids the warning about
    // unequal areas.
    const int32_t last = g.addSquare(5, 5, 50, 10);
    // Channel lines and channel matrices are both listed with number 2 first, so the run also
    // covers input in descending order.
    meg.run(folder, systemFile(2, {{1, last, 1.0}}, 1, {{2, 1, 1}, {1, 1, 1}}), transformationFile({{1, identity}}),
            transformationFile({{2, identity}, {1, identity}}));
    EXPECT_EQ(meg.typetab[2], 4);   // the first loop ends at element 4
    EXPECT_EQ(meg.typetab[3], 0);
    const std::vector<int32_t> chain = {n1, n2, 0, n2, n3, 0, n3, n4, 0, n4, n1, 0};
    // Twelve entries are the four bars of the first loop. Elements 2 and 3 have changed places
    // while the node order within each bar is kept.
    EXPECT_EQ(std::vector<int32_t>(g.bars.begin(), g.bars.begin() + 12), chain);
    EXPECT_EQ(meg.chantab, (std::vector<int32_t>{1, 1, 1, 1}));
    // Field of a point on the common axis: the two loops see it at different distances.
    const auto near = meg.G(1, {5, 5, 20});
    EXPECT_NEAR(near[0], 0.0, 1e-9);
}

TEST_F(MegFlux, CoilGeometryRefusals)
{
    struct Case {
        const char* name;
        std::function<void(CoilGeometry&)> build;
        const char* output;   // the messages before the stop
        const char* stop;
    };
    // Each builder spoils one property of the coil. In the reversed bar case, bars start at a, c
    // and c, so none continues from b. In the last case, elements 1 to 4 close a square and
    // element 5 is left as a loop of its own.
    const std::vector<Case> cases = {
        {"loop not in a plane",
         [](CoilGeometry& g) {
             g.addSquare(0, 0, 0, 10);
             g.nodes[5] = 0.1;   // z of node 2
         },
         " The z-value of each loop has to be constant!\n", "in premeg"},
        {"reversed bar",
         [](CoilGeometry& g) {
             const int32_t a = g.addNode(0, 0, 0), b = g.addNode(1, 0, 0), c = g.addNode(1, 1, 0);
             g.addBar(a, b);
             g.addBar(c, b);
             g.addBar(c, a);
         },
         " A loop has to be closed!\n", "in findlp"},
        {"not a bar",
         [](CoilGeometry& g) {
             g.addSquare(0, 0, 0, 10);
             g.type[1] = 302;
         },
         " Magneto-/gradiometer elements have to be bar elements!\n", "in srtmeg"},
        {"five loops",
         [](CoilGeometry& g) {
             for (int k = 0; k < 5; ++k) g.addSquare(0, 0, 10 * k, 10);
         },
         " Increase allowed number of loops !\n parameter mxloop in > morvak.inc < \n", "in srtmeg"},
        {"one bar left",
         [](CoilGeometry& g) {
             g.addSquare(0, 0, 0, 10);
             g.addBar(g.addNode(0, 0, 5), g.addNode(1, 0, 5));
         },
         " A loop has to consist of at least two elements!\n", "in srtmeg"},
    };
    for (const Case& c : cases) {
        // The fixture resets only once per test, and the previous case stopped partway through the
        // set-up, so its leftover state has to be cleared here.
        resetKernelState();
        MegSetup meg;
        c.build(meg.coils);
        std::string what;
        // The exception is caught inside the captured function, so the text printed before the
        // stop is still returned. If nothing is thrown, what stays empty and the comparison with
        // the expected stop fails.
        const std::string out = capturedStdout([&] {
            try {
                meg.run(folder, systemFile(1, {{1, meg.coils.elements(), 1.0}}, 1, {{1, 1, 1}}),
                        transformationFile({{1, identity}}), transformationFile({{1, identity}}));
            } catch (const KernelFailure& failure) {
                what = failure.what();
            }
        });
        EXPECT_EQ(what, c.stop) << c.name;
        EXPECT_EQ(out, std::string(" Checking and sorting meg-geometrie \n") + c.output) << c.name;
    }
}

TEST_F(MegFlux, UnequalLoopAreasWarnOnceAndGoOn)
{
    MegSetup meg;
    meg.coils.addSquare(0, 0, 0, 10);
    // A side of sqrt(90) gives an area of 90 against 100 for the first loop.
    const int32_t last = meg.coils.addSquare(0, 0, 50, std::sqrt(90.0));
    const std::string out = capturedStdout([&] {
        meg.run(folder, systemFile(1, {{1, last, 1.0}}, 1, {{1, 1, 1}}), transformationFile({{1, identity}}),
                transformationFile({{1, identity}}));
    });
    EXPECT_EQ(out, " Checking and sorting meg-geometrie \n The loops of each sensor typ have to have equal area!\n");
    // The table was filled with -1, so a positive count shows that the integration set-up still
    // ran after the warning.
    EXPECT_GT(meg.pointcount[0], 0);
}

TEST_F(MegFlux, SystemAndTransformationFileRefusals)
{
    struct Case {
        const char* name;
        std::string system, transforms;
        const char* output;
        const char* stop;
    };
    // Each entry contradicts the four-bar coil or its own counts: three channels with lines for 3,
    // 1 and 1 only, a type range up to element 9, or a matrix numbered 2 where one system exists.
    const std::vector<Case> cases = {
        {"channel missing", systemFile(3, {{1, 4, 1.0}}, 1, {{3, 1, 1}, {1, 1, 1}, {1, 1, 1}}), "",
         "typ of meg-channel     2 not defined\n", "in reameg"},
        {"channel type outside", systemFile(2, {{1, 4, 1.0}}, 1, {{1, 1, 1}, {2, 2, 1}}), "",
         "not allowed typ number     2\n", "in reameg"},
        {"system outside", systemFile(1, {{1, 4, 1.0}}, 1, {{1, 1, 2}}), "", "meg typ     1 not defined\n",
         "in reameg"},
        {"element range", systemFile(1, {{1, 9, 1.0}}, 1, {{1, 1, 1}}), "", "not allowed element number \n",
         "in inimeg"},
        {"matrix number", systemFile(1, {{1, 4, 1.0}}, 1, {{1, 1, 1}}), transformationFile({{2, identity}}),
         "illegal number of transformation matrix:     2\n", ""},
    };
    for (const Case& c : cases) {
        resetKernelState();
        MegSetup meg;
        meg.coils.addSquare(0, 0, 0, 10);
        // A case that is not refused keeps this text, which matches none of the expected stops, so
        // the test fails instead of passing unnoticed.
        std::string what = "(none)";
        const std::string out = capturedStdout([&] {
            try {
                // Cases without a transformation file of their own get a valid identity, so that
                // the system file alone decides where they stop.
                meg.run(folder, c.system, c.transforms.empty() ? transformationFile({{1, identity}}) : c.transforms,
                        transformationFile({{1, identity}}));
            } catch (const KernelFailure& failure) {
                what = failure.what();
            }
        });
        EXPECT_EQ(what, c.stop) << c.name;
        // Looks for the message anywhere in the output, because the cases stop at different stages
        // and other progress text may come before it.
        EXPECT_NE(out.find(c.output), std::string::npos) << c.name << "\n" << out;
    }
}

TEST_F(MegFlux, TransformationsAreStoredByNumberAndComposed)
{
    const std::array<double, 16> a = {1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3, 0, 0, 0, 1};
    const std::array<double, 16> b = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1};
    // Matrix 2 comes first in the file, so storing by position instead of by number would swap the
    // two blocks checked below.
    writeBytes(folder / "t.meg", transformationFile({{2, b}, {1, a}}));
    std::vector<double> m(32, -1.0);
    readTransformations(2, m.data(), folder / "t.meg");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The file is read by rows but stored by columns: the x shift of matrix 1, at row 0
            // and column 3, ends up in m[12]. Matrix 2 follows from index 16.
            EXPECT_EQ(m[static_cast<size_t>(4 * c + r)], a[static_cast<size_t>(4 * r + c)]);
            EXPECT_EQ(m[static_cast<size_t>(16 + 4 * c + r)], b[static_cast<size_t>(4 * r + c)]);
        }
    // Channel 1 in system 2: b * a maps (1, 1, 1) to b(a(1, 1, 1)) = b(2, 4, 6) = (-4, 2, 16).
    meg1_.channels = 1;
    meg1_.coilNodes = 1;
    const int32_t chantab[2] = {1, 2};
    // The channel starts as a copy of matrix 1, and gettra_ overwrites it with the product. The
    // system matrices keep both blocks because the channel refers to system 2.
    std::vector<double> systems(m.begin(), m.end()), channel(m.begin(), m.begin() + 16);
    gettra_(chantab, systems.data(), channel.data());
    const double point[3] = {1, 1, 1};
    double mapped[3];
    int32_t c = 1;
    mapmeg_(channel.data(), point, mapped, &c);
    EXPECT_EQ(mapped[0], -4.0);
    EXPECT_EQ(mapped[1], 2.0);
    EXPECT_EQ(mapped[2], 16.0);
}

// The secondary flux of a linear potential V = a . x on a box: sum_k F(k, c) V_k equals
// sigma a . (integral of G_c over the box), here from closed-form segment integrals and a
// fine Gauss rule.
TEST_F(MegFlux, SecondaryFluxMatrixAndItsFile)
{
    MegSetup meg;
    const int32_t last = meg.coils.addSquare(0, 0, 0, 20, 2);
    // Moves the centre of the loop to (10, 5, 60), off the axis of the box, so the integral does
    // not vanish by symmetry.
    const std::array<double, 16> lift = {1, 0, 0, 10, 0, 1, 0, 5, 0, 0, 1, 60, 0, 0, 0, 1};
    meg.run(folder, systemFile(1, {{1, last, 1.0}}, 1, {{1, 1, 1}}), transformationFile({{1, identity}}),
            transformationFile({{1, lift}}), 9);

    KernelMesh box = hexBox(3, 10.0, 0.33);   // 30 mm cube below the coil
    box.degree = 5;
    box.prepare();
    ASSERT_TRUE(setFileName(40, folder / "megsec.meg"));
    const double a[3] = {0.2, -0.7, 1.1};
    std::vector<double> F(static_cast<size_t>(box.n), 0.0);
    // Captures box, F and meg by reference, so each call works on their current content. The
    // returned text is what tells a computation from a read of the stored file.
    auto secondary = [&] {
        return capturedStdout([&] {
            secondaryFluxMatrix(box.knot.data(), box.itype.data(), box.nanz.data(), F.data(), box.xyz.data(),
                                box.cond.data(), meg.pointcount.data(), meg.Q.data(), meg.chantab.data(),
                                meg.typetab.data());
        });
    };
    const std::string first = secondary();
    EXPECT_EQ(first.rfind(" Preparing magnetic secondary flux integration matrix\n", 0), 0u) << first;
    EXPECT_NE(first.find(" CPU--time for secondary meg integration: "), std::string::npos);
    double fromMatrix = 0;
    // Node numbers start at 1 while F starts at 0. Nodal values of a . x represent the linear
    // potential exactly, so the comparison tests the integration and not an approximation of V.
    for (int32_t k = 1; k <= box.n; ++k) fromMatrix += F[static_cast<size_t>(k - 1)] * (a[0] * box.x(k, 0) + a[1] * box.x(k, 1) + a[2] * box.x(k, 2));

    const double scale = 1e5 / 400.0;
    double corner[4][3];
    const double corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int k = 0; k < 4; ++k) {
        corner[k][0] = corners[k][0] + 10;
        corner[k][1] = corners[k][1] + 5;
        corner[k][2] = 60;
    }
    std::vector<double> gx, gw;
    gaussLegendre(24, gx, gw);
    double integral[3] = {0, 0, 0};
    for (size_t i = 0; i < gx.size(); ++i)
        for (size_t j = 0; j < gx.size(); ++j)
            for (size_t k = 0; k < gx.size(); ++k) {
                // Maps [-1, 1] to the box from 0 to 30 mm, with the volume factor 15 * 15 * 15 in
                // the weight.
                const double r[3] = {15 * (gx[i] + 1), 15 * (gx[j] + 1), 15 * (gx[k] + 1)};
                const double w = 15 * 15 * 15 * gw[i] * gw[j] * gw[k];
                for (int side = 0; side < 4; ++side) {
                    const auto g = segmentG(corner[side], corner[(side + 1) % 4], r);
                    for (int d = 0; d < 3; ++d) integral[d] += w * scale * g[d];
                }
            }
    const double expected = 0.33 * (a[0] * integral[0] + a[1] * integral[1] + a[2] * integral[2]);
    EXPECT_NEAR(fromMatrix, expected, 1e-6 * std::fabs(expected));

    // Stored, then read back while nothing it depends on changed.
    const std::vector<double> computed = F;
    // Clearing F first means that equality afterwards can only come from values read back from the
    // file.
    std::fill(F.begin(), F.end(), 0.0);
    const std::string second = secondary();
    EXPECT_NE(second.find(" Reading secondary flux matrix from file "), std::string::npos);
    EXPECT_EQ(second.find("CPU--time"), std::string::npos);
    // Exact equality is fair here because the doubles come back from the file and are not computed
    // again.
    EXPECT_EQ(F, computed);

    // A different conductivity with the same counts is recomputed (and gives other values).
    for (double& s : box.cond) s = 0.5;
    EXPECT_NE(secondary().find("CPU--time"), std::string::npos);
    // The matrix is proportional to a uniform conductivity, so every entry grows by 0.5 / 0.33,
    // about 1.515.
    EXPECT_NEAR(F[0] / computed[0], 0.5 / 0.33, 1e-12);

    // A diagonal tensor equal to the scalar gives the same matrix.
    std::vector<double> scalar = F;
    box.ncond = 6;
    box.cond.clear();
    // Stores the tensor as six blocks of nele values, one block per component: the three diagonal
    // ones hold 0.5 and the three others 0.
    for (int c = 0; c < 6; ++c) box.cond.insert(box.cond.end(), static_cast<size_t>(box.nele), c < 3 ? 0.5 : 0.0);
    box.prepare();
    secondary();
    for (size_t k = 0; k < F.size(); ++k) EXPECT_NEAR(F[k], scalar[k], 1e-12 * std::fabs(scalar[k]) + 1e-15);

    // A file without the key record (of an older run) is recomputed and rewritten.
    std::FILE* old = std::fopen((folder / "megsec.meg").c_str(), "wb");
    const int32_t counts[2] = {1, box.n};
    // Each record is framed by its byte length before and after, as in a Fortran unformatted file.
    // These two hold one 4-byte count each, and the matrix follows as a third record of 8 bytes
    // per node.
    for (int r = 0; r < 2; ++r) {
        const int32_t four = 4;
        std::fwrite(&four, 4, 1, old);
        std::fwrite(&counts[r], 4, 1, old);
        std::fwrite(&four, 4, 1, old);
    }
    const int32_t bytes = static_cast<int32_t>(8 * F.size());
    std::fwrite(&bytes, 4, 1, old);
    std::fwrite(F.data(), 8, F.size(), old);
    std::fwrite(&bytes, 4, 1, old);
    // Closing flushes the buffered records, so the next call sees the whole file.
    std::fclose(old);
    EXPECT_NE(secondary().find("CPU--time"), std::string::npos);
    // This second call reads the matrix, which shows that the call before it replaced the file
    // with one that is accepted.
    EXPECT_NE(secondary().find(" Reading secondary"), std::string::npos);
}

TEST_F(MegFlux, MomentsOfInertia)
{
    geo1_.nodes = 3;
    geo1_.dimension = 3;
    // The moments are taken about this given point, which coincides with node 1, so that node
    // contributes nothing whatever its weight.
    geo2_.centreOfGravity[0] = 1;
    geo2_.centreOfGravity[1] = 0;
    geo2_.centreOfGravity[2] = -1;
    // Stored by columns: three x values, then three y, then three z.
    const double xyz[9] = {1, 2, 0, 0, 1, 0, -1, 0, 2};   // nodes (1,0,-1), (2,1,0), (0,0,2)
    const double weights[3] = {1, 2, 0.5};
    inrmom_(xyz, weights);
    // J_xx = sum w ((y-0)^2 + (z+1)^2) = 1*(0+0) + 2*(1+1) + 0.5*(0+9)
    EXPECT_DOUBLE_EQ(geo2_.momentsOfInertia[0], 8.5);
    // J_yy uses the x and z distances: 4 from node 2 and 5 from node 3, which makes 9.
    EXPECT_DOUBLE_EQ(geo2_.momentsOfInertia[1], 0 + 2 * (1 + 1) + 0.5 * (1 + 9));
    // J_zz uses the x and y distances: 4 from node 2 and 0.5 from node 3, which makes 4.5.
    EXPECT_DOUBLE_EQ(geo2_.momentsOfInertia[2], 0 + 2 * (1 + 1) + 0.5 * (1 + 0));
}

}  // namespace
