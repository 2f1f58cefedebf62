// FIFF directory tags: the stored tag directory replaces the reader's directory, each
// entry checked to lie inside the file. Scanning a file without one is in
// FIL_FiffDirectory.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffBigEndian.h"

#include <vector>

using namespace FIL_FiffBigEndian;

bool FIL_Fiff_c::readDirectoryPayload(Tag& t)
{
    long n = t.size / 16 - 1;  // the last stored entry is not read
    if (n < 0) n = 0;
    if (n > kMaxTags) {
        fail("directory of %ld entries is too long \n", n);
        return true;
    }
    std::vector<unsigned char> raw(static_cast<size_t>(n) * 16);
    if (!readBytes(raw.data(), raw.size())) return true;
    m_dir.assign(static_cast<size_t>(n), Tag());
    for (long i = 0; i < n; ++i) {
        Tag& e = m_dir[i];
        e.kind = beInt(&raw[16 * i]);
        e.type = beInt(&raw[16 * i + 4]);
        e.size = beInt(&raw[16 * i + 8]);
        e.pos = beInt(&raw[16 * i + 12]);
        if (e.pos < 0 || e.size < 0 || e.pos + 16 + e.size > m_filesize) {
            m_dir.clear();
            m_numberoftags = 0;
            fail("directory entry %ld points outside the file \n", i);
            return false;
        }
    }
    m_numberoftags = n;
    return true;
}
