/*
 * Answers inside, distance and bounding-cube queries for a sphere from one stored centre and
 * radius. The inside test and the surface distance both rest on distanceToCentre(), so they share
 * its handling of short vectors. The setters replace centre or radius but leave the validity flag
 * as the constructor set it.
 */
#include "toolbox/inverse/DV_SEA_SearchVolumeSphere_c.h"

#include <cmath>

DV_SEA_SearchVolumeSphere_c::DV_SEA_SearchVolumeSphere_c() : m_bValid(true), m_Center(3, 0.0), m_Radius(1e35) {}

DV_SEA_SearchVolumeSphere_c::DV_SEA_SearchVolumeSphere_c(CON_Vector_t<double> centre, double radius)
    : m_bValid(centre.length() == 3 && radius > 0.0), m_Center(centre), m_Radius(radius)
{
}

double DV_SEA_SearchVolumeSphere_c::centre(int axis) const
{
    // The cast turns a negative axis into a huge unsigned number, so one comparison rejects both
    // ends of the range.
    return static_cast<unsigned>(axis) < m_Center.length() ? m_Center[axis] : 0.0;
}

double DV_SEA_SearchVolumeSphere_c::distanceToCentre(const CON_Vector_t<double>& p) const
{
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        const double d = (static_cast<unsigned>(axis) < p.length() ? p[axis] : 0.0) - centre(axis);
        sum += d * d;
    }
    return sum > 0.0 ? std::sqrt(sum) : 0.0;
}

bool DV_SEA_SearchVolumeSphere_c::isInsideSearchVolume(const CON_Vector_t<double>& p)
{
    if (m_Radius < 0.0) return false;
    return m_Radius >= distanceToCentre(p);
}

double DV_SEA_SearchVolumeSphere_c::DistanceToSurface(const CON_Vector_t<double>& p)
{
    // With radius 5 around the origin, the point (0, 3, 0) gives -2 and (0, 0, 7) gives 2.
    return distanceToCentre(p) - m_Radius;
}

bool DV_SEA_SearchVolumeSphere_c::getBoundingCube(double& xMin, double& yMin, double& zMin, double& xMax,
                                                  double& yMax, double& zMax)
{
    // The cube touches the sphere on each axis, but its corners lie outside, so a point within the
    // cube still needs the inside test.
    xMin = centre(0) - m_Radius;
    yMin = centre(1) - m_Radius;
    zMin = centre(2) - m_Radius;
    xMax = centre(0) + m_Radius;
    yMax = centre(1) + m_Radius;
    zMax = centre(2) + m_Radius;
    return true;
}

bool DV_SEA_SearchVolumeSphere_c::setSettings(const CON_Vector_t<double>& settings)
{
    if (settings.length() != 4 || settings[0] < 0.0) return false;
    m_Radius = settings[0];
    // A centre of fewer entries (only a refused two-argument construction makes one) is
    // replaced by a full one.
    if (m_Center.length() != 3) m_Center.allocate(3);
    for (int axis = 0; axis < 3; ++axis) m_Center[axis] = settings[axis + 1];
    return true;
}

bool DV_SEA_SearchVolumeSphere_c::setRadius(double& r)
{
    // Zero is accepted here, and the volume then shrinks to the centre point alone.
    if (r < 0.0) return false;
    m_Radius = r;
    return true;
}

bool DV_SEA_SearchVolumeSphere_c::setCenter(CON_Vector_t<double>& c)
{
    if (c.length() != 3) return false;
    m_Center = c;
    return true;
}
