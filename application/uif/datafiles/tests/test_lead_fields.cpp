// Lead-field files (Ezu pair, Vista image, wqMatrix rows) and the fit-quality report.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "toolbox/container/CON_MatrixInStream_t.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

/// 4 sensors x 6 columns (2 sources x 3 directions), element (r, c) = r + c / 10 + 1/3.
CON_Matrix_t<double> leadField()
{
    CON_Matrix_t<double> lf;
    lf.allocate(4, 6);
    // The added third has no exact binary form, so a value stored as float differs from the
    // original double and the tests can tell which precision a file holds.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) lf[r][c] = r + c / 10.0 + 1.0 / 3;
    return lf;
}

}  // namespace

TEST(LeadFields, EzuPairRoundTripAndNumpyReadsTheBody)
{
    TempFolder dir;
    // The pair is written to a subfolder to show that the header names its body without a folder,
    // and that the reader looks for the body beside the header.
    std::filesystem::create_directory(dir / "run");
    UIF2_c layer;
    CON_Matrix_t<double> lf = leadField();
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_LeadFieldMatrix(dir / "run/lf.mat", lf, 3, EzuOut)); });
    EXPECT_EQ(readBytes(dir / "run/lf.mat"), "NumberRows=\t4\nNumberColumns=\t6\nMatrix\tlf.mab\n");
    // Four bytes per value: the body holds 4 x 6 floats, 96 bytes, with no header of its own.
    EXPECT_EQ(readBytes(dir / "run/lf.mab").size(), 4u * 4 * 6);
    CON_Matrix_t<double> back;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_read_LeadFieldMatrix(dir / "run/lf.mat", back, EzuLeadField)); });
    ASSERT_EQ(back.height(), 4u);
    ASSERT_EQ(back.length(), 6u);
    // The doubles were narrowed to float on writing, so the expected value takes the same round
    // trip through float.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) EXPECT_EQ(back[r][c], static_cast<double>(static_cast<float>(lf[r][c])));
    // Reading the body as little-endian floats, row by row, gives an independent check of the
    // layout: element (3, 5) is 3 + 0.5 + 1/3 and element (1, 2) is 1 + 0.2 + 1/3.
    const std::string numpy = numpyPrints(dir / "run/lf.mab", "<f4", 4, 6, "'%.7f %.7f' % (a[3, 5], a[1, 2])");
    EXPECT_EQ(numpy, "3.8333333 1.5333333\n");
}

TEST(LeadFields, EzuHeaders)
{
    TempFolder dir;
    // Six floats, enough for 2 x 3 values. A header asking for 3 x 3 needs 36 bytes and finds 24.
    const float body[6] = {1, 2, 3, 4, 5, 6};
    writeBytes(dir / "b.mab", std::string(reinterpret_cast<const char*>(body), sizeof body));
    struct Case {
        const char* what;
        const char* header;
        bool ok;
    };
    // The accepted header mixes item order, comment styles and line ends. In the last one both
    // sizes fit an int, but their product, 4e18 values, does not.
    const Case cases[] = {
        {"items in another order after comments", "# lead field\n// made by hand\nMatrix b.mab\r\nNumberColumns= 3\r\nNumberRows= 2\r\n", true},
        {"no rows", "NumberRows= 0\nNumberColumns= 3\nMatrix b.mab\n", false},
        {"no matrix item", "NumberRows= 2\nNumberColumns= 3\n", false},
        {"short body", "NumberRows= 3\nNumberColumns= 3\nMatrix b.mab\n", false},
        {"missing body", "NumberRows= 2\nNumberColumns= 3\nMatrix none.mab\n", false},
        {"huge sizes", "NumberRows= 2000000000\nNumberColumns= 2000000000\nMatrix b.mab\n", false},
    };
    for (const Case& c : cases) {
        writeBytes(dir / "h.mat", c.header);
        UIF2_c layer;
        CON_Matrix_t<double> m;
        // Starts as the opposite of the expected result, so the case fails if the call never
        // assigns it.
        bool ok = !c.ok;
        consoleOf([&] { ok = layer.uif2_read_LeadFieldMatrix(dir / "h.mat", m, EzuLeadField); });
        EXPECT_EQ(ok, c.ok) << c.what;
        if (c.ok) {
            // With three columns per row, element (1, 0) is the fourth float of the body.
            EXPECT_EQ(m[1][0], 4.0) << c.what;
        }
    }
    UIF2_c layer;
    for (MatrixFileType_e type : {VorlixLeadField, wqMatrixLeadField}) {
        // The matrix starts with a known value to show that a refused format leaves the caller's
        // data in place.
        CON_Matrix_t<double> m = matrixOf({{7}});
        const std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_read_LeadFieldMatrix(dir / "h.mat", m, type)); });
        EXPECT_EQ(out, "format not supported\n");
        EXPECT_EQ(m[0][0], 7.0);
    }
}

