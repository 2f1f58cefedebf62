// Test fixture of the multigrid library: default control values, the library's files in
// a fresh temporary folder with the four logs open, and helpers for fatal reports.
#ifndef KAVRINT_TESTS_AMG_TEST_SUPPORT_H
#define KAVRINT_TESTS_AMG_TEST_SUPPORT_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

/// Whether the two vectors hold the same values, bit for bit.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// Sets the entries 1, 2, ... of the library vector v to the values given.
template <class V>
void fill(V& v, std::initializer_list<RS_AMG::Double> values)
{
    RS_AMG::Integer i = 0;
    for (RS_AMG::Double x : values) v.Elem(++i) = x;
}

class AmgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RS_AMG::ResetControlValues();
        RS_AMG::SetFileFolder(folder.path());
        RS_AMG::OpenLogFiles();
    }
    void TearDown() override
    {
        RS_AMG::CloseLogFiles();
        RS_AMG::SetFileFolder("");
        RS_AMG::ResetControlValues();
    }

    /// A log file's text after its two header lines.
    std::string Log(const std::string& name, const std::string& header)
    {
        RS_AMG::logfile << std::flush;
        RS_AMG::errfile << std::flush;
        RS_AMG::outfile << std::flush;
        RS_AMG::statfile << std::flush;
        std::string text = readBytes(folder / name);
        const std::string head = header + "\n \n";
        if (text.compare(0, head.size(), head) != 0) return "<missing header> " + text;
        return text.substr(head.size());
    }
    std::string ErrorLog() { return Log("kavrint.err", "ERROR-FILE for KAVRINT"); }
    std::string OutputLog() { return Log("kavrint.out", "OUTPUT-FILE for KAVRINT"); }
    std::string LogFile() { return Log("kavrint.log", "LOG-FILE for KAVRINT"); }

    /// Runs body in a child that must end with status 1 and returns what it added to
    /// the error log.
    std::string FatalReport(const std::function<void()>& body)
    {
        const std::string before = ErrorLog();
        ChildOutcome outcome = runInChild(body);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, 1);
        return ErrorLog().substr(before.size());
    }

    TempFolder folder;
};

#endif
