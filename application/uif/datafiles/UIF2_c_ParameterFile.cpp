// The procedure layer's entry to the parameter-file reader: a configuration error ends
// the process here, with the status the reader reports.
#include "application/uif/datafiles/UIF2_c.h"

#include "application/uif/settings/UIF_ParameterFile.h"
#include "application/uif/settings/UIF_ParameterValues.h"

#include "toolbox/utilities/UTI_FatalExit.h"

bool UIF2_c::uif2_read_ParameterFile(std::string inParameterFileName, ReferenceDataSettings_c& inRefDataSettings,
                                     FileFormatSettings_c& inFileFormatSettings,
                                     InverseParameters_c& inInverseParameters)
{
    try {
        return uif_readParameterFile(inParameterFileName, inRefDataSettings, inFileFormatSettings,
                                     inInverseParameters);
    } catch (const UIF_ParameterFileStop& stop) {
        UTI_fatalExit(stop.exitStatus);
    }
}
