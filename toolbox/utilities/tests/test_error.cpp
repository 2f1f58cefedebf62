/*
 * Checks how Error stores its code and its two texts, the location first and the message second.
 * Codes from 1 to 21 are kept and others become 23, a rule applied on construction but not on
 * copying.
 */
#include "toolbox/utilities/Error.h"

#include <climits>
#include <gtest/gtest.h>

TEST(Error, CodesOutsideOneToTwentyOneAreStoredAsUnknown)
{
    const struct {
        unsigned given, stored;
    } cases[] = {{0, 23}, {1, 1}, {4, 4}, {19, 19}, {21, 21}, {22, 23}, {23, 23}, {24, 23}, {UINT_MAX, 23}};
    for (const auto& c : cases) {
        // Both constructors, from C strings and from std::string, must apply the same rule.
        EXPECT_EQ(Error("where", "what", c.given).code, c.stored) << "code " << c.given;
        EXPECT_EQ(Error(std::string("where"), std::string("what"), c.given).code, c.stored) << "code " << c.given;
    }
}

TEST(Error, CopyKeepsTheStoredCodeAndBothTexts)
{
    Error original("CON_Matrix_t::allocate()", "Wrong index!", wq_error_array_index);
    original.code = 0;  // a catcher may change it; the copy must not normalise again
    Error copy(original);
    EXPECT_EQ(copy.code, 0u);
    EXPECT_STREQ(copy.what(), "Wrong index!");
    EXPECT_STREQ(copy.where(), "CON_Matrix_t::allocate()");
}

TEST(Error, WhatIsTheMessageAndWhereTheLocation)
{
    try {
        throw Error("Reading matrix", "cannot open file", wq_error_bsspm);
    } catch (Error e) {
        EXPECT_EQ(e.What(), "cannot open file");
        EXPECT_EQ(e.Where(), "Reading matrix");
        EXPECT_STREQ(e.what(), "cannot open file");
        EXPECT_STREQ(e.where(), "Reading matrix");
        // 19 is the value of wq_error_bsspm, which lies in the accepted range and so is stored
        // unchanged.
        EXPECT_EQ(e.code, 19u);
    }
}
