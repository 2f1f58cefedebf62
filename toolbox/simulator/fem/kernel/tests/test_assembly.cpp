// Compact storage, element integration, assembly, Dirichlet values and the conversion to
// the unsymmetric layout, against scipy references and the storage's own rules.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fek;

namespace {

// The kernel keeps its switches and sizes in global records, which the tests write directly.
// Resetting on both sides keeps a setting such as log1(48) from reaching another test.
class Assembly : public ::testing::Test {
protected:
    void SetUp() override { resetKernelState(); }
    void TearDown() override { resetKernelState(); }
};

// The three matrices share the symmetric layout of ia and ja, one value per stored entry.
struct Matrices {
    std::vector<double> K, V, R;
};

// Needs m.prepare() first, because the array lengths come from m.nnz and calsti_ gets no sizes as
// arguments. The arrays start at 0, so a matrix that calsti_ leaves alone comes back as zeros.
Matrices assembleStiffness(KernelMesh& m)
{
    Matrices out{std::vector<double>(static_cast<size_t>(m.nnz)), std::vector<double>(static_cast<size_t>(m.nnz)),
                 std::vector<double>(static_cast<size_t>(m.nnz))};
    calsti_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), out.K.data(), out.V.data(),
            m.xyz.data(), m.cond.data(), out.R.data());
    return out;
}

// Gives the scale for an absolute tolerance on K: entries that nearly cancel to 0 could not meet a
// tolerance relative to themselves.
double largestMagnitude(const std::vector<ReferenceFixture::Entry>& entries)
{
    double largest = 0;
    for (const auto& e : entries) largest = std::max(largest, std::fabs(e.K));
    return largest;
}

}  // namespace

TEST_F(Assembly, StiffnessAndVolumeMatricesEqualTheScipyAssembly)
{
    struct Case {
        const char* file;
        bool volume;  // the tetrahedra's one-point rule does not integrate N_i N_j
    };
    for (const Case& c : {Case{"data/assembly/cube_hex.txt", true}, Case{"data/assembly/cube_tet.txt", false}}) {
        SCOPED_TRACE(c.file);
        ReferenceFixture f = loadReference(c.file);
        KernelMesh& m = f.mesh;
        m.prepare();
        // Must hold before the loop below, which uses the storage position p to index the
        // reference entries.
        ASSERT_EQ(static_cast<size_t>(m.nnz), f.entries.size());
        const Matrices a = assembleStiffness(m);
        const double scaleK = largestMagnitude(f.entries);
        // p runs on across the rows: ia(r) is the last position of row r, so the next row starts
        // where this one stopped. The fixture has to list its entries in the same row and column
        // order.
        for (int32_t r = 1, p = 1; r <= m.n; ++r)
            for (; p <= m.ia[r - 1]; ++p) {
                const auto& e = f.entries[static_cast<size_t>(p - 1)];
                ASSERT_EQ(e.i, r);
                ASSERT_EQ(e.j, m.ja[p - 1]);
                EXPECT_NEAR(a.K[p - 1], e.K, 1e-12 * scaleK) << r << "," << e.j;
                if (c.volume) {
                    EXPECT_NEAR(a.V[p - 1], e.V, 1e-12 * std::fabs(e.V) + 1e-16) << r << "," << e.j;
                }
            }
    }
}

// One tetrahedron couples its four nodes with one another, so the lower triangle has 1 + 2 + 3 + 4
// = 10 entries and the full pattern 4 x 4 = 16.
TEST_F(Assembly, SingleTetrahedronStorages)
{
    KernelMesh m;
    m.n = 4;
    m.nele = 1;
    // Stored axis by axis: the x values of the four nodes, then y, then z. Nodes 1 to 3 sit at
    // unit distance on the axes and node 4 at the origin.
    m.xyz = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    m.knot = {1, 2, 3, 4, 0, 0, 0, 0};
    m.itype = {303};
    m.nanz = {4};
    m.cond = {1.0};
    m.prepare();
    EXPECT_EQ(m.ia, (std::vector<int32_t>{1, 3, 6, 10}));
    EXPECT_EQ(m.ja, (std::vector<int32_t>{1, 1, 2, 1, 2, 3, 1, 2, 3, 4}));
    EXPECT_EQ(m.iu, (std::vector<int32_t>{1, 5, 9, 13, 17}));
    // A row of the unsymmetric layout starts with its diagonal, followed by the other columns in
    // ascending order. Row 2 occupies positions 5 to 8 and reads 2, 1, 3, 4.
    EXPECT_EQ(std::vector<int32_t>(m.ju.begin() + 4, m.ju.begin() + 8), (std::vector<int32_t>{2, 1, 3, 4}));
    EXPECT_EQ(geo1_.largestRowLength, 4);
}

