// Forward solutions, unit loads and the influence matrix of a tiny FE mesh: the check
// for random loads gives a near-zero EEG norm; the source loop, the modal solution and
// the average correction.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using fel::word;

namespace {

// A 2 x 2 x 2 block of unit hexahedra (27 nodes) with its matrices and solver arrays.
struct TinyMesh {
    // nnz stays 0 until cstoss_ has counted the matrix entries; the arrays of matrix length are
    // sized after that.
    int32_t n = 27, elements = 8, nnz = 0;
    std::vector<double> xyz;
    // knot lists eight 1-based node numbers per element, with the node count in nanz and the
    // element type in itype. ia and ja describe the symmetric matrix storage, iu and ju the
    // unsymmetric one.
    std::vector<int32_t> knot, nanz, itype, ia, ja, iu, ju;
    std::vector<double> K, V, R, cond;
    std::vector<int32_t> nb = std::vector<int32_t>(100), kenn = std::vector<int32_t>(27, 0), marker = std::vector<int32_t>(27, 0);
    std::vector<double> dirichlet = std::vector<double>(27, 0.0);
    // work is one block of eight vectors with 27 entries each, handed out by w(k).
    std::vector<double> work = std::vector<double>(27 * 8, 0.0), L, au;

    // Builds everything in the order the routines need it: coordinates and elements, then the
    // matrix structures, then the shared sizes, and last the element integration that fills K and
    // V.
    TinyMesh()
    {
        xyz.assign(3 * 27, 0.0);
        // Node numbers start at 1 and run fastest in x, then y, then z. The centre of the block is
        // id(1, 1, 1) = 1 + 1 + 3 + 9 = 14.
        auto id = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    const int p = id(i, j, k) - 1;
                    xyz[static_cast<size_t>(p)] = i;
                    xyz[static_cast<size_t>(27 + p)] = j;
                    xyz[static_cast<size_t>(54 + p)] = k;
                }
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    // The nodes go around the lower face and then around the upper face in the
                    // same sense. The first element is 1, 2, 5, 4, 10, 11, 14, 13; another order
                    // would twist the hexahedron.
                    const int e[8] = {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                                      id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
                    knot.insert(knot.end(), e, e + 8);
                    nanz.push_back(8);
                    itype.push_back(323);
                }
        ia.resize(27);
        // 27 * 30 = 810 places exceed the 27 * 27 = 729 entries of a full matrix, so neither
        // structure can overflow. lenja is taken from ja but also passed for ju, so both must keep
        // the same length.
        ja.resize(27 * 30);
        const int32_t lenja = static_cast<int32_t>(ja.size()), lenwork = 27 * 60, maxkn = 8;
        std::vector<int32_t> w(2 * static_cast<size_t>(lenwork));
        int32_t ierr = 0;
        cstoss_(knot.data(), ia.data(), ja.data(), w.data(), &n, &elements, &maxkn, &nnz, &lenja, &lenwork, &ierr);
        // One entry more than there are nodes, unlike ia with its 27.
        iu.resize(28);
        ju.resize(27 * 30);
        int32_t nnzu = 0;
        cstous_(knot.data(), iu.data(), ju.data(), w.data(), &n, &elements, &maxkn, &nnzu, &lenja, &lenwork, &ierr);
        // The routines take their sizes from these shared blocks, so they must be set before
        // calsti_ runs.
        geo1_.nodes = n;
        geo1_.elements = elements;
        geo1_.dimension = 3;
        geo1_.symmetricEntries = nnz;
        geo1_.unsymmetricEntries = nnzu;
        geo1_.conductivityElements = elements;
        // The block measures 2 x 2 x 2; the average correction test divides by the same 8.
        geo3_.volume = 8.0;
        cond.assign(8, 1.0);
        K.assign(static_cast<size_t>(nnz), 0.0);
        V = K;
        R = K;
        L = K;
        au.assign(static_cast<size_t>(nnzu), 0.0);
        // One point per hexahedron would leave hourglass modes: two per direction, unreduced.
        tol1_.integrationDegree = 2;
        const int32_t off = 0;
        fofini_(&off, &off);
        // Keeps the report of calsti_ out of the test log. GoogleTest allows one stdout capture at
        // a time, so a TinyMesh must not be constructed inside another one.
        testing::internal::CaptureStdout();
        calsti_(knot.data(), itype.data(), nanz.data(), ia.data(), ja.data(), K.data(), V.data(), xyz.data(),
                cond.data(), R.data());
        testing::internal::GetCapturedStdout();
        // Without a fixed node the potential would be determined only up to a constant and the
        // stiffness matrix would be singular.
        kenn[0] = 1;  // the potential is fixed at node 1
    }
    // Start of work vector k, counted from 0; k must stay below 8.
    double* w(int k) { return work.data() + 27 * k; }
};

