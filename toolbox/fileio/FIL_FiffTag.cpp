// FIFF tags: the reader's life cycle, the big-endian primitive readers and the decoding
// of one tag's payload. The directory, the block tree and the searches are in
// FIL_FiffDirectory.cpp; what the payloads mean is decided by the reading operations.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace FIL_FiffConstants;

namespace {

uint32_t be32(const unsigned char* b)
{
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

int beInt(const unsigned char* b) { return static_cast<int>(be32(b)); }

double beFloat(const unsigned char* b)
{
    const uint32_t u = be32(b);
    float x;
    std::memcpy(&x, &u, sizeof x);
    return static_cast<double>(x);
}

// Fills m (nrows x ncols) from big-endian 32-bit words stored row after row.
template <class Word>
void unpackRows(const std::vector<unsigned char>& raw, int ncols, int nrows, Word word, CON_Matrix_t<double>& m)
{
    m.allocate_or_clear(nrows, ncols);
    size_t k = 0;
    for (int r = 0; r < nrows; ++r) {
        double* row = m.rowdata(r);
        for (int c = 0; c < ncols; ++c, k += 4) row[c] = word(&raw[k]);
    }
}

}  // namespace

FIL_Fiff_c::FIL_Fiff_c(const char* name) : m_name(name) {}

FIL_Fiff_c::~FIL_Fiff_c()
{
    if (f) std::fclose(f);
}

void FIL_Fiff_c::Endianess()
{
    // The files are big-endian and every supported host is little-endian with 4-byte
    // ints and floats; the primitive readers always swap.
    m_isLittleEndian = true;
    std::printf("detected: Little-Endian \n");
    m_x64_system = true;
    std::printf("detected: 64 bit System \n");
}

bool FIL_Fiff_c::fail(const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::fputs(text, stdout);
    if (m_failure.empty()) {
        m_failure = text;
        while (!m_failure.empty() && (m_failure.back() == '\n' || m_failure.back() == ' ')) m_failure.pop_back();
    }
    m_failed = true;
    m_lastTagOk = false;
    return false;
}

bool FIL_Fiff_c::readBytes(void* to, size_t n)
{
    if (n == 0) return true;
    if (f && std::fread(to, 1, n, f) == n) return true;
    std::memset(to, 0, n);
    if (!m_failed || m_lastTagOk) fail("unexpected end of file \n");
    return false;
}

void FIL_Fiff_c::seekTo(long pos)
{
    if (f) std::fseek(f, pos, SEEK_SET);
}

long FIL_Fiff_c::tellPos() { return f ? std::ftell(f) : 0; }

int FIL_Fiff_c::readint()
{
    unsigned char b[4];
    readBytes(b, 4);
    return beInt(b);
}

int FIL_Fiff_c::readshort()
{
    unsigned char b[2];
    readBytes(b, 2);
    return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

double FIL_Fiff_c::readfloat()
{
    unsigned char b[4];
    readBytes(b, 4);
    return beFloat(b);
}

std::vector<int> FIL_Fiff_c::readint_pointer()
{
    return {readint(), readint()};
}

std::vector<int> FIL_Fiff_c::readshorts(long n)
{
    std::vector<unsigned char> raw(static_cast<size_t>(n) * 2);
    readBytes(raw.data(), raw.size());
    std::vector<int> out(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]));
    return out;
}

std::vector<double> FIL_Fiff_c::readfloats(int n)
{
    std::vector<unsigned char> raw(static_cast<size_t>(n) * 4);
    readBytes(raw.data(), raw.size());
    std::vector<double> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[i] = beFloat(&raw[4 * static_cast<size_t>(i)]);
    return out;
}

std::string FIL_Fiff_c::readchar(int n)
{
    std::string s(static_cast<size_t>(n), '\0');
    readBytes(&s[0], s.size());
    s.push_back('\n');
    return s;
}

void FIL_Fiff_c::readintmatrix(int ncols, int nrows)
{
    std::vector<unsigned char> raw(static_cast<size_t>(ncols) * nrows * 4);
    readBytes(raw.data(), raw.size());
    unpackRows(raw, ncols, nrows, beInt, m_tmpmatrix);
}

