// Procedure drivers whose procedures this build cannot run yet: each says so and reports
// failure, so that main appends record 300 and the run ends with a failure status.
#include "UIF2_c.h"

#include <cstdio>

namespace {

bool notAvailable(const char* procedure)
{
    std::printf("\nProcedure %s is not available in this build.\n", procedure);
    return false;
}

}  // namespace

bool UIF2_c::uif2_leadfieldmatrix_hlib(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("leadfieldmatrix_hlib");
}

bool UIF2_c::uif2_FEtransfermatrix(std::string, std::string, sensortype_e, std::string, std::string)
{
    return notAvailable("FEtransfermatrix");
}