class InfluenceMatrix : public LegacyFileTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the TinyMesh constructor then writes its own sizes
        // into the shared blocks.
        LegacyFileTest::SetUp();
        mesh = std::make_unique<TinyMesh>();
        tol1_.solverMethod = 1;
        tol2_.tolerance = 1e-10;
        fek::log1(1) = 1;
    }
    // forwrd_ with non-dipole loads A and B (no sources, no MEG).
    void forward(std::vector<double>& A, const std::vector<double>& loadA, const std::vector<double>& loadB,
                 std::vector<double>& x, int32_t selector, std::vector<double> eig = {}, std::vector<double> eigw = {})
    {
        // A comes in by reference because the solution may change the matrix when it applies the
        // fixed potentials, so callers pass a copy of K. Eigenvectors left empty are handed on as
        // null pointers, which suits a call without the modal solution.
        TinyMesh& m = *mesh;
        std::vector<double> b(27), u0(27), zeroMatrix(m.K.size(), 0.0), none(27, 0.0);
        int32_t noInt = 0;
        double noDouble = 0;
        output([&] {
            forwrd_(m.ia.data(), m.ja.data(), m.nb.data(), m.iu.data(), m.ju.data(), m.au.data(), m.kenn.data(), &noInt,
                    &noInt, nullptr, nullptr, nullptr, m.marker.data(), nullptr, nullptr, nullptr, m.xyz.data(),
                    &noDouble, &noDouble, &noDouble, &noDouble, b.data(), &noDouble, u0.data(), A.data(),
                    m.dirichlet.data(), x.data(), m.w(0), m.w(1), m.w(2), m.w(3), m.L.data(), m.w(4), m.V.data(),
                    loadA.data(), &noDouble, zeroMatrix.data(), zeroMatrix.data(), loadB.data(), none.data(),
                    &noDouble, eig.empty() ? nullptr : eig.data(), eigw.empty() ? nullptr : eigw.data(),
                    zeroMatrix.data(), nullptr, &noDouble, &noDouble, &selector);
        });
    }
    // Built anew in SetUp for each test, so changes to its matrices and vectors do not carry over.
    std::unique_ptr<TinyMesh> mesh;
};

