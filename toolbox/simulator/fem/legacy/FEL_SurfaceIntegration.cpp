// Surface mass matrices and the heat-transfer (Robin) boundary term of the legacy
// inverse code: element integration of N_i N_j over surface and boundary elements, and
// their assembly, beside the volume matrices, into compact symmetric storage.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"

#include "toolbox/simulator/fem/legacy/FEL_ElementPoints.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyIo.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"

#include <algorithm>

namespace {

// Also the stride of the connectivity arrays and the leading dimension of the 4 x 4 element
// matrices: element 3 has its nodes at indices 8 to 11.
constexpr int32_t surfaceNodes = 4;  // node numbers per surface or boundary element
constexpr int32_t volumeNodes = 8;   // node numbers per volume element
const int32_t timer = 9, startTimer = 0, readTimer = 1;

// Reads the timer that restartTimer() set going. The error code is dropped, so a timer fault does
// not interrupt the integration.
double timerSeconds()
{
    int32_t ierr = 0;
    return qscput_(&timer, &readTimer, &ierr);
}

void restartTimer()
{
    int32_t ierr = 0;
    qscput_(&timer, &startTimer, &ierr);
}

// Adds the element matrix em (leading dimension ldm) of the element with the given
// global nodes to the compact symmetric matrix of the structure (ia, ja): the pairs
// whose column node is at most the row node.
void assembleElement(const int32_t* nodes, int32_t count, const double* em, int32_t ldm, const int32_t* ia,
                     const int32_t* ja, double* global)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t a = nodes[i];
        // Numbers below 1 name no node; skipping them also keeps the index a - 2 below from going
        // negative.
        if (a < 1) continue;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t b = nodes[j];
            // Only the lower triangle is stored. The mirrored pair (b, a) carries the same value,
            // so nothing is lost. If a node occurs twice in an element, both cross terms reach its
            // diagonal entry.
            if (b < 1 || b > a) continue;
            // ia holds one-based row ends, so the end of row a - 1 is the zero-based start of row
            // a. With ia = {1, 3, 6}, row 3 starts at index 3 and has 6 - 3 = 3 entries. Row 1 can
            // hold only its diagonal, hence position 0 without a search.
            const int32_t rowStart = a == 1 ? 0 : ia[a - 2];
            const int32_t p = a == 1 ? 0 : rowStart + fek::offsetInRow(b, ja + rowStart, ia[a - 1] - rowStart);
            global[p] += em[j * ldm + i];
        }
    }
}

// N_i N_j f summed over the integration points into em (4 x 4), f = weight * detj * scale;
// with ev, N_i f * outer into ev.
void massMatrix(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* xyz, int32_t ldxyz,
                int32_t dims, int32_t e, double scale, double outer, double* em, double* ev,
                const fel::ElementStops& stops)
{
    int32_t nodes[32] = {};
    double local[3 * 32] = {};
    const int32_t n = fel::gatherElement(kn, surfaceNodes, nkn, e, xyz, ldxyz, std::min(dims, 3), nodes, local);
    // Cleared first because the integration loop only adds; rows and columns beyond the element's
    // node count therefore stay zero.
    std::fill(em, em + surfaceNodes * surfaceNodes, 0.0);
    if (ev) std::fill(ev, ev + surfaceNodes, 0.0);
    fel::forEachElementPoint(ktyp[e - 1], nodes, n, local, stops, [&](const fel::ElementPoint& point) {
        const double f = point.weight * point.detj * scale;
        for (int32_t i = 0; i < n; ++i) {
            // Column-major with stride 4 even when n is 3: i = 1, j = 2 goes to index 9.
            // assembleElement must be given the same leading dimension.
            for (int32_t j = 0; j < n; ++j) em[j * surfaceNodes + i] += point.shape[i] * point.shape[j] * f;
            if (ev) ev[i] += point.shape[i] * f * outer;
        }
    });
}

// massMatrix hands one of these sets on to forEachElementPoint, depending on whether a surface or
// a boundary element is integrated.
const fel::ElementStops surfaceStops{"surele 1", "surele 2", "surele 3", nullptr};
const fel::ElementStops boundaryStops{"alfele 1", "surele 2", "alfele 3", nullptr};

// The surface matrix (geo1_ word 15 entries) of the fla1_ word 2 surface elements.
void surfaceMatrix(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const int32_t* ia, const int32_t* ja,
                   double* S, const double* xs)
{
    // assembleElement accumulates, so S must start at zero. The lower bound of 0 keeps a negative
    // entry count from forming a reversed range.
    std::fill(S, S + std::max(geo1_.lastGridSymmetricEntries, 0), 0.0);
    const int32_t count = fla1_.elements, zero = 0;
    percen_(&zero, &count);
    double em[surfaceNodes * surfaceNodes];
    for (int32_t e = 1; e <= count; ++e) {
        massMatrix(kn, ktyp, nkn, xs, fla1_.nodes, fla1_.dimension, e, 1.0, 0.0, em, nullptr, surfaceStops);
        // The 64-bit product avoids overflow of the offset for large element numbers, and the
        // clamp keeps the node count within the four rows of em.
        assembleElement(kn + int64_t(e - 1) * surfaceNodes, std::clamp(nkn[e - 1], 0, surfaceNodes), em,
                        surfaceNodes, ia, ja, S);
        percen_(&e, &count);
    }
    // Measures from the caller's last restartTimer(), so each caller has to restart the timer
    // before entering this function.
    fel::say(" CPU--time for surface integration: " + fek::editG(timerSeconds(), 12, 5));
}

}  // namespace

