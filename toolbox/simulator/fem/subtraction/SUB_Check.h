// How the subtraction-model routines stop on a violated precondition: the routine and
// the condition are written to standard error and the process ends with status 1.
// A check is WQ_CHECK(condition, text, SubtractionStop{routine}).
#ifndef FEM_SUBTRACTION_SUB_CHECK_H
#define FEM_SUBTRACTION_SUB_CHECK_H

#include "toolbox/utilities/ContractCheck.h"

[[noreturn]] void subtractionStop(const char* routine, const char* condition);

/// The failure of a subtraction-model check, naming the routine that made it.
struct SubtractionStop {
    const char* routine;
    [[noreturn]] void operator()(const char* condition) const { subtractionStop(routine, condition); }
};

#endif
