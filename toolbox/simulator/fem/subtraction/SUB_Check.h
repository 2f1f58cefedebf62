// How the subtraction-model routines stop on a violated precondition: the routine and
// the condition are written to standard error and the process ends with status 1.
#ifndef FEM_SUBTRACTION_SUB_CHECK_H
#define FEM_SUBTRACTION_SUB_CHECK_H

[[noreturn]] void subtractionStop(const char* routine, const char* condition);

/// Stops with the condition's text when it does not hold.
#define SUB_REQUIRE(routine, condition, text) \
    do {                                        \
        if (!(condition)) subtractionStop(routine, text); \
    } while (0)

#endif
