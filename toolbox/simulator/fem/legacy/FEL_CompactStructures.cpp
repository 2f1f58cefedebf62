// Compact row storage of the older FEM program built from the element list, in the
// symmetric layout (each row's columns up to the diagonal, the diagonal last, the row
// pointer at the diagonal) and the unsymmetric layout (the diagonal first, the row
// pointer at the row's start); fixed values in a packed symmetric system; and the repair
// of an element whose node order is reversed.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "toolbox/linearalgebra/LIN_VectorHelpers.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Node a (1-based) of element e in kn(mxkn, nelem).
int32_t nodeOf(const int32_t* kn, int32_t mxkn, int32_t e, int32_t a)
{
    // Elements lie one after another with mxkn entries each: for mxkn = 8, node 2 of element 3 is
    // kn[2 * 8 + 2 - 1] = kn[17].
    return kn[static_cast<int64_t>(e - 1) * mxkn + a - 1];
}

// Node numbers index the row tables: one outside 1..nnode would write past them.
void checkNode(int32_t node, int32_t nnode, const char* routine)
{
    if (node > nnode || node < 0) fek::stopWithText(std::string(routine) + ": node number out of range");
}

// The node count of element e, bounded by the columns of kn.
int32_t nodesOf(const int32_t* nkn, int32_t e, int32_t mxkn) { return std::clamp(nkn[e - 1], 0, mxkn); }

// Sorts positions first..last (1-based) of list ascending with repeats removed; returns
// the number of distinct values, which stand at first.. .
int32_t distinctSorted(int32_t* list, int32_t first, int32_t last)
{
    int32_t n = last - first + 1;
    if (n <= 0) return 0;
    // elidop_ drops the repeats first and leaves the reduced count in n, so the sort covers just
    // the distinct values; what stands behind them is stale.
    elidop_(list + first - 1, &n);
    std::sort(list + first - 1, list + first - 1 + n);
    return n;
}

// needed has 64 bits so that a sum beyond int32_t can still be reported; callers in that situation
// pass a space of -1 to force the stop.
void spaceCheck(int64_t needed, int32_t space)
{
    if (space < needed) {
        fek::writeText(fek::terminalUnit, "Needed Integer Space: " + fek::editI(needed, 8));
        fek::stopWithText("integerfeld vergroessern");
    }
}

// Row lists linked through next (1-based entries), heads in head.
struct RowLists {
    // head[row - 1] is the number of the row's newest entry, 0 for an empty row; next leads from
    // entry to entry and ends at 0. So head must be zeroed before the first link.
    int32_t* head;
    int32_t* col;
    int32_t* next;
    bool holds(int32_t row, int32_t column) const
    {
        for (int32_t d = head[row - 1]; d != 0; d = next[d - 1])
            if (col[d - 1] == column) return true;
        return false;
    }
    void link(int32_t row, int32_t column, int32_t d)
    {
        col[d - 1] = column;
        next[d - 1] = head[row - 1];
        head[row - 1] = d;
    }
    std::vector<int32_t> row(int32_t i) const
    {
        std::vector<int32_t> columns;
        for (int32_t d = head[i - 1]; d != 0; d = next[d - 1]) columns.push_back(col[d - 1]);
        std::sort(columns.begin(), columns.end());
        return columns;
    }
};

// Packs the rows of symmetric lists (diagonal last) into col; head(i) becomes the
// position of row i's diagonal.
void packSymmetric(RowLists lists, int32_t rows, int32_t entries, const char* emptyRow, const char* wrongDiagonal)
{
    // The rows are collected apart because head and col are still the live linked lists; writing
    // into them before the last row is read would destroy later rows. Rows {1}, {1,2}, {2,3} give
    // col = 1,1,2,2,3 and head = 1,3,5.
    std::vector<int32_t> packed;
    packed.reserve(static_cast<size_t>(entries));
    std::vector<int32_t> diagonal(static_cast<size_t>(rows));
    for (int32_t i = 1; i <= rows; ++i) {
        const std::vector<int32_t> columns = lists.row(i);
        if (columns.empty()) fek::stopWithText(emptyRow);
        packed.insert(packed.end(), columns.begin(), columns.end());
        // The lists hold just columns up to i, so after sorting the diagonal is the last one; a
        // different last column means that i was never linked to itself.
        if (columns.back() != i) fek::stopWithText(wrongDiagonal);
        diagonal[static_cast<size_t>(i - 1)] = static_cast<int32_t>(packed.size());
    }
    std::copy(diagonal.begin(), diagonal.end(), lists.head);
    std::copy(packed.begin(), packed.end(), lists.col);
}

