// The sparsity pattern of the node-coupling matrix in the symmetric and unsymmetric
// compact layouts, the row searches, and the conversion of a symmetric matrix into the
// unsymmetric layout.
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <vector>

namespace fek {

namespace {

/// Builds linked row lists of the pairs (r, c) of every element (c <= r only when
/// lowerOnly) in work: columns in work[0, lenwork), links in work[lenwork, 2 lenwork).
/// head[r - 1] is the last entry of row r (0: none). Returns ierr; count is the entries.
int32_t linkPairs(const int32_t* knot, int32_t* head, int32_t* work, int32_t nknot, int32_t nele, int32_t maxkn,
                  int32_t lenja, int32_t lenwork, bool lowerOnly, int32_t& count)
{
    for (int32_t r = 0; r < nknot; ++r) head[r] = 0;
    int32_t* column = work;
    int32_t* link = work + (lenwork > 0 ? lenwork : 0);
    count = 0;
    for (int32_t e = 0; e < nele; ++e) {
        const int32_t* nodes = knot + static_cast<int64_t>(e) * maxkn;
        int32_t k = 0;
        while (k < maxkn && nodes[k] != 0) ++k;
        // The numbers index head below, so the whole element is checked before its first pair is
        // stored.
        for (int32_t i = 0; i < k; ++i)
            if (nodes[i] < 1 || nodes[i] > nknot)
                stopWithText("node number " + std::to_string(nodes[i]) + " of element " + std::to_string(e + 1) +
                             " out of range");
        for (int32_t i = 0; i < k; ++i) {
            const int32_t r = nodes[i];
            for (int32_t j = 0; j < k; ++j) {
                const int32_t c = nodes[j];
                if (lowerOnly && c > r) continue;
                bool present = false;
                for (int32_t p = head[r - 1]; p != 0; p = link[p - 1])
                    if (column[p - 1] == c) {
                        present = true;
                        break;
                    }
                // Elements that share nodes repeat pairs; storing each once makes count the number
                // of matrix entries.
                if (present) continue;
                const int32_t next = count + 1;
                // Code 2 means ja is too short, 1 that just the work space is. With lenwork 10 and
                // lenja 12, the eleventh pair returns 1.
                if (next > lenwork || next > lenja) return next > lenja ? 2 : 1;
                column[next - 1] = c;
                link[next - 1] = head[r - 1];
                head[r - 1] = next;
                count = next;
            }
        }
    }
    return 0;
}

}  // namespace

// Writes the lower triangle row by row with ascending columns, so the diagonal comes last and ia[r
// - 1] is its 1-based position. Line elements (1, 2) and (2, 3) give ja = 1, 1, 2, 2, 3 and ia =
// 1, 3, 5. work needs 2 * lenwork entries. On a nonzero return nnz is not set and ia holds list
// heads instead of row ends.
int32_t buildSymmetricStorage(const int32_t* knot, int32_t* ia, int32_t* ja, int32_t* work, int32_t nknot,
                              int32_t nele, int32_t maxkn, int32_t& nnz, int32_t lenja, int32_t lenwork)
{
    int32_t count = 0;
    const int32_t ierr = linkPairs(knot, ia, work, nknot, nele, maxkn, lenja, lenwork, true, count);
    if (ierr != 0) return ierr;
    const int32_t* column = work;
    const int32_t* link = work + lenwork;
    int32_t filled = 0;
    for (int32_t r = 1; r <= nknot; ++r) {
        const int32_t first = filled;
        // ia[r - 1] is still the list head here; it becomes the row end once the list has been
        // copied.
        for (int32_t p = ia[r - 1]; p != 0; p = link[p - 1]) ja[filled++] = column[p - 1];
        int32_t length = filled - first;
        // A node that no element names has no entries, not even a diagonal.
        if (length == 0) stopWithText("Leere Zeile in cstoss");
        iasort_(ja + first, &length);
        if (ja[filled - 1] != r) stopWithText("cstoss: falsches Diagonalelement");
        ia[r - 1] = filled;
    }
    nnz = count;
    return 0;
}

// Writes full rows, diagonal first and the other columns ascending. iu[r - 1] is the 1-based start
// of row r and iu[nknot] is one past the end, so iu needs nknot + 1 entries. Line elements (1, 2)
// and (2, 3) give ju = 1, 2, 2, 1, 3, 3, 2 and iu = 1, 3, 6, 8.
int32_t buildUnsymmetricStorage(const int32_t* knot, int32_t* iu, int32_t* ju, int32_t* work, int32_t nknot,
                                int32_t nele, int32_t maxkn, int32_t& nnzu, int32_t lenja, int32_t lenwork)
{
    int32_t count = 0;
    const int32_t ierr = linkPairs(knot, iu, work, nknot, nele, maxkn, lenja, lenwork, false, count);
    if (ierr != 0) return ierr;
    const int32_t* column = work;
    const int32_t* link = work + lenwork;
    int32_t filled = 0;
    for (int32_t r = 1; r <= nknot; ++r) {
        // Saved first, because the row start goes into the same slot.
        const int32_t head = iu[r - 1];
        iu[r - 1] = filled + 1;
        if (head == 0) stopWithText("Leere Zeile in cstous");
        ju[filled++] = r;  // every row of an element holds its diagonal
        const int32_t others = filled;
        for (int32_t p = head; p != 0; p = link[p - 1])
            if (column[p - 1] != r) ju[filled++] = column[p - 1];
        int32_t length = filled - others;
        iasort_(ju + others, &length);
    }
    iu[nknot] = filled + 1;
    nnzu = count;
    return 0;
}

// Gives a 0-based offset by linear search; a missing column or an empty list ends in the stop.
int32_t offsetInRow(int32_t j, const int32_t* list, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (list[i] == j) return i;
    stopWithText("j nicht gefunden !!!");
}

// Fills each row of au in the order of ju: the diagonal, the lower entries of row i, then the
// upper entries mirrored from column i. Lower columns are below i and mirrored ones above it, so
// this order is ascending after the diagonal. Both patterns must come from the same mesh.
void symmetricToFull(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* iu, const int32_t* ju,
                     double* au, int32_t n)
{
    auto fail = [](const char* line) {
        writeText(terminalUnit, std::string(" ") + line);
        stopWithText("stouma: error");
    };
    const int32_t timer = 9, start = 0, read = 1;
    int32_t ierr = 0;
    qscput_(&timer, &start, &ierr);
    const int32_t zero = 0;
    percen_(&zero, &n);

    // The upper entries of row i are column i of the lower triangle: gather, per column,
    // the rows below the diagonal in ascending order with their positions (O(nnz)).
    std::vector<int32_t> columnStart(static_cast<size_t>(n) + 2, 0);
    // Counts go one slot ahead so that the running sum turns columnStart[c] into the start of
    // column c. Entries (2, 1) and (3, 2) with n = 3 give the starts 0, 1, 2 and a total of 2.
    for (int32_t r = 2; r <= n; ++r)
        for (int32_t p = ia[r - 2] + 1; p < ia[r - 1]; ++p) ++columnStart[static_cast<size_t>(ja[p - 1]) + 1];
    for (int32_t c = 1; c <= n; ++c) columnStart[static_cast<size_t>(c) + 1] += columnStart[static_cast<size_t>(c)];
    const int32_t lowerCount = columnStart[static_cast<size_t>(n) + 1];
    std::vector<int32_t> belowRow(static_cast<size_t>(lowerCount)), belowPos(static_cast<size_t>(lowerCount));
    // The copy is advanced while filling, because columnStart is needed again for the upper
    // entries.
    std::vector<int32_t> cursor(columnStart.begin(), columnStart.end());
    for (int32_t r = 2; r <= n; ++r)
        for (int32_t p = ia[r - 2] + 1; p < ia[r - 1]; ++p) {
            const int32_t slot = cursor[static_cast<size_t>(ja[p - 1])]++;
            belowRow[static_cast<size_t>(slot)] = r;
            belowPos[static_cast<size_t>(slot)] = p;
        }

    int32_t lastFilled = 0;
    for (int32_t i = 1; i <= n; ++i) {
        int32_t j = iu[i - 1];
        // Row i has to start right after the last filled slot; an entry of ju left without a
        // partner in the row before shows up here.
        if (j != lastFilled + 1) fail("Error: idiasy(iglo).ne.iposiu");
        if (ju[j - 1] != i) fail("Error: indasy(iposiu).ne.iglo");
        au[j - 1] = a[ia[i - 1] - 1];
        ++j;
        const int32_t rowStart = i == 1 ? 1 : ia[i - 2] + 1;
        for (int32_t p = rowStart; p < ia[i - 1]; ++p, ++j) {
            if (j >= iu[i] || ju[j - 1] != ja[p - 1]) fail("Error: indasy(iposiu).ne.indexj(icol)");
            au[j - 1] = a[p - 1];
        }
        for (int32_t t = columnStart[static_cast<size_t>(i)]; t < columnStart[static_cast<size_t>(i) + 1]; ++t)
            if (j < iu[i] && ju[j - 1] == belowRow[static_cast<size_t>(t)]) {
                au[j - 1] = a[belowPos[static_cast<size_t>(t)] - 1];
                ++j;
            }
        lastFilled = j - 1;
        percen_(&i, &n);
    }
    const double seconds = qscput_(&timer, &read, &ierr);
    writeText(terminalUnit, " CPU--time for  stouma: " + editG(seconds, 12, 5));
}

}  // namespace fek

