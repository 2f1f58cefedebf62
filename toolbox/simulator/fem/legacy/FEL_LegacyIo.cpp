// Shared pieces of the legacy readers and writers.
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace fel {

std::string argumentText(const char* text, int32_t length) { return fek::meaningfulText(text, length); }

// Returns the opened unit, or 0 when opening fails, so callers must test for 0 before use. The
// trailing integers are the text lengths that go with the three character arguments, 7 being that
// of \"UNKNOWN\".
int32_t openOnFreeUnit(const std::string& name, bool formatted)
{
    const int32_t unit = qfreeu_();
    int32_t ierr = 0;
    const char* form = formatted ? "FORMATTED" : "UNFORMATTED";
    qfopse_(&unit, name.data(), "UNKNOWN", form, &ierr, static_cast<int32_t>(name.size()), 7,
            static_cast<int32_t>(std::char_traits<char>::length(form)));
    if (ierr != 0) {
        // Gives the unit number back; otherwise each failed opening would leave one more unit
        // marked as taken.
        fek::setUnitState(unit, fek::unitFree);
        return 0;
    }
    return unit;
}

// Closes a file after writing and cuts it at the current position. If 400 bytes were written over
// an older file of 1000, the remaining 600 are removed. The flush comes first so that buffered
// data is in the file before its length is set.
void closeWritten(int32_t unit)
{
    if (std::FILE* file = fek::unitFile(unit)) {
        std::fflush(file);
        const off_t end = ftello(file);
        if (end >= 0 && ftruncate(fileno(file), end) != 0) std::clearerr(file);
    }
    const int32_t keep = 0;
    qfclos_(&unit, &keep);
}

void closeUnit(int32_t unit)
{
    const int32_t keep = 0;
    qfclos_(&unit, &keep);
}

int32_t createDirectFile(const std::string& name, int32_t reclen, int32_t records)
{
    // The record count is handed over beforehand, because the create call itself takes only the
    // record length.
    qfsize_(&records);
    const int32_t unit = qfreeu_();
    int32_t ierr = 0;
    qfcrdi_(&unit, name.data(), "UNFORMATTED", &reclen, &ierr, static_cast<int32_t>(name.size()), 11);
    if (ierr == 0) return unit;
    fek::setUnitState(unit, fek::unitFree);
    return 0;
}

// row counts from 0 and the values are stored column by column, ld apart: with ld 4, row 1 uses
// elements 1, 5 and 9. The index is formed in 64 bits so that large matrices do not overflow it.
// No columns give 0.
double rowNorm(const double* values, int32_t ld, int32_t row, int32_t columns)
{
    double sum = 0;
    for (int32_t l = 0; l < columns; ++l) sum += values[int64_t(l) * ld + row] * values[int64_t(l) * ld + row];
    return std::sqrt(sum);
}

std::string editD(double value, int w, int d)
{
    std::string text = fek::editE(value, w, d);
    // Only the last E is the exponent letter: 0.15E+02 becomes 0.15D+02. Text without an E is
    // returned as it is.
    const size_t e = text.rfind('E');
    if (e != std::string::npos) text[e] = 'D';
    return text;
}

// w must not be negative, as the cast would turn it into a huge length.
std::string rule(int w) { return std::string(static_cast<size_t>(w), '='); }

bool writeRecord(int32_t unit, const std::vector<unsigned char>& bytes)
{
    return fek::writeUnformattedRecord(unit, bytes.data(), bytes.size());
}

namespace {

// Common part of both readers below. With 80 bytes expected, a record of 96 is an error when exact
// is set and is otherwise returned whole, all 96 bytes; a record of 60 is an error in both cases.
std::vector<unsigned char> readChecked(int32_t unit, const std::string& file, size_t bytes, bool exact)
{
    std::vector<unsigned char> data;
    const fek::RecordRead got = fek::readUnformattedRecord(unit, data);
    if (got == fek::RecordRead::EndOfFile) fek::readError("Read error in " + file + ": end of file");
    if (got == fek::RecordRead::Corrupt) fek::readError("Read error in " + file + ": damaged record");
    if (exact ? data.size() != bytes : data.size() < bytes)
        fek::readError("Read error in " + file + ": record of " + std::to_string(data.size()) + " bytes where " +
                       std::to_string(bytes) + " are expected");
    return data;
}

}  // namespace

std::vector<unsigned char> readRecord(int32_t unit, const std::string& file, size_t bytes)
{
    return readChecked(unit, file, bytes, true);
}

std::vector<unsigned char> readRecordAtLeast(int32_t unit, const std::string& file, size_t bytes)
{
    return readChecked(unit, file, bytes, false);
}

}  // namespace fel
