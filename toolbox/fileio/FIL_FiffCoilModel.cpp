// FIFF coil model of sensor triplets (two planar gradiometers and a magnetometer, in the
// order of the selected channels): integration points per channel, their weights, and
// the coil outlines for display (metres, head frame, through each channel's coil frame).
#include "toolbox/fileio/FIL_Fiff_c.h"

namespace {

const double kW = 1.0 / 67.6;  // gradiometer weight: points alternate between +x and -x

struct OutlinePoint {
    double x, y;
};
// One gradiometer half (six points) and its edges, 1-based within the group; metres in
// the coil frame.
const OutlinePoint kGradLeft[6] = {{-0.0135, 0.0135}, {-0.01005, 0.0135}, {-0.01005, 0},
                                   {-0.01005, -0.0135}, {-0.0135, 0}, {-0.0135, -0.0135}};
const int kGradLeftEdges[6][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}};
const OutlinePoint kGradRight[6] = {{0.01005, 0.0135}, {0.0135, 0.0135}, {0.0135, 0},
                                    {0.0135, -0.0135}, {0.01005, -0.0135}, {0.01005, 0}};
const int kGradRightEdges[6][2] = {{1, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}};
const OutlinePoint kMag[8] = {{-0.0105, 0.0105}, {0, 0.0105},  {0.0105, 0.0105},   {0.0105, 0},
                              {0.0105, -0.0105}, {0, -0.0105}, {-0.0105, -0.0105}, {-0.0105, 0}};
const int kMagEdges[8][2] = {{1, 8}, {8, 7}, {7, 6}, {6, 5}, {5, 4}, {4, 3}, {3, 2}, {2, 1}};

/// Outline point r (0..31) of a triplet: rows 0-11 the first gradiometer, 12-23 the
/// second, 24-31 the magnetometer. Gives the triplet member and sets point and edge.
int outlineShape(int r, OutlinePoint& p, const int*& edge)
{
    if (r < 24) {
        const int g = r % 12;
        p = g < 6 ? kGradLeft[g] : kGradRight[g - 6];
        edge = g < 6 ? kGradLeftEdges[g] : kGradRightEdges[g - 6];
    } else {
        p = kMag[r - 24];
        edge = kMagEdges[r - 24];
    }
    return r < 12 ? 0 : (r < 24 ? 1 : 2);
}

}  // namespace

void FIL_Fiff_c::tripletPointsPerChannel(CON_Vector_t<int>& pointsPerChannel)
{
    const int rows = static_cast<int>(m_sen_pos.height());
    const int triplets = rows / 3;
    pointsPerChannel.allocate_or_clear(3 * rows);
    for (int i = 0; i < triplets; ++i) {
        pointsPerChannel[3 * i] = 8;
        pointsPerChannel[3 * i + 1] = 8;
        pointsPerChannel[3 * i + 2] = m_NoOfWeights;
    }
}

void FIL_Fiff_c::tripletWeights(CON_Matrix_t<double>& weights)
{
    const int rows = static_cast<int>(m_sen_pos.height());
    const int triplets = rows / 3;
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
}

void FIL_Fiff_c::tripletOutlines(CON_Matrix_t<int>& outlineEdges, CON_Matrix_t<double>& outlinePoints,
                                 CON_Vector_t<int>& outlineChannels)
{
    const int rows = static_cast<int>(m_sen_pos.height());
    const int triplets = rows / 3;
    outlinePoints.allocate_or_clear(triplets * 32, 3);
    outlineEdges.allocate_or_clear(triplets * 32, 2);
    outlineChannels.allocate_or_clear(triplets * 32);
    if (rows < 3) return;

    // Each outline point goes to the head frame through the coil frame of the channel it
    // belongs to (the channel of the selection at that row).
    for (int i = 0; i < triplets; ++i) {
        const int t = 3 * i;
        for (int r = 0; r < 32; ++r) {
            OutlinePoint p;
            const int* edge;
            const int c = m_selected[t + outlineShape(r, p, edge)];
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
}
