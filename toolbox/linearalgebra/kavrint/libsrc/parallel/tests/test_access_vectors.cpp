/*
 * Checks the adapters a sparse vector hands out for element access, the refusal of block and full
 * vectors to give one, and the arithmetic of a flexible access vector that stands alone. Writes
 * through the adapter show up in the vector it came from, so the tests change one and read the
 * other.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/vector.h"
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/access_vector.h"

#include <cstdlib>
#include <memory>

using namespace RS_AMG;

namespace {

class VectorTest : public AmgTest {};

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
    // 1*2 + 2*0 + 3*(-1) = -1, the same from either side.
    EXPECT_EQ(fix->DotProduct(*view), -1);
    EXPECT_EQ(view->DotProduct(*fix), -1);
    auto& var = dynamic_cast<QV_PAR::VarAccessScalVector&>(*fix);
    var.Elem(2) = 7;
    EXPECT_EQ(s.Get(2), 7);
    // Overwrites s with 3 times t, giving (6, 0, -3); the 7 written before is gone.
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
    // One message for each of the two calls.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vector CreateAccessVector NOT implemented !\nVector CreateAccessVector NOT implemented !\n");
}

TEST_F(VectorTest, FlexibleAccessVector)
{
    QV_PAR::FlexAccessScalVector a(2), b(2);
    a.Elem(1) = 3;
    a.Elem(2) = 4;
    EXPECT_EQ(a.L2Norm(), 5);  // the norm, not its square
    b.AssignEntries(a, 2);
    EXPECT_EQ(b.Get(2), 8);
    // (6, 8) - (3, 4) leaves b equal to a, hence the product 9 + 16 = 25 below.
    b.AddEntries(a, -1);
    EXPECT_EQ(b.Get(1), 3);
    EXPECT_EQ(a.DotProduct(b), 25);
    b.Mult(2);
    EXPECT_EQ(b.Get(2), 8);
    b.AssignEntries(1.5);
    EXPECT_EQ(b.Get(1), 1.5);
    // Seeding twice with the same number repeats the sequence, so the first entry drawn is
    // predictable.
    srand48(5);
    const double first = drand48();
    srand48(5);
    b.SetRandom();
    EXPECT_EQ(b.Get(1), first);
    b.SetSize(0);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.L2Norm(), 0);
}

}  // namespace
