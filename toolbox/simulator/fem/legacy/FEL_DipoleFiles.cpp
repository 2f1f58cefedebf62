// Dipole lists in the dipole-file format of the CURRY program, the eigenvalue and
// eigenvector files of the two eigenvalue packages, the node-order file and the integer
// edit descriptor as wide as a number.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"

#include "toolbox/simulator/fem/legacy/FEL_CardReaders.h"

#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fek::editE;
using fek::editF;
using fek::editG;
using fek::editI;
using fel::word;

// The dipole file around its dipole lines: the two head lines, the lines, the last line.
void writeDipoleFile(const std::string& name, const char* stopText, const std::vector<std::string>& lines)
{
    const int32_t unit = fel::openOnFreeUnit(name, true);
    if (unit == 0) fek::stopWithText(stopText);
    fek::writeText(unit, editI(1, 3) + " " + editF(1.0, 6, 1) + " " + editF(2.0, 6, 1));
    fek::writeText(unit, editI(static_cast<int64_t>(lines.size()), 4) + " " + editI(0, 3) + " " + editI(0, 3) + " " +
                             editI(0, 3) + " " + editF(0.2, 6, 1));
    for (const std::string& line : lines) fek::writeText(unit, line);
    fek::writeText(unit, editF(0.5, 6, 1) + " " + editF(0.5, 6, 1));
    fel::closeWritten(unit);
}

// "(c(f6.1,1x),c(e12.5,1x))" with c = 1, 2 or 3.
std::string dipoleLine(const double* position, const double* moment, int32_t c)
{
    // The count is held between 1 and 3 and applies to position and moment alike: c = 2 gives two
    // positions, each followed by a blank, then two moments with a blank between them and none at
    // the end.
    const int32_t shown = std::min(std::max(c, 1), 3);
    std::string line;
    for (int32_t l = 0; l < shown; ++l) line += editF(position[l], 6, 1) + " ";
    for (int32_t l = 0; l < shown; ++l) line += editE(moment[l], 12, 5) + (l + 1 < shown ? " " : "");
    return line;
}

using fel::rowNorm;

bool secondPackage() { return fek::log1(29) != 0; }

}  // namespace

namespace fel {

int32_t readNodeOrder(int32_t* order, int32_t m, const std::string& file)
{
    int32_t count = 0;
    if (m > 0) std::fill(order, order + m, 0);
    const int32_t unit = fek::openInputUnit(file);
    if (unit == 0) {
        std::string padded = file;
        padded.resize(std::max<size_t>(padded.size(), 80), ' ');
        fel::say("error while opening ");
        fel::say(padded);
        fel::say(" in -reaord-");
        fek::plainStop();
    }
    fek::UnitCloser closer(unit);
    std::string line;
    auto corrupt = [] { fek::stopWithText("fehler reaord, file corrupted"); };
    // Cards before the heading are skipped. Lower-casing makes the search independent of letter
    // case, and a file without the heading ends in the corrupt stop.
    do {
        if (!fek::readRecord(unit, line)) corrupt();
    } while (!fek::Card(line).lowered().holds("boi - knotennummernkarte"));
    for (;;) {
        if (!fek::readRecord(unit, line))
            fek::readError("Read error in " + file + ": end of file inside the node-order cards");
        const fek::Card card(line);
        if (card.lowered().holds("eoi -")) return count;
        // Twelve six-column fields start at 8, 14 and so on up to 74, so the last ends within the
        // 80-column card.
        for (int field = 0; field < 12; ++field) {
            int32_t node = 0;
            if (!fek::parseIntegerField(card.field(8 + 6 * field, 6), node)) corrupt();
            if (node == 0) continue;
            // Tested after zeros are skipped and before the write, so exactly m numbers fit and
            // further zero fields do not count.
            if (count >= m) {
                fel::say(" reaord: the order list holds only " + std::to_string(m) + " numbers: " + file);
                fek::stopWithText("reaord: order list full");
            }
            order[count++] = node;
        }
    }
}

}  // namespace fel

extern "C" {

// Rows are kept when their norm exceeds ratio times the largest norm: with a largest of 10 and a
// ratio of 0.1, those above 1. Setting all puts the threshold at 0, which still drops rows of norm
// 0.
void curdip_(const double* pos, const double* mom, const int32_t* s, const int32_t* c, const char* name,
             const double* ratio, const int32_t* all, int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        double h = 0;
        for (int32_t i = 0; i < *s; ++i) h = std::max(h, rowNorm(mom, *s, i, *c));
        if (*all != 0) h = 0;
        std::vector<std::string> lines;
        for (int32_t i = 0; i < *s; ++i) {
            // The negated comparison also drops a row whose norm is not a number. The strict test
            // leaves a list of zero moments empty, and the file then states a count of 0.
            if (!(rowNorm(mom, *s, i, *c) > h * *ratio)) continue;
            double p[3] = {}, m[3] = {};
            for (int32_t l = 0; l < std::min(*c, 3); ++l) {
                p[l] = pos[int64_t(l) * *s + i];
                m[l] = mom[int64_t(l) * *s + i];
            }
            lines.push_back(dipoleLine(p, m, *c));
        }
        writeDipoleFile(fel::argumentText(name, nameLength), "curdip: qfopse", lines);
    });
}

