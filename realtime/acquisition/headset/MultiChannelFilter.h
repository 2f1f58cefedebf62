// One recursive (IIR) filter applied to every channel of a multichannel stream, sample by
// sample, in direct form II with one delay line of channel rows shared by all channels.
// The rows form a ring: each sample writes the oldest row and only row pointers move.
// Samples keep their unit (a low-pass has unit gain at 0 Hz); frequencies are fractions
// of the Nyquist frequency.
#ifndef SENDREL_MULTICHANNELFILTER_H
#define SENDREL_MULTICHANNELFILTER_H

#include <cmath>
#include <stdexcept>
#include <vector>

#include "realtime/acquisition/headset/SignalConfiguration.h"

/// y[i] += a * x[i] for i < n, each sum formed in double and rounded to float.
void tvmAddScaledVector(float* y, double a, const float* x, int n);

template <typename T, typename S>
class MultiChannelFilter {
public:
    /// A filter of order 1 to kMaxFilterOrder for nChans channels, passing its input
    /// unchanged until coefficients are set.
    MultiChannelFilter(int nChans, int order) : order(order), nChans(nChans)
    {
        if (order < 1 || order > kMaxFilterOrder || nChans < 1)
            throw std::invalid_argument("filter order or channel count out of range");
        states.assign(static_cast<size_t>(order + 1) * nChans, S(0));
        z.assign(order + 1, nullptr);
        A.assign(order + 1, 0.0);
        B.assign(order + 1, 0.0);
        A[0] = B[0] = 1.0;
    }

    void clear()
    {
        std::fill(states.begin(), states.end(), S(0));
        pos = 0;
    }

    /// Butterworth low-pass by the bilinear transform with pre-warping; cutoff is a fraction
    /// of the Nyquist frequency. Cut-offs above 0.95, the Nyquist frequency and beyond
    /// included, give a filter that passes its input. Returns false, leaving the
    /// coefficients alone, for a cutoff of 0 or below (or NaN): no low-pass has it.
    bool setButterLP(double cutoff)
    {
        if (!(cutoff > 0.0)) return false;
        std::fill(A.begin(), A.end(), 0.0);
        std::fill(B.begin(), B.end(), 0.0);
        A[0] = B[0] = 1.0;
        if (cutoff > 0.95) return true;

        const double f = 1.0 / std::tan(cutoff * M_PI / 2.0);
        double gain = 1.0;
        int degree = 0;   // current degree of A(z) and B(z)
        if (order % 2 == 1) {
            gain = 1.0 / (f + 1.0);
            A[1] = (1.0 - f) / (f + 1.0);
            B[1] = 1.0;
            degree = 1;
        }
        for (int i = order % 2; i < order; i += 2) {
            const double c = std::cos((1.0 - (i + 1.0) / (2.0 * order)) * M_PI);
            const double d = -2.0 * f * c;
            const double g = 1.0 / (1.0 + d + f * f);
            multiplyBySecondOrder(A, degree, (2.0 - 2.0 * f * f) * g, (1.0 - d + f * f) * g);
            multiplyBySecondOrder(B, degree, 2.0, 1.0);
            degree += 2;
            gain *= g;
        }
        for (double& b : B) b *= gain;
        return true;
    }

    /// Filters one multichannel sample of nChans values.
    void process(T* output, const T* input)
    {
        process(input);
        // z still points at this sample's rows: z[0] is the one just written. The sum is
        // kept in double and rounded once: its terms can be much larger than the result.
        for (int k = 0; k < nChans; ++k) {
            double sum = B[0] * z[0][k];
            for (int i = 1; i <= order; ++i) sum += B[i] * z[i][k];
            output[k] = static_cast<T>(sum);
        }
    }

    /// Advances the delay line by one sample without computing the output.
    void process(const T* input)
    {
        for (int i = 0, row = pos; i <= order; ++i, row = (row == order ? 0 : row + 1))
            z[i] = states.data() + static_cast<size_t>(row) * nChans;
        for (int k = 0; k < nChans; ++k) z[0][k] = static_cast<S>(input[k]);
        for (int i = 1; i <= order; ++i) addScaled(z[0], -A[i], z[i]);
        pos = (pos == 0 ? order : pos - 1);
    }

    const std::vector<double>& numerator() const { return B; }
    const std::vector<double>& denominator() const { return A; }
    int getOrder() const { return order; }
    int getChannels() const { return nChans; }

private:
    /// p(z) := p(z) (1 + c1 z^-1 + c2 z^-2), in place from the highest coefficient down.
    static void multiplyBySecondOrder(std::vector<double>& p, int degree, double c1, double c2)
    {
        for (int k = degree + 2; k >= 1; --k) {
            double v = p[k] + c1 * p[k - 1];
            if (k >= 2) v += c2 * p[k - 2];
            p[k] = v;
        }
    }

    template <typename Y, typename X>
    void addScaled(Y* y, double a, const X* x)
    {
        for (int k = 0; k < nChans; ++k)
            y[k] = static_cast<Y>(y[k] + a * x[k]);
    }
    void addScaled(float* y, double a, const float* x) { tvmAddScaledVector(y, a, x, nChans); }

    std::vector<S*> z;
    std::vector<S> states;
    std::vector<double> B, A;
    int order;
    int nChans;
    int pos = 0;
};

/// The stream's filter: float samples, delay-line rows in double. With float rows the
/// output of high orders at low cut-offs is off by up to one percent (order 8 at a tenth of
/// the Nyquist frequency): the rows grow far beyond the signal and float keeps too few digits.
using StreamFilter = MultiChannelFilter<float, double>;

#endif
