// Series and index sets of the generator plug-ins: delay embedding (delveta), monomial
// exponents (exponyx), the Mersenne Twister (twistgen) and the chaotic maps peakfold,
// quadrel and baker. The core of those plug-ins (no MEX calls). Matrices are
// column-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- delay embedding ----

struct EmbeddingChannel {
    std::size_t dims;   // >= 1
    std::size_t delay;  // >= 1, in samples
    std::size_t shift;  // extra lag of the channel's samples, in samples (0 for channel 0)
};

/// The window length: the largest (dims - 1) * delay + 1 + shift over the channels.
std::size_t embeddingWindow(const std::vector<EmbeddingChannel>& channels);

/// x is m-by-k (k = channels.size()), window <= m; out is (m - window)-by-sum(dims):
/// row r stands for sample n = window - 1 + r, column (j, t) holds
/// x(n - t * delay_j - shift_j, j).
void delayEmbed(const double* x, std::size_t m, const std::vector<EmbeddingChannel>& channels, std::size_t window,
                double* out);

// ---- monomial exponents ----

/// Number of exponent vectors of dimension d with total degree <= maxgrad, that is
/// (d + maxgrad)! / (d! maxgrad!); false when it exceeds limit.
bool monomialCount(std::size_t d, std::size_t maxgrad, std::size_t limit, std::size_t* count);

/// Writes the vectors as columns of a d-by-count matrix in depth-first order:
/// (0,0), (0,1), (0,2), (1,0), (1,1), (2,0) for d = 2, maxgrad = 2.
void monomialExponents(std::size_t d, std::size_t maxgrad, double* out);

// ---- Mersenne Twister (MT19937, 1998 seeding) ----

class RNG {
public:
    explicit RNG(uint32_t seed) { Seed(seed); }
    void Seed(uint32_t seed);
    uint32_t lRand();

private:
    uint32_t reloadMT();
    uint32_t state_[624];
    uint32_t* next_ = state_;
    int left_ = 0;
};

/// The factor that maps a 32-bit word to [0, 1], the largest word giving 1.0.
constexpr double twistScale = 2.3283064370807974e-10;

/// Fills out[0..n-1] from a generator seeded with *seed and stores (next word | 1) as
/// the seed of the following call.
void twistUniform(uint32_t* seed, double* out, std::size_t n);

// ---- chaotic maps (results exclude the start values) ----

/// Generalised tent map from p = (h, e, s, x0).
void peakfoldSeries(const double p[4], std::size_t n, double* out);
/// Quadratic map from p = (a, b, x0, y0); out is n-by-2. Returns the number of steps
/// at which x was limited to 1e6.
std::size_t quadrelSeries(const double p[4], std::size_t n, double* out);
/// Generalised baker map from p = (eta, l1, l2, x0, y0); out is n-by-2.
void bakerSeries(const double p[5], std::size_t n, double* out);
