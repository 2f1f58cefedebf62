// MEG sensor files: the Ezu gradiometer file, or a FIFF measurement file with the MEG
// matrix in a companion keyword file beside it. A set that holds one sensor twice (two
// channels of the same coils in the same places) is refused.
#include "application/uif/datafiles/UIF2_c.h"

#include "toolbox/utilities/Error.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"
#include "application/uif/datafiles/UIF_DataFileSupport.h"
#include "application/uif/datafiles/UIF_GradiometerFile.h"
#include "application/uif/datafiles/UIF_Warnings.h"
#include "toolbox/fileio/FIL_Fiff_c.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"
#include "toolbox/framework/anMEGSensorConfiguration_c.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

namespace {

/// The MEG matrix of a FIFF file: "NumberRows=", "NumberColumns=", "Matrix" in the file
/// named like the FIFF file with ".mat" over its extension. A missing file is no error.
void readCompanionMatrix(const std::string& fiffName, CON_Matrix_t<double>& systemMatrix)
{
    const std::string name = uif_overwriteExtension(fiffName, ".mat");
    std::cout << "Read BEM systemmatrix <<" << name << ">>." << std::endl;
    FIL_IOEngine_c file(name);
    if (!file.openToRead()) return;
    int rows = 0, columns = 0;
    if (!file.ReadItem("NumberRows=", &rows, Int) || rows < 0)
        throw Error("Reading matrix", "Number of rows could not be read.", wq_error_bsspm);
    if (!file.ReadItem("NumberColumns=", &columns, Int) || columns < 0)
        throw Error("Reading matrix", "Number of columns could not be read.", wq_error_bsspm);
    CON_Matrix_t<double> values;
    if (!file.ReadItem("Matrix", values, rows, columns, Double) || values.height() != static_cast<unsigned>(rows))
        throw Error("Reading matrix", "Matrix body could not be read.", wq_error_bsspm);
    systemMatrix = values;
}

/// What a channel measures: for each of its coils, its weight in the channel, windings,
/// area, normal, integration points and weights, as the bits of the numbers (so that
/// they order whatever they hold). Two channels with the same description are one sensor
/// given twice.
std::vector<uint64_t> channelDescription(const anMEGSensorConfiguration_c& sensors, int channel)
{
    struct Bits {
        std::vector<uint64_t> all;
        void push_back(double v)
        {
            uint64_t b;
            std::memcpy(&b, &v, sizeof b);
            all.push_back(b);
        }
    } description;
    CON_Vector_t<int> coils;
    sensors.getNumberCoilsPerChannel(channel, coils);
    for (unsigned j = 0; j < coils.length(); ++j) {
        const int k = coils[static_cast<int>(j)];
        CON_Matrix_t<double> points, normal;
        CON_Vector_t<double> weights;
        sensors.computeIntegrationPointsNonWeighted(k, points, normal, weights);
        description.push_back(sensors.m_Channel[channel][k]);
        description.push_back(sensors.getCoilWindings(k));
        description.push_back(sensors.getCoilArea(k));
        for (unsigned r = 0; r < normal.height(); ++r)
            for (unsigned c = 0; c < normal.length(); ++c) description.push_back(normal[r][c]);
        description.push_back(points.height());
        for (unsigned r = 0; r < points.height(); ++r)
            for (unsigned c = 0; c < points.length(); ++c) description.push_back(points[r][c]);
        for (unsigned w = 0; w < weights.length(); ++w) description.push_back(weights[static_cast<int>(w)]);
    }
    return description.all;
}

/// False (with the reason) when two channels of the set are the same sensor: the data of
/// one of them would be fitted twice.
bool channelsOnce(const anMEGSensorConfiguration_c& sensors, UIF_FailureNote& failure)
{
    std::map<std::vector<uint64_t>, int> first;
    for (int c = 0; c < sensors.getNumberOfChannels(); ++c) {
        const auto seen = first.emplace(channelDescription(sensors, c), c);
        if (seen.second) continue;
        CON_Vector_t<int> coils;
        std::string where;
        if (sensors.getNumberCoilsPerChannel(c, coils) > 0) {
            const CON_Vector_t<double> at = sensors.getPositionOfCoil(coils[0]);
            const double p[3] = {at[0], at[1], at[2]};
            if (at.length() == 3) where = " at " + uif_millimetres(p);
        }
        std::printf("Error: MEG channels %d and %d are the same sensor\n", seen.first->second + 1, c + 1);
        return failure.note("channels " + std::to_string(seen.first->second + 1) + " and " + std::to_string(c + 1) +
                            " are the same sensor" + where +
                            " (the same coils in the same places): give every channel once");
    }
    return true;
}

bool readFiff(const std::string& name, ReferenceDataSettings_c& settings, anMEGSensorConfiguration_c& sensors,
              CON_Matrix_t<double>& systemMatrix, UIF_FailureNote& failure)
{
    FIL_Fiff_c reader(name.c_str());
    UIF_CoilModel m;
    CON_Block_t<double> data;
    CON_Vector_t<int> sspMagnetometers, sspGradiometers;
    if (!reader.getinfosfromdatafile(m.ssp, m.points, m.directions, data, m.integrationPoints, true, m.pointsPerCoil,
                                     m.weights, true, true, sspGradiometers, sspMagnetometers, settings.badchannels,
                                     m.polygons, m.polygonPoints, m.polygonCoilMatch))
        return failure.note(reader.failure());
    // The FIFF reader gives MEG positions in millimetres; the sensor set holds metres.
    for (unsigned r = 0; r < m.points.height(); ++r)
        for (unsigned k = 0; k < m.points.length(); ++k) m.points[static_cast<int>(r)][static_cast<int>(k)] *= 0.001;
    const int N = static_cast<int>(m.points.height());
    m.windings.allocate(N);
    m.areas.allocate(N);
    for (int i = 0; i < N; ++i) {
        const bool inTriplet = i < N / 3 * 3;
        m.windings[i] = inTriplet ? 1 : 0;
        m.areas[i] = inTriplet ? 1.0 : 0.0;
    }
    m.weberToTesla.allocate(N);
    m.matrix.allocate(N, N);
    for (int i = 0; i < N; ++i) {
        m.weberToTesla[i] = 1.0;
        m.matrix[i][i] = 1.0;
    }
    m.handTo(sensors);
    if (!channelsOnce(sensors, failure)) return false;
    readCompanionMatrix(name, systemMatrix);
    return true;
}

}  // namespace

bool UIF2_c::uif2_read_MEGSensorConfiguration(std::string inSensorConfigurationFileName,
                                              ReferenceDataSettings_c& ReferenceDataSettings,
                                              anMEGSensorConfiguration_c& inSensorConfiguration,
                                              CON_Matrix_t<double>& SystemMatrix, ElectrodeFileType_e FileType)
{
    if (FileType == FIFElec)
        return readFiff(inSensorConfigurationFileName, ReferenceDataSettings, inSensorConfiguration, SystemMatrix,
                        failure());
    if (FileType != EzuElec) {
        uif_formatNotSupported();
        return false;
    }
    std::cout << std::endl << "Read Meg sensors: " << inSensorConfigurationFileName << std::endl;
    UIF_CoilModel model;
    if (!uif_readGradiometerFile(inSensorConfigurationFileName, model, SystemMatrix, failure())) return false;
    model.handTo(inSensorConfiguration);
    return channelsOnce(inSensorConfiguration, failure());
}
