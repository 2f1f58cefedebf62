// FIFF sensor entry point: opens a measurement file, reads its information and evoked
// data, and hands out copies together with the coil model of sensor triplets (two
// planar gradiometers and a magnetometer): points per channel, integration weights and
// coil outlines for display. The reading itself is in FIL_FiffMeasInfo/FIL_FiffEvoked.
#include "toolbox/fileio/FIL_Fiff_c.h"

namespace {

const double kW = 1.0 / 67.6;  // gradiometer weight: points alternate between +x and -x

struct OutlinePoint {
    double x, y;
};
// One gradiometer half (six points) and its edges, 1-based within the group.
const OutlinePoint kGradLeft[6] = {{-0.0135, 0.0135}, {-0.01005, 0.0135}, {-0.01005, 0},
                                   {-0.01005, -0.0135}, {-0.0135, 0}, {-0.0135, -0.0135}};
const int kGradLeftEdges[6][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}};
const OutlinePoint kGradRight[6] = {{0.01005, 0.0135}, {0.0135, 0.0135}, {0.0135, 0},
                                    {0.0135, -0.0135}, {0.01005, -0.0135}, {0.01005, 0}};
const int kGradRightEdges[6][2] = {{1, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}};
const OutlinePoint kMag[8] = {{-0.0105, 0.0105}, {0, 0.0105},  {0.0105, 0.0105},   {0.0105, 0},
                              {0.0105, -0.0105}, {0, -0.0105}, {-0.0105, -0.0105}, {-0.0105, 0}};
const int kMagEdges[8][2] = {{1, 8}, {8, 7}, {7, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}};

void copyList(CON_Vector_t<int>& to, const CON_Vector_t<int>& from)
{
    to.allocate_or_clear(static_cast<int>(from.length()));
    for (unsigned i = 0; i < from.length(); ++i) to[static_cast<int>(i)] = from[static_cast<int>(i)];
}

}  // namespace

bool FIL_Fiff_c::getinfosfromdatafile(CON_Matrix_t<double>& projector, CON_Matrix_t<double>& positions,
                                      CON_Matrix_t<double>& normals, CON_Block_t<double>& data,
                                      CON_Matrix_t<double>& integrationPoints, bool meg,
                                      CON_Vector_t<int>& pointsPerChannel, CON_Matrix_t<double>& weights,
                                      bool allMagnetometers, bool allGradiometers,
                                      CON_Vector_t<int>& sspGradiometers, CON_Vector_t<int>& sspMagnetometers,
                                      CON_Vector_t<int>& badChannels, CON_Matrix_t<int>& outlineEdges,
                                      CON_Matrix_t<double>& outlinePoints, CON_Vector_t<int>& outlineChannels)
{
    // 1. Options; they are kept for the caller and consulted by no reading step.
    m_allmagnetometers = allMagnetometers;
    m_allgradiometers = allGradiometers;
    copyList(m_numbersspgrad, sspGradiometers);
    copyList(m_numbersspmag, sspMagnetometers);
    copyList(m_badChannels, badChannels);
    all_mag_ssps = m_numbersspmag.length() == 0;
    all_grd_ssps = m_numbersspgrad.length() == 0;

    // 2./3. Open.
    m_numberdatasets = 0;
    m_NoOfWeights = 16;
    m_giveback_eeg = !meg;
    setupthings();
    Endianess();
    fiff_open();
    if (m_EXIT_now) return false;

    // 4. Tree and measurement.
    m_dontsetnodebecauseitsempty = false;
    m_baum = make_dir_tree(m_dir.empty() ? nullptr : m_dir.data(), m_numberoftags, -1, 0);
    if (m_failed) return false;
    read_meas_info();
    if (m_failed) return false;

    // 5. Copies.
    projector = m_sspprojector;
    data = newdata;
    integrationPoints = m_integrationPoints;
    normals = m_sen_normals;
    positions = m_sen_pos;

    // 6. Points per channel.
    const int rows = static_cast<int>(m_sen_pos.height());
    const int triplets = rows / 3;
    pointsPerChannel.allocate_or_clear(3 * rows);
    for (int i = 0; i < triplets; ++i) {
        pointsPerChannel[3 * i] = 8;
        pointsPerChannel[3 * i + 1] = 8;
        pointsPerChannel[3 * i + 2] = m_NoOfWeights;
    }

    // 7. Weights.
    CON_Matrix_t<double> w;
    w.allocate_or_clear(rows, 16);
    for (int i = 0; i < triplets; ++i) {
        const int t = 3 * i;
        for (int c = 0; c < 8; ++c) {
            w[t][c] = (c % 2 == 0) ? kW : -kW;
            w[t + 1][c] = (c % 2 == 0) ? kW : -kW;
        }
        for (int c = 0; c < 16; ++c) w[t + 2][c] = 0.0625;
    }
    weights = w;

    // 8. Outlines.
    outlinePoints.allocate_or_clear(triplets * 32, 3);
    outlineEdges.allocate_or_clear(triplets * 32, 2);
    outlineChannels.allocate_or_clear(triplets * 32);
    if (rows < 3) return true;

    // 9. Each outline point goes to the head frame through the coil frame of the channel
    // it belongs to (the channel of the selection at that row).
    for (int i = 0; i < triplets; ++i) {
        const int t = 3 * i;
        for (int r = 0; r < 32; ++r) {
            const int member = r < 12 ? 0 : (r < 24 ? 1 : 2);
            const int c = m_selected[t + member];
            OutlinePoint p;
            const int* edge;
            if (r < 24) {
                const int g = r % 12;
                p = g < 6 ? kGradLeft[g] : kGradRight[g - 6];
                edge = g < 6 ? kGradLeftEdges[g] : kGradRightEdges[g - 6];
            } else {
                p = kMag[r - 24];
                edge = kMagEdges[r - 24];
            }
            m_tmpvector.allocate(4);
            m_tmpvector[0] = p.x;
            m_tmpvector[1] = p.y;
            m_tmpvector[2] = 0.0003;
            m_tmpvector[3] = 1.0;
            const CON_Matrix_t<double>& A = m_individualdev2headtrans[c];
            const int row = 32 * i + r;
            for (int k = 0; k < 3; ++k) {
                double sum = 0.0;
                for (int j = 0; j < 4; ++j) sum += A[k][j] * m_tmpvector[j];
                outlinePoints[row][k] = sum;
            }
            outlineEdges[row][0] = edge[0];
            outlineEdges[row][1] = edge[1];
            outlineChannels[row] = c;
        }
    }
    return true;
}