// The elements share nodes 2, 3 and 4. Nodes 1 and 5 have no element in common, so row 5 starts at
// column 2 and the lower triangle has 14 entries instead of 15.
TEST_F(Assembly, TwoElementsSharingAFaceStoreEachPairOnce)
{
    KernelMesh m;
    m.n = 5;
    m.nele = 2;
    // The pattern follows from knot alone, so the coordinates may all be zero as long as nothing
    // is assembled.
    m.xyz.assign(15, 0.0);
    m.knot = {1, 2, 3, 4, 0, 0, 0, 0, 2, 3, 4, 5, 0, 0, 0, 0};
    m.itype = {303, 303};
    m.nanz = {4, 4};
    m.cond = {1.0, 1.0};
    m.prepare();
    EXPECT_EQ(m.ia, (std::vector<int32_t>{1, 3, 6, 10, 14}));
    EXPECT_EQ(m.ja, (std::vector<int32_t>{1, 1, 2, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5}));
    // The full pattern holds both (i, j) and (j, i) for an off-diagonal pair but the diagonal
    // once: 2 * 14 - 5 = 23.
    EXPECT_EQ(m.nnzu, 2 * 14 - 5);
    EXPECT_EQ(std::vector<int32_t>(m.ju.begin() + m.iu[1] - 1, m.ju.begin() + m.iu[2] - 1),
              (std::vector<int32_t>{2, 1, 3, 4, 5}));
}

// Walks both builders to the exact limit of each array. Code 2 reports ja too short and code 1 the
// work array; when both are short, as in 9/9, the result is 2.
TEST_F(Assembly, CapacityErrors)
{
    // The single tetrahedron needs 10 symmetric and 16 unsymmetric entries.
    struct Case {
        bool symmetric;
        int32_t lenja, lenwork, ierr;
    };
    const Case cases[] = {{true, 9, 10, 2},  {true, 10, 9, 1},  {true, 9, 9, 2},   {true, 10, 10, 0},
                          {false, 15, 16, 2}, {false, 16, 15, 1}, {false, 16, 16, 0}};
    const int32_t knot[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lenja) + "/" + std::to_string(c.lenwork));
        int32_t n = 4, nele = 1, maxkn = 8, nnz = -1, ierr = -1;
        // Five row entries serve both builders, since cstous_ writes n + 1 of them. The work array
        // is twice lenwork long, as in KernelMesh::prepare().
        std::vector<int32_t> row(5), ja(static_cast<size_t>(c.lenja)), work(static_cast<size_t>(2 * c.lenwork));
        if (c.symmetric)
            cstoss_(knot, row.data(), ja.data(), work.data(), &n, &nele, &maxkn, &nnz, &c.lenja, &c.lenwork, &ierr);
        else
            cstous_(knot, row.data(), ja.data(), work.data(), &n, &nele, &maxkn, &nnz, &c.lenja, &c.lenwork, &ierr);
        EXPECT_EQ(ierr, c.ierr);
        if (c.ierr == 0) {
            EXPECT_EQ(nnz, c.symmetric ? 10 : 16);
        }
    }
}

// These failures end the process, so each case runs in a child whose exit status and standard
// error are then compared.
TEST_F(Assembly, PatternFailuresStopTheRun)
{
    struct Case {
        std::vector<int32_t> knot;
        bool symmetric;
        const char* stderrText;
    };
    const Case cases[] = {
        {{1, 2, 3, 0, 0, 0, 0, 0}, true, "STOP Leere Zeile in cstoss\n"},   // node 4 in no element
        {{1, 2, 3, 0, 0, 0, 0, 0}, false, "STOP Leere Zeile in cstous\n"},
        {{1, 2, 3, 9, 0, 0, 0, 0}, true, "STOP node number 9 of element 1 out of range\n"},
        {{1, -2, 3, 4, 0, 0, 0, 0}, false, "STOP node number -2 of element 1 out of range\n"},
    };
    for (const Case& c : cases) {
        const ChildOutcome out = runInChild([&] {
            int32_t n = 4, nele = 1, maxkn = 8, nnz = 0, ierr = 0, cap = 40;
            // 40 entries are well above the 16 needed for four nodes, so a lack of capacity cannot
            // be what stops the run.
            std::vector<int32_t> row(5), ja(40), work(80);
            if (c.symmetric)
                cstoss_(c.knot.data(), row.data(), ja.data(), work.data(), &n, &nele, &maxkn, &nnz, &cap, &cap, &ierr);
            else
                cstous_(c.knot.data(), row.data(), ja.data(), work.data(), &n, &nele, &maxkn, &nnz, &cap, &cap, &ierr);
        });
        EXPECT_TRUE(out.exited);
        EXPECT_EQ(out.exitStatus, 1);
        EXPECT_EQ(out.err, c.stderrText);
    }
}

