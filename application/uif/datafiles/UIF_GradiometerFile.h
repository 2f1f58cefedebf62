// The Ezu gradiometer file: coil definitions, channel positions and directions, the
// assignment of coils to channels, integration points in the coil plane, coil outlines,
// the correction matrix and the raw MEG matrix it names; turned into the coil model of
// a MEG sensor set (metres, square metres).
#ifndef UIF_DATAFILES_UIF_GRADIOMETERFILE_H
#define UIF_DATAFILES_UIF_GRADIOMETERFILE_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"
#include "application/uif/datafiles/UIF_FailureNote.h"

#include <string>

class anMEGSensorConfiguration_c;

/// The fifteen objects that setMatrices takes, in its order. Lengths in metres, areas in
/// square metres, directions and normals unit vectors, all in the frame of the file's
/// positions (the head frame that the head model and the sources share; nothing is
/// transformed). The channel-coil matrix and the correction matrix are dimensionless.
struct UIF_CoilModel {
    CON_Matrix_t<double> matrix, ssp, points, directions;
    CON_Vector_t<double> areas;
    CON_Vector_t<int> windings;
    CON_Matrix_t<int> polygons;
    CON_Vector_t<int> pointsPerCoil;
    CON_Matrix_t<double> integrationPoints, weights;
    /// Circle integration: radius per coil (m) and unit normals (coils x 3). The file has
    /// no circle keys, so the reader leaves both empty and no coil integrates over a circle.
    CON_Vector_t<double> circleRadius;
    CON_Matrix_t<double> circleNormals;
    /// Per channel, the divisor that turns the flux the coils integrate (Wb) into the
    /// field the channel reports (T): 1, or the summed windings x area (m²) of the
    /// pick-up coils.
    CON_Vector_t<double> weberToTesla;
    CON_Matrix_t<double> polygonPoints;
    CON_Vector_t<int> polygonCoilMatch;

    void handTo(anMEGSensorConfiguration_c& sensors);
};

/// Reads the gradiometer file name into model and, when it names one, the MEG matrix
/// into systemMatrix. False (after a message, with the reason noted in failure) when the
/// file cannot be opened or describes no consistent coil model; systemMatrix may then
/// already be filled.
bool uif_readGradiometerFile(const std::string& name, UIF_CoilModel& model, CON_Matrix_t<double>& systemMatrix,
                             UIF_FailureNote& failure);

/// The magnetic BEM matrix that a gradiometer file names (its "MagMatrix" file, in the
/// folder of the gradiometer file), and its "NumberVertices=" (-1 when absent); an empty
/// path when the file names none or cannot be read. A count beyond the limit is noted in
/// failure.
struct UIF_NamedMegMatrix {
    std::string path;
    int vertices = -1;
};
UIF_NamedMegMatrix uif_namedMegMatrix(const std::string& name, UIF_FailureNote& failure);

/// Frame of a coil plane from a direction row: z the unit normal, x the given axis or
/// (z2, 0, -z0) normalised ((z1, 0, 0) when z0 = z2 = 0), y = z x x. False for a
/// normal of length 0.
bool uif_coilFrame(const double direction[3], const double* xAxis, double x[3], double y[3], double z[3]);

#endif
