// FIFF channel-info tags: one channel of the channel table per tag, in file order, with
// its coil frame (MEG and reference channels, device frame) or its electrode position
// (EEG channels, head frame, metres). The table is sized by the channel count read before.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"

#include <vector>

using namespace FIL_FiffConstants;

void FIL_Fiff_c::readChannelInfoPayload(Tag& t)
{
    if (!payloadHolds(t, 96)) return;
    if (m_channel_count >= static_cast<long>(m_channels.size())) {
        fail("channel-info tag at %ld beyond the channel count %ld \n", t.pos, static_cast<long>(m_channels.size()));
        return;
    }
    channels& ch = m_channels[m_channel_count];
    ch.scanno = readint();
    ch.logno = readint();
    ch.kind = readint();
    ch.range = readfloat();
    ch.cal = readfloat();
    ch.coil_type = readint();
    const std::vector<double> loc = readfloats(12);
    for (int i = 0; i < 12; ++i) ch.loc[i] = loc[i];
    ch.coord_frame = 0;
    if (ch.kind == FIFFV_REF_MEG_CH || ch.kind == FIFFV_MEG_CH) {
        for (int i = 0; i < 12; ++i) ch.coil_trans[i] = ch.loc[i];
        ch.coil_trans[12] = ch.coil_trans[13] = ch.coil_trans[14] = 0.0;
        ch.coil_trans[15] = 1.0;
        ch.coord_frame = FIFFV_COORD_DEVICE;
        ch.eeg_loc_x = ch.eeg_loc_y = ch.eeg_loc_z = 0.0;
    } else if (ch.kind == FIFFV_EEG_CH) {
        ch.coord_frame = FIFFV_COORD_HEAD;
        ch.eeg_loc_x = ch.loc[0];
        ch.eeg_loc_y = ch.loc[1];
        ch.eeg_loc_z = ch.loc[2];
    }
    ch.unit = readint();
    ch.unit_mul = readint();
    const std::string name = readchar(16);
    ch.chan_name = std::string(name.c_str());
    std::printf("%s ", ch.chan_name.c_str());
    ++m_channel_count;
}
