// The Morvak result file: a direct-access file of records of 500 doubles holding result
// columns of n values each, behind a record of sizes and a record of the kind and the
// column names.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds and fills direct-access files in which the value columns start at record 3 and each
// column takes recordsPerColumn(n) records. createResultFile writes the two leading records and
// leaves the unit open for its caller. creerg_ closes the new file again, and wrispa_ later
// reopens it by name, checks it against its arguments and writes one column and its name. wrierg_
// and wriold_ write a column on a unit the caller has already opened, and eiperg_ creates a file
// and fills it through wriold_. The writers compute a record number from n and the column number,
// so n must be the one the file was created with.
constexpr int32_t valuesPerRecord = 500;
constexpr int32_t recordBytes = 4 * 2 * valuesPerRecord;
constexpr int32_t nameWidth = 20;

// Rounds up without overflow near the top of the range: n = 500 gives 1, n = 501 gives 2. The
// division truncates toward zero, so n = 0 also gives 1, and the write loops have to catch that
// case themselves.
int32_t recordsPerColumn(int32_t n) { return (n - 1) / valuesPerRecord + 1; }

// Looks at the first four characters, in lower case; a shorter or different text falls through to
// 10. Kind 13 is the one whose second record carries column names.
int32_t kindCode(const std::string& kind)
{
    if (kind.compare(0, 4, "test") == 0) return 13;
    if (kind.compare(0, 4, "tehd") == 0) return 12;
    return 10;
}

// Creates the file with its first two records; false when it cannot be created or written.
bool createResultFile(const std::string& name, int32_t n, int32_t count2, int32_t count3, int32_t kind, int32_t c,
                      int32_t& unit)
{
    // With n = 1200 and c = 3 a column takes 3 records, so the file gets 3 * 3 + 2 = 11.
    const int32_t records = recordsPerColumn(n) * c + 2;
    unit = fel::createDirectFile(name, recordBytes, records);
    // unit tells the caller how far a failure got: 0 means there is nothing to close, any other
    // value is an open unit that the caller has to close.
    if (unit == 0) return false;
    int32_t ierr = 0;
    std::vector<int32_t> first(1000, 0);
    // wrispa_ reads the leading n back to make sure that its own n leads to the same column
    // positions.
    const int32_t head[8] = {n, count2, count3, 0, 0, 1, records, count3};
    std::copy(head, head + 8, first.begin());
    // wrispa_ relies on this layout: three 4-byte numbers with c as the third, then the names from
    // byte 12 on.
    std::vector<unsigned char> second;
    fel::appendValue(second, kind);
    fel::appendValue(second, int32_t{3});
    fel::appendValue(second, c);
    // Thirteen blank name slots are laid down whatever c is, which makes the record 12 + 13 * 20 =
    // 272 bytes long for this kind.
    if (kind == 13) second.insert(second.end(), 13 * nameWidth, ' ');
    const int32_t one = 1, two = 2, secondBytes = static_cast<int32_t>(second.size());
    const int32_t firstBytes = static_cast<int32_t>(first.size() * sizeof(int32_t));
    qfwrdi_(&unit, &one, first.data(), &firstBytes, &ierr);
    if (ierr == 0) qfwrdi_(&unit, &two, second.data(), &secondBytes, &ierr);
    return ierr == 0;
}

using fel::closeUnit;

// Writes column (1-based) of n values (zeros when values is null) from record first on;
// returns 0, or 1 (a full block) or 2 (the last block) for a failed write.
int writeColumn(int32_t unit, const double* values, int32_t column, int32_t first, int32_t n)
{
    const int32_t b = recordsPerColumn(n);
    const int32_t full = n / valuesPerRecord;
    std::vector<double> zeros(valuesPerRecord, 0.0);
    for (int32_t k = 0; k < b; ++k) {
        // Matters for n = 0, where b is still 1: without the break an empty block would be
        // written. For a positive multiple of 500 the loop ends before k reaches full.
        if (k == full && n % valuesPerRecord == 0) break;
        // With n = 1200 and first = 3 column 1 fills records 3 to 5 and column 2 starts at (2 - 1)
        // * 3 + 3 = 6.
        const int32_t record = (column - 1) * b + first + k;
        const int32_t count = k < full ? valuesPerRecord : n - full * valuesPerRecord;
        const double* source = values ? values + static_cast<int64_t>(k) * valuesPerRecord : zeros.data();
        // Zeros go out as a whole record even for the last block, while real values stop after
        // count so that nothing is read past the end of values.
        const int32_t bytes = (values ? count : valuesPerRecord) * 8;
        int32_t ierr = 0;
        qfwrdi_(&unit, &record, source, &bytes, &ierr);
        if (ierr != 0) return k < full ? 1 : 2;
    }
    return 0;
}

}  // namespace

