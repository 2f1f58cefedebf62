// The covariance and SAM settings records' own operations.
#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"

#include <gtest/gtest.h>

// Checks that the name setters of both settings records match whole names with case, and that a
// refused name changes nothing: after "pseudo" is refused the value set before it, "pseudoF",
// still reads back.
TEST(SamSettings, NameSettersCompareWholeAndCaseSensitive)
{
    INV_SamParams_c sam;
    EXPECT_TRUE(sam.set_noiseCorrection("pseudoF"));
    EXPECT_FALSE(sam.set_noiseCorrection("pseudo"));
    EXPECT_FALSE(sam.set_samUnit("SourcePower"));
    EXPECT_EQ(sam.get_noiseCorrection_as_string(), "pseudoF");
    EXPECT_EQ(sam.get_samUnit_as_string(), "sourceMoment");
    INV_DataCovParams_c cov;
    EXPECT_TRUE(cov.set_covCalcType("Caccu"));
    EXPECT_FALSE(cov.set_covCalcType("caccu"));
    EXPECT_EQ(cov.get_covCalcType_as_string(), "Caccu");
}