using namespace fek;

extern "C" {

void cstoss_(const int32_t* knot, int32_t* ia, int32_t* ja, int32_t* work, const int32_t* nknot,
             const int32_t* nele, const int32_t* maxkn, int32_t* nnz, const int32_t* lenja, const int32_t* lenwork,
             int32_t* ierr)
{
    runKernelRoutine([&] {
        *ierr = buildSymmetricStorage(knot, ia, ja, work, *nknot, *nele, *maxkn, *nnz, *lenja, *lenwork);
    });
}

void cstous_(const int32_t* knot, int32_t* iu, int32_t* ju, int32_t* work, const int32_t* nknot,
             const int32_t* nele, const int32_t* maxkn, int32_t* nnzu, const int32_t* lenja, const int32_t* lenwork,
             int32_t* ierr)
{
    runKernelRoutine([&] {
        *ierr = buildUnsymmetricStorage(knot, iu, ju, work, *nknot, *nele, *maxkn, *nnzu, *lenja, *lenwork);
    });
}

// Length of the longest row, diagonal included; reads n + 1 entries of iu and gives 0 for n = 0.
int32_t neichk_(const int32_t* iu, const int32_t* n)
{
    int32_t largest = 0;
    for (int32_t i = 0; i < *n; ++i)
        if (iu[i + 1] - iu[i] > largest) largest = iu[i + 1] - iu[i];
    return largest;
}

// Shell sort in place, ascending. For n = 40 the gap starts at 40, which moves nothing, then falls
// to 13, 4 and 1; the last pass is a plain insertion sort and settles the order. Lists of zero or
// one entry stay as they are.
void iasort_(int32_t* list, const int32_t* n)
{
    int32_t h = 1;
    while (h <= *n / 3) h = 3 * h + 1;
    for (; h > 0; h /= 3)
        for (int32_t i = h; i < *n; ++i) {
            const int32_t v = list[i];
            int32_t j = i;
            for (; j >= h && list[j - h] > v; j -= h) list[j] = list[j - h];
            list[j] = v;
        }
}

// An offset of 0 is the first entry, not a sign of absence; a missing value takes the stop in
// offsetInRow.
int32_t ipoj_(const int32_t* j, const int32_t* list, const int32_t* n)
{
    int32_t offset = 0;
    runKernelRoutine([&] { offset = offsetInRow(*j, list, *n); });
    return offset;
}

// Search that reports absence instead of stopping: found gives 1 with the position counted from 1
// in pos, otherwise both are 0.
int32_t nzero_(const int32_t* j, const int32_t* list, const int32_t* n, int32_t* pos)
{
    for (int32_t i = 0; i < *n; ++i)
        if (list[i] == *j) {
            *pos = i + 1;
            return 1;
        }
    *pos = 0;
    return 0;
}

// The matrix size comes from geo1_.nodes and not from an argument, so it has to match ia and iu.
void stouma_(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* iu, const int32_t* ju, double* au)
{
    runKernelRoutine([&] { symmetricToFull(ia, ja, a, iu, ju, au, geo1_.nodes); });
}

void krysav_(const char*, const int32_t*, const int32_t*, const double*, const double*, const double*, int32_t) {}

}  // extern "C"
