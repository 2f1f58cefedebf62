// Lead-field files: the Vista image, the Ezu matrix pair (text header and raw float32
// body) and the wqMatrix file of source-major rows. The files of one call are one set.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_ResultFiles.h"
#include "toolbox/container/CON_MatrixOutStream_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// Fills lf from the Vista image, one image row per matrix row. lf is allocated only once the image
// has been read, so a failed read leaves the caller's matrix as it was.
bool readVistaLeadField(const std::string& name, CON_Matrix_t<double>& lf, UIF2_c& layer)
{
    std::cout << "Read leadfield matrix in FIL_Vista Format from file <<" << name << ">>" << std::endl;
    UIF_VistaFile file(name);
    VImage image = uif_readVistaImage(file, name, layer);
    if (!image) return false;
    std::printf("Number of Rows: %d; Number of Columns: %d\n\n", image->nrows, image->ncolumns);
    lf.allocate(image->nrows, image->ncolumns);
    for (int r = 0; r < image->nrows; ++r)
        for (int c = 0; c < image->ncolumns; ++c) lf[r][c] = VGetPixel(image, 0, r, c);
    return true;
}

// Reads the text header first for the two counts and the name of the body, then the body itself.
// lf stays untouched until the body has proved long enough; a read that fails after that leaves it
// allocated and only partly filled, so its contents count only when the result is true.
bool readEzuLeadField(const std::string& name, CON_Matrix_t<double>& lf, UIF_FailureNote& failure)
{
    std::cout << "\nRead leadfield matrix in Ezu Format from file..." << std::endl;
    FIL_IOEngine_c header(name);
    if (!header.openToRead()) return failure.note(header.failure());
    int rows = 0, columns = 0;
    // A count that cannot be read is noted but does not end the function here. Both start at 0, so
    // a count left unset is stopped by the check for positive values below.
    if (!header.ReadItem("NumberColumns=", &columns, Int)) failure.note(header.failure());
    if (!header.ReadItem("NumberRows=", &rows, Int)) failure.note(header.failure());
    std::printf("\nNumber of rows %d Number of columns %d\n", rows, columns);
    if (rows <= 0 || columns <= 0)
        return failure.note("the counts are not positive (NumberRows= " + std::to_string(rows) +
                            ", NumberColumns= " + std::to_string(columns) + ")");
    char word[FIL_maxTextItem + 1] = {};
    if (!header.ReadItem("Matrix", word, String)) return failure.note(header.failure());
    // The header's "Matrix" item is taken as relative to the header's own folder, not to the
    // working directory: run/lf.mat naming lf.mab leads to run/lf.mab.
    const std::string body = uif_folderOf(name) + word;
    std::printf("\nBinary Matrix File: %s\n", body.c_str());
    std::FILE* f = std::fopen(body.c_str(), "rb");
    if (!f) return failure.note("its binary file " + body + ": " + uif_openFailure(body));
    // The body must hold every element the header announces before storage is taken.
    const double elements = static_cast<double>(rows) * columns;
    const long long bytes = uif_fileBytes(body);
    // Each element takes 4 bytes, so 2 x 3 values need at least 24. A longer body is accepted and
    // its surplus is not read; a negative size counts as too short. The product is formed in
    // double because 50000 x 50000 would overflow an int.
    if (bytes < 0 || static_cast<double>(bytes) < 4.0 * elements) {
        std::fclose(f);
        std::printf("Error: %s is shorter than %d x %d values\n", body.c_str(), rows, columns);
        return failure.note("its binary file " + body + " is shorter than " + std::to_string(rows) + " x " +
                            std::to_string(columns) + " values");
    }
    lf.allocate(rows, columns);
    std::vector<float> row(static_cast<size_t>(columns));
    bool ok = true;
    // One row is read at a time and widened to double, in the machine's own byte order. The first
    // short read ends both loops, and the result is judged only after the file is closed.
    for (int r = 0; ok && r < rows; ++r) {
        ok = std::fread(row.data(), sizeof(float), row.size(), f) == row.size();
        for (int c = 0; ok && c < columns; ++c) lf[r][c] = row[static_cast<size_t>(c)];
    }
    std::fclose(f);
    if (!ok) return failure.note("its binary file " + body + " could not be read");
    std::cout << "\nFinished reading leadfield matrix in Ezu Format from file...\n" << std::endl;
    return true;
}