TEST_F(InfluenceMatrix, RandomLoadCheckOfATinyMesh)
{
    TinyMesh& m = *mesh;
    word<int32_t>(inv1_, 6) = 1;  // loads in load vector A
    geo1_.sourceDirections = 1;
    // Node 20 is in both lists, as ninth load and third EEG node, which allows the check of the
    // response at the load's own node.
    const std::vector<int32_t> loadNumbers{5, 14, 23, 27, 11, 17, 8, 3, 20, 26, 24, 15}, eeg{2, 9, 20, 25};
    inf1_.influenceNodes = 12;
    inf1_.evaluationNodes = 4;
    meg1_.electrodes = 4;
    // The load vectors start at 9 instead of 0, so that the later comparison with zeros proves
    // they were really cleared.
    std::vector<double> infl(4 * 12), x(27), ref(27), Awork(m.K.size()), loadA(27, 9.0), loadB(27, 9.0), u0(27), b(27);
    std::vector<int32_t> sflags(1);
    std::vector<double> mom(1), none(27, 0.0), zero(m.K.size(), 0.0), flux(1);
    double d = 0;
    const std::string said = output([&] {
        infmat_(m.ia.data(), m.ja.data(), m.nb.data(), m.iu.data(), m.ju.data(), m.kenn.data(), loadNumbers.data(),
                eeg.data(), nullptr, nullptr, nullptr, nullptr, m.marker.data(), nullptr, nullptr, nullptr,
                m.xyz.data(), &d, &d, &d, &d, b.data(), sflags.data(), mom.data(), m.K.data(), m.dirichlet.data(),
                x.data(), m.w(0), m.w(1), m.w(2), m.w(3), m.L.data(), m.w(4), infl.data(), m.V.data(), loadA.data(),
                &d, zero.data(), zero.data(), loadB.data(), none.data(), nullptr, ref.data(), Awork.data(), nullptr,
                nullptr, nullptr, nullptr, flux.data(), nullptr, u0.data(), zero.data());
    });
    EXPECT_NE(said.find("  Influence matrix completed. CPU-Time needed: "), std::string::npos);
    EXPECT_EQ(loadA, std::vector<double>(27, 0.0));  // every unit load cleared again
    // Column j is the solution for a unit load at node loadNumbers[j]: the response at
    // the load's own node is the largest of its EEG rows when the load sits on one.
    const size_t at20 = 8 * 4 + 2;  // load at node 20, EEG row of node 20
    for (size_t r = 0; r < 4; ++r) EXPECT_LE(infl[8 * 4 + r], infl[at20]) << r;
    std::vector<double> predicted(4), refvals(4, 0.0);
    // ref covers all 27 nodes; the check takes just the values at the EEG nodes, whose numbers
    // count from 1.
    for (size_t r = 0; r < 4; ++r) refvals[r] = ref[static_cast<size_t>(eeg[r] - 1)];
    const std::string check = output([&] {
        // dpinck_ gets the influence matrix finished above, so infmat_ has to run first with the
        // same load and EEG lists.
        dpinck_(m.ia.data(), m.ja.data(), m.nb.data(), m.iu.data(), m.ju.data(), m.kenn.data(), nullptr, nullptr,
                eeg.data(), loadNumbers.data(), nullptr, nullptr, nullptr, nullptr, m.marker.data(), nullptr, nullptr,
                nullptr, m.xyz.data(), &d, &d, &d, &d, b.data(), sflags.data(), mom.data(), m.K.data(),
                m.dirichlet.data(), x.data(), m.w(0), m.w(1), m.w(2), m.w(3), m.L.data(), m.w(4), infl.data(),
                m.V.data(), loadA.data(), &d, predicted.data(), refvals.data(), Awork.data(), zero.data(), zero.data(),
                loadB.data(), none.data(), nullptr, nullptr, nullptr, nullptr, nullptr, flux.data(), nullptr, u0.data());
    });
    const size_t found = check.find(" EEG-norm is: ");
    ASSERT_NE(found, std::string::npos) << check;
    // The text searched for is 14 characters long, so the number begins right behind it.
    EXPECT_LT(std::fabs(std::atof(check.c_str() + found + 14)), 1e-9) << check;
    EXPECT_EQ(check.substr(0, 37), "Selection of random load for nodes: \n");
    // dpinck_ leaves its random loads in the vector, so counting the nonzero entries gives the
    // number of distinct nodes chosen.
    int loaded = 0;
    for (double a : loadA) loaded += a != 0.0;
    EXPECT_EQ(loaded, 10);  // min(12 - 1, 10) distinct nodes
    EXPECT_NE(check.find(" MEG-norm is:   0.0000    \n"), std::string::npos) << check;
    // The check agrees with a direct forward solve of the same loads.
    for (size_t r = 0; r < 4; ++r) EXPECT_NEAR(predicted[r], x[static_cast<size_t>(eeg[r] - 1)], 1e-9);
}

TEST_F(InfluenceMatrix, CorrectionMatrixModeStops)
{
    // The random-load check has no correction matrix for the primary mode.
    TinyMesh& m = *mesh;
    fek::log1(5) = 1;
    fla1_.nodes = 1;
    fla1_.dimension = 3;
    std::vector<double> A = m.K, x(27);
    fek::log1(48) = 1;
    // One double and one integer serve for many array arguments. That is enough because the call
    // is expected to stop before it works through them.
    double d = 0;
    int32_t flag = 0;
    const int32_t one = 1;
    expectStop([&] {
        dpinck_(m.ia.data(), m.ja.data(), m.nb.data(), m.iu.data(), m.ju.data(), m.kenn.data(), nullptr, nullptr, &one,
                &one, nullptr, nullptr, nullptr, nullptr, m.marker.data(), nullptr, nullptr, nullptr, m.xyz.data(), &d,
                &d, &d, &d, &d, &flag, &d, m.K.data(), m.dirichlet.data(), x.data(), m.w(0), m.w(1), m.w(2), m.w(3),
                m.L.data(), m.w(4), &d, m.V.data(), &d, &d, &d, &d, A.data(), &d, &d, &d, &d, &d, &d, &d, &d, nullptr,
                &d, &d, &d);
    }, "dpinck: no correction matrix for the primary-potential mode");
}

