// The integration points of every MEG channel, gathered once from the sensor set's coil
// records: the coils of a channel are those with a non-zero entry in its row of the
// channel-coil matrix (the entries' values do not enter), each point carrying its coil's
// normal and the factor area x windings x weight.
//
// Units and frame: points and normals as the sensor set holds them (metres, unit normals, in
// the frame of the sensor file); the factor in the set's area unit (m²) times windings and weight.
#ifndef SIMULATOR_BEM_DV_SIM_MEGCOILPOINTS_H
#define SIMULATOR_BEM_DV_SIM_MEGCOILPOINTS_H

#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <vector>

struct DV_SIM_MEGCoilPoints {
    struct Point {
        double r[3];
        double normal[3];
        double factor;
    };

    explicit DV_SIM_MEGCoilPoints(const anMEGSensorConfiguration_c& sensors)
    {
        const int M = sensors.getNumberOfChannels();
        CON_Vector_t<int> coils;
        CON_Matrix_t<double> positions, normal;
        CON_Vector_t<double> weights;
        for (int c = 0; c < M; ++c) {
            first.push_back(points.size());
            const int count = sensors.getNumberCoilsPerChannel(c, coils);
            for (int i = 0; i < count; ++i) {
                const int coil = coils[i];
                const int P = sensors.getNumberIntegrationPointsCoil(coil);
                positions.clear();
                sensors.computeIntegrationPointsNonWeighted(coil, positions, normal, weights);
                const double area = sensors.getCoilArea(coil), windings = sensors.getCoilWindings(coil);
                for (int p = 0; p < P; ++p) {
                    Point point;
                    for (int k = 0; k < 3; ++k) {
                        point.r[k] = positions[p][k];
                        point.normal[k] = normal[0][k];
                    }
                    point.factor = area * (windings * weights[p]);
                    points.push_back(point);
                }
            }
        }
        first.push_back(points.size());
    }

    /// Channel c owns points[first[c]] ... points[first[c + 1] - 1].
    std::vector<Point> points;
    std::vector<size_t> first;
};

#endif