// Writes the matrix as a one-band image of doubles, so no precision is lost. The image is owned
// here and must be destroyed on every path after its creation; the stream comes from out and is
// not closed here. Committing is left to the caller.
bool writeVistaLeadField(const std::string& name, const CON_Matrix_t<double>& lf, const UIF2_c& layer,
                         UIF_ResultFiles& out, UIF_FailureNote& failure)
{
    std::cout << "  Write leadfield matrix in FIL_Vista format to file..." << std::endl;
    VImage image = VCreateImage(1, static_cast<int>(lf.height()), static_cast<int>(lf.length()), VDoubleRepn);
    if (!image) {
        std::cout << "  Write result : cannot create leadfield matrix image" << std::endl;
        return false;
    }
    VFillImage(image, -1, 0.0);
    uif_writePatientAttributes(image->attributes, layer);
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, "scalar");
    for (int r = 0; r < image->nrows; ++r)
        for (int c = 0; c < image->ncolumns; ++c) VSetPixel(image, 0, r, c, lf[r][c]);
    std::FILE* f = out.files().open(name);
    if (!f) {
        std::cout << "  Could not open File " << name << std::endl;
        VDestroyImage(image);
        return failure.noteWrite(name, out.files().failure());
    }
    const bool written = VWriteImages(f, nullptr, 1, &image);
    // Destroyed before the result is tested, so that success and failure both release it.
    VDestroyImage(image);
    if (!written) return out.writeFailed(name, failure);
    std::cout << "  wrote : " << name << std::endl;
    return true;
}

// Writes the header, then the body, under the keys that readEzuLeadField looks up. Both are opened
// through the same out, and the caller commits them together.
bool writeEzuLeadField(const std::string& headerName, const CON_Matrix_t<double>& lf, UIF_ResultFiles& out,
                       UIF_FailureNote& failure)
{
    std::cout << "  Write leadfield matrix in Ezu Format to file..." << std::endl;
    // The header stores the body's name without a folder, since the reader puts the header's
    // folder before it. The path used for opening needs that folder again.
    const std::string bodyName = uif_swapExtension(uif_withoutFolder(headerName), ".mab");
    const std::string bodyPath = uif_folderOf(headerName) + bodyName;
    std::FILE* header = out.files().open(headerName);
    if (!header) return failure.noteWrite(headerName, out.files().failure());
    bool ok = std::fprintf(header, "NumberRows=\t%u\nNumberColumns=\t%u\nMatrix\t%s\n", lf.height(), lf.length(),
                           bodyName.c_str()) > 0;
    if (!ok) return out.writeFailed(headerName, failure);
    std::cout << "  wrote : " << headerName << std::endl;
    std::FILE* body = out.files().open(bodyPath);
    if (!body) return failure.noteWrite(bodyPath, out.files().failure());
    std::vector<float> row(lf.length());
    for (unsigned r = 0; ok && r < lf.height(); ++r) {
        for (unsigned c = 0; c < lf.length(); ++c) row[c] = static_cast<float>(lf[static_cast<int>(r)][static_cast<int>(c)]);
        // A matrix without columns has nothing to write, and its empty rows count as written. The
        // reader refuses such a pair, because it requires positive counts.
        ok = row.empty() || std::fwrite(row.data(), sizeof(float), row.size(), body) == row.size();
    }
    if (!ok) return out.writeFailed(bodyPath, failure);
    std::cout << "  wrote : " << bodyPath << std::endl;
    return true;
}

