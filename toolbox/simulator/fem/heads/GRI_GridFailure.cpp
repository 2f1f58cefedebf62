/*
 * Prints the reason for a grid failure, then throws it.
 */
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"

#include <iostream>

void gridFailure(const std::string& where, const std::string& message)
{
    std::cout << message << std::endl;
    throw Error(where, message, wq_error_grid);
}
