/*
 * Flushes standard output, so that earlier messages appear first, then ends the process with the
 * text of a failed check.
 */
#include "toolbox/simulator/fem/subtraction/SUB_Check.h"

#include "toolbox/utilities/UTI_FatalExit.h"

#include <iostream>
#include <string>

void subtractionStop(const char* routine, const char* condition)
{
    std::cout.flush();
    UTI_fatalExit(1, std::string("SIM_AbstractSimulatorEEGMEGVorlix_c: ") + routine + ": Assertion `" + condition +
                         "' failed.\n");
}