// Selects by norm as curdip_ does, but takes the moments from a solution vector: list gives the
// dipole's entry in map, and map the 1-based node whose position is written.
void curtim_(const int32_t* list, const int32_t* map, const double* pos, const double* orient,
             const double* solution, const char* name, const double* ratio, int32_t nameLength)
{
    fek::runKernelRoutine([&] {
        word<int32_t>(anli_, 8) = 1;
        const int32_t dipoles = word<int32_t>(anli_, 2), k = geo1_.sourceDirections;
        const int32_t s = fla1_.nodes, c = fla1_.dimension;
        auto norm = [&](int32_t i) {
            double sum = 0;
            // solution holds the k components of one dipole side by side, whereas pos and orient
            // are stored by component with s nodes each; the two index forms must not be mixed up.
            for (int32_t l = 0; l < k; ++l) sum += solution[int64_t(i) * k + l] * solution[int64_t(i) * k + l];
            return std::sqrt(sum);
        };
        double h = 0;
        for (int32_t i = 0; i < dipoles; ++i) h = std::max(h, norm(i));
        std::vector<std::string> lines;
        for (int32_t i = 0; i < dipoles; ++i) {
            if (!(norm(i) > h * *ratio)) continue;
            const int32_t f = map[list[i] - 1] - 1;
            double m[3] = {0, 0, 0}, p[3] = {0, 0, 0};
            for (int32_t l = 0; l < std::min(c, 3); ++l) {
                p[l] = pos[int64_t(l) * s + f];
                // With flag 14 set, the direction from orient is scaled by the single amplitude at
                // the dipole's first place; otherwise the components are taken from solution as
                // they are.
                m[l] = fek::log1(14) ? orient[int64_t(l) * s + f] * solution[int64_t(i) * k]
                                     : solution[int64_t(i) * k + l];
            }
            // Without flag 5 just the first component survives, whichever branch produced it; the
            // selection above has still used the full norm.
            if (!fek::log1(5)) m[1] = m[2] = 0.0;
            lines.push_back(dipoleLine(p, m, c));
        }
        writeDipoleFile(fel::argumentText(name, nameLength), "curtim: qfopse", lines);
    });
}

// Writes the eigenpairs twice: as a text table, and as five records that reaeig_ reads back in the
// same order, namely package flag, pair count, node count, two table columns and vectors. A change
// of that order has to be made in both routines.
void wrieig_(const double* table1, const double* vectors1, const double* table2, const double* vectors2,
             const int32_t* index)
{
    fek::runKernelRoutine([&] {
        const bool second = secondPackage();
        const int32_t stored = word<int32_t>(laso_, 15), perLine = word<int32_t>(laso_, 14);
        const int32_t ld = second ? word<int32_t>(lnzc_, 1) : word<int32_t>(laso_, 9);
        const double* table = second ? table2 : table1;
        const int32_t n = geo1_.nodes;
        int32_t unit = fel::openOnFreeUnit(fek::fileName(31), true);
        if (unit == 0) {
            fel::say("error filnam(31) ");
            fek::stopWithText("wrieig");
        }
        const std::string header = "# eigenwert res-nrm acc-est err-est";
        fek::writeText(unit, header);
        fel::say(header);
        double running = 0;
        for (int32_t i = 0; i < stored; ++i) {
            // Running sum of the first table column, printed last in the line: values 4, 2, 1 show
            // 4, 6, 7.
            running += table[i];
            std::string line = " " + editI(i + 1, 5);
            for (int32_t j = 0; j < perLine; ++j) line += " " + editG(table[int64_t(j) * ld + i], 12, 5);
            line += " " + editG(running, 12, 5);
            fek::writeText(unit, line);
            fel::say(line);
        }
        fel::closeWritten(unit);
        const std::string vectorsFile = fek::fileName(32);
        unit = fel::openOnFreeUnit(vectorsFile, false);
        if (unit == 0) {
            fel::say("error filnam(32) ");
            fek::stopWithText("wrieig");
        }
        fel::say("writing file: " + vectorsFile);
        std::vector<std::vector<unsigned char>> records(5);
        fel::appendValue(records[0], int32_t{second ? 1 : 0});
        fel::appendValue(records[1], stored);
        fel::appendValue(records[2], n);
        // Both packages store as many eigenpairs as record 2 states.
        for (int32_t j = 0; j < 2; ++j) fel::appendBytes(records[3], table + int64_t(j) * ld, stored);
        for (int32_t v = 0; v < stored; ++v) {
            // The second package's vectors are reached through the 1-based index, so the file
            // holds them already in the order that index gives, and reaeig_ can read them straight
            // in without it.
            const int64_t column = second ? index[v] - 1 : v;
            fel::appendBytes(records[4], (second ? vectors2 : vectors1) + column * n, n);
        }
        bool written = true;
        // After one failed record the short-circuit skips the rest; the unit is closed before the
        // failure is reported.
        for (const auto& record : records) written = written && fel::writeRecord(unit, record);
        fel::closeWritten(unit);
        if (!written) fek::stopWithText("wrieig");
        fel::say("wrote   file: " + vectorsFile);
    });
}

