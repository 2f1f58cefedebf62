/*
 * Writes the report of a failed contract check to standard error, then aborts the process.
 */
#include "toolbox/utilities/ContractCheck.h"

#include <cstdio>
#include <cstdlib>

void wq_contract_failed(const char* condition, const char* file, unsigned line, const char* function)
{
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}
