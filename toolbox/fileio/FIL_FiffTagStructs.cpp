// FIFF small structure tags: the file id, a digitiser point (metres) and a coordinate
// transformation (device to head frame), decoded into the payload of the last tag or
// the reader's transformation.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <vector>

void FIL_Fiff_c::readIdPayload(Tag& t)
{
    if (!payloadHolds(t, 20)) return;
    m_tagdata.version = readint();
    m_tag_ints = readint_pointer();
    m_tagdata.machid = m_tag_ints.data();
    m_tagdata.machid_len = 2;
    m_tagdata.secs = readint();
    m_tagdata.usecs = readint();
}

void FIL_Fiff_c::readDigPointPayload(Tag& t)
{
    if (!payloadHolds(t, 20)) return;
    m_tagdata.version = readint();
    m_tagdata.secs = readint();
    m_tag_doubles = readfloats(3);
    m_tagdata.pos = m_tag_doubles.data();
    m_tagdata.value = 0;
}

void FIL_Fiff_c::readCoordTransPayload(Tag& t)
{
    // The two frame numbers, the rotation (row-major) and the translation (metres); the
    // inverse transformation stored after them is not read.
    if (!payloadHolds(t, 56)) return;
    readint();
    readint();
    const std::vector<double> v = readfloats(12);
    // Rows 0 to 2 receive the rotation transposed, row 3 the translation, so that
    // (p, 1) * m_ref2devtrans maps a device point to the head frame.
    m_ref2devtrans.allocate(4, 3);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m_ref2devtrans[r][c] = v[3 * c + r];
    for (int c = 0; c < 3; ++c) m_ref2devtrans[3][c] = v[9 + c];
    std::printf("found device to head transformation. \n");
}
