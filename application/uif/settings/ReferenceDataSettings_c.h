// The measured data of one run: channel and sample counts, the sample window, the
// time axis and the selections for FIFF measurement files.
#ifndef UIF_SETTINGS_REFERENCEDATASETTINGS_C_H
#define UIF_SETTINGS_REFERENCEDATASETTINGS_C_H

#include "toolbox/container/CON_Vector_t.h"

class ReferenceDataSettings_c {
public:
    ReferenceDataSettings_c() = default;
    ReferenceDataSettings_c(const ReferenceDataSettings_c&) = default;
    ReferenceDataSettings_c& operator=(const ReferenceDataSettings_c&) = default;
    virtual ~ReferenceDataSettings_c() = default;

    int m_numchan = -1;
    long m_numsamples = -1;
    long m_startsample = -1;  // first sample of the window (negative counts as 0)
    long m_stopsample = -1;   // end of the window, exclusive (not positive: to the end)
    double m_starttime = 0.0;
    double m_sampletime = 1.0;
    double m_stoptime = 0.0;  // 0: derived from the sample count when results are written
    bool m_bUpdatedSettings = false;
    // FIFF selections ([FIF] section).
    bool use_all_magnetometer = false;
    bool use_all_gradiometer = false;
    CON_Vector_t<int> use_magnetometer_SSPs;
    CON_Vector_t<int> use_gradiometer_SSPs;
    int use_Dataset_number = 0;
    CON_Vector_t<int> badchannels;
    bool MEG_data = false;  // which notice the FIFF data input prints
};

#endif
