// A spherical search volume. Centre, radius and positions share the unit and frame of the
// dipole positions. The settings vector is (radius, centre x, centre y, centre z). The
// validity is decided by the constructor alone.
#ifndef INVERSE_DV_SEA_SEARCHVOLUMESPHERE_C_H
#define INVERSE_DV_SEA_SEARCHVOLUMESPHERE_C_H

#include "toolbox/framework/DV_SEA_AbstractSearchVolume_c.h"

class DV_SEA_SearchVolumeSphere_c : public DV_SEA_AbstractSearchVolume_c {
public:
    /// Centre (0, 0, 0), radius 1e35: bounds nothing in practice. Valid.
    DV_SEA_SearchVolumeSphere_c();
    /// Valid exactly when the centre has three entries and the radius is greater than 0.
    DV_SEA_SearchVolumeSphere_c(CON_Vector_t<double> centre, double radius);

    bool isValidSearchVolume() override { return m_bValid; }
    /// |p - centre| <= radius (the surface counts as inside); false for a negative radius.
    bool isInsideSearchVolume(const CON_Vector_t<double>& p) override;
    /// |p - centre| - radius: negative inside, positive outside.
    double DistanceToSurface(const CON_Vector_t<double>& p) override;
    bool getBoundingCube(double& xMin, double& yMin, double& zMin, double& xMax, double& yMax, double& zMax) override;
    /// (radius, x, y, z) with radius >= 0; anything else is refused with false.
    bool setSettings(const CON_Vector_t<double>& settings) override;

    /// False, nothing changed, for r < 0.
    bool setRadius(double& r);
    /// False, nothing changed, unless c has three entries.
    bool setCenter(CON_Vector_t<double>& c);

private:
    /// |p - centre| over the first three entries; a centre or point of fewer entries
    /// counts its missing entries as 0.
    double distanceToCentre(const CON_Vector_t<double>& p) const;
    double centre(int axis) const;

    bool m_bValid;
    CON_Vector_t<double> m_Center;
    double m_Radius;
};

#endif
