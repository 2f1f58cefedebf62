// The codes of the [Errors] records that a failed run appends to its parameter file and
// echoes on standard output: 200 to 206 from the drivers' steps, 300 and 301 from main.
// The text after each is the record's description; one code may carry several.
#ifndef UIF_PROCEDURES_UIF_ERRORRECORDCODES_H
#define UIF_PROCEDURES_UIF_ERRORRECORDCODES_H

/// "Inverse Procedure failed" / "Procedure failed": the computation failed, or the head
/// model or source space could not be built.
constexpr int kRecordOperationFailed = 200;
/// "Could not read Sensor Configuration": the electrode or MEG sensor file.
constexpr int kRecordSensorsUnreadable = 201;
/// "Could not read Reference Data": the measured data file.
constexpr int kRecordReferenceDataUnreadable = 202;
/// "Could not read Leadfield Matrix", or "Leadfield Matrix does not match ..." the data,
/// the source space or the sensors.
constexpr int kRecordLeadFieldUnusable = 203;
/// "Could not write result": the BEM or magnetic BEM system matrix was not stored (the
/// code of the lead field, which these procedures do not read).
constexpr int kRecordSystemMatrixUnwritten = 203;
/// A warning, the run goes on: "Could not read Parameter File" (the defaults are used) or
/// "Could not read source configuration" (the sources file of a simulation).
constexpr int kRecordInputUnreadableWarning = 204;
/// "Could not write Result Data" / "Could not write simulation result".
constexpr int kRecordResultUnwritten = 205;
/// "Could not read BEM system matrix": the stored matrix of an EEG BEM model.
constexpr int kRecordBEMSystemMatrixUnreadable = 206;
/// main's record after a failed procedure ("inverse procedure failed" / "procedure failed").
constexpr int kRecordProcedureFailed = 300;
/// main's record of a missing required file option ("not all necessary file names present").
constexpr int kRecordFileNamesMissing = 301;

#endif
