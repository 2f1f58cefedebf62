// Reference data: the reader of ASCII, Vista and Ezu measurement files (sample window,
// unit scaling, matching of the channels to the EEG electrodes, average reference) and
// the writer of simulated data as Ezu measurement, Vista graph and Baskel potential files.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "toolbox/fileio/FIL_EzuMeasurementFile_c.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/fileio/FIL_RepeatedLabel.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"
#include "application/uif/datafiles/UIF_Warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

/// Reads the next token of at most 19 characters; false at the end of the file.
bool readAsciiToken(std::FILE* f, double& value)
{
    char token[20];
    if (std::fscanf(f, "%19s", token) != 1) return false;
    value = std::strtod(token, nullptr);
    return true;
}

/// The reason of a window whose stop lies before its start.
bool windowBackwards(long start, long stop, UIF_FailureNote& failure)
{
    return failure.note("the sample window ends before it begins (sample " + std::to_string(stop) +
                        " before sample " + std::to_string(start) + ")");
}

bool readAscii(const std::string& name, CON_Matrix_t<double>& data, const ReferenceDataSettings_c& settings,
               UIF_FailureNote& failure)
{
    if (!settings.m_bUpdatedSettings || settings.m_numchan <= 0 || settings.m_numsamples <= 0)
        return failure.note("ASCII data need \"numchan=\" and \"numsamples=\" in the [ReferenceData] section of "
                            "the parameter file");
    long start, stop;
    uif_sampleWindow(settings.m_startsample, settings.m_stopsample, settings.m_numsamples, start, stop);
    if (stop < start) return windowBackwards(start, stop, failure);
    const long channels = settings.m_numchan;
    // Every value takes at least two bytes (a digit and a separator); a file that cannot
    // hold the window is refused before storage is taken for it.
    const long long bytes = uif_fileBytes(name);
    if (bytes < 0) return false;
    if (static_cast<double>(stop) * channels > static_cast<double>(bytes))
        return failure.note("the file is too short for " + std::to_string(stop) + " samples of " +
                            std::to_string(channels) + " channels");
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return false;
    data.allocate_or_clear(channels, stop - start);
    bool ok = true;
    long read = 0;
    for (long s = 0; ok && s < stop; ++s)
        for (long k = 0; ok && k < channels; ++k) {
            double value = 0.0;
            ok = readAsciiToken(f, value);
            if (!ok) break;
            ++read;
            std::printf("%f\n", value);
            if (s >= start) data[static_cast<int>(k)][static_cast<int>(s - start)] = value;
        }
    std::fclose(f);
    if (!ok)
        failure.note("the file ends after " + std::to_string(read) + " of " + std::to_string(stop * channels) +
                     " values (" + std::to_string(stop) + " samples of " + std::to_string(channels) + " channels)");
    return ok;
}

bool readVista(const std::string& name, CON_Matrix_t<double>& window, int& channelCount, UIF2_c& layer,
               const ReferenceDataSettings_c& settings)
{
    UIF_FailureNote& failure = layer.failure();
    UIF_VistaFile file(name);
    VImage image = uif_readVistaImage(file, name, layer);
    if (!image) return false;
    const int channels = image->nrows, samples = image->ncolumns;
    channelCount = channels;
    std::cout << "Number of Channels: " << channels << std::endl;
    std::cout << "Number of Samples: " << samples << std::endl;
    std::string unit;
    const bool hasUnit = uif_textAttribute(image->attributes, "yAxisLabel", unit);
    const double factor = uif_unitScalingFactor(unit, hasUnit, false);

    // Name i belongs to row i: a row without a usable descriptor has no name, so that the
    // names of the later rows stay on their rows.
    layer.m_ReferenceDataChannelNames.assign(static_cast<size_t>(channels), std::string());
    for (int i = 0; i < channels; ++i) {
        std::string descriptor;
        if (!uif_textAttribute(image->attributes, uif_channelAttributeName(i), descriptor)) continue;
        const std::string label = uif_descriptorLabel(descriptor).substr(0, std::string::npos);
        const std::string channel = label.substr(0, label.find('/'));
        const std::string text = descriptor.substr(0, 63);
        if (text.find("EEG") != std::string::npos) {
            std::printf("EEG-Sensor: %s\n", channel.c_str());
            layer.m_ReferenceDataChannelNames[static_cast<size_t>(i)] = channel;
        }
        if (text.find("MEG") != std::string::npos) {
            std::printf("MEG-Sensor: %s", channel.c_str());
            layer.m_ReferenceDataChannelNames[static_cast<size_t>(i)] = channel;
        }
    }
    long start, stop;
    uif_sampleWindow(settings.m_startsample, settings.m_stopsample, samples, start, stop);
    if (stop < start) return windowBackwards(start, stop, failure);
    window.allocate_or_clear(channels, stop - start);
    for (int i = 0; i < channels; ++i)
        for (long j = 0; j < stop - start; ++j)
            window[i][static_cast<int>(j)] = VGetPixel(image, 0, i, static_cast<int>(start + j)) * factor;
    return true;
}

