// The [Cov] and [SAM] sections: their keys are read by the settings classes, their
// errors end the run, and the settings are echoed.
#include "application/uif/settings/UIF_ParameterFileReader.h"

#include <cmath>
#include <iostream>

namespace {

// The noise value counts only for predetermined_value, so it is printed in that case alone. The
// type indexes noiseTypeInfo directly and must therefore be a valid enumerator.
void echoNoise(const char* label, INV_NoiseTypes::noiseTypeT type, double value)
{
    std::cout << label << INV_NoiseTypes::noiseTypeInfo[type];
    if (type == INV_NoiseTypes::predetermined_value) std::cout << " [" << value << "]";
    std::cout << std::endl;
}

}  // namespace

// Reads the keys, stops on an error, settles the active window and only then echoes, so the output
// shows the values after the default was applied. The sample range in r must already be filled,
// because the default window is taken from it.
void UIF_ParameterFileReader_c::readCov(INV_DataCovParams_c& c, const ReferenceDataSettings_c& r)
{
    std::cout << "Cov section present:\n";
    // The key names are passed by position, so their order must match the parameters of
    // read_from_parameterFile. An empty string returned means that no error was found.
    const std::string error = c.read_from_parameterFile(
        m_file, "covActiveWin", "covControlWin", "covType=", "eegReferenceIncluded=", "numberOfGoodChannels=",
        "goodChannels", "numberOfBadChannels=", "badChannels", "regularizationValue=",
        "regularisationNoiseControlled=", "noiseTypeActive=", "noiseValueActive=", "noiseTypeControl=",
        "noiseValueControl=");
    if (!error.empty()) configurationError(error);

    // A window given in the file wins; the sample range fills in only when none was set. The
    // message in each branch tells the user which source took effect.
    if (c.active_time_win.empty()) {
        c.active_time_win.setNonNegStartStop(r.m_startsample, r.m_stopsample);
        std::cout << "\t" << "(Active time window derived from 'startsample=' and 'stopsample='.)" << std::endl;
    } else {
        std::cout << "\t" << "(Active time window set, values of 'startsample=' and 'stopsample=' will be ignored.)"
                  << std::endl;
    }

    std::cout << "\t" << "active time window: " << c.active_time_win << std::endl;
    std::cout << "\t" << "control time window: " << c.control_time_win << std::endl;
    std::cout << "\t" << "type of covariance calculation: " << c.get_covCalcType_as_string() << std::endl;
    std::cout << "\t" << "eeg reference channel included: " << (c.eeg_reference_channel_included ? "yes" : "no")
              << std::endl;
    std::cout << "\t" << "good channels: " << c.good_channels << std::endl;
    std::cout << "\t" << "bad channels: " << c.bad_channels << std::endl;
    std::cout << "\t" << "regularization: ";
    // NaN compares false with everything, so without the isnan test it would be echoed as "not
    // used". A value of 0.05 prints with its unit, either as a factor of the smallest singular
    // value or as absolute; 0 and negative values print "not used".
    if (c.reg_value > 0 || std::isnan(c.reg_value))
        std::cout << c.reg_value << " "
                  << (c.reg_noiseCtrl ? "* (smallest singular value of covariance matrix)" : "[absolute]");
    else
        std::cout << "not used";
    std::cout << std::endl;
    std::cout << "\tsensor noise definition:" << std::endl;
    echoNoise("\t  active time window:  ", c.noiseTypeActive, c.noiseValueActive);
    echoNoise("\t  control time window: ", c.noiseTypeControl, c.noiseValueControl);
}

void UIF_ParameterFileReader_c::readSAM(INV_SamParams_c& s)
{
    std::cout << "SAM section present:\n";
    const std::string error = s.read_from_parameterFile(m_file, "samNoiseCorrection=", "samUnit=");
    // The tab replaces the default bell mark in front of the error text. The call does not return,
    // so the echo below runs only after a read without errors.
    if (!error.empty()) configurationError(error, "\t");
    std::cout << "\t" << "unit for SAM images: " << s.get_samUnit_as_string() << "\n";
    std::cout << "\t" << "noise correction: " << s.get_noiseCorrection_as_string() << "\n";
}
