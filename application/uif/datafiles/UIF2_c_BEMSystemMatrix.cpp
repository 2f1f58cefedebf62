// BEM system matrices: the Ezu matrix pair beside the head-grid file, the image appended
// to a Vista BEM grid file, and the raw magnetic matrix.
#include "application/uif/datafiles/UIF2_c.h"

#include "toolbox/utilities/Error.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <cstdio>
#include <iostream>

namespace {

/// Runs an Ezu pair operation; an Error it raises becomes a message and false, so that
/// the procedure records its failure instead of ending abnormally.
template <class Operation> bool reportingErrors(UIF_FailureNote& failure, Operation operation)
{
    // Only Error is caught; another exception, such as std::bad_alloc, passes to the caller.
    // Unwinding has already destroyed the operation's locals, its file engine included, when the
    // handler runs, so engine details must be noted before the throw.
    try {
        return operation();
    } catch (const Error& e) {
        std::cout << "Error: " << e.Where() << ": " << e.What() << std::endl;
        return failure.note(e.What());
    }
}

// Hands the shared check a value accessor, widened to double so that float and double matrices
// take one path, and a label accessor. Labels count from 1: r = 0, c = 2 reads "row 1, column 3".
template <class T> bool finiteMatrix(const CON_Matrix_t<T>& m, const char* what, UIF_FailureNote& failure)
{
    return uif_finiteResult(
        m.height(), m.length(), false, [&](unsigned r, unsigned c) { return static_cast<double>(m[static_cast<int>(r)][static_cast<int>(c)]); },
        [&](unsigned r, unsigned c) {
            return std::string("the ") + what + " entry of row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1);
        },
        failure);
}

// Stops counting at 8. The caller halves the result by integer division, for a console line only:
// 6 or 7 graphs print as 3 layers, 8 or more as 4.
int countGraphs(VAttrList list)
{
    int graphs = 0;
    VAttrCursor cursor;
    for (VAttrCursorFirst(list, &cursor); VAttrCursorValid(&cursor) && graphs < 8; VAttrCursorNext(&cursor))
        if (VAttrCursorRepn(&cursor) == VGraphRepn) ++graphs;
    return graphs;
}

}  // namespace

// The finiteness check comes before the engine exists, so a rejected matrix opens no file. The
// keys written here are the ones uif2_readBEMSystemMatrixEzu asks for; change them in both places.
bool UIF2_c::uif2_writeBEMSystemMatrixEzu(const std::string& outMatrixFileName, const CON_Matrix_t<float>& BEMSystemMatrix)
{
    if (!finiteMatrix(BEMSystemMatrix, "BEM system matrix", failure())) return false;
    return reportingErrors(failure(), [&] {
        const std::string header = uif_overwriteExtension(outMatrixFileName, ".mat");
        std::cout << "Write Matrix << " << header << " >>." << std::endl;
        FIL_IOEngine_c file(header);
        // Before each throw the file and the system's reason are noted.
        const auto unwritten = [&](const std::string& where, const std::string& what) {
            failure().noteWrite(header, file.failure());
            return Error(where, what, wq_error_bsspm);
        };
        if (!file.openToWrite())
            throw unwritten("Writing BEM system matrix", "File <<" + header + ">> could not be opened.");
        if (!file.WriteSingleItem("NumberRows=", static_cast<int>(BEMSystemMatrix.height()), Int))
            throw unwritten("Writing matrix", "Number of rows could not be written.");
        if (!file.WriteSingleItem("NumberColumns=", static_cast<int>(BEMSystemMatrix.length()), Int))
            throw unwritten("Writing matrix", "Number of columns could not be written.");
        // The header entry names the body without its folder: for data/grid.mat it is grid.mab.
        const std::string body = uif_withoutFolder(uif_overwriteExtension(header, ".mab"));
        if (!file.WriteItem("Matrix", body, BEMSystemMatrix) || !file.commitWritten())
            throw unwritten("Writing matrix", "Matrix body could not be written.");
        return true;
    });
}

bool UIF2_c::uif2_readBEMSystemMatrixEzu(const std::string& inMatrixFileName, CON_Matrix_t<float>& BEMSystemMatrix)
{
    return reportingErrors(failure(), [&] {
        const std::string header = uif_overwriteExtension(inMatrixFileName, ".mat");
        std::cout << "Read BEM systemmatrix <<" << header << ">>." << std::endl;
        FIL_IOEngine_c file(header);
        // Before each throw the engine's reason (the key, the line, the counts) is noted.
        const auto fail = [&](const char* where, const std::string& what, bool read = true) {
            failure().note(header + ": " + (read ? file.failure() : "a negative count"));
            return Error(where, what, wq_error_bsspm);
        };
        if (!file.openToRead()) throw fail("Reading BEM system matrix", "File <<" + header + ">> could not be opened.");
        int rows = 0, columns = 0;
        const char* const rowsUnread = "Number of rows could not be read.";
        const char* const columnsUnread = "Number of columns could not be read.";
        if (!file.ReadItem("NumberRows=", &rows, Int)) throw fail("Reading matrix", rowsUnread);
        // The count was read without an engine failure, so passing false makes the note say "a
        // negative count" instead. The later comparison casts rows to unsigned, where -1 would
        // become 4294967295.
        if (rows < 0) throw fail("Reading matrix", rowsUnread, false);
        if (!file.ReadItem("NumberColumns=", &columns, Int)) throw fail("Reading matrix", columnsUnread);
        if (columns < 0) throw fail("Reading matrix", columnsUnread, false);
        // The engine compares the sizes with the body (or the text) before it allocates.
        if (!file.ReadItem("Matrix", BEMSystemMatrix, rows, columns, Float) ||
            BEMSystemMatrix.height() != static_cast<unsigned>(rows))
            throw fail("Reading matrix", "Matrix body could not be read.");
        return true;
    });
}