extern "C" {

// Integrates the single surface element *ie (one-based) into em. Scale 1 gives the plain product
// N_i N_j, and no load vector is formed.
void surele_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* xs, double* em,
             const int32_t* ie)
{
    fek::runKernelRoutine([&] {
        massMatrix(kn, ktyp, nkn, xs, fla1_.nodes, fla1_.dimension, *ie, 1.0, 0.0, em, nullptr, surfaceStops);
    });
}

// Integrates one boundary element with alpha as the scale and outer as the load factor, both
// looked up by the one-based element number. With alpha = 2, outer = 10 and weight * detj = 0.5 at
// a point, f is 1, so em gains N_i N_j and ev gains 10 N_i.
void alfele_(const int32_t* kb, const int32_t* ktyp, const int32_t* nkn, const double* x, const double* alpha,
             const double* outer, double* em, double* ev, const int32_t* ie)
{
    fek::runKernelRoutine([&] {
        massMatrix(kb, ktyp, nkn, x, geo1_.nodes, geo1_.dimension, *ie, alpha[*ie - 1], outer[*ie - 1], em, ev,
                   boundaryStops);
    });
}

void calsur_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const int32_t* ia, const int32_t* ja,
             double* S, const double* xs)
{
    fek::runKernelRoutine([&] {
        restartTimer();
        surfaceMatrix(kn, ktyp, nkn, ia, ja, S, xs);
    });
}

// Runs in three stages: the volume matrices, then the surface matrix S, then the boundary matrix B
// with its load vector. The last two depend on settings, and an output whose stage is switched off
// keeps its previous contents. The same holds for R when log1(48) is zero.
void calmat_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia, const int32_t* ja,
             double* K, double* V, const double* xyz, const double* cond, const int32_t* ksurf, const int32_t* tsurf,
             const int32_t* nsurf, const int32_t* iasurf, const int32_t* jasurf, double* S, double* R,
             const int32_t* kbnd, const int32_t* tbnd, const int32_t* nbnd, double* B, const double* alpha,
             const double* outer, double* load, const double* xs)
{
    fek::runKernelRoutine([&] {
        const int32_t entries = std::max(geo1_.symmetricEntries, 0), n = geo1_.nodes;
        const bool third = fek::log1(48) != 0;
        std::fill(K, K + entries, 0.0);
        std::fill(V, V + entries, 0.0);
        if (third) std::fill(R, R + entries, 0.0);
        restartTimer();
        const int32_t elements = geo1_.elements, zero = 0;
        percen_(&zero, &elements);
        double Se[volumeNodes * volumeNodes], Ve[volumeNodes * volumeNodes], Re[volumeNodes * volumeNodes];
        for (int32_t e = 1; e <= elements; ++e) {
            // Se, Ve and Re are all passed on each call; the flag only decides whether Re is
            // assembled, so the buffer is needed either way.
            fek::elementMatrices(knot, itype, nanz, xyz, cond, Se, Ve, Re, geo1_.conductivityElements, n, e);
            const int32_t* nodes = knot + int64_t(e - 1) * volumeNodes;
            const int32_t count = std::clamp(nanz[e - 1], 0, volumeNodes);
            assembleElement(nodes, count, Se, volumeNodes, ia, ja, K);
            assembleElement(nodes, count, Ve, volumeNodes, ia, ja, V);
            if (third) assembleElement(nodes, count, Re, volumeNodes, ia, ja, R);
            percen_(&e, &elements);
        }
        fel::say(" CPU--time for  volume integration: " + fek::editG(timerSeconds(), 12, 5));
        // Restarted so that the time printed by surfaceMatrix excludes the volume loop.
        restartTimer();
        if (fel::word<int32_t>(inv1_, 6) != 1) surfaceMatrix(ksurf, tsurf, nsurf, iasurf, jasurf, S, xs);
        // Leaves the whole routine, with B and load untouched.
        if (!fek::log1(7)) return;
        // B has the same length and the same (ia, ja) structure as K, so equal positions in the
        // two arrays belong to the same node pair.
        std::fill(B, B + entries, 0.0);
        std::fill(load, load + std::max(n, 0), 0.0);
        double em[surfaceNodes * surfaceNodes], ev[surfaceNodes];
        for (int32_t e = 1; e <= fel::word<int32_t>(fla1_, 4); ++e) {
            // Boundary elements refer to volume nodes, hence the coordinates xyz with n as leading
            // dimension, where the surface elements use xs.
            massMatrix(kbnd, tbnd, nbnd, xyz, n, geo1_.dimension, e, alpha[e - 1], outer[e - 1], em, ev,
                       boundaryStops);
            const int32_t* nodes = kbnd + int64_t(e - 1) * surfaceNodes;
            const int32_t count = std::clamp(nbnd[e - 1], 0, surfaceNodes);
            assembleElement(nodes, count, em, surfaceNodes, ia, ja, B);
            // The load is a full vector, so each valid node receives its share without the
            // triangle test, but node numbers below 1 are skipped as in assembleElement.
            for (int32_t i = 0; i < count; ++i)
                if (nodes[i] >= 1) load[nodes[i] - 1] += ev[i];
        }
    });
}
}
