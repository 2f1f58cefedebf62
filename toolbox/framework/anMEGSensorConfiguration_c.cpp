/*
 * Builds one record per pick-up coil out of the flat matrices of a sensor set and answers queries
 * from those records. setMatrices has to run first: it takes the channel count from the rows of
 * m_Channel and the coil count from its columns, fills a new vector of records and hands it to
 * m_Coils as its last step. The queries about a coil then reach its record through coil(k), which
 * checks the index. Copies of a set share the records through m_Coils; a second setMatrices swaps
 * the pointer and leaves the old records as they were for the other holders.
 */
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <algorithm>
#include <cstdio>

namespace {

/// Entry k of a per-coil vector, or its entry 0 when it holds a single value for all coils.
template <class T>
T perCoil(const CON_Vector_t<T>& values, int k)
{
    // A vector of length 1 read with k = 3 gives entry 0. Entry 0 is the fallback for any k past
    // the end, so the vector needs at least one entry.
    return values[static_cast<int>(values.length()) > k ? k : 0];
}

CON_Matrix_t<double> identity(int n)
{
    // Just the diagonal is written below, so the zeros elsewhere have to come from
    // allocate_or_clear.
    CON_Matrix_t<double> m;
    m.allocate_or_clear(n, n);
    for (int i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

void fillCoilGeometry(anCoil_s& coil, int k, const CON_Matrix_t<double>& positions,
                      const CON_Matrix_t<double>& normals)
{
    // Both vectors take the column count of positions while three components are copied, so
    // positions needs at least three columns.
    const int width = static_cast<int>(positions.length());
    coil.PositionOfCoil.allocate(width);
    coil.Normal.allocate(width);
    for (int c = 0; c < 3; ++c) {
        coil.PositionOfCoil[c] = positions[k][c];
        coil.Normal[c] = normals[k][c];
    }
}

// Collects the row numbers first so that both matrices can be allocated once at their final size.
// With coilOfRow {0, 1, 0} and k = 0, mine becomes {0, 2} and the coil gets two polygon rows.
void fillCoilPolygons(anCoil_s& coil, int k, const CON_Matrix_t<int>& rows, const CON_Matrix_t<double>& points,
                      const CON_Vector_t<int>& coilOfRow)
{
    // Only rows that have their definition and their placed point: outlines that the
    // reader could not place (points left empty) give the coil no polygon.
    std::vector<int> mine;
    const int held = static_cast<int>(std::min(rows.height(), points.height()));
    for (int r = 0; r < static_cast<int>(coilOfRow.length()) && r < held; ++r)
        if (coilOfRow[r] == k) mine.push_back(r);
    // A coil without rows keeps its polygon matrices as they were constructed.
    if (mine.empty()) return;
    const int m = static_cast<int>(mine.size());
    coil.polygons.allocate(m, 2);
    coil.polygons_points.allocate(m, 3);
    for (int j = 0; j < m; ++j) {
        // j counts rows within the coil, mine[j] rows within the whole set.
        coil.polygons[j][0] = rows[mine[j]][0];
        coil.polygons[j][1] = rows[mine[j]][1];
        for (int c = 0; c < 3; ++c) coil.polygons_points[j][c] = points[mine[j]][c];
    }
}

} // namespace

bool anMEGSensorConfiguration_c::setMatrices(
    CON_Matrix_t<double>& channelCoil, CON_Matrix_t<double>& correction, CON_Matrix_t<double>& coilPositions,
    CON_Matrix_t<double>& coilNormals, CON_Vector_t<double>& coilAreas, CON_Vector_t<int>& coilWindings,
    CON_Matrix_t<int>& polygonRows, CON_Vector_t<int>& pointsPerCoil, CON_Matrix_t<double>& integrationPoints,
    CON_Matrix_t<double>& integrationWeights, CON_Vector_t<double>& circleRadii, CON_Matrix_t<double>& circleNormals,
    CON_Vector_t<double> weberToTesla, CON_Matrix_t<double>& polygonPoints, CON_Vector_t<int>& polygonCoil)
{
    m_PolygonIntegration = polygonRows.length() >= 1;
    m_PointIntegration = integrationPoints.height() >= 1 && integrationPoints.length() >= 1;
    m_CircleIntegration = circleRadii.length() > 0 && circleNormals.height() >= 1 && circleNormals.length() >= 1;
    // Factors are taken over with point integration alone. Otherwise m_weber2tesla keeps its
    // content, which in a new set is empty and makes WeberToTesla answer 1.
    if (m_PointIntegration && weberToTesla.length() > 0) m_weber2tesla.copy(weberToTesla);

    // Must come before the two counts: getNumberOfCoils reads the column count of m_Channel.
    m_Channel = channelCoil;
    m_NumberofChannels = static_cast<int>(m_Channel.height());
    const int N = m_NumberofChannels;
    const int K = getNumberOfCoils();
    // A correction that is not channels x channels, an empty one included, is replaced by the
    // identity, which leaves the channels uncorrected.
    if (static_cast<int>(correction.height()) == N && static_cast<int>(correction.length()) == N)
        m_correctionMatrix = correction;
    else
        m_correctionMatrix = identity(N);

    auto coils = std::make_shared<std::vector<anCoil_s>>(static_cast<size_t>(K));
    // The points of all coils are stacked in one matrix, and offset is the first row of the
    // current coil. With pointsPerCoil {4, 4, 7}, coil 2 starts at row 8.
    int offset = 0;
    for (int k = 0; k < K; ++k) {
        anCoil_s& coil = (*coils)[k];
        fillCoilGeometry(coil, k, coilPositions, coilNormals);
        coil.coil_area = perCoil(coilAreas, k);
        coil.coil_winding = perCoil(coilWindings, k);
        if (m_PointIntegration) {
            coil.point_integration = true;
            // Read without the single-value fallback of perCoil, so pointsPerCoil needs an entry
            // for every coil.
            const int n = pointsPerCoil[k];
            coil.integration_points.allocate_or_clear(n, 3);
            coil.integration_weights.allocate(n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 3; ++c) coil.integration_points[i][c] = integrationPoints[offset + i][c];
                // Weights are not stacked like the points: row k belongs to coil k and i starts at
                // 0 in it.
                coil.integration_weights[i] = integrationWeights[k][i];
            }
            offset += n;
        }
        if (m_PolygonIntegration) fillCoilPolygons(coil, k, polygonRows, polygonPoints, polygonCoil);
    }
    m_Coils = std::move(coils);
    return true;
}

const anCoil_s& anMEGSensorConfiguration_c::coil(int k) const
{
    // isCoil tests the range and that m_Coils is set, the two things the next line relies on.
    WQ_CHECK(isCoil(k));
    return (*m_Coils)[static_cast<size_t>(k)];
}

// Counts first, then allocates and fills. A row {1, 0, -1} gives coils {0, 2} and returns 2. Both
// passes must use the same test, or the second would not match the allocated size.
int anMEGSensorConfiguration_c::getNumberCoilsPerChannel(int c, CON_Vector_t<int>& coils) const
{
    const CON_Vector_t<double>& row = m_Channel[c];
    const int K = static_cast<int>(row.length());
    int count = 0;
    for (int k = 0; k < K; ++k)
        if (!(row[k] == 0.0)) ++count; // NaN counts as a member
    coils.allocate(count);
    for (int k = 0, m = 0; k < K; ++k)
        if (!(row[k] == 0.0)) coils[m++] = k;
    return count;
}

// Gives 0 for a coil filled without point integration. A bad k ends in the contract check of
// coil(), not in a message as in getCoilArea.
int anMEGSensorConfiguration_c::getNumberIntegrationPointsCoil(int k) const
{
    return static_cast<int>(coil(k).integration_points.height());
}

bool anMEGSensorConfiguration_c::computeIntegrationPointsNonWeighted(int k, CON_Matrix_t<double>& points,
                                                                     CON_Matrix_t<double>& normal,
                                                                     CON_Vector_t<double>& weights) const
{
    const anCoil_s& c = coil(k);
    if (c.integration_points.height() > 0) points = c.integration_points;
    // One row is enough because all points of a coil share its normal.
    normal.allocate(1, 3);
    for (int i = 0; i < 3; ++i) normal[0][i] = c.Normal[i];
    weights.copy(c.integration_weights);
    return true;
}

double anMEGSensorConfiguration_c::getCoilArea(int k) const
{
    // Tested here so that a bad index gets the message and 0 and does not reach the contract check
    // in coil().
    if (!isCoil(k)) {
        std::printf("Error: coil does not exist! \n");
        return 0.0;
    }
    return coil(k).coil_area;
}

double anMEGSensorConfiguration_c::getCoilWindings(int k) const
{
    if (!isCoil(k)) {
        std::printf("Error: coil does not exist! \n");
        return 0.0;
    }
    return coil(k).coil_winding;
}

double anMEGSensorConfiguration_c::getIntegrationPointWeights(int k, int p) const
{
    if (!isCoil(k)) {
        std::printf("Error: coil does not exist! \n");
        return 0.0;
    }
    const anCoil_s& c = coil(k);
    // The point is checked before the weight, so an index past both reports the missing point.
    if (p < 0 || p >= static_cast<int>(c.integration_points.height())) {
        std::printf("Error: integration point does not exist! \n");
        return 0.0;
    }
    if (p >= static_cast<int>(c.integration_weights.length())) {
        std::printf("Error: integration weight does not exist! \n");
        return 0.0;
    }
    return c.integration_weights[p];
}

CON_Vector_t<double> anMEGSensorConfiguration_c::getPositionOfCoil(int k) const
{
    if (!isCoil(k)) return CON_Vector_t<double>();
    return coil(k).PositionOfCoil;
}

CON_Matrix_t<double> anMEGSensorConfiguration_c::getPositionMatrix() const
{
    const int K = getNumberOfCoils();
    CON_Matrix_t<double> m;
    m.allocate_or_clear(K, 3);
    for (int k = 0; k < K; ++k) {
        const CON_Vector_t<double>& p = coil(k).PositionOfCoil;
        // Components that a position does not have stay at the zero set by allocate_or_clear.
        for (int c = 0; c < 3 && c < static_cast<int>(p.length()); ++c) m[k][c] = p[c];
    }
    return m;
}

double anMEGSensorConfiguration_c::WeberToTesla(long c) const
{
    // With three factors, c = 3 gives 1. The length is cast to long to keep the comparison signed.
    if (c < 0 || c >= static_cast<long>(m_weber2tesla.length())) return 1.0;
    return m_weber2tesla[static_cast<int>(c)];
}
