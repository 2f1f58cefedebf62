/*
 * Checks that runProcedureDriver turns exceptions leaving a driver into a false return with a
 * message, and that the procedure table agrees with the expected cases in procedureCases. The
 * driver test replaces runDriver in local copies of one row, so the table itself stays unchanged
 * for the other test. The table test walks words, rows and cases by the same index, so all three
 * must keep the same order.
 */
#include "toolbox/utilities/Error.h"
#include "application/uif/tests/ProcedureTableCases.h"
#include "application/uif/UIF_ProcedureTable.h"

#include <gtest/gtest.h>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

TEST(ProcedureDriver, AnErrorOrExhaustedMemoryLeavingADriverIsAFailureNotAnAbort)
{
    ProcedureRow throwsError = procedureRow(35);
    // The explicit bool return type is needed because a lambda that only throws would be deduced
    // as void. The first two arguments appear in the message; the 19 does not.
    throwsError.runDriver = [] () -> bool { throw Error("Reading matrix", "Matrix body could not be read.", 19); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runProcedureDriver(throwsError));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError in Reading matrix: Matrix body could not be read.\n");

    ProcedureRow throwsBadAlloc = procedureRow(35);
    throwsBadAlloc.runDriver = [] () -> bool { throw std::bad_alloc(); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runProcedureDriver(throwsBadAlloc));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError: memory could not be allocated.\n");

    // A thread or a lock that could not be had: told on standard error too, with what to do.
    ProcedureRow throwsSystemError = procedureRow(35);
    throwsSystemError.runDriver = [] () -> bool {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runProcedureDriver(throwsSystemError));
    // The wording of what() depends on the platform's library, so the expected text comes from an
    // identically built exception.
    const std::string what =
        std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread").what();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError: " + what + ".\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dorvane: the run could not get a resource of the system: " + what +
                  " (too little memory or a process limit; raise the limit or free memory)\n");

    // With no exception, the driver's own result is passed through.
    ProcedureRow succeeds = procedureRow(35);
    succeeds.runDriver = [] { return true; };
    EXPECT_TRUE(runProcedureDriver(succeeds));
}

TEST(ProcedureTable, RowsListTheirWordsFilesNoticesAndOriginsInOrder)
{
    // The loop below indexes procedureCases up to numberOfProcedures, so a missing case stops the
    // build instead of being read past the end.
    static_assert(sizeof procedureCases / sizeof procedureCases[0] == numberOfProcedures, "one case per procedure");
    // The enum value is the index into the string: ids 0 and 2 give "rg". A new or moved
    // enumerator needs the same change here.
    const char optionLetters[] = "rhgtlsop";  // in the order of FileOptionId
    const char noticeCodes[] = "FfSLIVvOCGD";  // in the order of NoticeId
    for (int n = 0; n < numberOfProcedures; ++n) {
        const ProcedureCase& c = procedureCases[n];
        const ProcedureRow& row = procedureRow(n);
        EXPECT_STREQ(procedureWords[n].word, c.word) << n;
        std::string required, notices;
        for (FileOptionId id : row.required) required += optionLetters[static_cast<int>(id)];
        for (NoticeId id : row.notices) notices += noticeCodes[static_cast<int>(id)];
        // The letter is added by hand because the row's own list is expected to lack it; listing
        // it there too would double it and fail the comparison.
        if (std::strcmp(c.word, "datacov") == 0) required += 's';  // tested after the others, unless MEG
        EXPECT_EQ(required, c.required) << c.word;
        EXPECT_EQ(notices, c.notices) << c.word;
        EXPECT_STREQ(row.origin301, c.origin301) << c.word;
        EXPECT_STREQ(row.origin300, c.origin300) << c.word;
        EXPECT_STREQ(row.description300, c.description300) << c.word;
    }
}