// Mode 0 reads just the first two records, to set the package flag and the pair count; other modes
// read all five. A file that does not exist is no error: the routine returns and leaves the arrays
// and counts as they were.
void reaeig_(double* table1, double* vectors1, double* table2, double* vectors2, const int32_t* mode)
{
    fek::runKernelRoutine([&] {
        const std::string file = fek::fileName(32);
        if (!qfilda_(file.data(), static_cast<int32_t>(file.size()))) return;
        const int32_t unit = fek::openInputUnit(file);
        if (unit == 0) {
            fel::say("error filnam(32) ");
            fek::stopWithText("reaeig");
        }
        fek::UnitCloser closer(unit);
        auto integer = [&] {
            // Each call consumes one four-byte record, so the calls have to follow the writing
            // order.
            int32_t v = 0;
            std::memcpy(&v, fel::readRecord(unit, file, 4).data(), 4);
            return v;
        };
        int32_t& stored = word<int32_t>(laso_, 15);
        if (*mode == 0) {
            const int32_t package = integer();
            // A nonzero flag 23 keeps the present package even if the file names another.
            if (package != fek::log1(29) && fek::log1(23) == 0) {
                fel::say(" WARNING: redefined name of the eigenvector package");
                fek::log1(29) = package;
            }
            stored = integer();
        } else {
            fel::say("reading file: " + file);
            integer();
            stored = integer();
            const bool second = secondPackage();
            const int32_t ld = second ? word<int32_t>(lnzc_, 29) : word<int32_t>(laso_, 9);
            // The arrays hold laso_ word 9 eigenvectors and tables of leading dimension ld.
            if (word<int32_t>(laso_, 9) < stored || ld < stored || stored < 0) {
                fel::say(" ERROR (!!!) nwriln > nvala in reaeig");
                fek::stopWithText("reaeig");
            }
            if (integer() != geo1_.nodes) fek::stopWithText("npogeo >< ndummy in reaeig");
            const int32_t n = geo1_.nodes;
            const auto columns = fel::readRecord(unit, file, size_t(2) * stored * sizeof(double));
            double* table = second ? table2 : table1;
            // The file holds the two columns packed, stored values each, while the caller's table
            // has ld rows; hence each column is copied to its own start.
            for (int32_t j = 0; j < 2; ++j)
                if (stored > 0)
                    std::memcpy(table + int64_t(j) * ld, columns.data() + size_t(j) * stored * sizeof(double),
                                size_t(stored) * sizeof(double));
            const auto vectors = fel::readRecord(unit, file, size_t(stored) * n * sizeof(double));
            if (!vectors.empty()) std::memcpy(second ? vectors2 : vectors1, vectors.data(), vectors.size());
            fel::say("read    file: " + file);
        }
        // Lowers the number of modes to what the file holds and never raises it: 20 wanted and 12
        // stored gives 12.
        if (stored < word<int32_t>(laso_, 11)) {
            fel::say(" WARNING: nmodes redefined to " + editI(stored, 6));
            word<int32_t>(laso_, 11) = stored;
        }
    });
}

void reaord_(int32_t* order, const int32_t* m, int32_t* count, const char* name, int32_t nameLength)
{
    *count = 0;
    fek::runKernelRoutine([&] { *count = fel::readNodeOrder(order, *m, fel::argumentText(name, nameLength)); });
}

void chifrm_(char* text, const int32_t*, const int32_t* number, int32_t textLength)
{
    // Digits from the single-precision logarithm; numbers below 1 have no logarithm:
    // 0 takes one digit and a negative number its digits and the sign.
    const int32_t value = *number;
    int32_t digits = 1;
    // 250 has a logarithm of about 2.4, cut to 2, and adding 1 gives 3. For -12 the text length of
    // 3 already includes the sign.
    if (value >= 1) digits = static_cast<int32_t>(std::log10(static_cast<float>(value))) + 1;
    else if (value < 0) digits = static_cast<int32_t>(std::to_string(value).size());
    // The width is itself edited in six columns, so the digit count stands behind blanks, which
    // Fortran ignores in a format.
    fek::storePadded(text, textLength, "(i" + editI(digits, 6) + ")");
}
}
