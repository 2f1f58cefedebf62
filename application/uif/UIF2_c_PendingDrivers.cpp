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

bool UIF2_c::uif2_beamformer_inbrainvolume(std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("beamformer_inbrainvolume");
}

bool UIF2_c::uif2_beamformer_inbrainvolume_with_leadfield(std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("beamformer_inbrainvolume_with_leadfield");
}

bool UIF2_c::uif2_sam(std::string, std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("sam");
}

bool UIF2_c::uif2_sam_with_leadfieldmatrix(std::string, std::string, std::string, std::string, std::string, sensortype_e, std::string, std::string, forwardtype_e)
{
    return notAvailable("sam_with_leadfieldmatrix");
}

bool UIF2_c::uif2_datacov(std::string, std::string, sensortype_e, std::string, std::string)
{
    return notAvailable("datacov");
}
