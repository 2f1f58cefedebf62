// The EEG electrode set of a run: electrodes (label and position in metres) in file order,
// the sensor type, the reference label and the identification of the recording. A plain
// value object: index i names the same electrode in labels and positions at all times.
#ifndef FRAMEWORK_ANEEGSENSORCONFIGURATION_C_H
#define FRAMEWORK_ANEEGSENSORCONFIGURATION_C_H

#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/framework/DV_SIG_AbstractDatahandler_c.h"
#include "toolbox/framework/DV_SensorType.h"

#include <string>
#include <vector>

struct SensorConfiguraton_Identification {
    std::string SubjectName = " ";
    std::string Study_Date_Time = "00.00.0000";
};

class EEG_Electrode_Description_c {
public:
    EEG_Electrode_Description_c() = default;

    void setElectrodeLabel(std::string label) { m_Label = std::move(label); }
    std::string getElectrodeLabel() const { return m_Label; }
    /// Stores a copy of position when it has exactly three entries; otherwise keeps the old one.
    void setElectrodePosition(CON_Vector_t<double> position);
    CON_Vector_t<double>& getElectrodePosition() { return m_ElectrodePosition; }

    std::string m_Label;
    CON_Vector_t<double> m_ElectrodePosition;
};

class anEEGSensorConfiguration_c {
public:
    anEEGSensorConfiguration_c() = default;
    /// Keeps the handler (not owned) and appends its EEG channels.
    explicit anEEGSensorConfiguration_c(DV_SIG_AbstractDatahandler_c& handler);
    anEEGSensorConfiguration_c(const anEEGSensorConfiguration_c&) = default;
    anEEGSensorConfiguration_c& operator=(const anEEGSensorConfiguration_c&) = default;
    virtual ~anEEGSensorConfiguration_c() = default;

    bool setDataHandler(DV_SIG_AbstractDatahandler_c& handler);
    bool setSensorType(sensortype_e type);
    sensortype_e getSensorType() const { return m_SensorType; }

    int getNumberEEGElectrodes() const { return static_cast<int>(m_EEGElectrodes.size()); }
    /// Label of electrode i; empty for an index outside the set.
    std::string getElectrodeLabel(int i) const;
    /// Position of electrode i; (0, 0, 0) for an index outside the set.
    CON_Vector_t<double> getEEGElectrodePosition(int i) const;
    void changeElectrodeLabel(int i, std::string label);
    /// False for an index outside the set; a position of other than three entries is ignored.
    bool changeEEGElectrodePosition(int i, CON_Vector_t<double> position);
    /// Appends an electrode; false, with nothing changed, unless position has three entries.
    bool addEEGElectrode(std::string label, CON_Vector_t<double> position);
    /// Removes electrode i, the later ones moving down by one; false for a bad index.
    bool removeEEGElectrode(int i);

    std::string getEEGReferenceLabel() const { return m_EEGReferenceLabel; }
    void setEEGReferenceLabel(std::string label) { m_EEGReferenceLabel = std::move(label); }
    std::string getSubject() const { return m_Identification.SubjectName; }
    std::string getStudy_Date_Time() const { return m_Identification.Study_Date_Time; }
    bool setSensorConfiguraton_Identification(std::string subject, std::string studyDateTime);

    /// Appends one electrode labelled " " for every EEG channel of the data handler.
    bool setPositionsbyDataHandler();

    DV_SIG_AbstractDatahandler_c* m_DataHandler = nullptr;
    int m_NumberEEGElectrodes = 0;
    std::vector<EEG_Electrode_Description_c> m_EEGElectrodes;
    std::string m_EEGReferenceLabel;
    sensortype_e m_SensorType = sensortype_unknown;
    SensorConfiguraton_Identification m_Identification;

private:
    bool isIndex(int i) const { return i >= 0 && i < getNumberEEGElectrodes(); }
};

#endif
