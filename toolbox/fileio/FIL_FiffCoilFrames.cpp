// FIFF coil frames: the coil-local integration points of the supported coil types (mm),
// the device-to-head transformation of a head-position result, and for each channel its
// coil frame in the head frame with its integration points (metres), its coil origin
// (mm) and its normal.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_FiffEntries.h"

using namespace FIL_FiffConstants;

namespace {

// Coil-local integration points in mm (z = 0.3 for every point).
const double kPlanarPoints[8][2] = {{5.89, 6.71},  {-5.89, 6.71},  {5.89, -6.71},  {-5.89, -6.71},
                                    {10.8, 6.71},  {-10.8, 6.71},  {10.8, -6.71},  {-10.8, -6.71}};
const double kMagnetometerPoints[16][2] = {
    {9.68, 9.68},  {-9.68, 9.68},  {9.68, -9.68},  {-9.68, -9.68}, {9.68, 3.23},  {-9.68, 3.23},
    {9.68, -3.23}, {-9.68, -3.23}, {3.23, 9.68},   {-3.23, 9.68},  {3.23, -9.68}, {-3.23, -9.68},
    {3.23, 3.23},  {-3.23, 3.23},  {3.23, -3.23},  {-3.23, -3.23}};

/// Layer of m_coilintegrationpoints and number of points for a coil type; -1 when none.
int coilLayer(int coilType, int& points)
{
    switch (coilType) {
    case FIFFV_COIL_VV_PLANAR_T1: points = 8; return 0;
    case FIFFV_COIL_VV_MAG_T1: points = 16; return 1;
    case FIFFV_COIL_VV_MAG_T3: points = 16; return 2;
    default: points = 0; return -1;
    }
}

}  // namespace

void FIL_Fiff_c::setupthings()
{
    m_EXIT_now = false;
    m_tmpvector.allocate(4);
    m_numberofsspweights = 0;
    m_coilintegrationpoints.allocate(3, 16, 3);
    for (int l = 0; l < 3; ++l)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 3; ++c) m_coilintegrationpoints[l][r][c] = 0.0;
    for (int r = 0; r < 8; ++r) {
        m_coilintegrationpoints[0][r][0] = kPlanarPoints[r][0];
        m_coilintegrationpoints[0][r][1] = kPlanarPoints[r][1];
        m_coilintegrationpoints[0][r][2] = 0.3;
    }
    for (int l = 1; l < 3; ++l)
        for (int r = 0; r < 16; ++r) {
            m_coilintegrationpoints[l][r][0] = kMagnetometerPoints[r][0];
            m_coilintegrationpoints[l][r][1] = kMagnetometerPoints[r][1];
            m_coilintegrationpoints[l][r][2] = 0.3;
        }
}

bool FIL_Fiff_c::readCoilFrames()
{
    // 1. Per-channel tables: a coil frame and a normal per channel, zero until placed.
    m_individualdev2headtrans.allocate(m_numberchannels, 4, 4);
    for (int j = 0; j < m_numberchannels; ++j)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m_individualdev2headtrans[j][r][c] = 0.0;
    m_sen_normals.allocate_or_clear(m_numberchannels, 3);

    // 2. A head-position result carries the device-to-head transformation.
    bool hpi = false;
    if (!readHeadPositionResult(hpi)) return false;

    // 3. Coil frames in the head frame, integration points, positions, normals.
    if (m_ref2devtrans.length() > 0 || hpi) placeCoils();
    return true;
}

bool FIL_Fiff_c::readHeadPositionResult(bool& found)
{
    Tree* result = firstBlock(m_measinfo, FIFFB_HPI_RESULT);
    if (!result || result->nent <= 0 || !result->dir || result->block != FIFFB_HPI_RESULT) return true;
    found = true;
    std::printf("found device to head transformation. \n");
    m_ref2devtrans.allocate(3, 4);
    return forEntries(result, [&](long index) {
        Tag t;
        return kindAt(index) != FIFF_COORD_TRANS || readEntry(index, t);
    });
}

void FIL_Fiff_c::placeCoils()
{
    if (m_ref2devtrans.height() != 4 || m_ref2devtrans.length() != 3) {
        std::printf("head-position result without a coordinate transformation \n");
        return;
    }
    std::printf("preparing integration points. \n");
    long npoints = 0;
    for (long j = 0; j < m_channel_count; ++j) {
        int points;
        coilLayer(m_channels[j].coil_type, points);
        npoints += points;
    }
    m_integrationPoints.allocate_or_clear(npoints, 3);
    m_tmpvector.allocate(4);
    long row = 0;
    for (long j = 0; j < m_channel_count; ++j) placeCoil(j, row);
}

void FIL_Fiff_c::placeCoil(long j, long& row)
{
    const double* loc = m_channels[j].loc;
    // T has rows (ex, 0), (ey, 0), (ez, 0), (r0, 1); A = (T * M)^T maps a coil-local
    // homogeneous point to the head frame.
    const double T[4][4] = {{loc[3], loc[4], loc[5], 0.0},
                            {loc[6], loc[7], loc[8], 0.0},
                            {loc[9], loc[10], loc[11], 0.0},
                            {loc[0], loc[1], loc[2], 1.0}};
    m_tmpmatrix.allocate(4, 3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += T[r][k] * m_ref2devtrans[k][c];
            m_tmpmatrix[r][c] = sum;
        }
    CON_Matrix_t<double> A(3, 4, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) A[r][c] = m_tmpmatrix[c][r];
    m_individualdev2headtrans[static_cast<int>(j)] = A;
    // The coil's integration points, mm to metres, in the head frame.
    int points;
    const int layer = coilLayer(m_channels[j].coil_type, points);
    for (int p = 0; p < points; ++p, ++row) {
        const double x = m_coilintegrationpoints[layer][p][0] / 1000.0;
        const double y = m_coilintegrationpoints[layer][p][1] / 1000.0;
        const double z = m_coilintegrationpoints[layer][p][2] / 1000.0;
        for (int c = 0; c < 3; ++c)
            m_integrationPoints[static_cast<int>(row)][c] = A[c][0] * x + A[c][1] * y + A[c][2] * z + A[c][3];
    }
    m_channels[j].posx = A[0][3] * 1000.0;
    m_channels[j].posy = A[1][3] * 1000.0;
    m_channels[j].posz = A[2][3] * 1000.0;
    for (int c = 0; c < 3; ++c) m_sen_normals[static_cast<int>(j)][c] = A[c][2];
}