TEST_F(Assembly, RowSearches)
{
    // Unsorted, with a duplicate and a zero: sorting has to keep both 3s and put 0 first. The
    // searches below work on the sorted list.
    int32_t list[] = {9, 3, 7, 3, 1, 12, 0, 5};
    int32_t n = 8;
    iasort_(list, &n);
    EXPECT_EQ(std::vector<int32_t>(list, list + 8), (std::vector<int32_t>{0, 1, 3, 3, 5, 7, 9, 12}));
    int32_t j = 3, pos = -1;
    // The two searches count differently. For j = 3, ipoj_ returns 2, the number of entries ahead
    // of the first match, while nzero_ sets pos to 3, its position counted from 1.
    EXPECT_EQ(ipoj_(&j, list, &n), 2);
    EXPECT_EQ(nzero_(&j, list, &n, &pos), 1);
    EXPECT_EQ(pos, 3);
    // A missing value is an ordinary answer for nzero_, which returns 0 and sets pos to 0, but
    // ipoj_ ends the process.
    j = 4;
    EXPECT_EQ(nzero_(&j, list, &n, &pos), 0);
    EXPECT_EQ(pos, 0);
    const ChildOutcome out = runInChild([&] { ipoj_(&j, list, &n); });
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.err, "STOP j nicht gefunden !!!\n");
}

TEST_F(Assembly, RngMatrixVanishesWhenTheConductivityIsSigma0AndIsTouchedOnlyWhenSwitchedOn)
{
    KernelMesh m = hexBox(2, 1.5, 0.33);
    m.prepare();
    inpu_.sigma0 = 0.33;
    Matrices off = assembleStiffness(m);
    for (double r : off.R) EXPECT_EQ(r, 0.0);  // untouched: assembleStiffness starts at 0
    // Filling with 7 tells an array that was left alone from one that was overwritten with zeros,
    // which the check above cannot do.
    std::fill(off.R.begin(), off.R.end(), 7.0);
    calsti_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), off.K.data(), off.V.data(),
            m.xyz.data(), m.cond.data(), off.R.data());
    for (double r : off.R) EXPECT_EQ(r, 7.0);
    // Switches the R matrix on. The conductivity still equals sigma0, so their difference, and
    // with it each entry of R, vanishes up to rounding.
    log1(48) = 1;
    const Matrices on = assembleStiffness(m);
    for (double r : on.R) EXPECT_NEAR(r, 0.0, 1e-15);
    // R is the stiffness for the conductivity minus sigma0. With 0.33 - 0.13 = 0.2 and stiffness
    // linear in conductivity, R must be K times 0.2 / 0.33.
    inpu_.sigma0 = 0.13;
    const Matrices shifted = assembleStiffness(m);
    for (size_t p = 0; p < shifted.R.size(); ++p) EXPECT_NEAR(shifted.R[p], shifted.K[p] * (0.2 / 0.33), 1e-14);
    // calvol_ leaves K alone and gives the same V.
    std::vector<double> V(static_cast<size_t>(m.nnz)), R(static_cast<size_t>(m.nnz));
    calvol_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), V.data(), m.xyz.data(),
            m.cond.data(), R.data());
    // Compared for exact equality, so calvol_ has to reproduce the values of calsti_ to the last
    // bit.
    EXPECT_EQ(V, shifted.V);
    EXPECT_EQ(R, shifted.R);
}

