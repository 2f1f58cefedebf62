// FIFF channel selection: the channels of one modality (MEG by name, EEG by name with a
// stored position), in file order, and the reduction of the channel-wise results to
// them: projector, normals, evoked sets (padded to the longest set) and positions (MEG
// coil origins in mm, head frame; EEG electrodes in metres as stored).
#include "toolbox/fileio/FIL_Fiff_c.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FIL_FiffEegOmission FIL_Fiff_c::eegOmission(const channels& ch)
{
    if (ch.chan_name.compare(0, 3, "EEG") != 0) return FIL_FiffEegOmission::name;
    const double xyz[3] = {ch.eeg_loc_x, ch.eeg_loc_y, ch.eeg_loc_z};
    bool finite = true, zero = true;
    for (double v : xyz) {
        finite = finite && std::isfinite(v);
        zero = zero && v == 0.0;
    }
    return finite && !zero ? FIL_FiffEegOmission::none : FIL_FiffEegOmission::position;
}

void FIL_Fiff_c::selectChannels()
{
    // 1. The channels of the chosen modality, in file order.
    const int n = m_numberchannels;
    m_selected.clear();
    for (int c = 0; c < n; ++c) {
        const channels& ch = m_channels[c];
        if (m_giveback_eeg ? eegOmission(ch) == FIL_FiffEegOmission::none : ch.chan_name.compare(0, 3, "MEG") == 0)
            m_selected.push_back(c);
    }
    const int nsel = static_cast<int>(m_selected.size());

    CON_Matrix_t<double> projector, normals;
    projector.allocate_or_clear(nsel, nsel);
    for (int i = 0; i < nsel; ++i)
        for (int j = 0; j < nsel; ++j) projector[i][j] = m_sspprojector[m_selected[i]][m_selected[j]];
    m_sspprojector = projector;
    if (m_sen_normals.height() == static_cast<unsigned>(n)) {
        normals.allocate_or_clear(nsel, 3);
        for (int i = 0; i < nsel; ++i)
            for (int c = 0; c < 3; ++c) normals[i][c] = m_sen_normals[m_selected[i]][c];
        m_sen_normals = normals;
    }

    // 2./3. Selected rows of every set, padded with zeros to the longest set.
    unsigned maxsamples = 0;
    const int nsets = static_cast<int>(m_data.getLayers());
    for (int s = 0; s < nsets; ++s) maxsamples = std::max(maxsamples, m_data[s].length());
    newdata.clear();
    // Padding to the longest set may not blow a small file up beyond all proportion.
    if (static_cast<double>(nsets) * nsel * maxsamples > 4.0 * static_cast<double>(m_filesize)) {
        fail("evoked sets of %d to %u samples are too unequal for this file \n", nsets, maxsamples);
        return;
    }
    if (nsets > 0 && nsel > 0 && maxsamples > 0) {
        newdata.allocate(nsets, nsel, static_cast<int>(maxsamples));
        std::memset(newdata.getdata(), 0, sizeof(double) * newdata.size_of_data());
        for (int s = 0; s < nsets; ++s) {
            const CON_Matrix_t<double>& layer = m_data[s];
            for (int i = 0; i < nsel; ++i)
                std::memcpy(newdata[s].rowdata(i), layer.rowdata(m_selected[i]), sizeof(double) * layer.length());
        }
    }

    // 4. Positions of the selected channels: MEG coil origins (mm), EEG electrodes (m).
    m_sen_pos.clear();
    m_sen_pos.allocate_or_clear(nsel, 3);
    for (int i = 0; i < nsel; ++i) {
        const channels& ch = m_channels[m_selected[i]];
        if (m_giveback_eeg) {
            m_sen_pos[i][0] = ch.eeg_loc_x;
            m_sen_pos[i][1] = ch.eeg_loc_y;
            m_sen_pos[i][2] = ch.eeg_loc_z;
        } else {
            m_sen_pos[i][0] = ch.posx;
            m_sen_pos[i][1] = ch.posy;
            m_sen_pos[i][2] = ch.posz;
        }
    }
}
