// The reader of the parameter file: fills the settings of one run from the sections
// the file holds and echoes them on standard output.
#ifndef UIF_SETTINGS_UIF_PARAMETERFILE_H
#define UIF_SETTINGS_UIF_PARAMETERFILE_H

#include "application/uif/settings/FileFormatSettings_c.h"
#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/settings/ReferenceDataSettings_c.h"

#include <string>

/// False when the file cannot be opened (the settings untouched); true once it has
/// been read. A configuration error is reported first and then thrown as
/// UIF_ParameterFileStop with the exit status the run must end with.
bool uif_readParameterFile(const std::string& name, ReferenceDataSettings_c& refData,
                           FileFormatSettings_c& fileFormats, InverseParameters_c& parameters);

/// One line on standard error for each section header of the file that no reader knows
/// ("[SphereSimulater]") and for each line whose first word holds a '[' but is no heading
/// the reader can use ("[Sphere Simulator]", a heading with bytes before its bracket):
/// their settings would otherwise stay at their defaults unseen.
void uif_reportUnknownSections(const std::string& name);

#endif
