// FIFF measurement-information tags: the channel count (which sizes the channel table),
// the channel-info tags that fill it, the sampling frequency (Hz) and the filter limits
// (Hz), read from the information block's own entries and printed as a summary.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_FiffEntries.h"

#include <cmath>

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readInfoTags()
{
    // 1. The entries of the information block; its child blocks are read by later steps.
    long nchan = -1;
    double lowpass = -1.0, highpass = -1.0;
    m_sfreq = -1.0;
    if (m_measinfo->nent > 0) std::printf("channels detected: \n");
    const bool ok = forEntries(m_measinfo, [&](long index) {
        if (index >= m_numberoftags) std::printf("Error: tag not found \n");
        if (index < 0 || index >= static_cast<long>(m_dir.size()))
            return fail("entry %ld of the measurement information is outside the directory \n", index);
        Tag t;
        switch (m_dir[index].kind) {
        case FIFF_NCHAN: return readChannelCount(index, nchan);
        case FIFF_SFREQ: return readValueEntry(index, m_sfreq);
        case FIFF_LOWPASS: return readValueEntry(index, lowpass);
        case FIFF_HIGHPASS: return readValueEntry(index, highpass);
        case FIFF_CH_INFO:
        case FIFF_COORD_TRANS: return readEntry(index, t);
        default: return true;
        }
    });
    if (!ok) return false;

    // 2. Summary.
    std::printf("\n");
    std::printf("no. of channels: %ld \n", nchan);
    // Truncated for the report; a value no int can hold is shown as 0.
    const int shownHz = std::fabs(m_sfreq) < 2147483647.0 ? static_cast<int>(m_sfreq) : 0;
    std::printf("sample freq.: %d Hz \n", shownHz);
    std::printf(" low-pass filtered by: %f Hz\n", lowpass);
    std::printf("high-pass filtered by: %f Hz \n", highpass);

    // 3. A channel count, and one channel-info tag for each channel.
    if (nchan < 0) return fail("measurement information without a channel count \n");
    if (m_channel_count != nchan) return fail("found %ld channel-info tags for %ld channels \n", m_channel_count, nchan);
    m_numberchannels = static_cast<int>(nchan);
    return true;
}

bool FIL_Fiff_c::readChannelCount(long index, long& nchan)
{
    Tag t;
    if (!readEntry(index, t)) return false;
    const long count = intOf(t);
    if (m_failed) return false;
    if (count < 0 || count > kMaxChannels) return fail("channel count %ld is out of range \n", count);
    if (m_channel_count > 0 && count != nchan) return fail("a second channel count after channel information \n");
    nchan = count;
    m_channels.assign(static_cast<size_t>(nchan), channels());
    m_channel_count = 0;
    return true;
}

bool FIL_Fiff_c::readValueEntry(long index, double& value)
{
    Tag t;
    if (!readEntry(index, t)) return false;
    value = t.datavalue;
    return true;
}