void FIL_Fiff_c::readfloatmatrix(int ncols, int nrows)
{
    std::vector<unsigned char> raw(static_cast<size_t>(ncols) * nrows * 4);
    readBytes(raw.data(), raw.size());
    unpackRows(raw, ncols, nrows, beFloat, m_tmpmatrix);
}

int FIL_Fiff_c::intOf(const Tag& t)
{
    // Integer tags hold exact 32-bit values; a float in their place could be anything.
    if (t.type == FIFFT_INT || t.type == FIFFT_BYTE) return static_cast<int>(t.datavalue);
    fail("tag %d at %ld has type %d where an integer is expected \n", t.kind, t.pos, t.type);
    return 0;
}

Tag FIL_Fiff_c::read_tag_info()
{
    Tag t;
    t.pos = tellPos();
    unsigned char h[16];
    readBytes(h, 16);
    t.kind = beInt(h);
    t.type = beInt(h + 4);
    t.size = beInt(h + 8);
    t.next = beInt(h + 12);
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
    t.kind = beInt(h);
    t.type = beInt(h + 4);
    t.size = beInt(h + 8);
    t.next = beInt(h + 12);
    m_tagdata = daten();
    t.data = &m_tagdata;
    const long start = t.pos + 16;
    // The size field is outside input: it must fit inside the file before anything is
    // sized from it.
    if (t.size < 0 || t.size > m_filesize - start) {
        fail("tag %d at %ld has size %ld beyond the end of the file \n", t.kind, t.pos, t.size);
        return t;
    }
    auto needs = [&](long bytes) {
        if (t.size >= bytes) return true;
        return fail("tag %d at %ld of type %d is too short (%ld bytes) \n", t.kind, t.pos, t.type, t.size);
    };

    if (t.size >= 1) {
        if (t.type & FIFFT_MATRIX_MASK) {
            // Elements row by row, then the dimensions, then their number. The previous
            // matrix never survives a matrix tag, so no caller sees stale values.
            m_tmpmatrix.clear();
            if (!needs(12)) return t;
            seekTo(start + t.size - 4);
            const int ndim = readint();
            if (ndim != 2) {
                fail("matrix tag %d at %ld has %d dimensions; two are expected \n", t.kind, t.pos, ndim);
                return t;
            }
            seekTo(start + t.size - 12);
            const int d0 = readint(), d1 = readint();
            if (d0 < 0 || d1 < 0) {
                fail("matrix tag %d at %ld has negative dimensions \n", t.kind, t.pos);
                return t;
            }
            t.dimx = d0 < d1 ? d0 : d1;
            t.dimy = d0 < d1 ? d1 : d0;
            seekTo(start);
            const int elem = t.type & FIFFT_ELEMENT_MASK;
            if (elem == FIFFT_INT || elem == FIFFT_FLOAT) {
                // Compared by division first, so that no product of two file values overflows.
                const long values = (t.size - 12) / 4;
                if ((t.size - 12) % 4 != 0 || (d0 > 0 && d1 > values / d0) ||
                    static_cast<long>(d0) * d1 != values) {
                    fail("matrix tag %d at %ld: %d x %d elements do not fit its %ld bytes \n", t.kind,
                         t.pos, d1, d0, t.size);
                    return t;
                }
                if (elem == FIFFT_INT) readintmatrix(d0, d1);
                else readfloatmatrix(d0, d1);
            }
        } else {
            switch (t.type) {
            case FIFFT_BYTE:
            case FIFFT_INT:
                if (needs(4)) t.datavalue = readint();
                break;
            case FIFFT_FLOAT:
                if (!needs(4)) break;
                if (t.size >= 8) {
                    // A float array (one channel's epoch) also goes to the work vector.
                    const std::vector<double> v = readfloats(static_cast<int>(t.size / 4));
                    m_tmpvector.allocate_or_clear(static_cast<int>(v.size()));
                    for (size_t i = 0; i < v.size(); ++i) m_tmpvector[static_cast<int>(i)] = v[i];
                    t.datavalue = v[0];
                } else {
                    t.datavalue = readfloat();
                }
                break;
            case FIFFT_STRING:
                m_tag_str = readchar(static_cast<int>(t.size));
                m_tagdata.str = &m_tag_str[0];
                break;
            case FIFFT_OLD_PACK: {
                if (!needs(8)) break;
                const double offset = readfloat();
                const double scale = readfloat();
                m_tag_ints = readshorts((t.size - 8) / 2);
                // The work vector takes exactly the values of this tag.
                m_tmpvector.allocate_or_clear(static_cast<int>(m_tag_ints.size()));
                for (size_t i = 0; i < m_tag_ints.size(); ++i)
                    m_tmpvector[static_cast<int>(i)] = m_tag_ints[i] * scale + offset;
                m_tagdata.dataintegersigned = m_tag_ints.data();
                break;
            }
            case FIFFT_CH_INFO_STRUCT: {
                if (!needs(96)) break;
                if (m_channel_count >= static_cast<long>(m_channels.size())) {
                    fail("channel-info tag at %ld beyond the channel count %ld \n", t.pos,
                         static_cast<long>(m_channels.size()));
                    break;
                }
                channels& ch = m_channels[m_channel_count];
                ch.scanno = readint();
                ch.logno = readint();
                ch.kind = readint();
                ch.range = readfloat();
                ch.cal = readfloat();
                ch.coil_type = readint();
                const std::vector<double> loc = readfloats(12);
                for (int i = 0; i < 12; ++i) ch.loc[i] = loc[i];
                ch.coord_frame = 0;
                if (ch.kind == FIFFV_REF_MEG_CH || ch.kind == FIFFV_MEG_CH) {
                    for (int i = 0; i < 12; ++i) ch.coil_trans[i] = ch.loc[i];
                    ch.coil_trans[12] = ch.coil_trans[13] = ch.coil_trans[14] = 0.0;
                    ch.coil_trans[15] = 1.0;
                    ch.coord_frame = FIFFV_COORD_DEVICE;
                    ch.eeg_loc_x = ch.eeg_loc_y = ch.eeg_loc_z = 0.0;
                } else if (ch.kind == FIFFV_EEG_CH) {
                    ch.coord_frame = FIFFV_COORD_HEAD;
                    ch.eeg_loc_x = ch.loc[0];
                    ch.eeg_loc_y = ch.loc[1];
                    ch.eeg_loc_z = ch.loc[2];
                }
                ch.unit = readint();
                ch.unit_mul = readint();
                const std::string name = readchar(16);
                ch.chan_name = std::string(name.c_str());
                std::printf("%s ", ch.chan_name.c_str());
                ++m_channel_count;
                break;
            }
            case FIFFT_ID_STRUCT:
                if (!needs(20)) break;
                m_tagdata.version = readint();
                m_tag_ints = readint_pointer();
                m_tagdata.machid = m_tag_ints.data();
                m_tagdata.machid_len = 2;
                m_tagdata.secs = readint();
                m_tagdata.usecs = readint();
                break;
            case FIFFT_DIR_ENTRY_STRUCT: {
                long n = t.size / 16 - 1;  // the last stored entry is not read
                if (n < 0) n = 0;
                if (n > kMaxTags) {
                    fail("directory of %ld entries is too long \n", n);
                    break;
                }
                std::vector<unsigned char> raw(static_cast<size_t>(n) * 16);
                if (!readBytes(raw.data(), raw.size())) break;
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
                        return t;
                    }
                }
                m_numberoftags = n;
                break;
            }
            case FIFFT_DIG_POINT_STRUCT:
                if (!needs(20)) break;
                m_tagdata.version = readint();
                m_tagdata.secs = readint();
                m_tag_doubles = readfloats(3);
                m_tagdata.pos = m_tag_doubles.data();
                m_tagdata.value = 0;
                break;
            case FIFFT_COORD_TRANS_STRUCT: {
                if (!needs(56)) break;
                readint();
                readint();
                const std::vector<double> v = readfloats(12);
                // Rows 0 to 2 receive the rotation transposed, row 3 the translation, so
                // that (p, 1) * m_ref2devtrans maps a device point to the head frame.
                m_ref2devtrans.allocate(4, 3);
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r) m_ref2devtrans[r][c] = v[3 * c + r];
                for (int c = 0; c < 3; ++c) m_ref2devtrans[3][c] = v[9 + c];
                std::printf("found device to head transformation. \n");
                break;
            }
            default:
                break;
            }
        }
    }
    if (t.next > 0) seekTo(t.next);
    return t;
}