// The shape functions sum to 1 at any point, so the integrals of N_i N_j over all ordered pairs
// add up to the volume, here a cube of side 3 * 0.5 = 1.5.
TEST_F(Assembly, VolumeMatrixSumsToTheMeshVolume)
{
    KernelMesh m = hexBox(3, 0.5, 1.0);
    m.prepare();
    const Matrices a = assembleStiffness(m);
    double total = 0;
    // An off-diagonal entry is stored once but stands for two entries of the full matrix, hence
    // the weight 2.
    for (int32_t r = 1, p = 1; r <= m.n; ++r)
        for (; p <= m.ia[r - 1]; ++p) total += (m.ja[p - 1] == r ? 1.0 : 2.0) * a.V[p - 1];
    EXPECT_NEAR(total, 1.5 * 1.5 * 1.5, 1e-12);
}

TEST_F(Assembly, ElementProblemsStopWithTheElementNumber)
{
    KernelMesh m = hexBox(1, 1.0, 1.0);
    m.prepare();
    struct Case {
        int32_t itype, nanz;
        bool flipped;
        const char* head;
    };
    const Case cases[] = {{999, 8, false, " STOP volele 1; problem with element "},
                          {323, 8, true, " STOP volele 3; problem with element/detj "}};
    for (const Case& c : cases) {
        KernelMesh bad = m;
        bad.itype[0] = c.itype;
        // Swapping the ends of the four edges along x mirrors the element. The node numbers stay
        // valid, but the Jacobian determinant becomes negative.
        if (c.flipped) std::swap(bad.knot[0], bad.knot[1]), std::swap(bad.knot[2], bad.knot[3]),
                std::swap(bad.knot[4], bad.knot[5]), std::swap(bad.knot[6], bad.knot[7]);
        const ChildOutcome out = runInChild([&] {
            // Room for the 8 x 8 element matrices.
            double S[64], V[64], R[64];
            // ldxyz is the column length of xyz, that is the node count, and k is the element
            // number counted from 1.
            int32_t ldcond = 1, ldxyz = bad.n, k = 1;
            volele_(bad.knot.data(), bad.itype.data(), bad.nanz.data(), bad.xyz.data(), bad.cond.data(), S, V, R,
                    &ldcond, &ldxyz, &k);
        });
        EXPECT_EQ(out.exitStatus, 1);
        // Unlike the pattern failures, this message goes to standard output and standard error
        // stays empty. The next check compares the start of the output, not its whole text.
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(out.out.rfind(c.head, 0), 0u) << out.out;
    }
}

TEST_F(Assembly, DirichletValues)
{
    // Node 1 fixed at 0 with node 2 coupled to it: row 1 becomes (1), the coupling 0, b(2) unchanged.
    {
        // The matrix is (4, -1; -1, 3). kenn marks node 1 as fixed and u holds its value; the 9 in
        // u belongs to the free node 2 and must have no effect.
        int32_t ia[] = {1, 3}, ja[] = {1, 1, 2}, kenn[] = {1, 0}, n = 2;
        double a[] = {4.0, -1.0, 3.0}, b[] = {5.0, 0.0}, u[] = {0.0, 9.0};
        bndcon_(ia, ja, kenn, a, b, u, &n);
        EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{1.0, 0.0, 3.0}));
        EXPECT_EQ(b[0], 0.0);
        EXPECT_EQ(b[1], 0.0);
    }
    // Fixed values move into the free rows; a second call moves nothing more.
    int32_t ia[] = {1, 3, 5}, ja[] = {1, 1, 2, 2, 3}, kenn[] = {0, 1, 0}, n = 3;
    // Node 2 is fixed at 2 in a tridiagonal matrix. The system reads A x + b = 0, so b(1) and b(3)
    // become 1 + (-1) * 2 = -1, and row 2 becomes x(2) - 2 = 0.
    double a[] = {2.0, -1.0, 2.0, -1.0, 2.0}, b[] = {1.0, 1.0, 1.0}, u[] = {0.0, 2.0, 0.0};
    // After the first call the couplings to node 2 are 0, so repeating it adds nothing to the free
    // rows.
    for (int call = 0; call < 2; ++call) {
        bndcon_(ia, ja, kenn, a, b, u, &n);
        EXPECT_EQ(std::vector<double>(a, a + 5), (std::vector<double>{2.0, 0.0, 1.0, 0.0, 2.0}));
        EXPECT_EQ(std::vector<double>(b, b + 3), (std::vector<double>{-1.0, -2.0, -1.0}));
    }
}

