// FIFF projection items (SSP): one vector per item of the projection block, placed on the
// channels its name list gives, the bad-channel block, and the projector I - B^T B that
// removes the span of the vectors. The projector is reduced to one modality in
// FIL_FiffChannelSelection.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <cmath>
#include <limits>
#include <unordered_map>

using namespace FIL_FiffConstants;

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
        // 3. One vector per item, taken from the first row of its vectors. An item without
        // a kind takes the kind of the item before it.
        int kind = 0, copied = 0;
        tree_chain* link = items;
        for (long i = 0; i < nitems && link; ++i) {
            if (!readProjectionItem(link->ast, kind, copied)) return true;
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

bool FIL_Fiff_c::readProjectionItem(Tree* item, int& kind, int& copied)
{
    // 1. Description, kind and channel names.
    const int lookup[] = {FIFF_NCHAN, FIFF_COMMENT, FIFF_NAME, FIFF_PROJ_ITEM_CH_NAME_LIST,
                          FIFF_PROJ_ITEM_KIND, FIFF_PROJ_ITEM_NVEC, FIFF_PROJ_ITEM_CH_NAME_LIST};
    std::string names;
    for (int what : lookup) {
        m_found_a_tag = false;
        Tag t = find_tag(item, what);
        if (m_failed) return false;
        if (!m_found_a_tag) continue;
        if ((what == FIFF_COMMENT || what == FIFF_NAME) && t.type == FIFFT_STRING)
            std::printf("ssp-vector: %s ", m_tagdata.str);
        if (what == FIFF_PROJ_ITEM_KIND) {
            kind = intOf(t);
            if (m_failed) return false;
        }
        if (what == FIFF_PROJ_ITEM_CH_NAME_LIST && t.type == FIFFT_STRING) names.assign(m_tagdata.str, t.size);
    }
    // 2. The vectors; an average reference is no projection vector.
    m_found_a_tag = false;
    Tag vectors = find_tag(item, FIFF_PROJ_ITEM_VECTORS);
    if (m_failed) return false;
    if (!m_found_a_tag || kind == FIFFV_PROJ_ITEM_EEG_AVREF) return true;
    if (vectors.type != (FIFFT_FLOAT | (1 << 30))) {
        fail("projection vectors of type %d are not a float matrix \n", vectors.type);
        return false;
    }
    const int ncol = static_cast<int>(m_tmpmatrix.length());
    if (m_tmpmatrix.height() == 0 || ncol == 0) return true;
    if (ncol > m_numberchannels) {
        fail("projection vector of %d values for %d channels \n", ncol, m_numberchannels);
        return false;
    }
    // 3. The first row of the vectors on its channels.
    std::vector<int> column;
    if (!projectionColumns(names, ncol, column)) return false;
    for (int c = 0; c < ncol; ++c) m_ssp[copied][column[c]] = m_tmpmatrix[0][c];
    ++copied;
    return true;
}

bool FIL_Fiff_c::projectionColumns(const std::string& names, int ncol, std::vector<int>& column)
{
    // With a name list (colon-separated) of the vector's length the values go to the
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
    column.assign(static_cast<size_t>(ncol), 0);
    for (int c = 0; c < ncol; ++c) column[c] = c;
    if (static_cast<int>(list.size()) != ncol) return true;
    // The first channel of a name wins.
    std::unordered_map<std::string, int> byName;
    for (int ch = m_numberchannels - 1; ch >= 0; --ch) byName[m_channels[ch].chan_name] = ch;
    for (int c = 0; c < ncol; ++c) {
        const auto found = byName.find(list[c]);
        if (found == byName.end()) return fail("projection channel %s is not in the file \n", list[c].c_str());
        column[c] = found->second;
    }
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
