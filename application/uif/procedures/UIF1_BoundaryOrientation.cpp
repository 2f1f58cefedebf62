/*
 * Finds boundary surfaces whose triangles are listed clockwise and names them in one warning. The
 * decision rests only on the sign of the volume summed from the corner order, so a surface that
 * yields 0, such as one with a bad element, is passed over without a word.
 */
#include "application/uif/procedures/UIF1_BoundaryOrientation.h"

#include "application/uif/datafiles/UIF_Warnings.h"

#include <string>

double uif1_orientedVolume(const Grid_c& surface)
{
    const long nodes = surface.getNumberofGridNodes(), elements = surface.getNumberofGridElements();
    double sixfold = 0.0;
    for (long e = 0; e < elements; ++e) {
        if (surface.getNumberNodesOfElement(static_cast<int>(e)) != 3) return 0.0;
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
            const int node = surface.getNodeOfElement(static_cast<int>(e), k);
            // Tested before the position is fetched, so that a bad corner number never serves as
            // an index.
            if (node < 0 || node >= nodes) return 0.0;
            for (int c = 0; c < 3; ++c) p[k][c] = surface.getNodePositionComp(c, node);
        }
        // Six times the signed volume of the tetrahedron from the origin: corners (1,0,0),
        // (0,1,0), (0,0,1) add 1, with two of them swapped -1.
        sixfold += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) +
                   p[0][1] * (p[1][2] * p[2][0] - p[1][0] * p[2][2]) +
                   p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    }
    return sixfold / 6.0;
}

void uif1_warnClockwiseBoundaries(const std::vector<Grid_c>& boundaries)
{
    std::vector<std::string> clockwise;
    for (size_t b = 0; b < boundaries.size(); ++b)
        if (uif1_orientedVolume(boundaries[b]) < 0.0) clockwise.push_back(std::to_string(b + 1));
    if (clockwise.empty()) return;
    std::string which;
    // Gives "1", "1 and 3" or "1, 2 and 3".
    for (size_t k = 0; k < clockwise.size(); ++k)
        which += (k == 0 ? "" : k + 1 == clockwise.size() ? " and " : ", ") + clockwise[k];
    uif_warn("the triangles of BEM boundar" + std::string(clockwise.size() == 1 ? "y " : "ies ") + which + " of " +
             std::to_string(boundaries.size()) + " (counted from the outside) run clockwise seen from outside, as "
             "the head model is read (they enclose a negative volume by their order): the BEM needs them "
             "counterclockwise, and the system matrix and everything computed with it are wrong; list the corners "
             "of every triangle the other way round (a Vista BEM file lists them clockwise)");
}
