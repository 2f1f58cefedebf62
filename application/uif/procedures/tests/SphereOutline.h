// The outline of the three-shell sphere the procedure tests fit in: radii 90, 85 and 80 mm,
// centred at the origin, for the warnings and summaries that tell positions outside it.
#ifndef UIF_PROCEDURES_TESTS_SPHEREOUTLINE_H
#define UIF_PROCEDURES_TESTS_SPHEREOUTLINE_H

#include "application/uif/procedures/UIF1_HeadOutline.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

/// The outline keeps values only: the sphere settings and the empty head grid may go.
inline UIF1_HeadOutline outlineOfSphere90mm()
{
    spheres_c spheres;
    spheres.m_Radii = CON_Vector_t<double>(3, 0.0);
    spheres.m_Radii[0] = 0.09;
    spheres.m_Radii[1] = 0.085;
    spheres.m_Radii[2] = 0.08;
    spheres.m_Center = CON_Vector_t<double>(3, 0.0);
    DV_GRI_GridGeneratorSingleDipoles_c none;
    return UIF1_HeadOutline::ofModel(forwardtype_Sphere, none, spheres);
}

#endif