// The list read from the grid file gains one image in memory and is then written back whole. A
// repeated run adds another image instead of replacing the old one;
// uif2_get_BEMSystemMatrixFromVistaFile takes the last image and so gets the newest.
bool UIF2_c::uif2_add_BEMSystemMatrixToVistaGrid(std::string BEMGridFileName, const CON_Matrix_t<float>& BEMSystemMatrix)
{
    std::cout << "Add BEM system matrix to BEM gridfile : " << BEMGridFileName << std::endl;
    if (!finiteMatrix(BEMSystemMatrix, "BEM system matrix", failure())) return false;
    UIF_VistaFile file(BEMGridFileName);
    if (!file.opened()) return false;
    std::cout << "read FIL_Vista bem FIL_Mesh ..." << std::endl;
    if (!file.list()) return false;
    std::cout << "  " << countGraphs(file.list()) / 2 << " layers read" << std::endl << std::endl;
    std::cout << "  Append system matrix to FIL_Vista BEM grid file..." << std::endl;
    const int rows = static_cast<int>(BEMSystemMatrix.height()), columns = static_cast<int>(BEMSystemMatrix.length());
    // One band, with matrix rows as image rows. VFloatRepn has to match the VFloat cast in the
    // copy loop below, which writes into pixel memory without conversion.
    VImage image = VCreateImage(1, rows, columns, VFloatRepn);
    if (!image) {
        std::cout << "  Write result : cannot create BEM system matrix image" << std::endl;
        return false;
    }
    VFillImage(image, -1, 0.0);
    uif_writePatientAttributes(image->attributes, *this);
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, "scalar");
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) *static_cast<VFloat*>(VPixelPtr(image, 0, r, c)) = BEMSystemMatrix[r][c];
    // Vista stores the image pointer, not a copy, so the image must stay alive until the list has
    // been written below.
    VAppendAttr(file.list(), "image", nullptr, VImageRepn, image);
    // The head model is rewritten through a temporary file: a failed write leaves it whole.
    if (!uif_writeVistaFileSafely(BEMGridFileName, file.list(), failure())) {
        std::cout << "  Could not open File " << BEMGridFileName << std::endl;
        return false;
    }
    return true;
}

// The matrix is allocated only after an image was found, so the failing returns leave the caller's
// matrix as it was.
bool UIF2_c::uif2_get_BEMSystemMatrixFromVistaFile(std::string BEMGridFileName, CON_Matrix_t<float>& BEMSystemMatrix)
{
    std::cout << "Read BEM systemmatrix from FIL_Vista BEM gridfile : " << BEMGridFileName << std::endl;
    UIF_VistaFile file(BEMGridFileName);
    if (!file.opened()) return false;
    std::cout << "FIL_Vista file opened ..." << std::endl;
    VImage image = static_cast<VImage>(file.last(VImageRepn));
    if (!image) {
        std::printf("\nVista file does not contain system matrix\nPlease compute electric system matrix first.\n");
        return failure().note("the Vista file holds no system matrix (compute it with BEMsystemmatrix first)");
    }
    std::printf("\nSystem Matrix: Properties\nNumber of Rows: %d\nNumber of Columns: %d\n", image->nrows, image->ncolumns);
    BEMSystemMatrix.allocate(image->nrows, image->ncolumns);
    // VGetPixel converts the stored pixel type to double, so images of other types than VFloat are
    // read too and narrowed to float. Only band 0 is read, the single band the writer creates.
    for (int r = 0; r < image->nrows; ++r)
        for (int c = 0; c < image->ncolumns; ++c) BEMSystemMatrix[r][c] = static_cast<float>(VGetPixel(image, 0, r, c));
    std::cout << "finished reading FIL_Vista file ..." << std::endl;
    return true;
}

// The file holds values only: a 3 x 4 matrix takes 96 bytes with 8-byte doubles. The dimensions go
// to the console, not into the file, so a reader has to know them beforehand.
bool UIF2_c::uif2_write_BEMMagSystemMatrix(std::string MagSystemMatrixFileName, CON_Matrix_t<double>& BEMMagSystemMatrix)
{
    std::printf("NumberRows=\t%u\nNumberColumns=\t%u\n", BEMMagSystemMatrix.height(), BEMMagSystemMatrix.length());
    if (!finiteMatrix(BEMMagSystemMatrix, "magnetic BEM system matrix", failure())) return false;
    UTI_ReplacedFiles_c out;
    std::FILE* f = out.open(MagSystemMatrixFileName);
    if (!f) return failure().noteWrite(MagSystemMatrixFileName, out.failure());
    bool ok = true;
    const size_t columns = BEMMagSystemMatrix.length();
    // A count short of the row length stops the loop at that row. The test on columns skips the
    // loop for a matrix without columns, so no row is written.
    for (unsigned r = 0; ok && r < BEMMagSystemMatrix.height() && columns > 0; ++r)
        ok = std::fwrite(BEMMagSystemMatrix.rowdata(static_cast<int>(r)), sizeof(double), columns, f) == columns;
    if (!ok) return failure().noteWrite(MagSystemMatrixFileName, out.failure());
    // fwrite may only have filled the stdio buffer, so full counts do not prove that the data
    // arrived. The commit is therefore checked separately, before the success line is printed.
    if (!out.commit()) return failure().noteWrite(MagSystemMatrixFileName, out.failure());
    std::cout << "  wrote : " << MagSystemMatrixFileName << std::endl;
    return true;
}