// The equation-based builders: symmetric keeps pairs c <= r, unsymmetric all pairs.
void equationLayout(bool symmetric, const int32_t* kn, const int32_t* ndof, const int32_t* eqstart, int32_t* head,
                    int32_t* col, int32_t* next, int32_t nelem, int32_t mxkn, int32_t neq, int32_t* nent, int32_t cap1,
                    int32_t cap2, int32_t* ierr)
{
    const char* name = symmetric ? "cstosv" : "cstouv";
    constexpr int32_t maxEquations = 200;
    std::fill(head, head + neq, 0);
    RowLists lists{head, col, next};
    const int32_t cap = std::min(cap1, cap2);
    int32_t count = 0;
    std::vector<int32_t> equations;
    for (int32_t e = 1; e <= nelem; ++e) {
        equations.clear();
        for (int32_t a = 1; a <= mxkn; ++a) {
            const int32_t node = nodeOf(kn, mxkn, e, a);
            if (node == 0) break;
            if (node < 0) fek::stopWithText(std::string(name) + ": node number out of range");
            for (int32_t k = 1; k <= ndof[e - 1]; ++k) {
                if (equations.size() >= static_cast<size_t>(maxEquations))
                    fek::stopWithText(std::string(name) + ": Param. meldim zu klein");
                // eqstart holds the number before the node's first equation: a start of 6 with
                // ndof = 3 gives equations 7, 8 and 9.
                const int64_t equation = int64_t(eqstart[node - 1]) + k;
                if (equation < 1 || equation > neq) fek::stopWithText(std::string(name) + ": equation number out of range");
                equations.push_back(static_cast<int32_t>(equation));
            }
        }
        for (int32_t r : equations)
            for (int32_t c : equations) {
                // Neighbouring elements share nodes and produce the same pair again; holds() keeps
                // each pair once, at the cost of walking the row.
                if ((symmetric && c > r) || lists.holds(r, c)) continue;
                // The count is raised before the test, so exactly cap entries fit. With cap1 = 100
                // and cap2 = 80 the 81st entry gives ierr = 1. On this return nent is not set, and
                // head and col still hold linked lists.
                if (++count > cap) {
                    *ierr = count > cap1 ? 2 : 1;
                    return;
                }
                lists.link(r, c, count);
            }
    }
    *nent = count;
    if (symmetric) {
        packSymmetric(lists, neq, count, "Leere Zeile in cstosv", "cstosv: falsches Diagonalelement");
    } else {
        std::vector<int32_t> packed;
        packed.reserve(static_cast<size_t>(count));
        for (int32_t i = 1; i <= neq; ++i) {
            std::vector<int32_t> columns = lists.row(i);
            const auto diagonal = std::find(columns.begin(), columns.end(), i);
            // Brings the diagonal to the front and leaves the rest ascending: row 3 with columns
            // 1,3,5 becomes 3,1,5. A row without a diagonal is stored as it is.
            if (diagonal != columns.end()) std::rotate(columns.begin(), diagonal, diagonal + 1);
            head[i - 1] = static_cast<int32_t>(packed.size()) + 1;
            packed.insert(packed.end(), columns.begin(), columns.end());
        }
        // Closing pointer: row i occupies head(i) to head(i+1) - 1, so head needs neq + 1 entries
        // in this layout, against neq in the symmetric one.
        head[neq] = count + 1;
        std::copy(packed.begin(), packed.end(), col);
    }
    *ierr = 0;
}

}  // namespace

