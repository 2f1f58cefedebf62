// What a data-covariance estimate needs: the active and control windows, the kind of
// covariance, the channel selection, the regularisation and the sensor-noise
// definition; and the unit and noise correction of SAM images. The SAM analyzer copies
// both records whole; the application's settings embed them and fill them from the
// [Cov] and [SAM] sections of the parameter file. Their read_from_parameterFile members
// are that reading: the application's settings library (uif_settings) defines them, so
// this library knows nothing of the parameter file's syntax.
//
// Units: windows are sample (column) indices within a trial, from 0, both ends included;
// covariances, noise variances and an absolute regularisation are in the square of the
// data's unit (V² for EEG, T² for MEG, as the trial reader delivers the data); a
// regularisation under noise control is a dimensionless factor of the covariance's smallest
// singular value. The SAM unit picks moment images (A·m for a lead field per A·m) or power
// images (A²·m²).
#ifndef BEAMF_SETTINGS_INV_DATACOVPARAMS_C_H
#define BEAMF_SETTINGS_INV_DATACOVPARAMS_C_H

#include "toolbox/inverse/beamf/settings/INV_NoiseTypes.h"
#include "toolbox/fileio/DAT_IndexInterval_c.h"
#include "toolbox/fileio/FIL_ChannelList_c.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <string>

class INV_DataCovParams_c {
public:
    enum covCalcTypeT { Cmean = 0, Caccu = 1, secMoment = 2 };
    static constexpr int covCalcTypeNames_len = 3;
    static inline const std::string covCalcTypeNames[covCalcTypeNames_len] = {"Cmean", "Caccu", "secMoment"};
    using noiseTypeT = INV_NoiseTypes::noiseTypeT;

    void set_activeWin(const DAT_IndexInterval_c& w) { active_time_win = w; }
    void set_controlWin(const DAT_IndexInterval_c& w) { control_time_win = w; }
    void set_covCalcType(covCalcTypeT t) { cov_calc_type = t; }
    /// The entry of covCalcTypeNames equal to name (whole, case-sensitive); false and
    /// no change when there is none.
    bool set_covCalcType(const std::string& name);
    void set_eegReferenceChannelIncluded(bool b) { eeg_reference_channel_included = b; }
    void set_goodChannels(const FIL_ChannelList_c& l) { good_channels = l; }
    void set_badChannels(const FIL_ChannelList_c& l) { bad_channels = l; }
    void set_regValue(double v) { reg_value = v; }
    void set_regNoiseCtrl(bool b) { reg_noiseCtrl = b; }
    void set_noise_calc_type_for_active(noiseTypeT t, double value)
    {
        noiseTypeActive = t;
        noiseValueActive = value;
    }
    void set_noise_calc_type_for_control(noiseTypeT t, double value)
    {
        noiseTypeControl = t;
        noiseValueControl = value;
    }

    const DAT_IndexInterval_c& get_activeWin() const { return active_time_win; }
    const DAT_IndexInterval_c& get_controlWin() const { return control_time_win; }
    const covCalcTypeT& get_covCalcType() const { return cov_calc_type; }
    const bool& get_eegReferenceChannelIncluded() const { return eeg_reference_channel_included; }
    const FIL_ChannelList_c& get_goodChannels() const { return good_channels; }
    const FIL_ChannelList_c& get_badChannels() const { return bad_channels; }
    const double& get_regValue() const { return reg_value; }
    const bool& get_regNoiseCtrl() const { return reg_noiseCtrl; }
    const noiseTypeT& get_noise_calc_type_for_active() const { return noiseTypeActive; }
    const noiseTypeT& get_noise_calc_type_for_control() const { return noiseTypeControl; }
    const double& get_noise_value_for_active() const { return noiseValueActive; }
    const double& get_noise_value_for_control() const { return noiseValueControl; }
    const std::string& get_covCalcType_as_string() const { return covCalcTypeNames[cov_calc_type]; }
    const std::string& get_noise_calc_type_for_active_as_identifier() const
    {
        return INV_NoiseTypes::noiseTypeNames[noiseTypeActive];
    }
    const std::string& get_noise_calc_type_for_control_as_identifier() const
    {
        return INV_NoiseTypes::noiseTypeNames[noiseTypeControl];
    }
    const std::string& get_noise_calc_type_for_active_as_infostring() const
    {
        return INV_NoiseTypes::noiseTypeInfo[noiseTypeActive];
    }
    const std::string& get_noise_calc_type_for_control_as_infostring() const
    {
        return INV_NoiseTypes::noiseTypeInfo[noiseTypeControl];
    }

