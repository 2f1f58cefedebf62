/*
 * Checks the AMG vector classes and the access vectors built on them, comparing results with small
 * numbers worked out by hand. Most tests size a vector first, load it through the 1-based Elem,
 * run an operation and read entries back with Get. The printing, file and error cases compare
 * captured text instead, so the exact wording and line ends count. Random values come from the
 * process-wide drand48 state, which the tests set again wherever they compare a sequence.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/tests/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/access_vector.h"

#include <cmath>
#include <memory>

using namespace RS_AMG;

namespace {

class VectorTest : public AmgTest {};

// Writes the values from index 1 upwards, as the pre-increment skips 0. The vector is not resized,
// so it must already hold at least as many entries as the list.
template <class V>
void fill(V& v, std::initializer_list<Double> values)
{
    Integer i = 0;
    for (Double x : values) v.Elem(++i) = x;
}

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

// With entries 1, -5, 3 Max gives 5, the largest magnitude, while Min gives -5, the smallest
// signed value. The sum is 1 - 5 + 3 = -1 and the squares add up to 1 + 25 + 9 = 35.
TEST_F(VectorTest, ReductionsOfOneVector)
{
    SparseVector s(3);
    FullVector f(3);
    BlockVector b(1, 3);
    fill(s, {1, -5, 3});
    fill(f, {1, -5, 3});
    fill(b, {1, -5, 3});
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
    // The casts give the list one element type, so the same checks run through the common base
    // class for all three kinds.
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
    EXPECT_EQ(OutputLog(), "\n");
}

TEST_F(VectorTest, ElementWiseOperations)
{
    SparseVector u(3), w(3), v(3);
    fill(u, {1, 2, 3});
    fill(w, {4, 5, 6});
    // v starts at zero, so this gives 2u - w = (-2, -1, 0); the next Add accumulates, taking entry
    // 2 to -1 + 0.5 * 2 = 0.
    v.Add(u, 2, w, -1);
    EXPECT_EQ(v.Get(1), -2);
    EXPECT_EQ(v.Get(3), 0);
    v.Add(u, 0.5);
    EXPECT_EQ(v.Get(2), 0);
    EXPECT_EQ(u.Inner(w), 32);
    // The order shows in the result: (3 + 1) * 2 = 8, whereas scaling first would give 7.
    u.ScalAdd(1);
    u.ScalMult(2);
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
    // Rand must seed with 1 on every call, so a plain drand48 after the same seed has to match the
    // first entry.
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

// Ten entries hold a 3 x 3 square, so the tenth is not written. The first index runs fastest:
// entry 8, worth 4, appears at position 2 3.
TEST_F(VectorTest, GnuFileWritesTheLargestSquare)
{
    SparseVector s(10);
    for (Integer i = 1; i <= 10; ++i) s.Elem(i) = i * 0.5;
    s.GnuFile();
    EXPECT_EQ(readBytes(folder / "kavrint.dat"),
              "# kavrint.dat file for GNU PLOT\n\n"
              "1 1 0.5\n2 1 1\n3 1 1.5\n1 2 2\n2 2 2.5\n3 2 3\n1 3 3.5\n2 3 4\n3 3 4.5\n");
    SetFileFolder(folder / "missing");
    s.GnuFile();
    EXPECT_EQ(ErrorLog(), "... kavrint.dat can't be opened\n");
}

TEST_F(VectorTest, OperandsMustBeStoredAndLongEnough)
{
    const std::string report = FatalReport([] {
        SparseVector a(3), b(2);
        a.Add(b, 1.0);
    });
    EXPECT_EQ(report, "... vector operand of the wrong kind or too short\n... exit in RS_AMG::Vector::Add\n");
}

TEST_F(VectorTest, AccessVectorsOfASparseVector)
{
    SparseVector s(3), t(3);
    fill(s, {1, 2, 3});
    fill(t, {2, 0, -1});
    std::unique_ptr<QV_PAR::AccessBaseVector> fix(s.CreateAccessVector());
    std::unique_ptr<QV_PAR::AccessBaseVector> view(static_cast<const SparseVector&>(t).CreateAccessVector());
    ASSERT_TRUE(dynamic_cast<RS_AMG::FixAccessScalVector*>(fix.get()));
    ASSERT_TRUE(dynamic_cast<RS_AMG::ConstAccessScalVector*>(view.get()));
    EXPECT_EQ(fix->Size(), 3);
    // 1 * 2 + 2 * 0 + 3 * (-1) = -1, with the read-only view accepted on either side.
    EXPECT_EQ(fix->DotProduct(*view), -1);
    EXPECT_EQ(view->DotProduct(*fix), -1);
    auto& var = dynamic_cast<QV_PAR::VarAccessScalVector&>(*fix);
    var.Elem(2) = 7;
    EXPECT_EQ(s.Get(2), 7);
    // Overwrites rather than adds: 3 * (2, 0, -1) lands in s as (6, 0, -3), and the 7 just written
    // is gone.
    var.AssignEntries(dynamic_cast<QV_PAR::AccessScalVector&>(*view), 3);
    EXPECT_EQ(s.Get(1), 6);
    EXPECT_EQ(s.Get(3), -3);
    var.AssignEntries(0.5);
    EXPECT_EQ(s.Get(2), 0.5);
    fix.reset();
    EXPECT_EQ(s.Get(1), 0.5);  // the vector outlives its adapter
}

TEST_F(VectorTest, OtherVectorsHaveNoAccessVector)
{
    BlockVector b(1, 2);
    FullVector f(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(b.CreateAccessVector(), nullptr);
    EXPECT_EQ(static_cast<const FullVector&>(f).CreateAccessVector(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vector CreateAccessVector NOT implemented !\nVector CreateAccessVector NOT implemented !\n");
}

TEST_F(VectorTest, FlexibleAccessVector)
{
    QV_PAR::FlexAccessScalVector a(2), b(2);
    a.Elem(1) = 3;
    a.Elem(2) = 4;
    EXPECT_EQ(a.L2Norm(), 5);  // the norm, not its square
    // b goes from 2a = (6, 8) to (3, 4) after subtracting a, so the dot product is 9 + 16 = 25.
    b.AssignEntries(a, 2);
    EXPECT_EQ(b.Get(2), 8);
    b.AddEntries(a, -1);
    EXPECT_EQ(b.Get(1), 3);
    EXPECT_EQ(a.DotProduct(b), 25);
    b.Mult(2);
    EXPECT_EQ(b.Get(2), 8);
    b.AssignEntries(1.5);
    EXPECT_EQ(b.Get(1), 1.5);
    srand48(5);
    const double first = drand48();
    srand48(5);
    // Unlike Rand, SetRandom continues from the current generator state, which is why the seed 5
    // set just before decides the first entry.
    b.SetRandom();
    EXPECT_EQ(b.Get(1), first);
    b.SetSize(0);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.L2Norm(), 0);
}

}  // namespace
