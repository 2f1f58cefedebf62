/*
 * Gives the vector settings of the sphere model, the start position and the search volume their
 * default lengths and values. The parameter-file reader writes centre coordinates straight into
 * these elements, so the three entries must already exist.
 */
#include "application/uif/settings/UIF_AlgorithmSettings.h"

namespace {

void setThree(CON_Vector_t<double>& v, double x, double y, double z)
{
    v.allocate(3);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void setOne(CON_Vector_t<double>& v, double x)
{
    v.allocate(1);
    v[0] = x;
}

}  // namespace

spheres_c::spheres_c()
{
    // Three shells, to match the default m_NumSpheres of 3.
    setThree(m_Radii, 0.094983, 0.0899983, 0.0832485);
    setThree(m_Conductivities, 0.33, 0.0042, 0.33);
    setThree(m_Center, -0.0104851, -0.000256688, -0.00393253);
}

initialguess_c::initialguess_c()
{
    setOne(posx, 0.001);
    setOne(posy, 0.001);
    setOne(posz, 0.06);
}

searchvolume_c::searchvolume_c() { setThree(m_center, -0.0110651, -0.000237663, -0.00295702); }
