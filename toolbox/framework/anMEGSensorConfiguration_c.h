// The MEG sensor set of a run: pick-up coils with their geometry and integration points,
// the channel-coil weights, the correction (compensation) matrix and one Weber-to-Tesla
// factor per channel. Filled once by setMatrices, then only read. Lengths in metres,
// areas in square metres, as the reader converted them.
#ifndef FRAMEWORK_ANMEGSENSORCONFIGURATION_C_H
#define FRAMEWORK_ANMEGSENSORCONFIGURATION_C_H

#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include <memory>
#include <vector>

/// One pick-up coil as setMatrices fills it.
struct anCoil_s {
    CON_Vector_t<double> PositionOfCoil;
    CON_Vector_t<double> Normal;
    double coil_area = 0.0;
    int coil_winding = 0;
    bool point_integration = false;
    CON_Matrix_t<double> integration_points; // n x 3
    CON_Vector_t<double> integration_weights; // n
    bool polygon_integration = false;
    CON_Matrix_t<int> polygons;           // k x 2
    CON_Matrix_t<double> polygons_points; // k x 3
    bool circle_integration = false;
    double circle_radius = 0.0;

    bool checkConsistency() const { return true; }
};

class anMEGSensorConfiguration_c {
public:
    anMEGSensorConfiguration_c() = default;
    /// Copies every matrix, vector, flag and the channel count; the coil records are shared.
    anMEGSensorConfiguration_c(const anMEGSensorConfiguration_c&) = default;
    anMEGSensorConfiguration_c& operator=(const anMEGSensorConfiguration_c&) = default;
    ~anMEGSensorConfiguration_c() = default;

    /// Fills the whole set; the argument shapes are the caller's responsibility. Always true.
    bool setMatrices(CON_Matrix_t<double>& channelCoil, CON_Matrix_t<double>& correction,
                     CON_Matrix_t<double>& coilPositions, CON_Matrix_t<double>& coilNormals,
                     CON_Vector_t<double>& coilAreas, CON_Vector_t<int>& coilWindings,
                     CON_Matrix_t<int>& polygonRows, CON_Vector_t<int>& pointsPerCoil,
                     CON_Matrix_t<double>& integrationPoints, CON_Matrix_t<double>& integrationWeights,
                     CON_Vector_t<double>& circleRadii, CON_Matrix_t<double>& circleNormals,
                     CON_Vector_t<double> weberToTesla, CON_Matrix_t<double>& polygonPoints,
                     CON_Vector_t<int>& polygonCoil);

    int getNumberOfChannels() const { return m_NumberofChannels; }
    int getNumberOfCoils() const { return static_cast<int>(m_Channel.length()); }
    /// Column indices of the non-zero entries of channel c's row, in increasing order.
    int getNumberCoilsPerChannel(int c, CON_Vector_t<int>& coils) const;
    int getNumberIntegrationPointsCoil(int k) const;
    /// The coil's points (left as given without points), its normal as 1 x 3, its weights.
    bool computeIntegrationPointsNonWeighted(int k, CON_Matrix_t<double>& points, CON_Matrix_t<double>& normal,
                                             CON_Vector_t<double>& weights) const;
    /// Area, windings and weights of a coil; a bad index prints a message and gives 0.
    double getCoilArea(int k) const;
    double getCoilWindings(int k) const;
    double getIntegrationPointWeights(int k, int p) const;
    /// Centre of coil k; empty for a bad index.
    CON_Vector_t<double> getPositionOfCoil(int k) const;
    /// coils x 3, row k the centre of coil k.
    CON_Matrix_t<double> getPositionMatrix() const;
    CON_Matrix_t<double> getCorrectionMatrix() const { return m_correctionMatrix; }
    /// The correction matrix without a copy, for the gain computations.
    const CON_Matrix_t<double>& correctionMatrix() const { return m_correctionMatrix; }
    /// Factor of channel c; 1 (no scaling) when the set holds no factor for c.
    double WeberToTesla(long c) const;
    /// The coil records, for readers that walk all coils; null before setMatrices.
    const anCoil_s* coils() const { return m_Coils ? m_Coils->data() : nullptr; }

    // Forms of integration this set does not compute: they answer as documented and change nothing.
    bool computeIntegrationPointsWeighted(int, CON_Matrix_t<double>&, CON_Matrix_t<double>&, CON_Vector_t<double>&)
    {
        return true;
    }
    bool computeIntegrationPolygonNonWeighted(int, CON_Block_t<double>&, CON_Matrix_t<double>&) { return true; }
    bool computeIntegrationPolygonWeighted(int, CON_Block_t<double>&, CON_Block_t<double>&, CON_Matrix_t<double>&)
    {
        return true;
    }
    bool getCoilCirclePickup(int, CON_Vector_t<double>&) { return true; }
    bool getCoilCircleNormal(int, CON_Vector_t<double>&) { return true; }
    double getCoilCircleRadius(int) { return 1.0; }
    bool checkConsistency() { return true; }
    bool isActivePointIntegration() { return true; }
    bool isActiveCircleIntegration() { return true; }
    bool isActivePolygonIntegration() { return true; }

    CON_Vector_t<double> m_weber2tesla;
    /// One record per coil (column of m_Channel), shared by the copies of a set; the last
    /// holder frees it.
    std::shared_ptr<const std::vector<anCoil_s>> m_Coils;
    CON_Matrix_t<double> m_Channel;
    CON_Matrix_t<double> m_ChannelSensor;
    CON_Matrix_t<double> m_weightedChannel;
    CON_Matrix_t<double> m_correctionMatrix;
    bool m_PointIntegration = false;
    bool m_CircleIntegration = false;
    bool m_PolygonIntegration = false;
    int m_NumberofChannels = 0;

private:
    /// Coil k; a bad index is a caller error (contract check).
    const anCoil_s& coil(int k) const;
    bool isCoil(int k) const { return k >= 0 && k < getNumberOfCoils() && m_Coils; }
};

/// A sensor record of its own (not held by the set): coils stacked along each sensor's
/// normal, each integrated over a table of seven in-plane points.
struct anMEGSensor_s {
    CON_Matrix_t<double> positions;  // 3 x sensors
    CON_Matrix_t<double> directions; // 3 x sensors
    CON_Vector_t<double> offsets;    // one per coil, along the normal
    CON_Vector_t<double> areas;      // one per coil
    CON_Vector_t<int> windings;      // signed, one per coil
    CON_Matrix_t<double> inPlane;    // 7 x 2, (x_k, y_k)

    /// coils x 7 x 3: point k of coil j of sensor i is c + x_k u + y_k v + d_j n, with
    /// (u, v, n) an orthonormal frame around the sensor's normal n. Empty for a zero normal.
    CON_Block_t<double> computeIntegrationPoints(int i) const;
    /// Effective pick-up area: the positively wound coils nearer than every negatively
    /// wound one; when those sum to 0, the sum of |winding x area| over all coils.
    double WeberToTesla() const;
};

#endif
