#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"

#include <cstdio>
#include <cstdlib>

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
    std::fflush(stdout);
    switch (failure.kind()) {
    case KernelFailure::Kind::StopWithText:
        std::fprintf(stderr, "STOP %s\n", failure.what());
        break;
    case KernelFailure::Kind::ReadError:
        std::fprintf(stderr, "%s\n", failure.what());
        break;
    case KernelFailure::Kind::PlainStop:
        break;
    }
    std::fflush(stderr);
    std::exit(failure.exitStatus());
}

}  // namespace fek
