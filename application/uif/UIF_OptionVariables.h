// The process-wide option variables of dorvane and the decoder that fills them from
// one option/value pair of the command line. main reads them after the option loop.
#ifndef UIF_UIF_OPTIONVARIABLES_H
#define UIF_UIF_OPTIONVARIABLES_H

#include "application/uif/datafiles/UIF_OptionTypes.h"

extern inverseproceduretype_e inInverseProcedureType;
extern bool ValidInverseProcedure;
extern int nDip;
extern sensortype_e inSensorType;
extern forwardtype_e inForwardType;
extern optimizertype_e inOptimizerType;
extern criteriatype_e inCriteriaType;
extern linearinversetype_e inInverseType;
extern invertertype_e inInverterType;
extern searchvolumetype_e inSearchVolumeType;
extern initialguesstype_e inInitialGuessType;

extern bool sensortypeset;
extern bool forwardtypeset;
extern bool optimizertypeset;
extern bool criteriatypeset;
extern bool linearinversetypeset;
extern bool invertertypeset;
extern bool searchvolumetypset;
extern bool initialguesstypeset;

// Not owned: each points to a command-line argument (or a literal) for the whole run.
extern const char* ReferenceDataFileName;
extern const char* HeadGridFileName;
extern const char* SearchSpaceGridFileName;
extern const char* TransferMatrixFileName;
extern const char* LeadFieldMatrixFileName;
extern const char* SensorFileName;
extern const char* ResultFileName;
extern const char* SourcesFileName;
extern const char* ParameterFileName;
extern const char* MaskFileName;

extern bool ReferenceDataFileNamePresent;
extern bool HeadGridFileNamePresent;
extern bool SearchSpaceGridFileNamePresent;
extern bool TransferMatrixFileNamePresent;
extern bool LeadFieldMatrixFileNamePresent;
extern bool SensorFileNamePresent;
extern bool ResultFileNamePresent;
extern bool SourcesFileNamePresent;
extern bool ParameterFileNamePresent;
extern bool MaskFileNamePresent;

/// Set when a type option was given a value that matches none of its words (told on
/// standard error); main then refuses the run.
extern bool OptionValueRefused;

/// Records one option/value pair and echoes what it accepted on standard output.
/// Unknown options are skipped (told on standard error); always returns true.
bool decodeKeywords(char* keyword1, char* keyword2);

/// Puts every option variable back to its start value (for tests that decode several
/// command lines in one process).
void resetOptionVariables();

#endif
