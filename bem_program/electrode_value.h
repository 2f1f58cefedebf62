// Value of a vertex vector at an electrode: a vertex electrode reads its vertex, a
// triangle electrode interpolates linearly between the three corners of its triangle.
// Electrode input itself lives with the geometry input, not here. The value is in the
// unit of the vector; the local coordinates of a triangle electrode have none.
#pragma once

namespace tesdak {

/// vec: 1-based, length totpnt. e: electrode slot 1..nel. A triangle number beyond the
/// last interface ends the process ("Electrode at non-existing triangle in elval.").
float elval(int e, const float* vec);

/// The same for a vector over the vertices of the isolated-source interface: a vertex
/// electrode reads vec[tri - base]; a triangle electrode's number is taken as a triangle
/// of that interface, read at vec[1 + corner - base]. Not used by the program's runs.
float w0_elval(int e, const float* vec, int base);

}  // namespace tesdak
