// FIFF primitive readers at the current file position: big-endian integers, shorts,
// floats, strings and matrices of 32-bit words, converted to the host. A short read sets
// the failure flag and yields zeros. What the values mean is decided by the tag readers.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffBigEndian.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace FIL_FiffBigEndian;

namespace {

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
