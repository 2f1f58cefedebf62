// Inverse of one dense block of a block matrix (row-major, bs x bs).
#ifndef KAVRINT_SETUP_BLOCK_INVERSE_H
#define KAVRINT_SETUP_BLOCK_INVERSE_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

namespace RS_AMG {

/// out[0..p*p-1] := the inverse of in[0..p*p-1] for p = 1, 2, 3 by the adjugate over the
/// determinant; false (out unchanged) for a zero determinant or another p. in and out
/// may be the same array.
bool InvertSmallBlock(const Double* in, Double* out, Integer p);

/// hi[0..bs*bs-1] := the inverse of hn[0..bs*bs-1]. Sizes 1 to 3 use closed forms,
/// larger blocks an LU factorisation without pivoting. A zero determinant or a zero
/// pivot ends the process with status 1.
void CalcBlockInverse(const Double* hn, Double* hi, Integer bs);

}  // namespace RS_AMG

#endif
