/*
 * Estimates entropies and mutual information from how often samples fall into the boxes of a
 * regular partition. Both estimators turn values into bin numbers with binOf, use these as keys of
 * a ternary tree and sum over the tree's counts in a traversal. A value outside the partition ends
 * the work with outOfRange, and a failed allocation is returned as outOfMemory instead of leaving
 * as an exception.
 */
#include "plugins/timeseries/box_counting.h"

#include "plugins/timeseries/ternary_tree.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

double boxLog2(double x) { return std::log(x) / 0.69314718055995; }

bool binCount(double value, long* bins, bool* tooLarge) {
    *tooLarge = false;
    if (!(value >= 2.0)) return false;  // also NaN
    // Tested before the cast, which is undefined for a double that long cannot hold. 16384.9 still
    // truncates to 16384, while 16385 and infinity are too large.
    if (value >= maxBins + 1.0) {
        *tooLarge = true;
        return false;
    }
    *bins = static_cast<long>(value);
    return true;
}

namespace {

/// The bin of v: floor(v) when it lies in 0..bins-1 (NaN does not).
bool binOf(double scaled, long bins, int* bin) {
    const double f = std::floor(scaled);
    if (!(f >= 0.0 && f <= bins - 1.0)) return false;
    *bin = static_cast<int>(f);
    return true;
}

}  // namespace

BoxResult gridnelEntropies(const double* X, std::size_t n, int d, double lo, double hi, long bins,
                           double* capacity, double* information, double* correlation, std::size_t stride) {
    // Taking 1e-6 off keeps the maximum in the last bin: with lo 0, hi 1 and 4 bins, 1 scales to
    // 3.999999 and lands in bin 3.
    const double scale = (bins - 1e-6) / (hi - lo);
    const double offset = scale * lo;
    try {
        ternary_search_tree<int> tree(d);
        int key[maxBoxDimension];
        for (std::size_t i = 0; i < n; ++i) {
            for (int j = 0; j < d; ++j)
                if (!binOf(scale * X[i + j * n] - offset, bins, &key[j])) return BoxResult::outOfRange;
            if (tree.insert(key) != 0) return BoxResult::outOfMemory;
        }
        std::vector<double> nodes(d, 0.0), info(d, 0.0), corr(d, 0.0);
        long long total = 0;
        // A node at level j stands for one distinct run of the first j+1 bins, so one tree serves
        // every dimension. Keys (0,0), (0,1), (0,1), (1,0) give counts 3, 1 at level 0 and 1, 2, 1
        // at level 1, where info becomes -1.5.
        tree.traverse([&](const ternary_search_tree<int>::Node& node) {
            const double p = static_cast<double>(node.count) / static_cast<double>(n);
            nodes[node.level] += 1.0;
            info[node.level] += p * boxLog2(p);
            corr[node.level] += p * p;
            total += node.count;
        });
        // Each point counts once per level. The results are written only after this check, so a
        // failure leaves them untouched.
        if (total != static_cast<long long>(n) * d) return BoxResult::internalError;
        for (int j = 0; j < d; ++j) {
            capacity[j * stride] = -boxLog2(nodes[j]);
            information[j * stride] = info[j];
            correlation[j * stride] = boxLog2(corr[j]);
        }
    } catch (const std::bad_alloc&) {
        return BoxResult::outOfMemory;
    }
    return BoxResult::ok;
}

BoxResult lagMutualInformation(const double* x, std::size_t length, std::size_t maxlag, long bins, double* out) {
    try {
        std::vector<int> u(length);
        std::vector<double> q(static_cast<std::size_t>(bins), 0.0);
        for (std::size_t t = 0; t < length; ++t) {
            if (!binOf(bins * x[t], bins, &u[t])) return BoxResult::outOfRange;
            q[u[t]] += 1.0;
        }
        for (double& v : q) v /= static_cast<double>(length);
        // Every lag uses the same number of pairs, which keeps t + lag below length. This needs
        // maxlag < length, as the unsigned difference would wrap.
        const std::size_t pairs = length - maxlag;
        for (std::size_t lag = 0; lag <= maxlag; ++lag) {
            mt_ternary_tree tree;
            for (std::size_t t = 0; t < pairs; ++t)
                if (tree.insert2(u[t], u[t + lag]) != 0) return BoxResult::outOfMemory;
            double sum = 0.0;
            tree.traverse2([&](int a, int c, long long count) {
                const double p = static_cast<double>(count) / static_cast<double>(pairs);
                // Both bins occur in x, so neither q is zero.
                sum += p * boxLog2(p / (q[a] * q[c]));
            });
            out[lag] = sum;
        }
    } catch (const std::bad_alloc&) {
        return BoxResult::outOfMemory;
    }
    return BoxResult::ok;
}
