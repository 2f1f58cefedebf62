// FIFF measurement information: channel table, sampling and filters, the device-to-head
// transformation, per-channel coil frames with their integration points, positions and
// normals, the digitiser points, and the SSP projection items with their projector.
// The evoked data sets and the channel selection are in FIL_FiffEvoked.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <limits>
#include <unordered_map>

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

void FIL_Fiff_c::read_meas_info()
{
    // 1. The measurement block.
    m_numberchannels = 0;
    m_meas = firstBlock(m_baum, FIFFB_MEAS);
    if (m_meas) {
        // 2. Its information block.
        m_measinfo = firstBlock(m_meas, FIFFB_MEAS_INFO);
        if (!m_measinfo) {
            std::printf("ERROR: found no measurement infos !!! \n");
            fail("a measurement without measurement information cannot be read \n");
            return;
        }
        // 3. Channels, sampling, filters, transformation.
        long nchan = -1;
        double lowpass = -1.0, highpass = -1.0;
        m_sfreq = -1.0;
        if (m_measinfo->nent > 0) {
            std::printf("channels detected: \n");
            dir_chain* link = m_measinfo->dir;
            for (long i = 0; i < m_measinfo->nent && link; ++i, link = link->dir_next) {
                const long index = link->dir_index;
                if (index >= m_numberoftags) std::printf("Error: tag not found \n");
                if (index < 0 || index >= static_cast<long>(m_dir.size())) {
                    fail("entry %ld of the measurement information is outside the directory \n", index);
                    return;
                }
                const int kind = m_dir[index].kind;
                Tag t;
                switch (kind) {
                case FIFF_NCHAN: {
                    if (!readEntry(index, t)) return;
                    const long count = intOf(t);
                    if (m_failed) return;
                    if (count < 0 || count > kMaxChannels) {
                        fail("channel count %ld is out of range \n", count);
                        return;
                    }
                    if (m_channel_count > 0 && count != nchan) {
                        fail("a second channel count after channel information \n");
                        return;
                    }
                    nchan = count;
                    m_channels.assign(static_cast<size_t>(nchan), channels());
                    m_channel_count = 0;
                    break;
                }
                case FIFF_SFREQ:
                    if (!readEntry(index, t)) return;
                    m_sfreq = t.datavalue;
                    break;
                case FIFF_LOWPASS:
                    if (!readEntry(index, t)) return;
                    lowpass = t.datavalue;
                    break;
                case FIFF_HIGHPASS:
                    if (!readEntry(index, t)) return;
                    highpass = t.datavalue;
                    break;
                case FIFF_CH_INFO:
                case FIFF_COORD_TRANS:
                    if (!readEntry(index, t)) return;
                    break;
                default:
                    break;
                }
                if (link->chain_end) break;
            }
        }
        // 4. Summary.
        std::printf("\n");
        std::printf("no. of channels: %ld \n", nchan);
        // Truncated for the report; a value no int can hold is shown as 0.
        const int shownHz = std::fabs(m_sfreq) < 2147483647.0 ? static_cast<int>(m_sfreq) : 0;
        std::printf("sample freq.: %d Hz \n", shownHz);
        std::printf(" low-pass filtered by: %f Hz\n", lowpass);
        std::printf("high-pass filtered by: %f Hz \n", highpass);
        if (nchan < 0) {
            fail("measurement information without a channel count \n");
            return;
        }
        if (m_channel_count != nchan) {
            fail("found %ld channel-info tags for %ld channels \n", m_channel_count, nchan);
            return;
        }

        // 5. Per-channel tables.
        m_numberchannels = static_cast<int>(nchan);
        m_individualdev2headtrans.allocate(m_numberchannels, 4, 4);
        for (int j = 0; j < m_numberchannels; ++j)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m_individualdev2headtrans[j][r][c] = 0.0;
        m_sen_normals.allocate_or_clear(m_numberchannels, 3);

        // 6. A head-position result carries the device-to-head transformation.
        bool hpi = false;
        Tree* result = firstBlock(m_measinfo, FIFFB_HPI_RESULT);
        if (result && result->nent > 0 && result->dir && result->block == FIFFB_HPI_RESULT) {
            hpi = true;
            std::printf("found device to head transformation. \n");
            m_ref2devtrans.allocate(3, 4);
            dir_chain* link = result->dir;
            for (long i = 0; i < result->nent && link; ++i, link = link->dir_next) {
                Tag t;
                const long index = link->dir_index;
                if (index >= 0 && index < static_cast<long>(m_dir.size()) && m_dir[index].kind == FIFF_COORD_TRANS &&
                    !readEntry(index, t))
                    return;
                if (link->chain_end) break;
            }
        }

        // 7./8. Coil frames in the head frame, integration points, positions, normals.
        if (m_ref2devtrans.length() > 0 || hpi) {
            if (m_ref2devtrans.height() != 4 || m_ref2devtrans.length() != 3) {
                std::printf("head-position result without a coordinate transformation \n");
            } else {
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
                for (long j = 0; j < m_channel_count; ++j) {
                    const double* loc = m_channels[j].loc;
                    // T has rows (ex, 0), (ey, 0), (ez, 0), (r0, 1); A = (T * M)^T maps a
                    // coil-local homogeneous point to the head frame.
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
            }
        }

        // 9. Digitiser points are listed only.
        m_isotrak = firstBlock(m_measinfo, FIFFB_ISOTRAK);
        if (m_isotrak) {
            std::printf("digitized points(isotrak) = %ld  \n", m_isotrak->nent);
            dir_chain* link = m_isotrak->dir;
            for (long i = 0; i < m_isotrak->nent && link; ++i, link = link->dir_next) {
                const long index = link->dir_index;
                if (index >= 0 && index < static_cast<long>(m_dir.size()) && m_dir[index].kind == FIFF_DIG_POINT) {
                    Tag t;
                    if (!readEntry(index, t)) return;
                    if (t.type == FIFFT_DIG_POINT_STRUCT && m_tagdata.pos)
                        std::printf("%f %f %f [mm] \n", m_tagdata.pos[0] * 1000.0, m_tagdata.pos[1] * 1000.0,
                                    m_tagdata.pos[2] * 1000.0);
                }
                if (link->chain_end) break;
            }
        }

        // 10. Projection items, processed data, evoked sets.
        read_proj(m_measinfo);
        if (m_failed) return;
        m_processed_data = firstBlock(m_meas, FIFFB_PROCESSED_DATA);
        std::printf(m_processed_data ? "found processed data. \n" : "NO processed datatag \n");
        readEvokedSets();
        if (m_failed) return;
    }
    // 11. Projector, then the selection of one modality.
    buildProjector();
    selectChannels();
}

bool FIL_Fiff_c::read_proj(Tree* node)
{
    // 1. The projection block.
    Tree* proj = firstBlock(node, FIFFB_PROJ);
    if (!proj) {
        std::printf(" NO SSP Vectors found in file !!!! \n");
        no_ssp = true;
    } else {
        // 2. Its items.
        somethingfound = false;
        m_dontsetnodebecauseitsempty = false;
        tree_chain* items = dir_tree_find2(proj, FIFFB_PROJ_ITEM);
        m_dontsetnodebecauseitsempty = false;
        if (!somethingfound) items = nullptr;
        const long nitems = proj->nchild;
        m_measurementinfo.assign(static_cast<size_t>(nitems), measurement_info());
        m_numberofsspweights = static_cast<int>(nitems);
        m_ssp.clear();
        m_ssp.allocate_or_clear(nitems, m_numberchannels);
        // 3. One vector per item, taken from the first row of its vectors.
        int kind = 0, copied = 0;
        tree_chain* link = items;
        for (long i = 0; i < nitems && link; ++i) {
            Tree* item = link->ast;
            const int lookup[] = {FIFF_NCHAN, FIFF_COMMENT, FIFF_NAME, FIFF_PROJ_ITEM_CH_NAME_LIST,
                                  FIFF_PROJ_ITEM_KIND, FIFF_PROJ_ITEM_NVEC, FIFF_PROJ_ITEM_CH_NAME_LIST};
            std::string names;
            for (int what : lookup) {
                m_found_a_tag = false;
                Tag t = find_tag(item, what);
                if (m_failed) return true;
                if (!m_found_a_tag) continue;
                if ((what == FIFF_COMMENT || what == FIFF_NAME) && t.type == FIFFT_STRING)
                    std::printf("ssp-vector: %s ", m_tagdata.str);
                if (what == FIFF_PROJ_ITEM_KIND) {
                    kind = intOf(t);
                    if (m_failed) return true;
                }
                if (what == FIFF_PROJ_ITEM_CH_NAME_LIST && t.type == FIFFT_STRING)
                    names.assign(m_tagdata.str, t.size);
            }
            m_found_a_tag = false;
            Tag vectors = find_tag(item, FIFF_PROJ_ITEM_VECTORS);
            if (m_failed) return true;
            if (m_found_a_tag && kind != FIFFV_PROJ_ITEM_EEG_AVREF) {
                if (vectors.type != (FIFFT_FLOAT | (1 << 30))) {
                    fail("projection vectors of type %d are not a float matrix \n", vectors.type);
                    return true;
                }
                const int ncol = static_cast<int>(m_tmpmatrix.length());
                if (m_tmpmatrix.height() > 0 && ncol > 0) {
                    if (ncol > m_numberchannels) {
                        fail("projection vector of %d values for %d channels \n", ncol, m_numberchannels);
                        return true;
                    }
                    // With a name list of the vector's length the values go to the
                    // channels of those names; otherwise they go by position.
                    std::vector<std::string> list;
                    size_t from = 0;
                    while (!names.empty() && from <= names.size()) {
                        size_t to = names.find(':', from);
                        if (to == std::string::npos) to = names.size();
                        std::string name = names.substr(from, to - from);
                        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
                        list.push_back(name);
                        from = to + 1;
                    }
                    std::vector<int> column(static_cast<size_t>(ncol));
                    for (int c = 0; c < ncol; ++c) column[c] = c;
                    if (static_cast<int>(list.size()) == ncol) {
                        std::unordered_map<std::string, int> byName;
                        for (int ch = m_numberchannels - 1; ch >= 0; --ch) byName[m_channels[ch].chan_name] = ch;
                        for (int c = 0; c < ncol; ++c) {
                            const auto found = byName.find(list[c]);
                            if (found == byName.end()) {
                                fail("projection channel %s is not in the file \n", list[c].c_str());
                                return true;
                            }
                            column[c] = found->second;
                        }
                    }
                    for (int c = 0; c < ncol; ++c) m_ssp[copied][column[c]] = m_tmpmatrix[0][c];
                    ++copied;
                }
            }
            if (link->chain_end) break;
            link = link->dir_next;
        }
        // 4.
        m_numberofsspweights = copied;
        std::printf("All ssp-weights are activated and will be used for further analysis! \n");
        no_ssp = false;
    }
    // 5. Bad channels.
    Tree* bad = firstBlock(node, FIFFB_MNE_BAD_CHANNELS);
    if (bad) m_badchannels = bad;
    return true;
}

void FIL_Fiff_c::buildProjector()
{
    const int n = m_numberchannels;
    const int s = m_numberofsspweights;
    m_sspprojector.clear();
    m_sspprojector.allocate_or_clear(n, n);
    for (int i = 0; i < n; ++i) m_sspprojector[i][i] = 1.0;
    if (n == 0 || s == 0) return;

    // 1. The normalised vectors as the rows of A (counted x n).
    std::vector<int> usable;
    for (int m = 0; m < s; ++m) {
        double norm = 0.0;
        for (int c = 0; c < n; ++c) norm += m_ssp[m][c] * m_ssp[m][c];
        if (std::sqrt(norm) > 0.0) usable.push_back(m);
    }
    const int counted = static_cast<int>(usable.size());
    if (counted == 0) return;
    CON_Matrix_t<double> A(counted, n, 0.0);
    for (int r = 0; r < counted; ++r) {
        const double* vector = m_ssp.rowdata(usable[r]);
        double norm = 0.0;
        for (int c = 0; c < n; ++c) norm += vector[c] * vector[c];
        norm = std::sqrt(norm);
        double* row = A.rowdata(r);
        for (int c = 0; c < n; ++c) row[c] = vector[c] / norm;
    }

    // 2. The right singular vectors of A (rows of V) are an orthonormal basis B of the
    // vectors' span. Directions whose singular value is zero (relative to the largest) span
    // nothing and are dropped, so dependent vectors never remove an arbitrary direction.
    CON_Matrix_t<double> U, V;
    CON_Vector_t<double> sv;
    if (svd_lapack(A, U, sv, V, nullptr) != 0) {
        fail("the singular value decomposition of the SSP vectors did not converge \n");
        return;
    }
    const int k = static_cast<int>(sv.length());
    const double tol = std::max(n, counted) * sv[0] * std::numeric_limits<double>::epsilon();
    int rank = 0;
    while (rank < k && sv[rank] > tol) ++rank;

    // P = I - B^T B, filled symmetrically.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            double dot = 0.0;
            for (int r = 0; r < rank; ++r) dot += V.rowdata(r)[i] * V.rowdata(r)[j];
            m_sspprojector[i][j] = (i == j ? 1.0 : 0.0) - dot;
            m_sspprojector[j][i] = m_sspprojector[i][j];
        }
    std::printf("ssp-projector created. \n");
}
