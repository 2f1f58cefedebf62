/*
 * Raises kernel failures as exceptions of three kinds and, once one reaches the C boundary, turns
 * it into a report and exit status for UTI_fatalExit.
 */
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"

#include "toolbox/utilities/UTI_FatalExit.h"

#include <cstdio>

namespace fek {

void stopWithText(const std::string& text)
{
    throw KernelFailure(KernelFailure::Kind::StopWithText, text);
}

void plainStop()
{
    throw KernelFailure(KernelFailure::Kind::PlainStop, "");
}

void readError(const std::string& message)
{
    throw KernelFailure(KernelFailure::Kind::ReadError, message);
}

void kernelStop(const KernelFailure& failure)
{
    // Messages still buffered on stdout go out first, so they precede the report.
    std::fflush(stdout);
    std::string report;
    switch (failure.kind()) {
    case KernelFailure::Kind::StopWithText: report = std::string("STOP ") + failure.what() + "\n"; break;
    case KernelFailure::Kind::ReadError: report = std::string(failure.what()) + "\n"; break;
    case KernelFailure::Kind::PlainStop: break;
    }
    UTI_fatalExit(failure.exitStatus(), report);
}

}  // namespace fek
