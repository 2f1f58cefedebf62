// How the FEM grid generators give up: the reason is printed on standard output and
// thrown as an Error (code wq_error_grid), so that the procedure that asked for the
// grid fails and writes its record. A kernel routine's failure is turned into the same.
#ifndef FEM_HEADS_GRI_GRIDFAILURE_H
#define FEM_HEADS_GRI_GRIDFAILURE_H

#include "toolbox/simulator/fem/kernel/FEK_FailureAsError.h"

#include <string>

/// Prints message as one line on standard output and throws Error(where, message).
[[noreturn]] inline void gridFailure(const std::string& where, const std::string& message)
{
    fek::failAsError(where, message, wq_error_grid);
}

/// Runs body; a kernel failure inside it becomes a grid failure with the kernel's text.
template <class Body>
void kernelStep(const char* where, Body&& body)
{
    fek::runAsErrorStep(where, wq_error_grid, body);
}

#endif
