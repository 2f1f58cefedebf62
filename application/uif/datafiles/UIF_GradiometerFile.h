// The Ezu gradiometer file: coil definitions, channel positions and directions, the
// assignment of coils to channels, integration points in the coil plane, coil outlines,
// the correction matrix and the raw MEG matrix it names; turned into the coil model of
// a MEG sensor set (metres, square metres).
#ifndef UIF_DATAFILES_UIF_GRADIOMETERFILE_H
#define UIF_DATAFILES_UIF_GRADIOMETERFILE_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <string>

class anMEGSensorConfiguration_c;

/// The fifteen objects that setMatrices takes, in its order.
struct UIF_CoilModel {
    CON_Matrix_t<double> matrix, ssp, points, directions;
    CON_Vector_t<double> areas;
    CON_Vector_t<int> windings;
    CON_Matrix_t<int> polygons;
    CON_Vector_t<int> pointsPerCoil;
    CON_Matrix_t<double> integrationPoints, weights;
    CON_Vector_t<double> circleRadius;
    CON_Matrix_t<double> circleNormals;
    CON_Vector_t<double> weberToTesla;
    CON_Matrix_t<double> polygonPoints;
    CON_Vector_t<int> polygonCoilMatch;

    void handTo(anMEGSensorConfiguration_c& sensors);
};

/// Reads the gradiometer file name into model and, when it names one, the MEG matrix
/// into systemMatrix. False (after a message) when the file cannot be opened or
/// describes no consistent coil model; systemMatrix may then already be filled.
bool uif_readGradiometerFile(const std::string& name, UIF_CoilModel& model, CON_Matrix_t<double>& systemMatrix);

/// Frame of a coil plane from a direction row: z the unit normal, x the given axis or
/// (z2, 0, -z0) normalised ((z1, 0, 0) when z0 = z2 = 0), y = z x x. False for a
/// normal of length 0.
bool uif_coilFrame(const double direction[3], const double* xAxis, double x[3], double y[3], double z[3]);

#endif
