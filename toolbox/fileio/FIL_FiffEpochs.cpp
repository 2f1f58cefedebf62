// FIFF epoch tags of an evoked aspect: one matrix tag with every channel, or one tag per
// channel (a one-row matrix, a float array or an old-packed array), copied into the rows
// of the set matrix in the order of the tags.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_FiffEntries.h"

#include <cstring>

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readEpochs(Tree* aspect, long epochTags, CON_Matrix_t<double>& D)
{
    const long nepochs = D.height(), samples = D.length();
    long k = 0;
    return forEntries(aspect, [&](long index) {
        if (kindAt(index) != FIFF_EPOCH) return true;
        Tag t;
        if (!readEntry(index, t)) return false;
        const int elem = t.type & FIFFT_ELEMENT_MASK;
        if ((t.type & FIFFT_MATRIX_MASK) && (elem == FIFFT_FLOAT || elem == FIFFT_INT)) {
            // A matrix epoch: all channels at once, or one channel as a single row.
            const long rows = m_tmpmatrix.height(), cols = m_tmpmatrix.length();
            if (epochTags == 1 && rows == nepochs && cols == samples) {
                for (long r = 0; r < rows; ++r)
                    std::memcpy(D.rowdata(static_cast<int>(r)), m_tmpmatrix.rowdata(static_cast<int>(r)),
                                sizeof(double) * static_cast<size_t>(samples));
            } else if (rows == 1 && cols == samples) {
                std::memcpy(D.rowdata(static_cast<int>(k)), m_tmpmatrix.rowdata(0),
                            sizeof(double) * static_cast<size_t>(samples));
            } else {
                return fail("epoch %ld is a %ld x %ld matrix; expected %ld x %ld \n", k, rows, cols,
                            epochTags == 1 ? nepochs : 1L, samples);
            }
        } else if (t.type == FIFFT_OLD_PACK || (t.type == FIFFT_FLOAT && t.size >= 8)) {
            if (static_cast<long>(m_tmpvector.length()) == samples)
                std::memcpy(D.rowdata(static_cast<int>(k)), m_tmpvector.getdata(),
                            sizeof(double) * static_cast<size_t>(samples));
            else
                std::printf("epoch %ld holds %u values for %ld samples; its row stays zero \n", k,
                            m_tmpvector.length(), samples);
        } else {
            return fail("epoch %ld has the unexpected type %d \n", k, t.type);
        }
        ++k;
        return true;
    });
}