// A linear field has a constant gradient, so with uniform conductivity it solves the equation
// without a source, and b starts at 0. Trilinear hexahedra contain linear fields, so the result
// must be exact up to solver accuracy, not merely close.
TEST_F(Assembly, LinearFieldPatchTest)
{
    // Every boundary node carries the linear field; the interior must reproduce it.
    KernelMesh m = hexBox(4, 0.7, 0.33);
    m.prepare();
    Matrices a = assembleStiffness(m);
    auto field = [&](int32_t v) { return 1.0 + 2.0 * m.x(v, 0) - m.x(v, 1) + 3.0 * m.x(v, 2); };
    std::vector<int32_t> kenn(static_cast<size_t>(m.n));
    std::vector<double> u(static_cast<size_t>(m.n)), b(static_cast<size_t>(m.n), 0.0), x(u.size(), 0.0);
    for (int32_t v = 1; v <= m.n; ++v) {
        bool boundary = false;
        // The box ends at 4 * 0.7 = 2.8; the margin of 1e-9 absorbs the rounding in the computed
        // node coordinates.
        for (int c = 0; c < 3; ++c) boundary |= m.x(v, c) < 1e-9 || m.x(v, c) > 4 * 0.7 - 1e-9;
        kenn[static_cast<size_t>(v - 1)] = boundary;
        u[static_cast<size_t>(v - 1)] = boundary ? field(v) : 0.0;
    }
    // Rewrites K and b in place, so this comes after assembly and before the solver, and the
    // original stiffness is gone afterwards.
    bndcon_(m.ia.data(), m.ja.data(), kenn.data(), a.K.data(), b.data(), u.data(), &m.n);
    std::vector<double> g(u.size()), p(u.size()), w(u.size()), s(u.size()), z(u.size()), L(a.K.size());
    for (int32_t method : {1, 2}) {
        // Restarting from 0 keeps the second method from profiting from the first one's solution.
        // K and b are not rebuilt, so the loop relies on solver_ leaving them unchanged.
        std::fill(x.begin(), x.end(), 0.0);
        double tol = 1e-13, resnorm = -1;
        solver_(m.ia.data(), m.ja.data(), a.K.data(), b.data(), x.data(), g.data(), p.data(), w.data(), s.data(),
                L.data(), z.data(), &m.n, &m.nnz, &tol, &method, &resnorm);
        for (int32_t v = 1; v <= m.n; ++v) ASSERT_NEAR(x[static_cast<size_t>(v - 1)], field(v), 1e-9) << v;
    }
}

TEST_F(Assembly, ManufacturedPoissonProblemConvergesAtSecondOrder)
{
    // -div(sigma grad u) = f on the unit cube, u = sin(pi x) sin(pi y) sin(pi z), u = 0 on
    // the boundary; the load is V f at the nodes. The nodal RMS error falls by four per halving
    // once the mesh resolves the field.
    const double pi = std::acos(-1.0), sigma = 0.5;
    std::vector<double> errors;
    for (int cells : {6, 12, 24}) {
        KernelMesh m = hexBox(cells, 1.0 / cells, sigma);
        m.prepare();
        Matrices a = assembleStiffness(m);
        std::vector<double> exact(static_cast<size_t>(m.n)), f(exact.size()), b(exact.size()), x(exact.size(), 0.0);
        std::vector<int32_t> kenn(exact.size());
        for (int32_t v = 1; v <= m.n; ++v) {
            const double X = m.x(v, 0), Y = m.x(v, 1), Z = m.x(v, 2);
            exact[static_cast<size_t>(v - 1)] = std::sin(pi * X) * std::sin(pi * Y) * std::sin(pi * Z);
            // Each second derivative of the sine product gives -pi^2 u, so the three together make
            // f = 3 pi^2 sigma u.
            f[static_cast<size_t>(v - 1)] = 3 * pi * pi * sigma * exact[static_cast<size_t>(v - 1)];
            bool boundary = false;
            for (double c : {X, Y, Z}) boundary |= c < 1e-12 || c > 1 - 1e-12;
            kenn[static_cast<size_t>(v - 1)] = boundary;
        }
        // Multiplies the volume matrix by the nodal values of f, which turns them into the load
        // vector. This needs V from the assembly above.
        matpro_(a.V.data(), f.data(), b.data(), m.ia.data(), m.ja.data(), &m.nnz, &m.n);
        for (double& value : b) value = -value;  // A x + b = 0
        std::vector<double> zero(exact.size(), 0.0);
        bndcon_(m.ia.data(), m.ja.data(), kenn.data(), a.K.data(), b.data(), zero.data(), &m.n);
        std::vector<double> g(x.size()), p(x.size()), w(x.size()), s(x.size()), z(x.size()), L(a.K.size());
        // A tight tolerance keeps the solver's error far below the discretization error that is
        // being measured.
        double tol = 1e-12, resnorm = 0;
        int32_t method = 2;
        solver_(m.ia.data(), m.ja.data(), a.K.data(), b.data(), x.data(), g.data(), p.data(), w.data(), s.data(),
                L.data(), z.data(), &m.n, &m.nnz, &tol, &method, &resnorm);
        double sum = 0;
        for (size_t i = 0; i < x.size(); ++i) sum += (x[i] - exact[i]) * (x[i] - exact[i]);
        errors.push_back(std::sqrt(sum / static_cast<double>(x.size())));
    }
    for (size_t k = 1; k < errors.size(); ++k) {
        // The mesh width halves from one run to the next, so an error ratio of 4 gives order 2.
        // The coarse pair needs more than 1.75; the last pair must lie within 0.1 of 2, a ratio of
        // about 3.7 to 4.3.
        const double order = std::log2(errors[k - 1] / errors[k]);
        EXPECT_GT(order, 1.75) << errors[k - 1] << " -> " << errors[k];
        if (k + 1 == errors.size()) {
            EXPECT_NEAR(order, 2.0, 0.1) << errors[k - 1] << " -> " << errors[k];
        }
    }
}

