// FIFF matrix tags: two-dimensional integer and float matrices into the reader's work
// matrix, with their dimensions checked against the tag's size before anything is sized
// from them. Other element types are passed over.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readMatrixPayload(Tag& t, long start)
{
    // Elements row by row, then the dimensions, then their number. The previous matrix
    // never survives a matrix tag, so no caller sees stale values.
    m_tmpmatrix.clear();
    if (!payloadHolds(t, 12)) return false;
    seekTo(start + t.size - 4);
    const int ndim = readint();
    if (ndim != 2) {
        fail("matrix tag %d at %ld has %d dimensions; two are expected \n", t.kind, t.pos, ndim);
        return false;
    }
    seekTo(start + t.size - 12);
    const int d0 = readint(), d1 = readint();
    if (d0 < 0 || d1 < 0) {
        fail("matrix tag %d at %ld has negative dimensions \n", t.kind, t.pos);
        return false;
    }
    t.dimx = d0 < d1 ? d0 : d1;
    t.dimy = d0 < d1 ? d1 : d0;
    seekTo(start);
    const int elem = t.type & FIFFT_ELEMENT_MASK;
    if (elem != FIFFT_INT && elem != FIFFT_FLOAT) return true;
    // Compared by division first, so that no product of two file values overflows.
    const long values = (t.size - 12) / 4;
    if ((t.size - 12) % 4 != 0 || (d0 > 0 && d1 > values / d0) || static_cast<long>(d0) * d1 != values) {
        fail("matrix tag %d at %ld: %d x %d elements do not fit its %ld bytes \n", t.kind, t.pos, d1, d0, t.size);
        return false;
    }
    if (elem == FIFFT_INT) readintmatrix(d0, d1);
    else readfloatmatrix(d0, d1);
    return true;
}
