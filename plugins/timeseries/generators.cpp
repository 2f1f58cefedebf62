/*
 * Computes series and index tables into buffers the caller has already sized. The embedding and
 * exponent routines each have a companion that yields the size of their output, so that one has to
 * run first. The random generator refills a block of 624 words on demand and tempers each word as
 * it is handed out, while twistUniform carries a seed from one call to the next. The map routines
 * feed each step's result into the following one and keep nothing between calls.
 */
#include "plugins/timeseries/generators.h"

#include <algorithm>
#include <cmath>

// ---- delay embedding ----

std::size_t embeddingWindow(const std::vector<EmbeddingChannel>& channels) {
    // A channel with dims 3, delay 2 and shift 1 reaches back 2 * 2 + 1 = 5 samples and so needs a
    // window of 6. An empty list gives 0.
    std::size_t window = 0;
    for (const EmbeddingChannel& c : channels) window = std::max(window, (c.dims - 1) * c.delay + 1 + c.shift);
    return window;
}

void delayEmbed(const double* x, std::size_t m, const std::vector<EmbeddingChannel>& channels, std::size_t window,
                double* out) {
    // The subtraction is unsigned, so window must not exceed m; equality gives no rows.
    const std::size_t rows = m - window;
    std::size_t column = 0;
    for (std::size_t j = 0; j < channels.size(); ++j) {
        const EmbeddingChannel& c = channels[j];
        const double* in = x + j * m;
        for (std::size_t t = 0; t < c.dims; ++t, ++column) {
            double* o = out + column * rows;
            // With the window from embeddingWindow, back is at most window - 1, so the index below
            // starts at 0 or later.
            const std::size_t back = t * c.delay + c.shift;
            for (std::size_t r = 0; r < rows; ++r) o[r] = in[window - 1 + r - back];
        }
    }
}

// ---- monomial exponents ----

bool monomialCount(std::size_t d, std::size_t maxgrad, std::size_t limit, std::size_t* count) {
    // C(d + g, g) built as a product of exact binomials C(d + i, i), i = 1..g.
    const std::size_t g = std::min(d, maxgrad), top = std::max(d, maxgrad);
    // Using the smaller of d and maxgrad as g shortens the loop without changing the result. For d
    // = 2, maxgrad = 3 the value runs 4, then 4 * 5 / 2 = 10.
    long double value = 1.0L;
    std::size_t exact = 1;
    for (std::size_t i = 1; i <= g; ++i) {
        value = value * static_cast<long double>(top + i) / static_cast<long double>(i);
        // The partial values only grow, so the first one above limit settles the answer; count is
        // then left unwritten.
        if (value > static_cast<long double>(limit)) return false;
        exact = static_cast<std::size_t>(std::llround(static_cast<double>(value)));
    }
    *count = exact;
    return true;
}

void monomialExponents(std::size_t d, std::size_t maxgrad, double* out) {
    // Depth-first order without recursion: the vector a counts like an odometer whose
    // digits are bounded by what the earlier ones leave of maxgrad.
    std::vector<std::size_t> a(d, 0);
    std::size_t used = 0;  // sum of a
    for (double* column = out;; column += d) {
        for (std::size_t i = 0; i < d; ++i) column[i] = static_cast<double>(a[i]);
        // Advance: raise the last digit that can grow, zeroing the ones after it.
        std::size_t i = d;
        // For maxgrad = 2, (0,2) has no room left: the last digit is cleared, used drops to 0, and
        // the first digit rises to give (1,0). Clearing digit 0 as well means that all vectors are
        // written.
        while (i > 0) {
            --i;
            if (used < maxgrad) {
                ++a[i];
                ++used;
                break;
            }
            used -= a[i];
            a[i] = 0;
            if (i == 0) return;
        }
        // With d = 0 the loop above never runs, so this is the only exit, after the single empty
        // vector.
        if (d == 0) return;
    }
}