bool readEzu(const std::string& name, CON_Matrix_t<double>& window, int& channelCount, UIF2_c& layer,
             ReferenceDataSettings_c& settings)
{
    UIF_FailureNote& failure = layer.failure();
    FIL_EzuMeasurementFile_c file;
    if (!file.read(name) || !file.hasPositions || !file.hasTimeSteps) return failure.note(file.failure);
    const int channels = file.positions, samples = file.timeSteps;
    if (channels < 0 || samples < 0)
        return failure.note("a negative count: NumberPositions= " + std::to_string(channels) +
                            ", NumberTimeSteps= " + std::to_string(samples));
    channelCount = channels;
    std::cout << "Number of Channels: " << channels << std::endl;
    std::cout << "Number of Samples: " << samples << std::endl;
    // Counts that do not fit the values would cut samples off or shift them into other
    // channels.
    const std::string mismatch = file.countMismatch();
    if (!mismatch.empty()) return failure.note(mismatch);

    if (file.hasTimeAxis) {
        double begin = 0.0, interval = 0.0, end = 0.0;
        FIL_EzuMeasurementFile_c::parseTimeSteps(file.timeAxis, begin, interval, end);
        std::cout << "Starttime(Sampletime)Stoptime: " << begin << "(" << interval << ")" << end << std::endl;
        settings.m_starttime = begin;
        settings.m_sampletime = interval;
        settings.m_stoptime = end;
        settings.m_bUpdatedSettings = true;
    }
    const double factor = uif_unitScalingFactor(file.unit, file.unitReadable, true);

    if (file.labelsComplete) {
        layer.m_ReferenceDataChannelNames.assign(static_cast<size_t>(channels), std::string());
        for (int j = 0; j < channels; ++j) {
            const std::string label = file.labels[static_cast<size_t>(j)].substr(0, 8);
            layer.m_ReferenceDataChannelNames[static_cast<size_t>(j)] = label;
            std::printf("%s ", label.c_str());
        }
        std::printf("\n");
    }
    long start, stop;
    uif_sampleWindow(settings.m_startsample, settings.m_stopsample, samples, start, stop);
    if (start > samples) {
        std::printf("ERROR: StartSample in Parameterfile > numsamples in reference data \n");
        return failure.note("startsample= " + std::to_string(start) + " of the parameter file lies beyond the " +
                            std::to_string(samples) + " samples of the file");
    }
    if (stop < start) return windowBackwards(start, stop, failure);
    std::printf("\nStartSample %ld StopSample %ld numchan %d\n\n", start, stop, channels);
    if (!file.hasValues) return failure.note(file.failure);
    window.allocate_or_clear(channels, stop - start);
    for (int c = 0; c < channels; ++c)
        for (long t = start; t < stop; ++t) window[c][static_cast<int>(t - start)] = file.value(c, static_cast<int>(t)) * factor;
    return true;
}

