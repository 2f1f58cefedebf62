// Small shared pieces of the legacy readers and writers: opening a file on a free unit of
// the QORVEN table, closing a written file at its last record, terminal lines and the
// edit descriptors the legacy formats use beside the kernel's.
#ifndef FEM_LEGACY_FEL_LEGACYIO_H
#define FEM_LEGACY_FEL_LEGACYIO_H

#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fel {

/// A line on the terminal unit.
using fek::say;

/// The name of a blank-padded text argument without its trailing blanks.
std::string argumentText(const char* text, int32_t length);

/// Opens the named file on a free unit (status UNKNOWN: opened when it exists, created
/// otherwise). Returns the unit, or 0 when the open failed (qfopse_ wrote its line and
/// the unit is given back).
int32_t openOnFreeUnit(const std::string& name, bool formatted);
/// Ends a written file at what was written last (a sequential write makes its record
/// the last one) and closes the unit.
void closeWritten(int32_t unit);

/// Closes a unit of the QORVEN table (mode 0: the file stays).
void closeUnit(int32_t unit);
/// Creates a direct-access file of `records` records of `reclen` bytes on a free unit
/// (an old file of the name is replaced); 0 when it cannot be created.
int32_t createDirectFile(const std::string& name, int32_t reclen, int32_t records);

/// The Euclidean norm of row `row` (0-based) over the first `columns` columns of a
/// column-major array of leading dimension ld.
double rowNorm(const double* values, int32_t ld, int32_t row, int32_t columns);

/// Dw.d: Ew.d with the exponent letter D.
std::string editD(double value, int w, int d);
/// w equal signs.
std::string rule(int w = 78);

/// Writes a record of 4-byte integers, doubles or characters on an unformatted unit;
/// false when the write fails.
bool writeRecord(int32_t unit, const std::vector<unsigned char>& bytes);
template <class T>
void appendBytes(std::vector<unsigned char>& bytes, const T* values, int64_t count)
{
    if (count <= 0) return;
    const auto* first = reinterpret_cast<const unsigned char*>(values);
    bytes.insert(bytes.end(), first, first + count * static_cast<int64_t>(sizeof(T)));
}
template <class T>
void appendValue(std::vector<unsigned char>& bytes, T value)
{
    appendBytes(bytes, &value, 1);
}

/// Reads the next unformatted sequential record of an input unit; the end of the file, a
/// damaged record or one of another length than `bytes` is a read error naming the file.
std::vector<unsigned char> readRecord(int32_t unit, const std::string& file, size_t bytes);
/// The same for a record of at least `bytes` bytes (the rest is not used).
std::vector<unsigned char> readRecordAtLeast(int32_t unit, const std::string& file, size_t bytes);

/// Reads record irec (1-based) of a direct-access unit opened by qfopdi_ or qfcrdi_:
/// nbytes bytes into buffer; false when the unit is not such a unit or the record is
/// not there in full.
bool readDirectRecord(int32_t unit, int32_t irec, void* buffer, int32_t nbytes);

}  // namespace fel

#endif
