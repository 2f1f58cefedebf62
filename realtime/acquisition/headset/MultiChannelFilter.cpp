#include "realtime/acquisition/headset/MultiChannelFilter.h"

void tvmAddScaledVector(float* y, double a, const float* x, int n)
{
    // Groups of eight let the compiler keep the loop body in vector registers.
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            y[i + j] = static_cast<float>(y[i + j] + a * x[i + j]);
    for (; i < n; ++i)
        y[i] = static_cast<float>(y[i] + a * x[i]);
}
