// FIFF value tags: integers, floats and float arrays, strings and old-packed 16-bit
// arrays. Arrays also go to the reader's work vector, where the epoch reader takes them.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <vector>

void FIL_Fiff_c::readIntPayload(Tag& t)
{
    if (payloadHolds(t, 4)) t.datavalue = readint();
}

void FIL_Fiff_c::readFloatPayload(Tag& t)
{
    if (!payloadHolds(t, 4)) return;
    if (t.size >= 8) {
        // A float array (one channel's epoch) also goes to the work vector.
        const std::vector<double> v = readfloats(static_cast<int>(t.size / 4));
        m_tmpvector.allocate_or_clear(static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i) m_tmpvector[static_cast<int>(i)] = v[i];
        t.datavalue = v[0];
    } else {
        t.datavalue = readfloat();
    }
}

void FIL_Fiff_c::readStringPayload(Tag& t)
{
    m_tag_str = readchar(static_cast<int>(t.size));
    m_tagdata.str = &m_tag_str[0];
}

void FIL_Fiff_c::readOldPackPayload(Tag& t)
{
    // An offset and a scale, then the 16-bit values.
    if (!payloadHolds(t, 8)) return;
    const double offset = readfloat();
    const double scale = readfloat();
    m_tag_ints = readshorts((t.size - 8) / 2);
    // The work vector takes exactly the values of this tag.
    m_tmpvector.allocate_or_clear(static_cast<int>(m_tag_ints.size()));
    for (size_t i = 0; i < m_tag_ints.size(); ++i) m_tmpvector[static_cast<int>(i)] = m_tag_ints[i] * scale + offset;
    m_tagdata.dataintegersigned = m_tag_ints.data();
}
