// How the FEM libraries above the kernel (the head models, the simulator) give up without
// ending the process: the reason is printed as one line on standard output and thrown as
// an Error with the library's code, so that the procedure that asked fails and writes its
// record. A kernel routine's failure inside one of their steps becomes the same.
#ifndef FEM_KERNEL_FEK_FAILUREASERROR_H
#define FEM_KERNEL_FEK_FAILUREASERROR_H

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/utilities/Error.h"

#include <string>

namespace fek {

/// Prints message as one line on standard output and throws Error(where, message, code).
[[noreturn]] void failAsError(const std::string& where, const std::string& message, unsigned code);

/// Runs body; a KernelFailure leaving it becomes failAsError with the failure's text, or
/// with textWhenSilent (when given) for a failure that carries no text.
template <class Body>
void runAsErrorStep(const char* where, unsigned code, Body&& body, const char* textWhenSilent = nullptr)
{
    try {
        body();
    } catch (const KernelFailure& failure) {
        const std::string text = failure.what();
        failAsError(where, text.empty() && textWhenSilent ? std::string(textWhenSilent) : text, code);
    }
}

}  // namespace fek

#endif
