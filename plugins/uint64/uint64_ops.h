// Unsigned 64-bit element-wise arithmetic modulo 2^64 with scalar expansion, and the
// extreme element of a vector: the cores of the uint64_* plug-ins and of min/max
// (no MEX calls). Element order is the caller's storage order.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Uint64Op { add, subtract, multiply };

/// Result shape of A op B for operands of am-by-an and bm-by-bn elements: B's shape
/// when A is 1-by-1 (tested first), else A's when B is 1-by-1, else the common shape.
/// Returns false when neither is 1-by-1 and the row or column counts differ.
bool uint64ResultShape(std::size_t am, std::size_t an, std::size_t bm, std::size_t bn,
                       std::size_t* m, std::size_t* n);

/// out[k] = a[k] op b[k] modulo 2^64 for k < count, reading a[0] (b[0]) for every k
/// when aScalar (bScalar). Wraps; never saturates.
void uint64Elementwise(Uint64Op op, const std::uint64_t* a, bool aScalar,
                       const std::uint64_t* b, bool bScalar, std::size_t count,
                       std::uint64_t* out);

/// 0-based position of the smallest (largest when `largest`) of the n >= 1 values under
/// unsigned comparison; a later element wins only when strictly smaller (larger), so
/// ties keep the first position.
std::size_t uint64ExtremePosition(const std::uint64_t* v, std::size_t n, bool largest);
