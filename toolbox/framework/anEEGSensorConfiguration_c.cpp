/*
 * Keeps a list of EEG electrodes that can be edited by index or filled from a data handler.
 * Filling goes through addEEGElectrode, like adding by hand, so each entry gets a position of
 * three values. Adding and removing also update m_NumberEEGElectrodes, which has to agree with the
 * size of the list. The handler is only pointed to, and copies share it, so it must outlive any
 * later call that reads positions from it.
 */
#include "toolbox/framework/anEEGSensorConfiguration_c.h"

#include "toolbox/container/CON_Matrix_t.h"

void EEG_Electrode_Description_c::setElectrodePosition(CON_Vector_t<double> position)
{
    if (position.length() == 3) m_ElectrodePosition.copy(position);
}

anEEGSensorConfiguration_c::anEEGSensorConfiguration_c(DV_SIG_AbstractDatahandler_c& handler)
{
    m_DataHandler = &handler;
    setPositionsbyDataHandler();
}

// Only stores the pointer; electrodes appear when setPositionsbyDataHandler is called afterwards.
bool anEEGSensorConfiguration_c::setDataHandler(DV_SIG_AbstractDatahandler_c& handler)
{
    m_DataHandler = &handler;
    return true;
}

bool anEEGSensorConfiguration_c::setSensorType(sensortype_e type)
{
    m_SensorType = type;
    return true;
}

std::string anEEGSensorConfiguration_c::getElectrodeLabel(int i) const
{
    return isIndex(i) ? m_EEGElectrodes[i].m_Label : std::string();
}

CON_Vector_t<double> anEEGSensorConfiguration_c::getEEGElectrodePosition(int i) const
{
    if (isIndex(i)) return m_EEGElectrodes[i].m_ElectrodePosition;
    return CON_Vector_t<double>(3, 0.0);
}

void anEEGSensorConfiguration_c::changeElectrodeLabel(int i, std::string label)
{
    if (isIndex(i)) m_EEGElectrodes[i].setElectrodeLabel(std::move(label));
}

// The result tells only whether the index was valid, so it is true even when a position of the
// wrong length was ignored.
bool anEEGSensorConfiguration_c::changeEEGElectrodePosition(int i, CON_Vector_t<double> position)
{
    if (!isIndex(i)) return false;
    m_EEGElectrodes[i].setElectrodePosition(position);
    return true;
}

bool anEEGSensorConfiguration_c::addEEGElectrode(std::string label, CON_Vector_t<double> position)
{
    if (position.length() != 3) return false;
    EEG_Electrode_Description_c electrode;
    electrode.setElectrodeLabel(std::move(label));
    electrode.setElectrodePosition(position);
    // Changes nothing while count and list agree. Both are public: a count set lower from outside
    // would cut off electrodes here, a higher one would insert blank ones.
    m_EEGElectrodes.resize(static_cast<size_t>(m_NumberEEGElectrodes));
    m_EEGElectrodes.push_back(std::move(electrode));
    m_NumberEEGElectrodes = static_cast<int>(m_EEGElectrodes.size());
    return true;
}

bool anEEGSensorConfiguration_c::removeEEGElectrode(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= m_EEGElectrodes.size()) return false;
    m_EEGElectrodes.erase(m_EEGElectrodes.begin() + i);
    m_NumberEEGElectrodes = static_cast<int>(m_EEGElectrodes.size());
    return true;
}

bool anEEGSensorConfiguration_c::setSensorConfiguraton_Identification(std::string subject,
                                                                        std::string studyDateTime)
{
    m_Identification.SubjectName = std::move(subject);
    m_Identification.Study_Date_Time = std::move(studyDateTime);
    return true;
}

// Appends to the existing electrodes, so a second call adds the same channels again. Without a
// handler it changes nothing and still returns true.
bool anEEGSensorConfiguration_c::setPositionsbyDataHandler()
{
    if (!m_DataHandler) return true;
    CON_Matrix_t<float> positions, orientations;
    CON_Vector_t<bool> isEEG;
    m_DataHandler->getChannelPositions(positions, orientations, isEEG);
    const int rows = static_cast<int>(positions.height());
    // Stops at the shorter of the two results, so neither is read past its end.
    for (int r = 0; r < rows && r < static_cast<int>(isEEG.length()); ++r) {
        // Skipped channels leave no gap, so electrode and channel indices can differ: with the
        // channels EEG, MEG, EEG, an empty list gets electrodes 0 and 1 from channels 0 and 2.
        if (!isEEG[r] || positions.length() < 3) continue;
        CON_Vector_t<double> p(3, 0.0);
        for (int c = 0; c < 3; ++c) p[c] = positions[r][c];
        addEEGElectrode(" ", p);
    }
    return true;
}
