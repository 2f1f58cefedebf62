// How the FEM simulator gives up: the reason is printed on standard output and thrown as
// an Error with code wq_error_wrongmodel; a kernel routine's failure becomes the same.
#ifndef FEM_SIMULATOR_SIM_FAILURE_H
#define FEM_SIMULATOR_SIM_FAILURE_H

#include "toolbox/utilities/Error.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"

#include <iostream>
#include <string>

[[noreturn]] inline void simulatorFailure(const std::string& where, const std::string& message)
{
    std::cout << message << std::endl;
    throw Error(where, message, wq_error_wrongmodel);
}

template <class Body>
void kernelCall(const char* where, Body&& body)
{
    try {
        body();
    } catch (const fek::KernelFailure& failure) {
        // Some kernel stops carry no text of their own: their messages came before.
        const std::string text = failure.what();
        simulatorFailure(where, text.empty() ? "  The FEM kernel stopped (see its messages above)." : text);
    }
}

#endif
