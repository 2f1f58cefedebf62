// The unbounded search volume: every position is inside and no fit is ever penalised.
//
// Units: none (every position of any unit is inside).
#ifndef INVERSE_DV_SEA_SEARCHVOLUMEINFINITE_C_H
#define INVERSE_DV_SEA_SEARCHVOLUMEINFINITE_C_H

#include "toolbox/framework/DV_SEA_AbstractSearchVolume_c.h"

class DV_SEA_SearchVolumeInfinite_c : public DV_SEA_AbstractSearchVolume_c {
public:
    /// Far inside any surface; the bounding cube reaches this far on each side.
    static constexpr double kFar = 1e36;

    bool isValidSearchVolume() override { return true; }
    bool isInsideSearchVolume(const CON_Vector_t<double>&) override { return true; }
    double DistanceToSurface(const CON_Vector_t<double>&) override { return -kFar; }
    bool getBoundingCube(double& xMin, double& yMin, double& zMin, double& xMax, double& yMax, double& zMax) override
    {
        xMin = yMin = zMin = -kFar;
        xMax = yMax = zMax = kFar;
        return true;
    }
    /// There is nothing to set: always false.
    bool setSettings(const CON_Vector_t<double>&) override { return false; }
};

#endif
