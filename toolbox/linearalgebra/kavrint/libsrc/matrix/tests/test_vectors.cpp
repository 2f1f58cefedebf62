/*
 * Checks the concrete vector classes: zeroed construction, reductions, element-wise arithmetic,
 * random filling and text output. Elements are addressed from 1, and block vectors as one run of
 * size * bsize values. Printed text is read back through OutputLog and ErrorLog, the plot file
 * from the test folder, and fatal errors through FatalReport.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"

#include <cmath>
#include <memory>

using namespace RS_AMG;

namespace {

class VectorTest : public AmgTest {};

TEST_F(VectorTest, NewVectorsReadZero)
{
    SparseVector s(4);
    FullVector f(3);
    BlockVector b(2, 3);
    for (Integer i = 1; i <= 4; ++i) EXPECT_EQ(s.Get(i), 0);
    for (Integer i = 1; i <= 3; ++i) EXPECT_EQ(f.Get(i), 0);
    for (Integer i = 1; i <= 6; ++i) EXPECT_EQ(b.Get(i), 0);
    EXPECT_EQ(b.Count(), 6);
    EXPECT_EQ(b.GetSize(), 2);
}

TEST_F(VectorTest, ReductionsOfOneVector)
{
    SparseVector s(3);
    FullVector f(3);
    BlockVector b(1, 3);
    fill(s, {1, -5, 3});
    fill(f, {1, -5, 3});
    fill(b, {1, -5, 3});
    // Max compares absolute values whereas Min is signed, so the single element -5 determines
    // both.
    EXPECT_EQ(s.Max(), 5);
    EXPECT_EQ(s.Min(), -5);
    EXPECT_EQ(s.L1Norm(), 9);
    EXPECT_EQ(s.Sum(), -1);
    EXPECT_DOUBLE_EQ(s.L2Norm(), std::sqrt(35.0));
    EXPECT_EQ(f.Sum(), -1);
    EXPECT_EQ(b.Max(), 5);
    EXPECT_EQ(b.Min(), -5);
    EXPECT_DOUBLE_EQ(b.L2Norm(), std::sqrt(35.0));
}

TEST_F(VectorTest, EmptyVectorsAreGuarded)
{
    SparseVector s;
    BlockVector b;
    FullVector f(0);
    // Going through the common base runs the same checks on a default-constructed scalar vector, a
    // default block vector and an explicit length of 0.
    for (const StoredVector* v : {static_cast<const StoredVector*>(&s), static_cast<const StoredVector*>(&b),
                                  static_cast<const StoredVector*>(&f)}) {
        EXPECT_EQ(v->Max(), 0);
        EXPECT_EQ(v->Min(), 0);
        EXPECT_EQ(v->L2Norm(), 0);
        EXPECT_EQ(v->L1Norm(), 0);
        EXPECT_EQ(v->Inner(*v), 0);
    }
    EXPECT_EQ(s.Sum(), 0);
    s.Print();
    b.Print();
    // The newline comes from the scalar vector, which ends its line even when empty; a block
    // vector without blocks prints nothing.
    EXPECT_EQ(OutputLog(), "\n");
}

TEST_F(VectorTest, ElementWiseOperations)
{
    SparseVector u(3), w(3), v(3);
    fill(u, {1, 2, 3});
    fill(w, {4, 5, 6});
    // v becomes 2 * u - w = (-2, -1, 0); adding 0.5 * u then brings element 2 to -1 + 1 = 0.
    v.Add(u, 2, w, -1);
    EXPECT_EQ(v.Get(1), -2);
    EXPECT_EQ(v.Get(3), 0);
    v.Add(u, 0.5);
    EXPECT_EQ(v.Get(2), 0);
    EXPECT_EQ(u.Inner(w), 32);
    u.ScalAdd(1);
    u.ScalMult(2);
    // The shift comes before the scaling: (3 + 1) * 2 = 8.
    EXPECT_EQ(u.Get(3), 8);
    u.Init();
    EXPECT_EQ(u.L1Norm(), 0);
    u.SetSize(5);
    EXPECT_EQ(u.GetSize(), 5);
    EXPECT_EQ(u.Get(5), 0);
}

TEST_F(VectorTest, RandRestartsTheGenerator)
{
    SparseVector s(4);
    s.Rand();
    const Double first = s.Get(1), last = s.Get(4);
    s.Init();
    s.Rand();
    EXPECT_EQ(s.Get(1), first);
    EXPECT_EQ(s.Get(4), last);
    // Seeding by hand with 1 must reproduce the first element, which pins the seed as well as the
    // repeatability.
    srand48(1);
    EXPECT_EQ(drand48(), first);
    BlockVector b(2, 3);
    b.Rand();
    EXPECT_EQ(b.Get(1), first);
    EXPECT_NE(b.Get(6), 0);
}

TEST_F(VectorTest, PrintFormats)
{
    SparseVector s(3);
    fill(s, {1.5, -2, 3});
    s.Print();
    BlockVector b(2, 3);
    fill(b, {1, 2, 3, 4, 5, 6});
    b.Print();
    EXPECT_EQ(OutputLog(), "1.5,-2,3\n1,2,3\n4,5,6\n");
}

TEST_F(VectorTest, GnuFileWritesTheLargestSquare)
{
    SparseVector s(10);
    // Ten values leave room for a 3 by 3 grid, so nine are written and the tenth, 5, does not
    // appear in the file.
    for (Integer i = 1; i <= 10; ++i) s.Elem(i) = i * 0.5;
    s.GnuFile();
    EXPECT_EQ(readBytes(folder / "kavrint.dat"),
              "# kavrint.dat file for GNU PLOT\n\n"
              "1 1 0.5\n2 1 1\n3 1 1.5\n1 2 2\n2 2 2.5\n3 2 3\n1 3 3.5\n2 3 4\n3 3 4.5\n");
    // A folder that does not exist makes opening fail; this is logged and the call returns instead
    // of ending the process.
    SetFileFolder(folder / "missing");
    s.GnuFile();
    EXPECT_EQ(ErrorLog(), "... kavrint.dat can't be opened\n");
}

TEST_F(VectorTest, OperandsMustBeStoredAndLongEnough)
{
    const std::string report = FatalReport([] {
        // b holds 2 values but a needs 3 from its operand, so Add must stop before reading past b.
        SparseVector a(3), b(2);
        a.Add(b, 1.0);
    });
    EXPECT_EQ(report, "... vector operand of the wrong kind or too short\n... exit in RS_AMG::Vector::Add\n");
}

}  // namespace
