/*
 * Prints the message first, flushed by endl, and then throws the Error.
 */
#include "toolbox/simulator/fem/kernel/FEK_FailureAsError.h"

#include <iostream>

void fek::failAsError(const std::string& where, const std::string& message, unsigned code)
{
    std::cout << message << std::endl;
    throw Error(where, message, code);
}
