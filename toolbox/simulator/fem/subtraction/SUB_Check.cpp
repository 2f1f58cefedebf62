#include "toolbox/simulator/fem/subtraction/SUB_Check.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void subtractionStop(const char* routine, const char* condition)
{
    std::cout.flush();
    std::fprintf(stderr, "SIM_AbstractSimulatorEEGMEGVorlix_c: %s: Assertion `%s' failed.\n", routine, condition);
    std::fflush(nullptr);
    std::exit(EXIT_FAILURE);
}