// ---- Mersenne Twister ----

void RNG::Seed(uint32_t seed) {
    // Forcing the seed odd keeps every state word odd, hence non-zero, because the multiplier is
    // odd too. Seeds 4 and 5 therefore give the same sequence.
    uint32_t x = seed | 1u;
    for (int k = 0; k < 624; ++k) {
        state_[k] = x;
        x *= 69069u;
    }
    // With nothing left, the next lRand call goes to reloadMT before any word is handed out.
    left_ = 0;
    next_ = state_;
}

uint32_t RNG::reloadMT() {
    if (left_ < -1) Seed(4357u);
    // Word 0 is returned by this call itself, which leaves 623 for lRand, starting at word 1.
    left_ = 623;
    next_ = state_ + 1;
    auto mix = [](uint32_t u, uint32_t v) {
        return (u & 0x80000000u) | (v & 0x7FFFFFFFu);
    };
    auto twist = [&](uint32_t m, uint32_t u, uint32_t v) {
        return m ^ (mix(u, v) >> 1) ^ ((v & 1u) ? 0x9908B0DFu : 0u);
    };
    // The update is in place and must run upwards: from k = 227 on, the index (k + 397) % 624
    // wraps to words already renewed in this pass.
    for (int k = 0; k < 624; ++k) state_[k] = twist(state_[(k + 397) % 624], state_[k], state_[(k + 1) % 624]);
    uint32_t y = state_[0];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

uint32_t RNG::lRand() {
    if (--left_ < 0) return reloadMT();
    uint32_t y = *next_++;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

void twistUniform(uint32_t* seed, double* out, std::size_t n) {
    // The word after the last output becomes the next seed, so the seed moves on even when n is 0.
    RNG rng(*seed);
    for (std::size_t i = 0; i < n; ++i) out[i] = rng.lRand() * twistScale;
    *seed = rng.lRand() | 1u;
}

// ---- chaotic maps ----

void peakfoldSeries(const double p[4], std::size_t n, double* out) {
    const double h2 = 2.0 * p[0], e = p[1], s = p[2];
    const double base = std::pow(h2, e), span = std::pow(h2 + 1.0, e) - base;
    double x = p[3];
    for (std::size_t k = 0; k < n; ++k) {
        // The fold is highest at x = 0.5, where the fraction is 0 and the result is s; at x = 0 or
        // 1 the fraction is 1 and the result is 0.
        x = s * (1.0 - (std::pow(h2 + std::fabs(2.0 * x - 1.0), e) - base) / span);
        out[k] = x;
    }
}

std::size_t quadrelSeries(const double p[4], std::size_t n, double* out) {
    const double a = p[0], b = p[1];
    double x = p[2], y = p[3];
    std::size_t limited = 0;
    for (std::size_t k = 0; k < n; ++k) {
        double next = 1.0 + a * x * x + b * y;
        if (std::fabs(next) > 1000000.0) {
            next = 1000000.0;
            ++limited;
        }
        // y must take the old x before x is replaced. The limited value is both stored and fed
        // into the next step.
        y = x;
        x = next;
        out[k] = x;
        out[k + n] = y;
    }
    return limited;
}

void bakerSeries(const double p[5], std::size_t n, double* out) {
    const double eta = p[0], l1 = p[1], l2 = p[2];
    double x = p[3], y = p[4];
    for (std::size_t k = 0; k < n; ++k) {
        // Each side of eta is stretched back to the unit interval: with eta = 0.4, y = 0.2 becomes
        // 0.5 and y = 0.7 also becomes 0.5. A y equal to eta takes the second branch and becomes
        // 0.
        if (eta > y) {
            x = l1 * x;
            y = y / eta;
        } else {
            x = l2 * x + 0.5;
            y = (y - eta) / (1.0 - eta);
        }
        out[k] = x;
        out[k + n] = y;
    }
}