TEST_F(InfluenceMatrix, PossibleLoadNodes)
{
    // A source at the centre node 14: every node of its row but itself; a second one at
    // the corner node 1 marks node 14 too.
    TinyMesh& m = *mesh;
    // The centre node belongs to all eight elements, so its matrix row holds all 27 nodes, the
    // longest row possible here.
    geo1_.largestRowLength = 27;
    dip1_.modelScale = 1.0;
    fla1_.nodes = 1;
    const std::vector<int32_t> nearest{14, 1};
    const std::vector<double> pos{1, 1, 1};
    // The start value 5 shows that each mark is written, the zero as well as the ones.
    std::vector<int32_t> marks(27, 5), nb(27);
    const std::string said = output([&] { sellod_(m.iu.data(), m.ju.data(), nb.data(), nearest.data(), marks.data(), pos.data(), m.xyz.data()); });
    std::vector<int32_t> expected(27, 1);
    // Index 13 is node 14, the source's own node. The other 26 of 27 nodes make the 96.296 percent
    // in the report.
    expected[13] = 0;
    EXPECT_EQ(marks, expected);
    EXPECT_EQ(said, " Number of possible load nodes in volume structure       26\n"
                    " compared to total number of nodes       27 makes   96.296     [%]\n");
    fla1_.nodes = 2;
    // The positions are stored by direction, which puts source 1 at (1, 1, 1) and source 2 at (0,
    // 0, 0), matching the nearest nodes 14 and 1.
    const std::vector<double> two{1, 0, 1, 0, 1, 0};
    output([&] { sellod_(m.iu.data(), m.ju.data(), nb.data(), nearest.data(), marks.data(), two.data(), m.xyz.data()); });
    // Each source leaves out its own node but marks that of the other: node 1 is in the row of
    // node 14 and node 14 in the row of node 1, so no zero remains.
    EXPECT_EQ(marks, std::vector<int32_t>(27, 1));
}

TEST_F(InfluenceMatrix, UnitLoads)
{
    fla1_.nodes = 2;
    fla1_.dimension = 3;
    std::vector<int32_t> flags(6, 0);
    std::vector<double> mom(6, 0.0), A(3, 0.0), B(3, 0.0);
    const std::vector<double> orient{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    // k and d count from 1. In arrays stored direction by direction, source 2 in direction 3 has
    // the index (2 - 1) + 2 * (3 - 1) = 5.
    const int32_t k = 2, d = 3, set = 1, clear = -1;
    // With 2 in this word the unit load goes to load vector B, where k = 2 is the second entry;
    // the random-load test uses 1 for vector A.
    word<int32_t>(inv1_, 6) = 2;
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &set);
    EXPECT_EQ(B, (std::vector<double>{0, 1, 0}));
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &clear);
    EXPECT_EQ(B, (std::vector<double>{0, 0, 0}));
    // This switch turns the unit load into a dipole source: a flag and a moment of 1 are set in
    // place of a load vector entry.
    fek::log1(5) = 1;
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &set);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(mom, (std::vector<double>{0, 0, 0, 0, 0, 1}));
    // The entry is cleared before the next switch changes, so that the following comparison sees
    // just what the new mode sets.
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &clear);
    // With this switch the source gets its full orientation at once: all three flags of source 2
    // and the moment (0.2, 0.4, 0.6) from orient, whatever d says.
    fek::log1(14) = 1;
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &set);
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(mom, (std::vector<double>{0, 0.2, 0, 0.4, 0, 0.6}));
    inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &clear);
    EXPECT_EQ(mom, std::vector<double>(6, 0.0));
    const int32_t zero = 0;
    // Setting is 1 and clearing is -1; another value such as 0 must stop the program.
    expectStop([&] { inflod_(flags.data(), mom.data(), A.data(), B.data(), orient.data(), &k, &d, &zero); },
               "not implemented yet");
}