    /// Reads the [Cov] keys, named in this order: active window, control window,
    /// covariance kind, reference channel, good-channel count and list, bad-channel
    /// count and list, regularisation value and mode, active noise type and value,
    /// control noise type and value. Returns "" or the text of the first error; the
    /// fields read before it are kept. A channel named twice ends the run.
    std::string read_from_parameterFile(FIL_IOEngine_c& file, const std::string& activeWinKey,
                                        const std::string& controlWinKey, const std::string& covTypeKey,
                                        const std::string& eegReferenceKey, const std::string& goodCountKey,
                                        const std::string& goodListKey, const std::string& badCountKey,
                                        const std::string& badListKey, const std::string& regValueKey,
                                        const std::string& regNoiseCtrlKey, const std::string& noiseTypeActiveKey,
                                        const std::string& noiseValueActiveKey,
                                        const std::string& noiseTypeControlKey,
                                        const std::string& noiseValueControlKey);

    DAT_IndexInterval_c active_time_win;   // sample indices within a trial
    DAT_IndexInterval_c control_time_win;  // the same; empty: no control state
    covCalcTypeT cov_calc_type = Cmean;
    bool eeg_reference_channel_included = true;
    FIL_ChannelList_c good_channels;
    FIL_ChannelList_c bad_channels;
    double reg_value = -1.0;    // added to the covariance's diagonal only when positive (V² or T²)
    bool reg_noiseCtrl = true;  // reg_value is a factor of the smallest singular value (no unit)
    noiseTypeT noiseTypeActive = INV_NoiseTypes::smallest_singular_value;
    noiseTypeT noiseTypeControl = INV_NoiseTypes::smallest_singular_value;
    double noiseValueActive = 0.0;   // the noise variance of predetermined_value (V² or T²)
    double noiseValueControl = 0.0;  // the same for the control window
};

/// Unit and noise correction of SAM images ([SAM]).
class INV_SamParams_c {
public:
    enum noiseCorrectionT { noNoiseCorrection = 0, pseudoZ = 1, pseudoT = 2, pseudoF = 3 };
    enum samUnitT { sourceMoment = 0, sourcePower = 1 };  // A·m, or its square A²·m²
    static constexpr int noiseCorrectionNames_len = 4;
    static constexpr int samUnitNames_len = 2;
    static inline const std::string noiseCorrectionNames[noiseCorrectionNames_len] = {"no", "pseudoZ", "pseudoT",
                                                                                      "pseudoF"};
    static inline const std::string samUnitNames[samUnitNames_len] = {"sourceMoment", "sourcePower"};

    void set_noiseCorrection(noiseCorrectionT c) { noise_correction = c; }
    void set_samUnit(samUnitT u) { sam_unit = u; }
    bool set_noiseCorrection(const std::string& name);
    bool set_samUnit(const std::string& name);
    const noiseCorrectionT& get_noiseCorrection() const { return noise_correction; }
    const samUnitT& get_samUnit() const { return sam_unit; }
    const std::string& get_noiseCorrection_as_string() const { return noiseCorrectionNames[noise_correction]; }
    const std::string& get_samUnit_as_string() const { return samUnitNames[sam_unit]; }

    /// Reads the noise correction, then the unit; "" or the first error text.
    std::string read_from_parameterFile(FIL_IOEngine_c& file, const std::string& noiseCorrectionKey,
                                        const std::string& unitKey);

    noiseCorrectionT noise_correction = noNoiseCorrection;
    samUnitT sam_unit = sourceMoment;
};

#endif
