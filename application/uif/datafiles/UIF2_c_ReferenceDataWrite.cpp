// Simulated sensor data written as an Ezu measurement file, a Vista graph with a
// potential image, and a Baskel potential file; the files of one call are one set.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_ResultFiles.h"
#include "application/uif/datafiles/UIF_VistaGraphs.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Compares the count of bytes accepted by fwrite with the text size, so a partial write counts as
// a failure. The size comes from the string, not from a terminating zero.
bool writeText(std::FILE* f, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Writes a header, then one row per time step and, for EEG, a label row. The stream comes from
// out.files() and is not closed here; the caller decides with commit whether the set is kept.
bool writeEzuMeasurement(const std::string& name, const CON_Matrix_t<double>& data,
                         anEEGSensorConfiguration_c& electrodes, UIF_ResultFiles& out, UIF_FailureNote& failure)
{
    std::cout << "  Write source simulation result in Ezu format to file: <" << name << ">." << std::endl;
    std::FILE* f = out.files().open(name);
    if (!f) return failure.noteWrite(name, out.files().failure());
    // One EEG electrode is enough to treat the whole matrix as EEG; this picks the unit text, the
    // scale and whether labels are written.
    const bool eeg = electrodes.getNumberEEGElectrodes() > 0;
    const unsigned channels = data.height(), samples = data.length();
    bool ok = writeText(f, "NumberPositions=\t" + std::to_string(channels) + "\r\n") &&
              writeText(f, "NumberTimeSteps=\t" + std::to_string(samples) + "\r\n") &&
              writeText(f, "UnitTime\tms\r\n") &&
              writeText(f, std::string("UnitMeas\t") + (eeg ? "\x91V" : "fT") + "\r\n") &&
              writeText(f, "ValuesTransposed\r\n");
    const double scale = eeg ? 1e6 : 1e15;
    char number[64];
    // The matrix is indexed channel first, but the file has one row per sample, which is what
    // ValuesTransposed announces. A failed write clears ok and ends the loop.
    for (unsigned t = 0; ok && t < samples; ++t) {
        // Row numbers start at 1, so sample 0 is written as "1: " followed by one tab-terminated
        // value per channel.
        std::string line = std::to_string(t + 1) + ": ";
        for (unsigned c = 0; c < channels; ++c) {
            // Scaling is done in double and only the product is narrowed to float. An EEG value of
            // 1.234567e-6 becomes 1.234567 and is printed by %g with six significant digits as
            // 1.23457.
            const float value = static_cast<float>(data[static_cast<int>(c)][static_cast<int>(t)] * scale);
            std::snprintf(number, sizeof number, "%g\t", static_cast<double>(value));
            line += number;
        }
        ok = writeText(f, line + "\r\n");
    }
    if (ok && eeg) {
        std::string line;
        // Labels follow the channel order of the value rows and are cut to 19 characters, so the
        // electrode configuration must have a label for each matrix row.
        for (unsigned c = 0; c < channels; ++c)
            line += electrodes.getElectrodeLabel(static_cast<int>(c)).substr(0, 19) + "\t";
        ok = writeText(f, "Labels\r\n") && writeText(f, line + "\r\n");
    }
    return ok || out.writeFailed(name, failure);
}

// Builds one vertex per channel and hangs the potential image on the graph before writing it.
// Column c of the image belongs to vertex c + 1, so both loops must keep the channel order.
bool writeVistaGraph(const std::string& name, const CON_Matrix_t<double>& data,
                     anEEGSensorConfiguration_c& electrodes, const UIF2_c& layer, UIF_ResultFiles& out,
                     UIF_FailureNote& failure)
{
    std::cout << "  Write source simulation result in FIL_Vista format to file: <" << name << ">." << std::endl;
    const int channels = static_cast<int>(data.height()), samples = static_cast<int>(data.length());
    UIF_VertexGraph graph(channels);
    if (!graph.get()) return false;
    uif_writePatientAttributes(graph.get()->attributes, layer);
    VSetAttr(graph.get()->attributes, "component_interp", nullptr, VStringRepn, "vertex");
    for (int n = 0; n < channels; ++n) {
        const CON_Vector_t<double> p = electrodes.getEEGElectrodePosition(n);
        // Coordinates are multiplied by 1000, so 0.085 is stored as 85.
        graph.add(1000.0 * p[0], 1000.0 * p[1], 1000.0 * p[2]);
        // Graph nodes count from 1 while n counts from 0: at n = 1 the link joins nodes 1 and 2.
        // The channels form an open chain, and both ends exist by the time they are linked.
        if (n > 0) linkNodes(graph.get(), n, n + 1);
    }
    // One band per sample, one row, one column per channel. Without samples no image is requested,
    // and the null pointer takes the same error path as a failed allocation.
    VImage image = samples > 0 ? VCreateImage(samples, 1, channels, VDoubleRepn) : nullptr;
    if (!image) {
        std::cout << "write result : cannot create attribute image" << std::endl;
        return false;
    }
    VFillImage(image, -1, 0.0);
    // Declares the bands as time frames with a single component each; the frame count must equal
    // the number of bands.
    VSetBandInterp(image, VBandInterpNone, samples, VBandInterpNone, 1, VBandInterpNone, 1, VBandInterpNone, 1);
    VSetAttr(image->attributes, "sampleInterval", nullptr, VFloatRepn, 1.0f);
    VSetAttr(image->attributes, "component_repn", nullptr, VStringRepn, "scalar");
    VSetAttr(image->attributes, "component_interp", nullptr, VStringRepn, "potential \x91V");
    for (int t = 0; t < samples; ++t)
        for (int c = 0; c < channels; ++c) VSetPixel(image, t, 0, c, 1e6 * data[c][t]);
    VSetAttr(graph.get()->attributes, "Potential", nullptr, VImageRepn, image);
    if (!graph.write(out, name, failure)) return false;
    std::cout << "  Vertex graph written to file " << name << std::endl;
    return true;
}

// Writes a line with the sample and channel counts, then one line per sample. The caller passes a
// base name, and the suffix is added here.
bool writeBaskelPotentials(const std::string& base, const CON_Matrix_t<double>& data,
                           anEEGSensorConfiguration_c& electrodes, UIF_ResultFiles& out, UIF_FailureNote& failure)
{
    const unsigned channels = data.height(), samples = data.length();
    const std::string name = base + ".elc.pot";
    std::cout << std::endl << " Baskel output: " << std::endl << " ============== " << std::endl
              << " Number of channels: " << channels << std::endl
              << " Number of samples: " << samples << std::endl << std::endl
              << " Write potentials/fields at sensors in BKL format to file: " << std::endl
              << " " << name << std::endl;
    std::FILE* f = out.files().open(name);
    if (!f) return failure.noteWrite(name, out.files().failure());
    std::cout << " The output unit for EEG potentials is uV (1e-06 V)!" << std::endl
              << " EEG potentials are averaged to CAR (Common Average Reference)!" << std::endl << std::endl;
    // Only EEG data is rescaled; without EEG electrodes the values go out as they are stored.
    const double scale = electrodes.getNumberEEGElectrodes() > 0 ? 1e6 : 1.0;
    // Samples come before channels: 32 channels with 100 samples give "100 32".
    bool ok = std::fprintf(f, "%u %u\n", samples, channels) > 0;
    for (unsigned t = 0; ok && t < samples; ++t) {
        // Values stay in double precision, with nine decimals in the mantissa: 1.5e-6 for EEG
        // becomes "1.500000000e+00 ". The first failed print stops both loops and skips the
        // newline.
        for (unsigned c = 0; ok && c < channels; ++c)
            ok = std::fprintf(f, "%.9e ", data[static_cast<int>(c)][static_cast<int>(t)] * scale) > 0;
        ok = ok && std::fputc('\n', f) != EOF;
    }
    return ok || out.writeFailed(name, failure);
}

}  // namespace

