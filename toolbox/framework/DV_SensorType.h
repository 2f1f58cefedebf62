// The kind of sensors a run works with; the electrode-file reader and the command line set it.
#ifndef FRAMEWORK_DV_SENSORTYPE_H
#define FRAMEWORK_DV_SENSORTYPE_H

enum sensortype_e { sensortype_unknown = 0, sensortype_EEG = 1, sensortype_MEG = 2, sensortype_EEGMEG = 3 };

#endif