/// False (with the reason) when two channels carry the same label: only one of them could
/// be the electrode's row, and which one would decide the fit unseen.
bool labelsOnce(const std::vector<std::string>& names, int channels, UIF_FailureNote& failure)
{
    const size_t count = std::min(names.size(), static_cast<size_t>(std::max(channels, 0)));
    const FIL_RepeatedLabel repeat = FIL_findRepeatedLabel(std::vector<std::string>(names.begin(), names.begin() + count));
    if (!repeat.found()) return true;
    std::printf("ERROR: channel label %s occurs more than once\n", repeat.label.c_str());
    return failure.note(repeat.reason());
}

/// Keeps the electrodes that a channel names and orders the rows like them. The channels
/// are counted by the file, not by the window, which has no rows when it has no samples.
/// Channels that name no electrode are left out, and told; a label that two channels
/// carry is refused.
bool matchChannels(const CON_Matrix_t<double>& window, int channels, CON_Matrix_t<double>& data,
                   const std::vector<std::string>& names, anEEGSensorConfiguration_c& sensors, bool ezu,
                   const std::string& fileName, UIF_FailureNote& failure)
{
    if (!labelsOnce(names, channels, failure)) return false;
    auto nameOf = [&](int k) { return k < static_cast<int>(names.size()) ? names[static_cast<size_t>(k)] : std::string(); };
    const int electrodes = sensors.getNumberEEGElectrodes();
    std::vector<bool> inSignal(static_cast<size_t>(electrodes), false);
    for (int e = 0; e < electrodes; ++e)
        for (int k = 0; k < channels; ++k) {
            const std::string name = nameOf(k);
            if (!name.empty() && name == sensors.getElectrodeLabel(e)) inSignal[static_cast<size_t>(e)] = true;
        }
    bool first = true;
    for (int e = electrodes - 1; e >= 0; --e) {
        if (inSignal[static_cast<size_t>(e)]) continue;
        if (first) std::printf("Remove electrode ");
        first = false;
        std::printf("%s ", sensors.getElectrodeLabel(e).c_str());
        sensors.removeEEGElectrode(e);
    }
    std::printf("\n");
    const int remaining = sensors.getNumberEEGElectrodes();
    if (remaining == 0) {
        std::printf(ezu ? "ERROR: NO electrodes left. EXIT! \n\n" : "ERROR: NO electrodes left. EXIT! \n");
        return failure.note("no channel label of the file is an electrode label of the sensor file");
    }
    std::vector<int> row(static_cast<size_t>(channels), -1);
    for (int e = 0; e < remaining; ++e)
        for (int k = 0; k < channels; ++k) {
            const std::string name = nameOf(k);
            if (!name.empty() && name == sensors.getElectrodeLabel(e)) row[static_cast<size_t>(k)] = e;
        }
    std::vector<std::string> dropped;
    for (int k = 0; k < channels; ++k)
        if (row[static_cast<size_t>(k)] < 0)
            dropped.push_back(nameOf(k).empty() ? "channel " + std::to_string(k + 1) + " (no label)" : nameOf(k));
    if (!dropped.empty())
        uif_warn(std::to_string(dropped.size()) + " of the " + std::to_string(channels) + " data channels of " +
                 fileName + " have no electrode of that label in the sensor file and are left out: " +
                 uif_firstNames(dropped, 5));
    data.allocate_or_clear(remaining, window.length());
    for (int k = 0; k < channels && window.length() > 0; ++k)
        if (row[static_cast<size_t>(k)] >= 0)
            for (unsigned t = 0; t < window.length(); ++t) data[row[static_cast<size_t>(k)]][static_cast<int>(t)] = window[k][static_cast<int>(t)];
    return true;
}

