// The search volume that limits dipole positions.
//
// Units and frame: positions and distances in the unit and frame of the dipole positions
// (metres in dorvane's runs).
#ifndef FRAMEWORK_DV_SEA_ABSTRACTSEARCHVOLUME_C_H
#define FRAMEWORK_DV_SEA_ABSTRACTSEARCHVOLUME_C_H

#include "toolbox/container/CON_Vector_t.h"

class DV_SEA_AbstractSearchVolume_c {
public:
    virtual ~DV_SEA_AbstractSearchVolume_c() = default;
    virtual bool isValidSearchVolume() = 0;
    virtual bool isInsideSearchVolume(const CON_Vector_t<double>& position) = 0;
    virtual double DistanceToSurface(const CON_Vector_t<double>& position) = 0;
    virtual bool getBoundingCube(double& xMin, double& yMin, double& zMin, double& xMax, double& yMax,
                                 double& zMax) = 0;
    virtual bool setSettings(const CON_Vector_t<double>& settings) = 0;
};

#endif
