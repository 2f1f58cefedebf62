// The nearest volume node of every source position, through a k-d tree over the volume
// nodes: O(log n) per query on meshes, with the brute-force answer (the first node with
// the smallest squared distance) kept exactly.
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Surface.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace fek {

namespace {

bool searchedBefore = false;

class NodeTree {
public:
    NodeTree(const double* xyz, int32_t n) : xyz_(xyz), n_(n), index_(static_cast<size_t>(n))
    {
        std::iota(index_.begin(), index_.end(), 0);
        build(0, n, 0);
    }

    /// 1-based number of the first node with the smallest squared distance to p.
    int32_t nearest(const double* p, double& bestSquared) const
    {
        int32_t best = -1;
        bestSquared = 0.0;
        search(0, n_, 0, p, best, bestSquared);
        return best + 1;
    }

private:
    double at(int32_t node, int c) const { return xyz_[static_cast<int64_t>(c) * n_ + node]; }

    void build(int32_t lo, int32_t hi, int axis)
    {
        if (hi - lo <= 1) return;
        const int32_t mid = lo + (hi - lo) / 2;
        std::nth_element(index_.begin() + lo, index_.begin() + mid, index_.begin() + hi,
                         [&](int32_t a, int32_t b) { return at(a, axis) < at(b, axis); });
        build(lo, mid, (axis + 1) % 3);
        build(mid + 1, hi, (axis + 1) % 3);
    }

    void search(int32_t lo, int32_t hi, int axis, const double* p, int32_t& best, double& bestSquared) const
    {
        if (hi <= lo) return;
        const int32_t mid = lo + (hi - lo) / 2, node = index_[static_cast<size_t>(mid)];
        double squared = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = at(node, c) - p[c];
            squared += d * d;
        }
        if (best < 0 || squared < bestSquared || (squared == bestSquared && node < best)) {
            best = node;
            bestSquared = squared;
        }
        const double delta = p[axis] - at(node, axis);
        const int next = (axis + 1) % 3;
        const bool leftFirst = delta <= 0;
        if (leftFirst) search(lo, mid, next, p, best, bestSquared);
        else search(mid + 1, hi, next, p, best, bestSquared);
        // The far side can hold an equally near node with a lower number: visit it unless
        // its plane lies strictly farther than the best distance.
        if (delta * delta <= bestSquared) {
            if (leftFirst) search(mid + 1, hi, next, p, best, bestSquared);
            else search(lo, mid, next, p, best, bestSquared);
        }
    }

    const double* xyz_;
    int32_t n_;
    std::vector<int32_t> index_;
};

}  // namespace

void resetSurfaceState() { searchedBefore = false; }

}  // namespace fek

using namespace fek;

extern "C" void nodadj_(int32_t* map, const double* srcxyz, const double* volxyz)
{
    const bool first = !searchedBefore;
    searchedBefore = true;
    if (first) writeText(terminalUnit, " Finding neighbours for all influence geometry nodes: ");
    const int32_t ns = fla1_.nodes, n = geo1_.nodes;
    geo1_.dimension = 3;
    if (inv1_.nodadjMode == 1) {
        writeText(terminalUnit, " Shortcut search if influence equals volume geometry");
        for (int32_t i = 0; i < ns; ++i) map[i] = i + 1;
        return;
    }
    if (inv1_.nodadjMode != 2) return;
    double largest = 0.0;
    if (ns > 0 && n > 0) {
        const NodeTree tree(volxyz, n);
        const int32_t zero = 0;
        if (first) percen_(&zero, &ns);
        for (int32_t i = 1; i <= ns; ++i) {
            const double p[3] = {srcxyz[i - 1], srcxyz[ns + i - 1], srcxyz[2 * int64_t(ns) + i - 1]};
            double squared = 0.0;
            map[i - 1] = tree.nearest(p, squared);
            largest = std::max(largest, std::sqrt(squared));
            if (first) percen_(&i, &ns);
        }
    }
    geo2_.largestSourceDistance = largest;
    if (largest > 10.0) writeText(terminalUnit, " Max. distance to a volume node " + editG(largest, 12, 5));
}
