/*
 * Checks the wording of fatal error reports and the exit status 1. fatalError() ends the process,
 * so it runs in a child whose streams and status are compared; fatalReport() returns the text and
 * is called directly.
 */
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

TEST(FatalError, ReportsEveryNonEmptyPieceAndExitsWithStatusOne)
{
    // The first place given follows "Fatal error" on the same line; each further one gets its own
    // line, indented by the 12 characters of "Fatal error ". The head ends with a colon when a
    // message follows, else with a full stop.
    const std::string indent(12, ' ');
    const struct {
        const char *function, *message, *file;
        int line;
        std::string expected;
    } cases[] = {
        {"", "", "", -1, "\aFatal error.\n"},
        {"", "Invalid parameter", "", -1, "\aFatal error:\n  Invalid parameter\n"},
        {"", "", "", 7, "\aFatal error at line 7.\n"},
        {"", "", "stream.cpp", -1, "\aFatal error in file 'stream.cpp'.\n"},
        {"CON_MatrixHeader_c::set_native()", "Invalid parameter: datatype", "", 120,
         "\aFatal error in CON_MatrixHeader_c::set_native()\n" + indent + "at line 120:\n  Invalid parameter: datatype\n"},
        {"f()", "bad", "a.cpp", -1, "\aFatal error in f()\n" + indent + "in file 'a.cpp':\n  bad\n"},
        {"f()", "", "a.cpp", -1, "\aFatal error in f()\n" + indent + "in file 'a.cpp'.\n"},
        {"", "m", "a.cpp", 3, "\aFatal error in file 'a.cpp'\n" + indent + "at line 3:\n  m\n"},
        {"f()", "m", "a.cpp", 0, "\aFatal error in f()\n" + indent + "in file 'a.cpp'\n" + indent + "at line 0:\n  m\n"},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] { UTI_DebugFuncs_c::fatalError(c.function, c.message, c.file, c.line); });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, c.expected);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(FatalError, AGivenIndentGoesBeforeTheMessageInTheReportAndOnStandardError)
{
    // The given tab replaces the default two spaces before the message. Without a message it has
    // no effect, and the 12 spaces before a further place stay as they are.
    EXPECT_EQ(UTI_DebugFuncs_c::fatalReport("f()", "bad", "", -1, "\t"), "\aFatal error in f():\n\tbad\n");
    EXPECT_EQ(UTI_DebugFuncs_c::fatalReport("f()", "", "", -1, "\t"), "\aFatal error in f().\n");
    ChildOutcome outcome = runInChild([] { UTI_DebugFuncs_c::fatalError("f()", "bad", "", 4, "\t"); });
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "\aFatal error in f()\n            at line 4:\n\tbad\n");
}
