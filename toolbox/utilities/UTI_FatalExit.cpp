/*
 * Writes a finished report unbuffered by further formatting, then leaves through std::exit.
 */
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cstdio>
#include <cstdlib>

void UTI_fatalExit(int status, const std::string& report)
{
    if (!report.empty()) std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::exit(status);
}
