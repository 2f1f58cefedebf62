// A test fixture for the legacy file routines: a temporary folder, blank-padded names of
// 80 characters, file contents and stops run in a child process.
#ifndef FEM_LEGACY_TESTS_LEGACYFILETEST_H
#define FEM_LEGACY_TESTS_LEGACYFILETEST_H

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

class LegacyFileTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        fek::resetKernelState();
        fel::resetLegacyRecords();
        fel::resetDirectAccess();
        fel::resetRandomGenerators();
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    /// A blank-padded name field of 80 characters for the file in the folder.
    std::string field(const std::string& name) const
    {
        std::string text = path(name);
        text.resize(80, ' ');
        return text;
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    std::string contents(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    /// Runs body in a child and expects it to stop with status 1 and the stop text.
    static ChildOutcome expectStop(const std::function<void()>& body, const std::string& stop, int status = 1)
    {
        const ChildOutcome outcome = runInChild(body);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, status) << stop;
        // A sanitizer report in the child would end it with status 1 too.
        EXPECT_EQ(outcome.err.find("Sanitizer"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("runtime error"), std::string::npos) << outcome.err;
        if (!stop.empty()) { EXPECT_NE(outcome.err.find("STOP " + stop), std::string::npos) << outcome.err; }
        return outcome;
    }
    /// Standard output of a routine that returns.
    static std::string output(const std::function<void()>& body)
    {
        testing::internal::CaptureStdout();
        body();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    TempFolder folder;
};

#endif