namespace fel {

void checkElementOrientation(int32_t* kn, const double* xk, const int32_t* type, const int32_t* mxkn, int32_t* swapped)
{
    const int32_t n = maxnum_(kn, mxkn);
    // Three columns are written and the first is cut off, so the hundreds digit plays no part: 302
    // is compared as "02".
    const std::string code = fek::editI(*type, 3).substr(1);
    struct Shape { const char* code; int32_t nodes; };
    const Shape shapes[] = {{"01", 2}, {"02", 3}, {"12", 4}, {"03", 4}, {"13", 6}, {"23", 8}};
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (code == s.code) shape = &s;
    if (!shape || n > shape->nodes) fek::stopWithText("elchck: element nicht implementiert");
    auto x = [&](int32_t node, int32_t c) { return xk[static_cast<int64_t>(c - 1) * *mxkn + node - 1]; };
    auto diff = [&](int32_t p, int32_t q, double* d) {  // d = x(p) - x(q)
        for (int32_t c = 1; c <= 3; ++c) d[c - 1] = x(p, c) - x(q, c);
    };
    // ((x(b) - x(a)) x (x(c) - x(b))) . (x(d) - x(e))
    auto volume = [&](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
        double u[3], v[3], w[3], cross[3];
        diff(b, a, u);
        diff(c, b, v);
        diff(d, e, w);
        const int32_t three = 3;
        crossp_(u, v, cross, &three);
        return cross[0] * w[0] + cross[1] * w[1] + cross[2] * w[2];
    };
    // Twice the signed area in the first two coordinates, positive for a counter-clockwise turn:
    // (0,0), (1,0), (1,1) gives 1, the reverse order -1.
    auto area = [&](int32_t a, int32_t b, int32_t c) {
        return (x(b, 1) - x(a, 1)) * (x(c, 2) - x(b, 2)) - (x(c, 1) - x(b, 1)) * (x(b, 2) - x(a, 2));
    };
    *swapped = 0;
    // Just kn is changed; xk keeps its order, so after an exchange the two no longer match
    // position by position, and a caller that goes on using both has to look at swapped.
    auto exchange = [&](int32_t p, int32_t q) {
        iswap_(&kn[p - 1], &kn[q - 1]);
        *swapped = 1;
    };
    const std::string which = shape->code;
    if (which == "01") {
        if (x(2, 1) - x(1, 1) < 0) exchange(1, 2);
    } else if (which == "02") {
        if (area(1, 2, 3) < 0) exchange(1, 3);
    } else if (which == "12") {
        // Exchanging the opposite corners 2 and 4 turns 1,2,3,4 into 1,4,3,2, the same
        // quadrilateral run the other way.
        if (area(1, 2, 3) < 0) exchange(2, 4);
    } else if (which == "03") {
        if (volume(1, 2, 3, 4, 1) < 0) exchange(1, 3);
    } else if (which == "13") {
        // The end faces 1,2,3 and 4,5,6 are each tested against the edge from node 1 to node 4.
        // When both are reversed, the two exchanges keep the upright edges paired.
        const double t1 = volume(1, 2, 3, 4, 1), t2 = volume(4, 5, 6, 4, 1);
        if (t1 < 0) exchange(1, 3);
        if (t2 < 0) exchange(4, 6);
    } else {
        const double t1 = volume(1, 2, 3, 5, 1), t2 = volume(5, 6, 7, 5, 1);
        if (t1 < 0) exchange(1, 3);
        if (t2 < 0) exchange(5, 7);
    }
}

}  // namespace fel

