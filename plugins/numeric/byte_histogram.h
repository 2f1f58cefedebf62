// Weighted histogram over the 256 values of a byte array: the core of the byteweigh
// plug-in (no MEX calls).
#pragma once

#include <cstddef>

/// bins (256 doubles) gets, for every value v, the sum of w[i] over the positions i
/// with bytes[i] == v, accumulated in storage order. bins is overwritten.
void create_hist(const unsigned char* bytes, const double* w, std::size_t n, double* bins);
