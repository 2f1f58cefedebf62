// Value of a vertex vector at an electrode: a vertex electrode reads its vertex, a
// triangle electrode interpolates linearly between the three corners of its triangle.
// Electrode input itself lives with the geometry input, not here.
#pragma once

namespace tesdak {

/// vec: 1-based, length totpnt. e: electrode slot 1..nel. A triangle number beyond the
/// last interface ends the process ("Electrode at non-existing triangle in elval.").
float elval(int e, const float* vec);

}  // namespace tesdak
