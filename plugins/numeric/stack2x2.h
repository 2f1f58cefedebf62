// Inverses and determinants of a stack of 2-by-2 matrices, real or complex: the cores
// of the inverse2x2 and determinant2x2 plug-ins (no MEX calls). A stack is read four
// elements at a time in storage order as [a11 a21 a12 a22]; real and imaginary parts
// are separate arrays (im == nullptr for real input).
#pragma once

#include <cstddef>

/// Writes the inverse of each complete group of four of the count elements to
/// outRe/outIm (count elements each; outIm only when im is given). Elements past the
/// last complete group are left as they are (the caller's fresh array holds zeros).
/// A zero determinant gives infinities or NaN, as the division does.
void inverse2x2(const double* re, const double* im, std::size_t count, double* outRe,
                double* outIm);

/// Writes a11·a22 − a21·a12 of group g to out[g] for g < min(count / 4, outCount).
/// Groups beyond outCount are not computed, so a result shaped by other rules than
/// the group count is never written past its end.
void determinant2x2(const double* re, const double* im, std::size_t count, double* outRe,
                    double* outIm, std::size_t outCount);
