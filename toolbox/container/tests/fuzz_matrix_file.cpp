// Fuzz target for the wqMatrix readers: the bytes become a file that the header read,
// the vector load, the input stream (with seeks and reads) and the appending output
// stream and the file-matrix pair constructor all open. None may crash or overrun.
#include "toolbox/container/CON_FileMatrix_t.h"
#include "toolbox/container/CON_MatrixInStream_t.h"
#include "toolbox/container/CON_MatrixOutStream_t.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFolder() { return fuzzScratchFolder("matrix"); }

void put(const std::string& path, const uint8_t* data, size_t size) { writeFuzzBytes(path, data, size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::cerr.setstate(std::ios::badbit);  // the stream's warnings are not under test
    const std::string path = scratchFolder() + "/input.wqm";
    put(path, data, size);

    CON_Vector_t<double> v;
    v.load(path.c_str());

    {
        CON_MatrixInStream_t<double> in(path, 3);
        if (!!in && in.get_header().get_numberOfColumns() <= 4096) {
            CON_Matrix_t<double> M;
            M.allocate(in.get_header().get_numberOfColumns(), 4);
            if (M.height() > 0) {
                in.read_and_transpose(M, 0, -1);
                in.seek(size % 7);
                in.read_and_transpose(M, 1, 3);
            }
        }
    }
    {
        CON_MatrixOutStream_t<double> out(2);
        out.open(path, -1);
        const int columns = out.get_header().get_numberOfColumns();
        if (!!out && columns > 0 && columns <= 4096) out.write(CON_Vector_t<double>(columns, 1.0));
    }

    // The same bytes as the text header of a file-matrix pair.
    put(scratchFolder() + "/pair.mat", data, size);
    put(scratchFolder() + "/pair.bin", data, size < 64 ? size : 64);
    CON_FileMatrix_t<double> fm(scratchFolder() + "/pair");
    if (fm.getRows() > 0) fm[fm.getRows() - 1];
    return 0;
}
