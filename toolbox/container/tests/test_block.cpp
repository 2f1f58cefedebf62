/*
 * Pins down the layout, ownership and refusals of a three-dimensional block stored as one
 * contiguous array, where layer k, row i, column j sits at (k * height + i) * length + j. Indexing
 * a layer gives a view into that array, while a matrix built from the view, or a copied block, has
 * storage of its own. A refused size or layer index throws an Error, and a refused resize leaves
 * shape or contents as they were.
 */
#include "toolbox/container/CON_Block_t.h"

#include <gtest/gtest.h>

TEST(Block, AllocateWithAZeroSizeKeepsShapeAndContents)
{
    CON_Block_t<double> b(4, 5, 6, 1.5);
    // A single zero size makes the call a no-op: it neither throws nor empties the block.
    b.allocate(2, 0, 3);
    EXPECT_EQ(b.getLayers(), 4u);
    EXPECT_EQ(b.height(), 5u);
    EXPECT_EQ(b.length(), 6u);
    EXPECT_EQ(b[3][4][5], 1.5);
}

TEST(Block, NegativeSizesThrowCodeThreeAndLeaveTheBlock)
{
    // The negative size appears once in each position, so checking only some of the dimensions
    // would fail here.
    const int shapes[][3] = {{2, -1, 3}, {-1, 1, 1}, {1, 1, -1}};
    for (const auto& s : shapes) {
        CON_Block_t<float> b(1, 1, 1, 2.0f);
        try {
            b.allocate(s[0], s[1], s[2]);
            FAIL() << "no Error";
        } catch (Error e) {
            EXPECT_EQ(e.code, 3u);
            EXPECT_EQ(e.What(), "Only positive dimensions allowed.");
            EXPECT_EQ(e.Where(), "CON_Block_t::allocate(...)");
        }
        EXPECT_EQ(b[0][0][0], 2.0f);
        EXPECT_THROW(CON_Block_t<float>(s[0], s[1], s[2], 0.0f), Error);
    }
}

TEST(Block, SizedConstructionZeroesAndLastElementIsAtTheEnd)
{
    CON_Block_t<double> b(2, 3, 4, 0.0);
    ASSERT_EQ(b.size_of_data(), 24u);
    for (unsigned i = 0; i < 24; ++i) EXPECT_EQ(b.getdata()[i], 0.0);
    b[1][2][3] = 7.0;
    // Offset (1 * 3 + 2) * 4 + 3 = 23, the last of 24 elements.
    EXPECT_EQ(b.getdata()[23], 7.0);
}

TEST(Block, LayerIndexOutOfRangeThrowsCodeOne)
{
    CON_Block_t<double> b(2, 2, 2, 0.0);
    // The nearest invalid indices on either side of the valid layers 0 and 1.
    for (int k : {-1, 2}) {
        try {
            b[k];
            FAIL() << "no Error for layer " << k;
        } catch (Error e) {
            EXPECT_EQ(e.code, 1u);
            EXPECT_EQ(e.What(), "Index out of range.");
            EXPECT_EQ(e.Where(), "CON_Block_t::operator[]");
        }
    }
    EXPECT_EQ(&b[1][0][0], b.getdata() + 4);
}

TEST(Block, LayerViewsWriteThroughAndLayerCopiesDoNot)
{
    CON_Block_t<double> b(2, 2, 2, 0.0);
    b[1][0][1] = 3.0;
    EXPECT_EQ(b.getdata()[5], 3.0);
    CON_Matrix_t<double> layer(b[1]);
    layer[0][1] = 8.0;
    EXPECT_EQ(b[1][0][1], 3.0);
}

TEST(Block, CopiesShareNothing)
{
    CON_Block_t<double> a(2, 3, 1, 4.0), b;
    b.copy(a);
    b[1][2][0] = -4.0;
    EXPECT_EQ(a[1][2][0], 4.0);
    EXPECT_NE(a.getdata(), b.getdata());
    // Layer 1 starts after 3 rows of 1 element in b's own array, so the copy's layer access does
    // not lead back into a.
    EXPECT_EQ(&b[1][0][0], b.getdata() + 3);
}

TEST(Block, ClearOnEmptyStaysEmpty)
{
    CON_Block_t<float> b;
    b.clear();
    EXPECT_EQ(b.getLayers(), 0u);
    EXPECT_FALSE(b.exist());
    EXPECT_THROW(b[0], Error);
}
