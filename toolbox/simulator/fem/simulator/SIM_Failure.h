// How the FEM simulator gives up: the reason is printed on standard output and thrown as
// an Error with code wq_error_wrongmodel; a kernel routine's failure becomes the same.
#ifndef FEM_SIMULATOR_SIM_FAILURE_H
#define FEM_SIMULATOR_SIM_FAILURE_H

#include "toolbox/simulator/fem/kernel/FEK_FailureAsError.h"

#include <string>

[[noreturn]] inline void simulatorFailure(const std::string& where, const std::string& message)
{
    fek::failAsError(where, message, wq_error_wrongmodel);
}

/// Runs body; a kernel failure inside it becomes a simulator failure with the kernel's
/// text. Some kernel stops carry no text of their own: their messages came before.
template <class Body>
void kernelCall(const char* where, Body&& body)
{
    fek::runAsErrorStep(where, wq_error_wrongmodel, body, "  The FEM kernel stopped (see its messages above).");
}

#endif