TEST_F(InfluenceMatrix, ModalSolutionAndAverageCorrection)
{
    TinyMesh& m = *mesh;
    // x starts at 5 so that the zeros expected outside nodes 5 and 6 must have been written by the
    // modal solution.
    std::vector<double> A = m.K, loadA(27, 0.0), loadB(27, 0.0), x(27, 5.0);
    loadA[4] = 1.0;
    // Two eigenvectors: unit vectors at nodes 5 and 6 with weights 2 and 3.
    std::vector<double> eig(54, 0.0), eigw{2.0, 3.0};
    eig[4] = 1.0;
    eig[27 + 5] = 1.0;
    // Word 11 of laso_ gives the number of eigenvectors, which must match the two columns in eig
    // and the two weights.
    word<int32_t>(laso_, 11) = 2;
    fek::log1(25) = 1;
    forward(A, loadA, loadB, x, -1, eig, eigw);
    // Computes V times the load independently. As each eigenvector has a single 1, its product
    // with this vector is just one entry, f[4] or f[5].
    const std::vector<double> f = [&] {
        std::vector<double> ma(27);
        const int32_t n = 27, nnz = m.nnz;
        matpro_(m.V.data(), loadA.data(), ma.data(), m.ia.data(), m.ja.data(), &nnz, &n);
        return ma;
    }();
    for (size_t i = 0; i < 27; ++i) {
        const double expected = i == 4 ? 2.0 * f[4] : i == 5 ? 3.0 * f[5] : 0.0;  // c_i = -(v_i . (-V A)) w_i
        EXPECT_NEAR(x[i], expected, 1e-15) << i;
    }
    EXPECT_EQ(A, m.K);  // no Dirichlet step in the modal solution
    // Average correction: the mean of the potential over the volume is removed.
    fek::log1(25) = 0;
    fek::log1(19) = 1;
    A = m.K;
    std::vector<double> corrected(27, 0.0);
    forward(A, loadA, loadB, corrected, -1);
    const int32_t n = 27, nnz = m.nnz;
    std::vector<double> vx(27);
    matpro_(m.V.data(), corrected.data(), vx.data(), m.ia.data(), m.ja.data(), &nnz, &n);
    double mean = 0;
    // The shape functions add up to 1 everywhere, so the sum over V x is the integral of the
    // potential over the block, and dividing by the volume 8 gives its mean.
    for (double v : vx) mean += v;
    EXPECT_NEAR(mean / 8.0, 0.0, 1e-10);
    EXPECT_NE(inv3_.word[2], 0.0);
}

TEST_F(InfluenceMatrix, SourceLoopOfThePrimaryPotential)
{
    TinyMesh& m = *mesh;
    fla1_.nodes = 2;
    fla1_.dimension = 3;
    dip1_.modelDistance = 0.2;
    inpu_.sigma0 = 1.0;
    // Stored by direction, the flags switch on all three directions of source 1 and none of source
    // 2. Source 1 has the moment (0, 0, 1), source 2 has (4, 5, 6).
    const std::vector<int32_t> flags{1, 0, 1, 0, 1, 0};
    std::vector<double> mom{0, 4, 0, 5, 1, 6};  // source 2 has all flags 0
    const std::vector<double> pos{1.1, 0.4, 0.9, 0.5, 1.2, 0.6};
    std::vector<double> b(27), u0(27);
    int32_t selector = 0;
    // Adds up the flagged sources in u0, forms the right-hand side b from it and reports through
    // selector.
    rhsrng_(m.ia.data(), m.ja.data(), flags.data(), nullptr, nullptr, nullptr, nullptr, m.xyz.data(), b.data(),
            mom.data(), u0.data(), nullptr, nullptr, pos.data(), m.K.data(), &selector);
    EXPECT_EQ(selector, 3);
    EXPECT_EQ(mom, (std::vector<double>{0, 0, 0, 0, 1, 0}));  // moments of flags 0 cleared
    std::vector<double> phi(27, 0.0), kphi(27);
    double poleP[3], poleM[3], d = 0;
    const int32_t one = 1, n = 27, nnz = m.nnz;
    feynma_(pos.data(), m.xyz.data(), phi.data(), mom.data(), poleP, poleM, &d, &one);
    // The reference holds source 1 alone, so exact equality shows that the unflagged source adds
    // nothing.
    EXPECT_EQ(u0, phi);
    matpro_(m.K.data(), phi.data(), kphi.data(), m.ia.data(), m.ja.data(), &nnz, &n);
    // The right-hand side is the stiffness matrix times the primary potential, with a positive
    // sign.
    EXPECT_EQ(b, kphi);
    // With -1 the same flagged source is passed, but the potential from the earlier call must be
    // replaced by zeros.
    selector = -1;
    rhsrng_(m.ia.data(), m.ja.data(), flags.data(), nullptr, nullptr, nullptr, nullptr, m.xyz.data(), b.data(),
            mom.data(), u0.data(), nullptr, nullptr, pos.data(), m.K.data(), &selector);
    EXPECT_EQ(u0, std::vector<double>(27, 0.0));
}

}  // namespace