bool writeWqMatrixLeadField(const std::string& name, const CON_Matrix_t<double>& lf, int nSourceDir,
                            UIF_FailureNote& failure)
{
    const char* function = "UIF2_c::uif2_write_LeadFieldMatrix()";
    if (nSourceDir != 3)
        UTI_DebugFuncs_c::fatalError(function, "For 'FileType=wqMatrixOut' only 'nSourceDir==3' is currently supported.", "", -1);
    // The columns are split into three equal blocks, one per direction. With 7 columns n would be
    // 2, and the last column would never be written.
    if (lf.length() % 3 != 0)
        UTI_DebugFuncs_c::fatalError(function,
                                     "Invalid parameter LeadFieldMatrix: LeadFieldMatrix.length() should be a multiple of 3.",
                                     "", -1);
    std::cout << "  Write leadfield matrix in wqMatrixOut Format to file..." << std::endl;
    if (lf.height() == 0) return false;  // a wqMatrix file needs at least one column
    CON_MatrixOutStream_t<double> out(64);
    out.open(name, static_cast<int>(lf.height()));
    // The stream's failure is told with the system's reason of the write that failed.
    const auto unwritten = [&](int error) { return failure.noteWrite(name, uti_writeFailure(name, error)); };
    if (!out) return unwritten(errno);
    const int n = static_cast<int>(lf.length()) / 3;
    // Cleared so that a reason reported after the flush stems from these writes and not from an
    // earlier call.
    errno = 0;
    // Turns direction-major columns into source-major rows. For two sources (n = 2) the columns
    // are written in the order 0, 2, 4, 1, 3, 5: the three directions of the first source, then
    // those of the second.
    for (int s = 0; s < n; ++s)
        for (int d = 0; d < 3; ++d) out.write_transposed(lf, d * n + s, d * n + s);
    // Flushing before the close brings out errors of buffered data while errno can still explain
    // them. A failure of the close itself is told with the stream's own message.
    out.flush();
    if (!out) return unwritten(errno);
    out.close();
    if (!out) return failure.noteWrite(name, out.get_errormessage());
    std::cout << "  wrote : " << name << std::endl;
    return true;
}

}  // namespace

bool UIF2_c::uif2_read_LeadFieldMatrix(std::string inLeadFieldMatrixFileName, CON_Matrix_t<double>& inLeadFieldMatrix,
                                       MatrixFileType_e FileType)
{
    switch (FileType) {
    case VistaLeadField: return readVistaLeadField(inLeadFieldMatrixFileName, inLeadFieldMatrix, *this);
    case EzuLeadField: return readEzuLeadField(inLeadFieldMatrixFileName, inLeadFieldMatrix, failure());
    default:
        // wqMatrix lead fields go to the SAM analysis by name; no Vorlix form exists.
        uif_formatNotSupported();
        return false;
    }
}

// Values are checked before any file is opened, so a refused matrix writes nothing. The formats
// that are not supported skip the check.
bool UIF2_c::uif2_write_LeadFieldMatrix(std::string outLeadFieldMatrixFileName, CON_Matrix_t<double>& LeadFieldMatrix,
                                        int nSourceDir, ResultFileType_e FileType)
{
    // The Ezu body holds single precision; the Vista image and the wqMatrix file double.
    const bool single = FileType == EzuOut || FileType == VistaEzuOut || FileType == VistaAsciiOut;
    // The precision matters to the check: 1e39 is finite as a double but too large for a float32.
    if ((single || FileType == VistaOut || FileType == wqMatrixOut) &&
        !uif_finiteResult(
            LeadFieldMatrix.height(), LeadFieldMatrix.length(), single,
            [&](unsigned r, unsigned c) { return LeadFieldMatrix[static_cast<int>(r)][static_cast<int>(c)]; },
            [](unsigned r, unsigned c) {
                return "the lead field of sensor " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
            },
            failure()))
        return false;
    // The && chains below reach commit only when every writer of the set has succeeded.
    UIF_ResultFiles out(m_ResultFiles);
    switch (FileType) {
    case VistaOut:
        return writeVistaLeadField(outLeadFieldMatrixFileName, LeadFieldMatrix, *this, out, failure()) &&
               out.commit(failure());
    case EzuOut:
        return writeEzuLeadField(outLeadFieldMatrixFileName, LeadFieldMatrix, out, failure()) && out.commit(failure());
    case VistaEzuOut:
    case VistaAsciiOut:
        // Both types write the same set: for the name lf these are lf.v, lf.mat and lf.mab, under
        // one commit.
        return writeVistaLeadField(outLeadFieldMatrixFileName + ".v", LeadFieldMatrix, *this, out, failure()) &&
               writeEzuLeadField(outLeadFieldMatrixFileName + ".mat", LeadFieldMatrix, out, failure()) &&
               out.commit(failure());
    case MorvakOut:
        std::cout << "  Influence matrix finished, writing results \n  Write leadfield matrix in Morvak format to file..."
                  << std::endl;
        uif_formatNotSupported();
        return false;
    // This writer opens its file by itself and not through out, so there is nothing to commit.
    case wqMatrixOut: return writeWqMatrixLeadField(outLeadFieldMatrixFileName, LeadFieldMatrix, nSourceDir, failure());
    default: uif_formatNotSupported(); return false;
    }
}
