// The equation-system dump for external solvers (a direct-access pair of system and
// solution files), the range-wise conversion into unsymmetric row storage, and the
// influence-matrix file with its checking reader.
#include "toolbox/simulator/fem/legacy/FEL_LegacyFiles.h"

#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using fek::editE;

using fel::closeUnit;
using fel::createDirectFile;

// Writes two values as one direct-access record. They are gathered in a byte buffer rather than a
// struct, whose alignment could put padding between an integer and a double. Returns false when
// the write reports an error, leaving the caller to close the unit and stop.
template <class A, class B>
bool writePair(int32_t unit, int32_t record, A a, B b)
{
    std::vector<unsigned char> bytes;
    fel::appendValue(bytes, a);
    fel::appendValue(bytes, b);
    const int32_t size = static_cast<int32_t>(bytes.size());
    int32_t ierr = 0;
    qfwrdi_(&unit, &record, bytes.data(), &size, &ierr);
    return ierr == 0;
}

// Used for the count records at the head of both files; it passes just 4 bytes, although those
// files are created with a record length meant for pairs or triples.
bool writeInteger(int32_t unit, int32_t record, int32_t value)
{
    const int32_t size = 4;
    int32_t ierr = 0;
    qfwrdi_(&unit, &record, &value, &size, &ierr);
    return ierr == 0;
}

// Writes one matrix entry with its one-based row and column, so a reader needs no row pointers.
bool writeTriple(int32_t unit, int32_t record, int32_t row, int32_t column, double value)
{
    std::vector<unsigned char> bytes;
    fel::appendValue(bytes, row);
    fel::appendValue(bytes, column);
    fel::appendValue(bytes, value);
    const int32_t size = static_cast<int32_t>(bytes.size());
    int32_t ierr = 0;
    qfwrdi_(&unit, &record, bytes.data(), &size, &ierr);
    return ierr == 0;
}

// The solution file holds n, then the pairs (i, x_i). The system file holds n and m, then m matrix
// triples, then n right-hand side pairs. For n = 2 and m = 4, records 3 to 6 are triples and 7 to
// 8 are pairs, 8 in total, which is the m + n + 2 given at creation.
void writeAmgFiles(const std::string& system, const std::string& solution, const int32_t* iu, const int32_t* ju,
                   const double* au, const double* nb, const double* x)
{
    const int32_t n = geo1_.nodes, m = geo1_.unsymmetricEntries;
    const int32_t none = 0, one = 1, two = 2;
    // The counts 1, 1, 0 correspond to the one integer and one double of a pair; the system file
    // passes 2, 1, 0 for its triples. The extra record is for n.
    int32_t unit = createDirectFile(solution, qfrecl_(&one, &one, &none), n + 1);
    if (unit == 0) {
        fel::say("Error when writing" + solution);
        fek::stopWithText("amgsav: error");
    }
    bool written = writeInteger(unit, 1, n);
    // The test of written ends the loop at the first failed record, and the unit is closed before
    // the stop below.
    for (int32_t i = 1; written && i <= n; ++i) written = writePair(unit, i + 1, i, x[i - 1]);
    closeUnit(unit);
    if (!written) fek::stopWithText("wrisol: error while writing of a result record for AMG-test");
    unit = createDirectFile(system, qfrecl_(&two, &one, &none), m + n + 2);
    if (unit == 0) {
        fel::say(" error while writing the result file " + system);
        fek::stopWithText("amgsav: error");
    }
    written = writeInteger(unit, 1, n) && writeInteger(unit, 2, m);
    for (int32_t i = 1; written && i <= n; ++i) {
        const int32_t last = i < n ? iu[i] - 1 : m;  // row i ends before the next row's pointer
        // k is a one-based entry position, and two count records come first, so entry 1 goes to
        // record 3.
        for (int32_t k = iu[i - 1]; written && k <= last; ++k) written = writeTriple(unit, k + 2, i, ju[k - 1], au[k - 1]);
    }
    // The right-hand side follows the last triple, which sits in record m + 2.
    for (int32_t i = 1; written && i <= n; ++i) written = writePair(unit, m + 2 + i, i, nb[i - 1]);
    closeUnit(unit);
    if (!written) fek::stopWithText("wriamg: error while writing of a result record ");
}

}  // namespace