TEST_F(Assembly, ConversionToTheUnsymmetricLayoutGivesTheFullMatrix)
{
    ReferenceFixture f = loadReference("data/assembly/cube_tet.txt");
    KernelMesh& m = f.mesh;
    m.prepare();
    const Matrices a = assembleStiffness(m);
    // Starts at -1 so that a position stouma_ skips does not pass for a stored zero.
    std::vector<double> au(static_cast<size_t>(m.nnzu), -1.0);
    stouma_(m.ia.data(), m.ja.data(), a.K.data(), m.iu.data(), m.ju.data(), au.data());
    const std::vector<double> dense = denseOf(m, a.K);
    // Compared exactly, since the conversion moves values and does no arithmetic on them. iu(r +
    // 1) is one past the last position of row r.
    for (int32_t r = 1; r <= m.n; ++r)
        for (int32_t p = m.iu[r - 1]; p < m.iu[r]; ++p)
            EXPECT_EQ(au[p - 1], dense[static_cast<size_t>((r - 1) * m.n + m.ju[p - 1] - 1)]) << r;

    // A layout that does not belong to the matrix stops with the line of the first mismatch.
    struct Case {
        int32_t position;  // 1-based position in ju given a wrong column
        const char* line;
    };
    // iu(2) is where row 2 starts, with its diagonal; the next position holds column 1. Row 1 has
    // nothing left of its diagonal, so position 2 is already an upper entry.
    const Case cases[] = {{m.iu[1], " Error: indasy(iposiu).ne.iglo"},                 // diagonal of row 2
                          {m.iu[1] + 1, " Error: indasy(iposiu).ne.indexj(icol)"},     // lower entry of row 2
                          {2, " Error: idiasy(iglo).ne.iposiu"}};                      // upper entry of row 1
    for (const Case& c : cases) {
        std::vector<int32_t> wrongJu = m.ju;
        // n + 5 is not a column of the matrix, so it cannot match at any position.
        wrongJu[static_cast<size_t>(c.position - 1)] = m.n + 5;
        const ChildOutcome out = runInChild([&] {
            stouma_(m.ia.data(), m.ja.data(), a.K.data(), m.iu.data(), wrongJu.data(), au.data());
        });
        EXPECT_EQ(out.exitStatus, 1);
        EXPECT_NE(out.out.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
        EXPECT_EQ(out.err, "STOP stouma: error\n");
    }
}

TEST_F(Assembly, ExternalSolverEntryChangesNothing)
{
    int32_t iu[] = {1, 2}, ju[] = {1};
    double au[] = {2.0}, b[] = {3.0}, x[] = {4.0};
    // A Fortran character argument: 80 blanks without a terminating null, with the length passed
    // by value as the last argument.
    char name[80];
    std::fill(name, name + 80, ' ');
    krysav_(name, iu, ju, au, b, x, 80);
    EXPECT_EQ(au[0], 2.0);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(x[0], 4.0);
    EXPECT_EQ(iu[1], 2);
}