namespace {

/// The data as the files hold them (µV for EEG, fT for MEG, in single precision in the
/// Ezu file) must be finite numbers.
bool finiteData(const CON_Matrix_t<double>& data, anEEGSensorConfiguration_c& electrodes, UIF_FailureNote& failure)
{
    const bool eeg = electrodes.getNumberEEGElectrodes() > 0;
    // The test runs on the scaled value because scaling can overflow: 1e305 is finite as stored,
    // but times 1e6 it is infinite.
    return uif_finiteResult(
        data.height(), data.length(), true,
        [&](unsigned c, unsigned t) { return data[static_cast<int>(c)][static_cast<int>(t)] * (eeg ? 1e6 : 1e15); },
        [&](unsigned c, unsigned t) {
            std::string channel = "channel " + std::to_string(c + 1);
            // The matrix may have more rows than there are EEG electrodes, so a label is requested
            // only for an index that has one; other channels are named by number alone.
            if (eeg && static_cast<int>(c) < electrodes.getNumberEEGElectrodes())
                channel += " (" + electrodes.getElectrodeLabel(static_cast<int>(c)) + ")";
            return "the simulated value of " + channel + " at sample " + std::to_string(t + 1);
        },
        failure);
}

}  // namespace

// Checks the data, writes the files of the requested type, then commits them together. No file is
// opened until the data check has passed.
bool UIF2_c::uif2_write_ReferenceData(std::string outResultFilename, CON_Matrix_t<double>& outResult,
                                      ReferenceDataSettings_c&, anEEGSensorConfiguration_c& inEEGSensorConfiguration,
                                      anMEGSensorConfiguration_c&, ResultFileType_e FileType)
{
    // Unsupported types skip the data check, so they reach the default branch and are reported as
    // a format problem whatever the data holds.
    const bool writes = FileType == BaskelAsciiOut || FileType == EzuOut || FileType == VistaEzuOut ||
                        FileType == VistaAsciiOut || FileType == VistaOut;
    if (writes && !finiteData(outResult, inEEGSensorConfiguration, failure())) return false;
    UIF_ResultFiles out(m_ResultFiles);
    bool written = false;
    switch (FileType) {
    case BaskelAsciiOut:
        written = writeBaskelPotentials(outResultFilename, outResult, inEEGSensorConfiguration, out, failure());
        break;
    case EzuOut:
        written = writeEzuMeasurement(outResultFilename, outResult, inEEGSensorConfiguration, out, failure());
        break;
    case VistaEzuOut:
    case VistaAsciiOut:
        // Both types produce the same pair, base + ".msr" and base + ".v". If the first file fails
        // the graph is not attempted, and neither is committed.
        written =
            writeEzuMeasurement(outResultFilename + ".msr", outResult, inEEGSensorConfiguration, out, failure()) &&
            writeVistaGraph(outResultFilename + ".v", outResult, inEEGSensorConfiguration, *this, out, failure());
        break;
    case VistaOut:
        written = writeVistaGraph(outResultFilename, outResult, inEEGSensorConfiguration, *this, out, failure());
        break;
    default:
        uif_formatNotSupported();
        return false;
    }
    // Commit is reached only when each writer succeeded; otherwise the set goes out of scope
    // uncommitted.
    return written && out.commit(failure());
}
