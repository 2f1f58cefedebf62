// A whole wqMatrix file read into a matrix, for tests that check what a program wrote.
// Needs the toolbox container headers on the include path.
#ifndef TESTSUPPORT_WQMATRIXFILE_H
#define TESTSUPPORT_WQMATRIXFILE_H

#include "toolbox/container/CON_MatrixInStream_t.h"

#include <string>

/// The file's rows and columns; empty when it cannot be read or has no rows.
inline CON_Matrix_t<double> loadMatrix(const std::string& path)
{
    CON_Matrix_t<double> M;
    CON_MatrixInStream_t<double> in(path, 100);
    if (!in || in.get_header().get_numberOfRows() == 0) return M;
    M.allocate(in.get_header().get_numberOfColumns(), in.get_header().get_numberOfRows());
    in.read_and_transpose(M, 0, -1);
    M.transpose();
    return M;
}

#endif
