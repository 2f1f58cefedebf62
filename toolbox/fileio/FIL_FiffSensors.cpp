// FIFF sensor entry point: opens a measurement file, reads its information and evoked
// data, and hands out copies together with the coil model of sensor triplets (two
// planar gradiometers and a magnetometer) from FIL_FiffCoilModel.cpp. The reading itself
// is in FIL_FiffMeasInfo.cpp and the files it names.
#include "toolbox/fileio/FIL_Fiff_c.h"

namespace {

void copyList(CON_Vector_t<int>& to, const CON_Vector_t<int>& from)
{
    to.allocate_or_clear(static_cast<int>(from.length()));
    for (unsigned i = 0; i < from.length(); ++i) to[static_cast<int>(i)] = from[static_cast<int>(i)];
}

}  // namespace

bool FIL_Fiff_c::getinfosfromdatafile(CON_Matrix_t<double>& projector, CON_Matrix_t<double>& positions,
                                      CON_Matrix_t<double>& normals, CON_Block_t<double>& data,
                                      CON_Matrix_t<double>& integrationPoints, bool meg,
                                      CON_Vector_t<int>& pointsPerChannel, CON_Matrix_t<double>& weights,
                                      bool allMagnetometers, bool allGradiometers,
                                      CON_Vector_t<int>& sspGradiometers, CON_Vector_t<int>& sspMagnetometers,
                                      CON_Vector_t<int>& badChannels, CON_Matrix_t<int>& outlineEdges,
                                      CON_Matrix_t<double>& outlinePoints, CON_Vector_t<int>& outlineChannels)
{
    // 1. Options; they are kept for the caller and consulted by no reading step.
    m_allmagnetometers = allMagnetometers;
    m_allgradiometers = allGradiometers;
    copyList(m_numbersspgrad, sspGradiometers);
    copyList(m_numbersspmag, sspMagnetometers);
    copyList(m_badChannels, badChannels);
    all_mag_ssps = m_numbersspmag.length() == 0;
    all_grd_ssps = m_numbersspgrad.length() == 0;

    // 2.-4. Open, tree and measurement.
    if (!readMeasurementFile(meg)) return false;

    // 5. Copies.
    projector = m_sspprojector;
    data = newdata;
    integrationPoints = m_integrationPoints;
    normals = m_sen_normals;
    positions = m_sen_pos;

    // 6.-9. The coil model of the triplets: points per channel, weights, outlines.
    tripletPointsPerChannel(pointsPerChannel);
    tripletWeights(weights);
    tripletOutlines(outlineEdges, outlinePoints, outlineChannels);
    return true;
}

bool FIL_Fiff_c::readMeasurementFile(bool meg)
{
    // 1. Open.
    m_numberdatasets = 0;
    m_NoOfWeights = 16;
    m_giveback_eeg = !meg;
    setupthings();
    Endianess();
    fiff_open();
    if (m_EXIT_now) return false;

    // 2. Tree and measurement.
    m_dontsetnodebecauseitsempty = false;
    m_baum = make_dir_tree(m_dir.empty() ? nullptr : m_dir.data(), m_numberoftags, -1, 0);
    if (m_failed) return false;
    read_meas_info();
    return !m_failed;
}
