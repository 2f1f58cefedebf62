// The data-covariance analyzer only marks its runs.
#include "toolbox/inverse/beamf/anAnalyzerInverseDatacov_c.h"

#include <gtest/gtest.h>

// Checks the execution flag, which run() raises even without data and setReferenceData() clears
// even when the same matrix is set again, and that getResult() reports success while replacing the
// caller's 1 x 1 matrix with an empty one.
TEST(DatacovAnalyzer, RunMarksSuccessAndNewDataResetsIt)
{
    anAnalyzerInverseDatacov_c empty;
    EXPECT_FALSE(empty.getExecutionState());
    empty.run();
    EXPECT_TRUE(empty.getExecutionState());
    CON_Matrix_t<double> result(1, 1, 5.0);
    EXPECT_TRUE(empty.getResult(result));
    EXPECT_EQ(result.height(), 0u);

    const CON_Matrix_t<double> data(2, 3, 1.5);
    anAnalyzerInverseDatacov_c analyzer(data);
    analyzer.run();
    analyzer.setReferenceData(data);
    EXPECT_FALSE(analyzer.getExecutionState());
    analyzer.run();
    EXPECT_TRUE(analyzer.getExecutionState());
    EXPECT_EQ(analyzer.getReferenceData()[1][2], 1.5);
}
