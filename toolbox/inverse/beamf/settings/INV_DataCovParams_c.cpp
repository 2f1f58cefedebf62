// The setters that take a name: the name must equal an entry of the record's table,
// whole and case-sensitive.
#include "toolbox/inverse/beamf/settings/INV_DataCovParams_c.h"

namespace {

int indexOf(const std::string& name, const std::string* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (names[i] == name) return i;
    return -1;
}

}  // namespace

bool INV_DataCovParams_c::set_covCalcType(const std::string& name)
{
    const int found = indexOf(name, covCalcTypeNames, covCalcTypeNames_len);
    if (found < 0) return false;
    cov_calc_type = static_cast<covCalcTypeT>(found);
    return true;
}

bool INV_SamParams_c::set_noiseCorrection(const std::string& name)
{
    const int found = indexOf(name, noiseCorrectionNames, noiseCorrectionNames_len);
    if (found < 0) return false;
    noise_correction = static_cast<noiseCorrectionT>(found);
    return true;
}

bool INV_SamParams_c::set_samUnit(const std::string& name)
{
    const int found = indexOf(name, samUnitNames, samUnitNames_len);
    if (found < 0) return false;
    sam_unit = static_cast<samUnitT>(found);
    return true;
}
