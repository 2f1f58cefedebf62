// Whether the triangles of BEM boundaries run as the BEM computation needs them:
// counterclockwise seen from outside, the order for which its solid angles hold. A closed
// surface whose triangles run the other way encloses a negative volume by their order.
// This tells; it changes no result.
#ifndef UIF_PROCEDURES_UIF1_BOUNDARYORIENTATION_H
#define UIF_PROCEDURES_UIF1_BOUNDARYORIENTATION_H

#include "dorvane_toolbox/grid/Grid_c.h"

#include <vector>

/// The volume that a closed triangle surface encloses by the order of its corners (the
/// sum of p0 · (p1 × p2) / 6 over the triangles): positive when they run counterclockwise
/// seen from outside, negative when clockwise; in the cube of the positions' unit. 0 for a
/// surface with an element that is no triangle or names no node of the surface.
double uif1_orientedVolume(const Grid_c& surface);

/// One warning on standard error that names the boundaries (counted from 1, outermost
/// first) whose triangles run clockwise seen from outside, as the head model was read.
void uif1_warnClockwiseBoundaries(const std::vector<Grid_c>& boundaries);

#endif