TEST(LeadFields, VistaAndEzuTogether)
{
    TempFolder dir;
    UIF2_c layer;
    layer.m_PatientName = "Doe";
    CON_Matrix_t<double> lf = leadField();
    // The name is given without extension and one call makes three files from it: out.v, out.mat
    // and out.mab.
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_LeadFieldMatrix(dir / "out", lf, 3, VistaEzuOut)); });
    EXPECT_NE(readBytes(dir / "out.mat").find("Matrix\tout.mab\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.mab"));
    // A second layer reads the file, so the patient name it ends up with can only have come from
    // the file.
    UIF2_c reader;
    CON_Matrix_t<double> back;
    const std::string out = consoleOf([&] { EXPECT_TRUE(reader.uif2_read_LeadFieldMatrix(dir / "out.v", back, VistaLeadField)); });
    EXPECT_EQ(back[3][5], lf[3][5]);  // doubles: exact
    EXPECT_EQ(reader.m_PatientName, "Doe");
    EXPECT_NE(out.find("Number of Rows: 4; Number of Columns: 6\n\n"), std::string::npos);
    writeBytes(dir / "bad.v", "V-data 2 {\n");
    consoleOf([&] { EXPECT_FALSE(reader.uif2_read_LeadFieldMatrix(dir / "bad.v", back, VistaLeadField)); });

    // These output types are refused with a message, and no file of the given name is left behind.
    for (ResultFileType_e type : {MorvakOut, BaskelAsciiOut}) {
        const std::string text = consoleOf([&] { EXPECT_FALSE(layer.uif2_write_LeadFieldMatrix(dir / "no", lf, 3, type)); });
        EXPECT_NE(text.find("format not supported\n"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(LeadFields, WqMatrixRowsRunSourceBySource)
{
    TempFolder dir;
    UIF2_c layer;
    CON_Matrix_t<double> lf = leadField();
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_LeadFieldMatrix(dir / "lf.wq", lf, 3, wqMatrixOut)); });
    CON_MatrixInStream_t<double> in(dir / "lf.wq", 16);
    CON_Matrix_t<double> rows;
    // Sized as sensors x file rows, because the read transposes: file row i arrives as column i.
    rows.allocate(4, 6);
    EXPECT_EQ(in.read_and_transpose(rows, 0, 5), 6);
    // Lead-field columns are grouped by direction, column = direction * 2 + source, while the file
    // goes source by source. Source 0 therefore takes columns 0, 2, 4 and source 1 takes 1, 3, 5.
    const int order[6] = {0, 2, 4, 1, 3, 5};
    for (int row = 0; row < 6; ++row)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(rows[s][row], lf[s][order[row]]) << row;

    CON_Matrix_t<double> oneDirection = leadField();
    // With one direction the writer ends the process with status 1, so the call runs in a child to
    // keep the test program alive.
    const ChildOutcome child = runInChild([&] { layer.uif2_write_LeadFieldMatrix(dir / "x.wq", oneDirection, 1, wqMatrixOut); });
    EXPECT_TRUE(child.exited && child.exitStatus == 1);
    EXPECT_NE(child.err.find("For 'FileType=wqMatrixOut' only 'nSourceDir==3' is currently supported."), std::string::npos);
}

TEST(FitQuality, ReportsByModel)
{
    UIF2_c layer;
    CON_Matrix_t<double> fixed;
    // For the fixed model row 6 holds the goodness of fit and row 7 the RMS. Six columns divided
    // by the last argument, 2, give three timesteps, printed from columns 0, 1 and 2.
    fixed.allocate(8, 6);
    for (int c = 0; c < 6; ++c) {
        fixed[6][c] = 0.9 + c / 100.0;
        fixed[7][c] = 1.5 + c;
    }
    EXPECT_EQ(consoleOf([&] { EXPECT_TRUE(layer.uif2_display_FitQuality(fixed, Model_Fixed, 2)); }),
              "\nQuality of fit: \n\n\n\nGOF for each column of referencedata (timesteps): \n0.9 0.91 0.92 "
              "\n\n\nRMS for each column of referencedata (timesteps): \n1.5 2.5 3.5 \n\n");
    CON_Matrix_t<double> moving;
    // The moving model has its two rows one further down, at 7 and 8, and steps through the
    // columns by the last argument: columns 0, 2 and 4.
    moving.allocate(9, 6);
    for (int c = 0; c < 6; ++c) {
        moving[7][c] = c;
        moving[8][c] = 10 + c;
    }
    EXPECT_EQ(consoleOf([&] { layer.uif2_display_FitQuality(moving, Model_Moving, 2); }),
              "\nQuality of fit for all timesteps: \n1: \n2: \n3: \n\n\nGOF for each column of referencedata (timesteps): \n"
              "0 2 4 \n\n\nRMS for each column of referencedata (timesteps): \n10 12 14 \n\n");
    CON_Matrix_t<double> rotating;
    // In this ten-row matrix row 7 is printed in the quality line, which stays empty for the fixed
    // model above.
    rotating.allocate(10, 1);
    rotating[7][0] = 42;
    EXPECT_NE(consoleOf([&] { layer.uif2_display_FitQuality(rotating, Model_Rotating, 1); }).find("Quality of fit: \n42 \n\n\n"),
              std::string::npos);
    // A scalar model, or a last argument of 0 by which the columns could not be divided, prints
    // two line ends and still counts as success.
    EXPECT_EQ(consoleOf([&] { EXPECT_TRUE(layer.uif2_display_FitQuality(fixed, Model_Scalar, 2)); }), "\n\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_TRUE(layer.uif2_display_FitQuality(fixed, Model_Fixed, 0)); }), "\n\n");
}