extern "C" {

void creerg_(const char* name, const int32_t* n, const int32_t* count2, const int32_t* count3, const char* kind,
             const int32_t* c, int32_t nameLength, int32_t kindLength)
{
    fek::runKernelRoutine([&] {
        const std::string file = fel::argumentText(name, nameLength);
        int32_t unit = 0;
        const std::string kindText(kind, static_cast<size_t>(std::min(std::max(kindLength, 0), 4)));
        if (!createResultFile(file, *n, *count2, *count3, kindCode(kindText), *c, unit)) {
            // A unit other than 0 means that the file was created but one of its two leading
            // records failed, so it is still open.
            if (unit) closeUnit(unit);
            fel::say(" error while writing the result file " + file);
            fek::stopWithText("creerg: error");
        }
        closeUnit(unit);
    });
}

// A negative column number selects column -column and fills it with zeros; values is not read
// then. The name is stored in both cases, provided the file is of kind 13.
void wrispa_(const char* name, const double* values, const int32_t* n, const int32_t* column, const char* colname,
             int32_t nameLength, int32_t colnameLength)
{
    fek::runKernelRoutine([&] {
        const std::string file = fel::argumentText(name, nameLength);
        const int32_t unit = qfreeu_();
        int32_t ierr = 0;
        qfopdi_(&unit, file.data(), "OLD", "UNFORMATTED", &recordBytes, &ierr, static_cast<int32_t>(file.size()), 3,
                11);
        // The checks below carry on as if they had passed once fail has been called, so they
        // depend on stopWithText not returning.
        auto fail = [&] {
            if (ierr == 0) closeUnit(unit);
            else fek::setUnitState(unit, fek::unitFree);
            fek::stopWithText("wrispa: error while writing of a result column ");
        };
        if (ierr != 0) fail();
        const int32_t j = *column < 0 ? -*column : *column;
        int32_t first[3] = {0, 0, 0};
        std::vector<unsigned char> second(recordBytes);
        // Reads just the first four bytes, the n of the file. Another n could mean another number
        // of records per column, and the values would land in the wrong column.
        if (!fel::readDirectRecord(unit, 1, first, 4) || first[0] != *n || *n < 1) fail();
        if (!fel::readDirectRecord(unit, 2, second.data(), recordBytes)) fail();
        int32_t head[3];
        std::memcpy(head, second.data(), sizeof head);
        // A column outside 1 .. c would overwrite the records in front of the columns.
        if (j < 1 || head[2] < j) fail();
        if (head[0] == 13) {
            // The names of c columns must fit into the one record: 12 + 399 * 20 = 7992 bytes
            // still do, 400 names do not.
            const int64_t bytes = 12 + static_cast<int64_t>(head[2]) * nameWidth;
            if (bytes > recordBytes) fail();
            // Cut or padded to exactly 20 characters, so a shorter new name leaves no rest of the
            // old one. Column 3 has its slot at byte 12 + 2 * 20 = 52.
            std::string label(fel::argumentText(colname, colnameLength).substr(0, nameWidth));
            label.resize(nameWidth, ' ');
            std::memcpy(second.data() + 12 + (j - 1) * nameWidth, label.data(), nameWidth);
            const int32_t two = 2, length = static_cast<int32_t>(bytes);
            qfwrdi_(&unit, &two, second.data(), &length, &ierr);
            if (ierr != 0) fail();
        }
        if (writeColumn(unit, *column < 0 ? nullptr : values, j, 3, *n) != 0) fail();
        closeUnit(unit);
    });
}

// Works on a unit that is already open, with the columns starting at record 3; mode 0 writes zeros
// and does not read values.
void wrierg_(const int32_t* unit, const double* values, const int32_t* column, const int32_t* mode,
             const int32_t* n)
{
    writeColumn(*unit, *mode == 0 ? nullptr : values, *column, 3, *n);
}

// Takes the first record of the columns from the caller and passes each block through buffer,
// which needs room for min(n, 500) doubles. The second argument is not used.
void wriold_(const int32_t* unit, const int32_t*, const int32_t* column, const int32_t* first, const double* values,
             double* buffer, const int32_t* n)
{
    fek::runKernelRoutine([&] {
        const int32_t b = recordsPerColumn(*n);
        const int32_t full = *n / valuesPerRecord;
        for (int32_t k = 0; k < b; ++k) {
            // As in writeColumn, this keeps n = 0 from writing an empty record.
            if (k == full && *n % valuesPerRecord == 0) break;
            const int32_t count = k < full ? valuesPerRecord : *n - full * valuesPerRecord;
            std::copy_n(values + static_cast<int64_t>(k) * valuesPerRecord, count, buffer);
            const int32_t record = (*column - 1) * b + *first + k, bytes = count * 8;
            int32_t ierr = 0;
            qfwrdi_(unit, &record, buffer, &bytes, &ierr);
            if (ierr != 0) fek::stopWithText(k < full ? "wriold 1" : "wriold 2");
        }
    });
}

void eiperg_(double* work, const double* v1, const double* v2, const double* v3, const double* v4, const double* v5,
             const double* v6, const double* v7, const double* v8, const double* v9, const double* v10,
             const double* v11, const double* v12, const double* v13, const int32_t* n, const int32_t* count2,
             const int32_t* count3, const int32_t* c, const char* name, int32_t nameLength)
{
    // With no columns no file is created at all, and an existing one of that name is left alone.
    if (*c == 0) return;
    fek::runKernelRoutine([&] {
        const double* columns[13] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13};
        int32_t unit = 0;
        // Only thirteen value vectors exist: a larger count would read past them.
        if (*c < 0 || *c > 13 || *n < 1 ||
            !createResultFile(fel::argumentText(name, nameLength), *n, *count2, *count3, 12, *c, unit)) {
            if (unit) closeUnit(unit);
            fek::stopWithText("error output 1");
        }
        std::vector<double> buffer(valuesPerRecord);
        const int32_t three = 3;
        for (int32_t j = 1; j <= *c; ++j) {
            // work must hold n doubles; it is overwritten for every column and holds the last one
            // on return.
            std::copy_n(columns[j - 1], *n, work);
            wriold_(&unit, &unit, &j, &three, work, buffer.data(), n);
        }
        closeUnit(unit);
    });
}
}
