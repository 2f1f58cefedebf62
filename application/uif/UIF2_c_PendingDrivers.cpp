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

bool UIF2_c::uif2_linear_estimation_oncortex(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_oncortex");
}

bool UIF2_c::uif2_linear_estimation_onbrainsurface(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_onbrainsurface");
}

bool UIF2_c::uif2_linear_estimation_inbrainvolume(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_inbrainvolume");
}

bool UIF2_c::uif2_linear_estimation_oncortex_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_oncortex_with_leadfield");
}

bool UIF2_c::uif2_linear_estimation_onbrainsurface_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_onbrainsurface_with_leadfield");
}

bool UIF2_c::uif2_linear_estimation_inbrainvolume_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e, linearinversetype_e, invertertype_e)
{
    return notAvailable("linear_estimation_inbrainvolume_with_leadfield");
}

bool UIF2_c::uif2_STR_oncortex(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_oncortex");
}

bool UIF2_c::uif2_STR_onbrainsurface(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_onbrainsurface");
}

bool UIF2_c::uif2_STR_inbrainvolume(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_inbrainvolume");
}

bool UIF2_c::uif2_STR_oncortex_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_oncortex_with_leadfield");
}

bool UIF2_c::uif2_STR_onbrainsurface_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_onbrainsurface_with_leadfield");
}

bool UIF2_c::uif2_STR_inbrainvolume_with_leadfield(std::string, std::string, sensortype_e, std::string, std::string, std::string, forwardtype_e)
{
    return notAvailable("STR_inbrainvolume_with_leadfield");
}

bool UIF2_c::uif2_conductivityfitting(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, std::string, int, forwardtype_e, invertertype_e)
{
    return notAvailable("conductivityfitting");
}

bool UIF2_c::uif2_simulatedannealing(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, int, forwardtype_e, invertertype_e)
{
    return notAvailable("simulatedannealing");
}

bool UIF2_c::uif2_goalfunctionscan_oncortex(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("goalfunctionscan_oncortex");
}

bool UIF2_c::uif2_goalfunctionscan_onbrainsurface(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("goalfunctionscan_onbrainsurface");
}

bool UIF2_c::uif2_goalfunctionscan_inbrainvolume(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("goalfunctionscan_inbrainvolume");
}

bool UIF2_c::uif2_MUSIC_oncortex(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("MUSIC_oncortex");
}

bool UIF2_c::uif2_MUSIC_onbrainsurface(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("MUSIC_onbrainsurface");
}

bool UIF2_c::uif2_MUSIC_inbrainvolume(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("MUSIC_inbrainvolume");
}

bool UIF2_c::uif2_BEMsystemmatrix(std::string, std::string)
{
    return notAvailable("BEMsystemmatrix");
}

bool UIF2_c::uif2_BEMmagsystemmatrix(std::string, std::string, std::string, std::string)
{
    return notAvailable("BEMmagsystemmatrix");
}

bool UIF2_c::uif2_FEtransfermatrix(std::string, std::string, sensortype_e, std::string, std::string)
{
    return notAvailable("FEtransfermatrix");
}
