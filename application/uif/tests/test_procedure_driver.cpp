#include "Error.h"
#include "UIF_ProcedureTable.h"

#include <gtest/gtest.h>
#include <new>

TEST(ProcedureDriver, AnErrorOrExhaustedMemoryLeavingADriverIsAFailureNotAnAbort)
{
    ProcedureRow throwsError = procedureRow(35);
    throwsError.runDriver = [] () -> bool { throw Error("Reading matrix", "Matrix body could not be read.", 19); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runProcedureDriver(throwsError));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError in Reading matrix: Matrix body could not be read.\n");

    ProcedureRow throwsBadAlloc = procedureRow(35);
    throwsBadAlloc.runDriver = [] () -> bool { throw std::bad_alloc(); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runProcedureDriver(throwsBadAlloc));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError: memory could not be allocated.\n");

    ProcedureRow succeeds = procedureRow(35);
    succeeds.runDriver = [] { return true; };
    EXPECT_TRUE(runProcedureDriver(succeeds));
}
