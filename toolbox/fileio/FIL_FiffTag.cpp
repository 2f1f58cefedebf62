// FIFF tags: the tag header, the checks every tag passes before its payload is read, and
// the choice of the payload reader by data type. The payload readers are one per group of
// types (FIL_FiffTagMatrix, FIL_FiffTagValues, FIL_FiffTagChannel, FIL_FiffTagStructs,
// FIL_FiffTagDirectory); the directory walk and the block tree are in FIL_FiffDirectory.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffBigEndian.h"
#include "toolbox/fileio/FIL_FiffConstants.h"

using namespace FIL_FiffBigEndian;
using namespace FIL_FiffConstants;

namespace {

/// Kind, type, size and next pointer of a 16-byte tag header.
void decodeHeader(const unsigned char* h, Tag& t)
{
    t.kind = beInt(h);
    t.type = beInt(h + 4);
    t.size = beInt(h + 8);
    t.next = beInt(h + 12);
}

}  // namespace

int FIL_Fiff_c::intOf(const Tag& t)
{
    // Integer tags hold exact 32-bit values; a float in their place could be anything.
    if (t.type == FIFFT_INT || t.type == FIFFT_BYTE) return static_cast<int>(t.datavalue);
    fail("tag %d at %ld has type %d where an integer is expected \n", t.kind, t.pos, t.type);
    return 0;
}

bool FIL_Fiff_c::payloadHolds(const Tag& t, long bytes)
{
    if (t.size >= bytes) return true;
    return fail("tag %d at %ld of type %d is too short (%ld bytes) \n", t.kind, t.pos, t.type, t.size);
}

Tag FIL_Fiff_c::read_tag_info()
{
    Tag t;
    t.pos = tellPos();
    unsigned char h[16];
    readBytes(h, 16);
    decodeHeader(h, t);
    if (t.next == 0) std::fseek(f, t.size, SEEK_CUR);
    else if (t.next > 0) seekTo(t.next);
    return t;
}

Tag FIL_Fiff_c::read_tag_relativ2begin(long pos)
{
    seekTo(pos);
    return read_tag();
}

Tag FIL_Fiff_c::read_tag()
{
    m_lastTagOk = true;
    Tag t;
    t.pos = tellPos();
    unsigned char h[16];
    if (!readBytes(h, 16)) return t;
    decodeHeader(h, t);
    m_tagdata = daten();
    t.data = &m_tagdata;
    const long start = t.pos + 16;
    // The size field is outside input: it must fit inside the file before anything is
    // sized from it.
    if (t.size < 0 || t.size > m_filesize - start) {
        fail("tag %d at %ld has size %ld beyond the end of the file \n", t.kind, t.pos, t.size);
        return t;
    }
    if (t.size >= 1 && !readPayload(t, start)) return t;
    if (t.next > 0) seekTo(t.next);
    return t;
}

bool FIL_Fiff_c::readPayload(Tag& t, long start)
{
    if (t.type & FIFFT_MATRIX_MASK) return readMatrixPayload(t, start);
    switch (t.type) {
    case FIFFT_BYTE:
    case FIFFT_INT: readIntPayload(t); return true;
    case FIFFT_FLOAT: readFloatPayload(t); return true;
    case FIFFT_STRING: readStringPayload(t); return true;
    case FIFFT_OLD_PACK: readOldPackPayload(t); return true;
    case FIFFT_CH_INFO_STRUCT: readChannelInfoPayload(t); return true;
    case FIFFT_ID_STRUCT: readIdPayload(t); return true;
    case FIFFT_DIR_ENTRY_STRUCT: return readDirectoryPayload(t);
    case FIFFT_DIG_POINT_STRUCT: readDigPointPayload(t); return true;
    case FIFFT_COORD_TRANS_STRUCT: readCoordTransPayload(t); return true;
    default: return true;
    }
}