extern "C" {

// The same pair loop runs twice, once to size the rows and once to write the columns. The sizes
// include repeated pairs, so the rows are compacted in place afterwards.
void comsto_(int32_t* ia, int32_t* ja, const int32_t* nkn, const int32_t* kn, int32_t* work, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* extra, const int32_t* space)
{
    fek::runKernelRoutine([&] {
        const int32_t zero = 0, one = 1;
        iset_(nnode, &zero, ia, &one);
        iset_(nnode, &zero, work, &one);
        auto eachPair = [&](auto&& body) {
            for (int32_t e = 1; e <= *nelem; ++e)
                for (int32_t a = 1; a <= nodesOf(nkn, e, *mxkn); ++a)
                    for (int32_t b = 1; b <= nodesOf(nkn, e, *mxkn); ++b) {
                        const int32_t i = nodeOf(kn, *mxkn, e, a), j = nodeOf(kn, *mxkn, e, b);
                        checkNode(i, *nnode, "comsto");
                        if (j > 0 && j < i) body(i, j);
                    }
        };
        eachPair([&](int32_t i, int32_t) { ++ia[i - 1]; });
        if (*nnode < 1) {
            *nent = 0;
            return;
        }
        int64_t p = 1;
        ia[0] = 1;
        for (int32_t i = 2; i <= *nnode; ++i) {
            // p is still the diagonal position of the previous row, which ends that row. With 0, 1
            // and 2 lower entries in rows 1 to 3 the diagonals land at 1, 3 and 6, and work points
            // at the first free places 2 and 4.
            work[i - 1] = static_cast<int32_t>(p + 1);
            p += 1 + ia[i - 1];
            if (p > INT32_MAX) spaceCheck(p, -1);
            ia[i - 1] = static_cast<int32_t>(p);
        }
        const int32_t total = ia[*nnode - 1];
        spaceCheck(int64_t(total) + *extra, *space);
        for (int32_t i = 1; i <= *nnode; ++i) ja[ia[i - 1] - 1] = i;
        eachPair([&](int32_t i, int32_t j) { ja[work[i - 1]++ - 1] = j; });
        // ia is rewritten below with the compacted positions, so work takes over the old
        // diagonals, which still mark where each row lies.
        icopy_(nnode, ia, &one, work, &one);
        for (int32_t i = 2; i <= *nnode; ++i) {
            const int32_t first = work[i - 2] + 1;
            // The diagonal lies inside the sorted range and is the row's largest column, so it
            // ends up last again. The target is never behind the source, which lets the forward
            // copy overlap.
            const int32_t count = distinctSorted(ja, first, work[i - 1]);
            const int32_t to = ia[i - 2] + 1;
            std::copy(ja + first - 1, ja + first - 1 + count, ja + to - 1);
            ia[i - 1] = to + count - 1;
        }
        *nent = ia[*nnode - 1];
        std::fill(ja + *nent, ja + total, 0);
    });
}

// Counts and fills as comsto_ does, but ia and work need nnode + 1 entries here, because ia ends
// with a closing pointer.
void comasy_(int32_t* ia, int32_t* ja, const int32_t* nkn, const int32_t* kn, int32_t* work, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* extra, const int32_t* space)
{
    fek::runKernelRoutine([&] {
        const int32_t zero = 0, one = 1, rows = *nnode + 1;
        iset_(&rows, &zero, ia, &one);
        iset_(&rows, &zero, work, &one);
        auto eachPair = [&](auto&& body) {
            for (int32_t e = 1; e <= *nelem; ++e)
                for (int32_t a = 1; a <= nodesOf(nkn, e, *mxkn); ++a)
                    for (int32_t b = 1; b <= nodesOf(nkn, e, *mxkn); ++b) {
                        const int32_t i = nodeOf(kn, *mxkn, e, a), j = nodeOf(kn, *mxkn, e, b);
                        checkNode(i, *nnode, "comasy");
                        checkNode(j, *nnode, "comasy");
                        if (i > 0 && j > 0 && j != i) body(i, j);
                    }
        };
        eachPair([&](int32_t i, int32_t) { ++work[i - 1]; });
        int64_t p = 1;
        for (int32_t i = 1; i <= *nnode; ++i) {
            const int32_t count = work[i - 1];
            // With 2 and 1 neighbours in rows 1 and 2, ia becomes 1, 4, 6; work points behind the
            // diagonal, at the first free neighbour place.
            ia[i - 1] = static_cast<int32_t>(p);
            work[i - 1] = static_cast<int32_t>(p + 1);
            p += 1 + count;
            if (p > INT32_MAX) spaceCheck(p, -1);
        }
        ia[*nnode] = static_cast<int32_t>(p);
        const int32_t total = ia[*nnode] - 1;
        spaceCheck(int64_t(total) + *extra, *space);
        for (int32_t i = 1; i <= *nnode; ++i) ja[ia[i - 1] - 1] = i;
        eachPair([&](int32_t i, int32_t j) { ja[work[i - 1]++ - 1] = j; });
        // Make each row's neighbours distinct and sorted and close the gaps.
        int32_t to = 1;
        for (int32_t i = 1; i <= *nnode; ++i) {
            // Both bounds are read before ia[i - 1] is overwritten; ia[i] is still the old pointer
            // because the loop has not reached it yet.
            const int32_t start = ia[i - 1], end = ia[i] - 1;  // old row: diagonal, then neighbours
            const int32_t count = distinctSorted(ja, start + 1, end);
            // to never exceeds start, so writing the diagonal and then the neighbours cannot hit
            // values still to be read.
            ja[to - 1] = i;
            std::copy(ja + start, ja + start + count, ja + to);
            ia[i - 1] = to;
            to += 1 + count;
        }
        ia[*nnode] = to;
        *nent = to - 1;
        std::fill(ja + *nent, ja + total, 0);
    });
}

// Works in one pass with linked lists. The diagonal comes from the pairs with i equal to j, so a
// node that no element uses leaves an empty row and stops the routine, whereas comsto_ and comasy_
// set each diagonal themselves.
void comsca_(const int32_t* kn, int32_t* head, int32_t* col, int32_t* next, const int32_t* nkn, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* used, const int32_t* space)
{
    fek::runKernelRoutine([&] {
        std::fill(head, head + std::max(*nnode, 0), 0);
        RowLists lists{head, col, next};
        int32_t d = 0;
        for (int32_t e = 1; e <= *nelem; ++e)
            for (int32_t a = 1; a <= nodesOf(nkn, e, *mxkn); ++a)
                for (int32_t b = 1; b <= nodesOf(nkn, e, *mxkn); ++b) {
                    const int32_t i = nodeOf(kn, *mxkn, e, a), j = nodeOf(kn, *mxkn, e, b);
                    checkNode(i, *nnode, "comsto");
                    if (i < 1 || j < 1 || i < j || lists.holds(i, j)) continue;
                    ++d;
                    if (int64_t(*space) < int64_t(*used) + d) fek::stopWithText("comsto: miwrk vergroessern");
                    lists.link(i, j, d);
                }
        *nent = d;
        packSymmetric(lists, *nnode, d, "Leere Zeile in comsto", "comsto: falsches Diagonalelement");
    });
}

void cstosv_(const int32_t* kn, const int32_t* ndof, const int32_t* eqstart, int32_t* head, int32_t* col, int32_t* next,
             const int32_t* /*unused*/, const int32_t* nelem, const int32_t* mxkn, const int32_t* neq, int32_t* nent,
             const int32_t* cap1, const int32_t* cap2, int32_t* ierr)
{
    fek::runKernelRoutine([&] {
        equationLayout(true, kn, ndof, eqstart, head, col, next, *nelem, *mxkn, *neq, nent, *cap1, *cap2, ierr);
    });
}

void cstouv_(const int32_t* kn, const int32_t* ndof, const int32_t* eqstart, int32_t* head, int32_t* col, int32_t* next,
             const int32_t* /*unused*/, const int32_t* nelem, const int32_t* mxkn, const int32_t* neq, int32_t* nent,
             const int32_t* cap1, const int32_t* cap2, int32_t* ierr)
{
    fek::runKernelRoutine([&] {
        equationLayout(false, kn, ndof, eqstart, head, col, next, *nelem, *mxkn, *neq, nent, *cap1, *cap2, ierr);
    });
}

// The couplings of a fixed unknown move to the right-hand sides of the free ones, which keeps the
// matrix symmetric. With matrix 4,1,3, right-hand side 5,7 and unknown 2 fixed at 2, the first
// side becomes 5 - 1 * 2 = 3, leaving 4,0,1 and 3,2.
void bndpak_(const int32_t* kfix, double* a, double* rhs, const double* value, const int32_t* n)
{
    auto at = [&](int64_t i, int64_t j) -> double& { return a[i * (i - 1) / 2 + j - 1]; };
    if (*n >= 1 && kfix[0] > 0) {
        at(1, 1) = 1.0;
        rhs[0] = value[0];
    }
    for (int32_t i = 2; i <= *n; ++i) {
        if (kfix[i - 1] > 0) {
            for (int32_t j = 1; j < i; ++j) {
                // A fixed j already holds its prescribed value in rhs and must not be altered; the
                // coupling has to be used before the next line clears it.
                if (kfix[j - 1] == 0) rhs[j - 1] -= at(i, j) * value[i - 1];
                at(i, j) = 0.0;
            }
            rhs[i - 1] = value[i - 1];
            at(i, i) = 1.0;
        } else {
            for (int32_t j = 1; j < i; ++j)
                if (kfix[j - 1] > 0) {
                    rhs[i - 1] -= value[j - 1] * at(i, j);
                    at(i, j) = 0.0;
                }
        }
    }
}

void elchck_(int32_t* kn, const double* xk, const int32_t* type, const int32_t* mxkn, int32_t* swapped)
{
    fek::runKernelRoutine([&] { fel::checkElementOrientation(kn, xk, type, mxkn, swapped); });
}
}