extern "C" {

// Expands the symmetric matrix into au, puts the negated b into work, and dumps the system in the
// format chosen by fsol_.word[1]. The structure iu, ju must already be set up. With a value other
// than 1 or 2 no file is written, but au and work are still filled.
void wriequ_(const char* sysname, const char* solname, const int32_t* ia, const int32_t* ja, const double* a,
             const double* x, const double* b, double* work, const int32_t* iu, const int32_t* ju, double* au,
             int32_t sysLength, int32_t solLength)
{
    fek::runKernelRoutine([&] {
        fel::say(" Transform stiff.-matrix to unsym. comp. stor. format:");
        stouma_(ia, ja, a, iu, ju, au);
        // The dump functions receive this negated copy as right-hand side; b itself stays
        // unchanged.
        for (int32_t i = 0; i < geo1_.nodes; ++i) work[i] = -b[i];
        if (fsol_.word[1] == 1) {
            fel::say(" Write out in AMG-format");
            amgsav_(sysname, solname, iu, ju, au, work, x, sysLength, solLength);
        } else if (fsol_.word[1] == 2) {
            fel::say(" Write out in Krylov-format");
            krysav_(sysname, iu, ju, au, work, x, sysLength);
        }
    });
}

// The names arrive with separate lengths at the end of the argument list, and argumentText turns
// each pair into a string.
void amgsav_(const char* sysname, const char* solname, const int32_t* iu, const int32_t* ju, const double* au,
             const double* nb, const double* x, int32_t sysLength, int32_t solLength)
{
    fek::runKernelRoutine([&] {
        writeAmgFiles(fel::argumentText(sysname, sysLength), fel::argumentText(solname, solLength), iu, ju, au, nb, x);
    });
}

// Fills au row by row from the lower-triangle storage: the diagonal first, then the stored entries
// left of it, then the entries right of it, fetched from later rows by symmetry. ju is not built
// here but checked against each entry. For a 3 x 3 tridiagonal matrix with ia = {1, 3, 5}, row 2
// becomes a22, a21, a32 and diag is {1, 3, 6}. counts receives the number of entries written per
// range.
void stoupi_(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* diag, const int32_t* ju,
             double* au, const int32_t* nranges, const int32_t* ranges, int32_t* counts)
{
    fek::runKernelRoutine([&] {
        const int32_t n = geo1_.nodes, m = geo1_.unsymmetricEntries;
        const int32_t timer = 9, start = 0, read = 1, zero = 0;
        int32_t ierr = 0;
        qscput_(&timer, &start, &ierr);
        percen_(&zero, &n);
        auto fail = [](const char* line) {
            if (line) fel::say(std::string(" ") + line);
            fek::stopWithText("stoupi: error");
        };
        int32_t last = 0;  // the last position written
        // One-based position of the first entry of row r, just after the end of row r - 1.
        auto rowStart = [&](int32_t r) { return r == 1 ? 1 : ia[r - 2] + 1; };
        for (int32_t range = 0; range < *nranges; ++range) {
            int32_t& count = counts[range];
            count = 0;
            // Each range is a one-based, inclusive pair of rows. A pair whose last row lies before
            // its first gives a count of 0.
            const int32_t first = ranges[2 * range], lastRow = ranges[2 * range + 1];
            if (first < 1 || lastRow > n) fail(nullptr);
            for (int32_t j = first; j <= lastRow; ++j) {
                const int32_t p = diag[j - 1];
                // Rows must follow each other without gaps in au, across range borders too,
                // because last is not reset between ranges. The first row handled must therefore
                // have its diagonal at position 1.
                if (p != last + 1 || p > m) fail(nullptr);
                if (ju[p - 1] != j) fail("Error: indasy(iposiu).ne.iglo");
                // The diagonal is the last entry of a row in the symmetric storage, so the row end
                // ia[j - 1] is also its position.
                au[p - 1] = a[ia[j - 1] - 1];
                ++count;
                last = p;
                for (int32_t q = rowStart(j); q < ia[j - 1]; ++q) {
                    if (last + 1 > m) fail(nullptr);
                    // last is the one-based position just written and so also the zero-based index
                    // of the next one.
                    if (ju[last] != ja[q - 1]) fail("Error: indasy(iposiu).ne.indexj(icol)");
                    au[last++] = a[q - 1];
                    ++count;
                }
                // Column j of the later rows supplies the upper part of row j. Each row searches
                // all rows after it, so the number of searches grows with the square of n.
                for (int32_t i = j + 1; i <= n; ++i) {
                    int32_t pos = 0;
                    const int32_t lower = ia[i - 1] - rowStart(i);  // entries of row i before its diagonal
                    if (lower <= 0 || nzero_(&j, ja + rowStart(i) - 1, &lower, &pos) == 0) continue;
                    // Rows are visited in ascending order, so ju must list the columns right of
                    // the diagonal in ascending order as well.
                    if (last + 1 > m || ju[last] != i) fail("Error: indasy(iposiu).ne.irow");
                    // pos counts from 1 within row i: with rowStart(i) = 4 and pos = 1 the value
                    // is a[3].
                    au[last++] = a[rowStart(i) - 1 + pos - 1];
                    ++count;
                }
                percen_(&j, &n);
            }
        }
        fel::say(" CPU--time for  stoupi: " + fek::editG(qscput_(&timer, &read, &ierr), 12, 5));
    });
}

// Writes ten records in the order that reaflx_ reads them: five counts, the checksum, the
// influence nodes, the EEG nodes, the geometry and the matrix. A change in order or type has to be
// made in both routines.
void wrimat_(const int32_t* eegNodes, const int32_t* inflNodes, const double* matrix, const double* geometry,
             const int32_t* r, const int32_t* g, const int32_t* q, const int32_t* k)
{
    fek::runKernelRoutine([&] {
        const int32_t unit = fel::openOnFreeUnit(fek::fileName(13), false);
        if (unit == 0) {
            fel::say("error filnam(13) in wrimat");
            fek::plainStop();
        }
        // Widened before multiplying, since the product of the three dimensions can exceed 32
        // bits.
        const int64_t count = int64_t(*r) * *q * *k;
        double sum = 0;
        for (int64_t e = 0; e < count; ++e) sum += matrix[e];
        // The checksum is the mean of all entries: 1, 2 and 6 give 3.
        const double checksum = sum / static_cast<double>(count);
        fel::say("Checksum of influence-matrix is: " + editE(checksum, 23, 16));
        std::vector<std::vector<unsigned char>> records(10);
        // The minus sign marks the longer header; reaflx_ tells the two header forms apart by it.
        fel::appendValue(records[0], -*g);
        fel::appendValue(records[1], *r);
        fel::appendValue(records[2], *r);
        fel::appendValue(records[3], *q);
        fel::appendValue(records[4], *k);
        fel::appendValue(records[5], checksum);
        fel::appendBytes(records[6], inflNodes, *q);
        fel::appendBytes(records[7], eegNodes, meg1_.electrodes);
        fel::appendBytes(records[8], geometry, *g);
        fel::appendBytes(records[9], matrix, count);
        bool written = true;
        // After a failure the remaining records are skipped, but the unit is still closed before
        // the stop.
        for (const auto& record : records) written = written && fel::writeRecord(unit, record);
        fel::closeWritten(unit);
        if (!written) fek::stopWithText("wrimat: error while writing the influence matrix");
    });
}

// Reads the influence matrix back and checks its dimensions against the loaded structure before
// any array except geometry is touched. A mismatch in evaluation nodes, influence nodes or source
// directions stops the run, while differing geometry or EEG counts and the checksum difference are
// only printed.
void reaflx_(int32_t* eegNodes, int32_t* inflNodes, double* matrix, double* geometry)
{
    fek::runKernelRoutine([&] {
        const int32_t n = geo1_.nodes;
        if (n > 0) std::fill(geometry, geometry + n, 0.0);
        const std::string file = fek::fileName(13);
        const int32_t unit = fek::openInputUnit(file);
        if (unit == 0) {
            fel::say("error filnam(13) in reaflx");
            fek::plainStop();
        }
        fek::UnitCloser closer(unit);
        // Each call consumes the next 4-byte record, so the order of the calls below is the order
        // in the file.
        auto integer = [&] {
            int32_t v = 0;
            std::memcpy(&v, fel::readRecord(unit, file, 4).data(), 4);
            return v;
        };
        auto compare = [](const char* label, int32_t structure, int32_t stored) {
            fel::say(std::string(label) + (structure == stored ? "OK" : "MISMATCH"));
            if (structure != stored)
                fel::say(std::string(27, ' ') + "structure: " + fek::editI(structure, 8) + "   matrix: " +
                         fek::editI(stored, 8));
            return structure == stored;
        };
        // A negative first value, say -500, means 500 geometry nodes, followed by the EEG count
        // and then the row count. Otherwise the value is itself the row count, and the next
        // records are q and k.
        int32_t first = integer(), rows = first, g = n;
        if (first < 0) {
            g = -first;
            compare("Number of Geometry nodes   ", n, g);
            const int32_t eeg = integer();
            compare("Number of EEG nodes        ", meg1_.electrodes, eeg);
            rows = integer();
        }
        const int32_t q = integer(), k = integer();
        double stored = 0;
        std::memcpy(&stored, fel::readRecord(unit, file, 8).data(), 8);
        // The call stands left of && in the two lines below so that each comparison runs and
        // prints its line even after an earlier mismatch.
        bool same = compare("Number of Evaluation nodes ", inf1_.evaluationNodes, rows);
        same = compare("Number of Influence  nodes ", inf1_.influenceNodes, q) && same;
        same = compare("Dimension of the matrix    ", geo1_.sourceDirections, k) && same;
        if (!same) {
            fel::say("Influence-matrix and given structure mismatch");
            fek::plainStop();
        }
        fel::say("Checksum of influence-matrix is: " + editE(stored, 23, 16));
        // Reads one record and copies count values from it. With a count of 0 the record is still
        // consumed, so the reads after it stay in step.
        auto values = [&](auto* out, int64_t count) {
            const auto data = fel::readRecordAtLeast(unit, file, static_cast<size_t>(count) * sizeof(*out));
            if (count > 0) std::memcpy(out, data.data(), static_cast<size_t>(count) * sizeof(*out));
        };
        values(inflNodes, q);
        values(eegNodes, meg1_.electrodes);
        values(geometry, n);
        const int64_t count = int64_t(rows) * q * k;
        values(matrix, count);
        // Summed in the same order as in wrimat_, because floating-point sums depend on order; an
        // unchanged matrix then gives a difference of zero under the same arithmetic.
        double sum = 0;
        for (int64_t e = 0; e < count; ++e) sum += matrix[e];
        fel::say("Comparison of checksums: " + editE(stored - sum / static_cast<double>(count), 23, 16));
    });
}
}
