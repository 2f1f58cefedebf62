// The outer surface of a head model, for the warnings about positions that cannot be
// meant: dipoles outside the head and electrodes far from its surface (a file in m read
// as mm, or the other way round). It computes nothing of a forward solution.
#ifndef UIF_PROCEDURES_UIF1_HEADOUTLINE_H
#define UIF_PROCEDURES_UIF1_HEADOUTLINE_H

#include "application/uif/datafiles/UIF_OptionTypes.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <string>
#include <vector>

class DV_GRI_AbstractGridGenerator_c;
class anEEGSensorConfiguration_c;
class spheres_c;

/// Electrodes farther than this from the outer surface are told (m).
constexpr double kElectrodeDistanceWarning = 0.02;

/// The outermost sphere of a sphere model, the outermost shell of a BEM model (closed
/// triangles), or the box that bounds the nodes of an FE mesh. Positions in metres.
class UIF1_HeadOutline {
public:
    /// The outline of the model the simulator was built on: call it after the simulator
    /// has been built, so that the BEM and FE generators hold their grids. Unknown (no
    /// warnings) when the model holds no usable surface.
    static UIF1_HeadOutline ofModel(forwardtype_e forwardType, DV_GRI_AbstractGridGenerator_c& head,
                                    const spheres_c& spheres);

    bool known() const { return m_Kind != Kind::Unknown; }
    /// True for a point inside or on the outline (and for every point of an unknown one).
    bool contains(const double p[3]) const;
    /// Distance from the surface: the sphere, the nearest shell triangle, or the nearest
    /// surface node of the FE mesh.
    double distanceFromSurface(const double p[3]) const;
    /// "the outer sphere of radius 92.0 mm", "the outer surface of the BEM model", "the FE
    /// mesh, nodes within x -88.0 to 88.0, y ..., z ... mm".
    const std::string& description() const { return m_Description; }

private:
    enum class Kind { Unknown, Sphere, Surface, Box };
    Kind m_Kind = Kind::Unknown;
    double m_Centre[3] = {0.0, 0.0, 0.0};
    double m_Radius = 0.0;
    std::vector<double> m_Nodes;        // x y z per node: shell nodes, or the FE surface nodes
    std::vector<int> m_Triangles;       // three node numbers (from 0) per triangle
    double m_Low[3] = {0.0, 0.0, 0.0};  // the box
    double m_High[3] = {0.0, 0.0, 0.0};
    std::string m_Description;
};

/// Warns once about the columns of positions (3 x n, m) that lie outside the outline:
/// "<what> 1 at (x, y, z) mm lies outside the head model (<outline>)" + hint. With
/// dipolesPerSample > 0 the columns are numbered per sample ("1 of sample 2").
void uif1_warnOutsideHead(const UIF1_HeadOutline& outline, const CON_Matrix_t<double>& positions,
                          const std::string& what, const std::string& hint, int dipolesPerSample = 0);

/// Warns once about the electrodes farther than kElectrodeDistanceWarning from the outline.
void uif1_warnElectrodesOffHead(const UIF1_HeadOutline& outline, anEEGSensorConfiguration_c& electrodes);

#endif