/// False (with the reason) at the first value that is not a finite number: a NaN or an
/// infinity would spread through the average reference and every fit. Rows are the file's
/// channels, column j its sample firstSample + j; both are counted from 1 in the reason.
bool allFinite(const CON_Matrix_t<double>& data, long firstSample, const std::vector<std::string>& names,
               UIF_FailureNote& failure)
{
    for (unsigned k = 0; k < data.height(); ++k) {
        const double* row = data.rowdata(static_cast<int>(k));
        for (unsigned j = 0; j < data.length(); ++j) {
            if (std::isfinite(row[j])) continue;
            std::string channel = "channel " + std::to_string(k + 1);
            if (k < names.size() && !names[k].empty()) channel += " (" + names[k] + ")";
            return failure.note(channel + ", sample " + std::to_string(firstSample + j + 1) + " holds " +
                                (std::isnan(row[j]) ? "nan" : row[j] > 0 ? "inf" : "-inf") +
                                ": reference data must be finite numbers");
        }
    }
    return true;
}

void averageReference(CON_Matrix_t<double>& data)
{
    const unsigned rows = data.height();
    for (unsigned c = 0; c < data.length(); ++c) {
        double mean = 0.0;
        for (unsigned r = 0; r < rows; ++r) mean += data[static_cast<int>(r)][static_cast<int>(c)] / rows;
        // A mean that is no finite number is not subtracted: every value of its column would become NaN.
        if (std::fabs(mean) <= 1e-10 || !std::isfinite(mean)) continue;
        std::cout << "Warning: Average EEG of Timestep " << c + 1 << ": " << mean << " corrected to zero." << std::endl;
        for (unsigned r = 0; r < rows; ++r) data[static_cast<int>(r)][static_cast<int>(c)] -= mean;
    }
}

}  // namespace

bool UIF2_c::uif2_read_ReferenceData(std::string inReferenceDataFileName, CON_Matrix_t<double>& inReferenceData,
                                     ReferenceDataSettings_c& inReferenceDataSettings,
                                     anEEGSensorConfiguration_c& inSensorConfiguration, SignalFileType_e FileType)
{
    std::cout << std::endl << "Read reference data: " << inReferenceDataFileName << std::endl;
    CON_Matrix_t<double> window;
    int channels = 0;
    bool ok = false;
    switch (FileType) {
    case ASCIIIn:
        ok = readAscii(inReferenceDataFileName, inReferenceData, inReferenceDataSettings, failure());
        break;
    case VistaIn:
        ok = readVista(inReferenceDataFileName, window, channels, *this, inReferenceDataSettings);
        break;
    case EzuIn:
        ok = readEzu(inReferenceDataFileName, window, channels, *this, inReferenceDataSettings);
        break;
    case FIFIn:
        // The FIFF reader hands out sensors and evoked sets, but no sample source that
        // this reader could cut a window from.
        std::printf(inReferenceDataSettings.MEG_data ? "take MEG-data from %d. condition (%d. saved data set)\n"
                                                     : "take EEG-data from %d. condition (%d. saved data set)\n",
                    0, 0);
        uif_formatNotSupported();
        return false;
    default:
        // Trial files are read trial by trial by the SAM procedures, never as one matrix.
        uif_formatNotSupported();
        return false;
    }
    if (!ok) return false;
    long firstSample = 0, unusedStop = 0;
    uif_sampleWindow(inReferenceDataSettings.m_startsample, inReferenceDataSettings.m_stopsample, 0, firstSample,
                     unusedStop);
    if (!allFinite(FileType == ASCIIIn ? inReferenceData : window, firstSample,
                   FileType == ASCIIIn ? std::vector<std::string>() : m_ReferenceDataChannelNames, failure()))
        return false;
    if (FileType == ASCIIIn) channels = static_cast<int>(inReferenceDataSettings.m_numchan);
    if (FileType != ASCIIIn) {
        if (inSensorConfiguration.getNumberEEGElectrodes() == 0) inReferenceData = window;
        else if (!matchChannels(window, channels, inReferenceData, m_ReferenceDataChannelNames, inSensorConfiguration,
                                FileType == EzuIn, inReferenceDataFileName, failure()))
            return false;
        else channels = inSensorConfiguration.getNumberEEGElectrodes();
    }
    if (inSensorConfiguration.getNumberEEGElectrodes() > 0 && inReferenceData.length() > 0)
        averageReference(inReferenceData);
    // Zero samples give a matrix without rows; the channels are those the file has.
    inReferenceDataSettings.m_numchan = channels;
    return true;
}
