// The collaborators of a dipole goal function bound together, and a set of point
// magnetometers; shared by the dipole-fit tests and the comparison with mne.
#ifndef TESTSUPPORT_DIPOLEFITRIG_H
#define TESTSUPPORT_DIPOLEFITRIG_H

#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_BRE_CriteriaMinimumSquareError_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"
#include "toolbox/inverse/DV_INI_InitialGuessStandard_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseDipoleFit_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_OPT_OptimizerMarquardt_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeInfinite_c.h"
#include "toolbox/inverse/DV_SEA_SearchVolumeSphere_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <array>
#include <vector>

namespace diptest {

/// A goal function of type Goal over `data` with its own criterion, search volume (a
/// sphere of `volumeRadius` around the origin, or the unbounded volume for 0), truncated-SVD
/// regularizer, unary weighter, single-dipole grid and linear analyzer.
template <class Goal>
struct Rig {
    Rig(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& data, double volumeRadius = 0.0)
        : sphere(CON_Vector_t<double>(3, 0.0), volumeRadius),
          weighter(simulator),
          linear(data, simulator, grid, weighter, regularizer),
          goal(data, simulator, criterion,
               volumeRadius > 0.0 ? static_cast<DV_SEA_AbstractSearchVolume_c&>(sphere) : infinite, linear)
    {
    }
    DV_BRE_CriteriaMinimumSquareError_c criterion;
    DV_SEA_SearchVolumeSphere_c sphere;
    DV_SEA_SearchVolumeInfinite_c infinite;
    DV_REG_RegularizerTruncSVD_c regularizer;
    DV_WEI_UnaryWeighter_c weighter;
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    DV_INV_AnalyzerInverseLinear_c linear;
    Goal goal;
};

/// A rotating-dipole Marquardt fit of n dipoles over the data from the standard initial
/// guess, without a search volume, ready to run.
struct RotatingFit {
    RotatingFit(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& data, int dipoles)
        : rig(simulator, data), optimizer(rig.goal), n(dipoles), fit(n, guess, optimizer)
    {
    }
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig;
    DV_OPT_OptimizerMarquardt_c optimizer;
    DV_INI_InitialGuessStandard_c guess;
    int n;
    DV_INV_AnalyzerInverseDipoleFit_c fit;
};

/// One point magnetometer per channel: positions and unit normals, one row (x, y, z) each.
inline void setPointMagnetometers(anMEGSensorConfiguration_c& sensors,
                                  const std::vector<std::array<double, 3>>& positions,
                                  const std::vector<std::array<double, 3>>& normals)
{
    const int K = static_cast<int>(positions.size());
    CON_Matrix_t<double> channelCoil(K, K, 0.0), pos(K, 3, 0.0), nrm(K, 3, 0.0), weights(K, 1, 1.0);
    CON_Vector_t<double> areas(K, 1.0), weber(K, 1.0), circleRadii;
    CON_Vector_t<int> windings(K, 1), count(K, 1), polygonCoil;
    for (int k = 0; k < K; ++k) {
        channelCoil[k][k] = 1.0;
        for (int c = 0; c < 3; ++c) {
            pos[k][c] = positions[k][c];
            nrm[k][c] = normals[k][c];
        }
    }
    CON_Matrix_t<int> polygons;
    CON_Matrix_t<double> circles, polygonPoints, correction;
    sensors.setMatrices(channelCoil, correction, pos, nrm, areas, windings, polygons, count, pos, weights, circleRadii,
                        circles, weber, polygonPoints, polygonCoil);
}

}  // namespace diptest

#endif
