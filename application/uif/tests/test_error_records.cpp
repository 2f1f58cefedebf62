/*
 * Checks the record that uif2_append_ErrorMessage adds to a parameter file, the block it prints on
 * standard output, and the texts a fresh UIF2_c starts with. The record tests capture standard
 * output around the call, then compare the return value, the printed block or the exact bytes of
 * the file. GoogleTest allows one capture of a stream at a time, so each capture is read back
 * before the next begins.
 */
#include "application/uif/datafiles/UIF2_c.h"
#include "application/uif/procedures/UIF_ErrorRecordCodes.h"
#include "testsupport/TempFolder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The process id at the end keeps test runs going on at the same time from sharing a file.
std::string temporaryPath(const char* name)
{
    return testing::TempDir() + name + std::to_string(getpid());
}

}  // namespace

TEST(ErrorRecords, NewFileGetsARecordWithAPaddedCodeWhileTheConsoleIsUnpadded)
{
    const std::string path = temporaryPath("new.par");
    // A leftover file would put its old content before the record and break the exact comparison
    // below.
    std::remove(path.c_str());
    UIF2_c layer;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(layer.uif2_append_ErrorMessage(path, kRecordInputUnreadableWarning, "warning", "uif2_datacov", "Could not read Parameter File"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n[Error]\ncode= 204\ntype= warning\norigin= uif2_datacov\ncode= Could not read Parameter File\n");
    // The file block differs from the console block in its heading and in the code, padded to five
    // digits: 204 becomes 00204.
    EXPECT_EQ(readBytes(path), "\n[Errors]\ncode= 00204\ntype= warning\norigin= uif2_datacov\ncode= Could not read Parameter File\n");
    std::remove(path.c_str());
}

TEST(ErrorRecords, RecordsAccumulateAfterExistingContentWhichIsKept)
{
    const std::string path = temporaryPath("existing.par");
    {
        // The inner scope closes the stream, so this content is on disk before the layer appends.
        std::ofstream out(path, std::ios::binary);
        out << "[ReferenceData]\nnumchan=3\n";
    }
    UIF2_c layer;
    testing::internal::CaptureStdout();
    layer.uif2_append_ErrorMessage(path, kRecordFileNamesMissing, "fatal", "uif3_sam", "not all necessary file names present");
    // Five digits is a minimum width: 100000 keeps all six, and the line break in the text is
    // written unchanged.
    layer.uif2_append_ErrorMessage(path, 100000, "fatal", "o", "two\nlines");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readBytes(path),
              "[ReferenceData]\nnumchan=3\n"
              "\n[Errors]\ncode= 00301\ntype= fatal\norigin= uif3_sam\ncode= not all necessary file names present\n"
              "\n[Errors]\ncode= 100000\ntype= fatal\norigin= o\ncode= two\nlines\n");
    std::remove(path.c_str());
}

TEST(ErrorRecords, UnopenableFileGivesFalseAfterTheConsoleBlock)
{
    UIF2_c layer;
    testing::internal::CaptureStdout();
    // A directory cannot be opened for writing, which forces the open to fail.
    EXPECT_FALSE(layer.uif2_append_ErrorMessage(testing::TempDir(), kRecordProcedureFailed, "fatal", "uif3_sam", "inverse procedure failed"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Error]\ncode= 300\n"), std::string::npos);
}

TEST(ErrorRecords, FullDiskIsReportedAsFailure)
{
    // Opening /dev/full succeeds but writing to it fails for lack of space, so success must be
    // judged after the data is flushed.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    UIF2_c layer;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(layer.uif2_append_ErrorMessage("/dev/full", kRecordProcedureFailed, "fatal", "uif3_sam", "inverse procedure failed"));
    testing::internal::GetCapturedStdout();
}

TEST(ProcedureLayer, PatientTextsStartUnknown)
{
    UIF2_c layer;
    EXPECT_EQ(layer.m_PatientName, "PatientNameUnknown");
    EXPECT_EQ(layer.m_PatientBirthDate, "PatientBirthDateUnknown");
    EXPECT_EQ(layer.m_PatientSex, "PatientSexUnknown");
    EXPECT_EQ(layer.m_ExaminationDate, "ExaminationDateUnknown");
    EXPECT_TRUE(layer.m_ReferenceDataChannelNames.empty());
}
