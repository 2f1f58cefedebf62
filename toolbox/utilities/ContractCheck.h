// Contract checks of the containers: always on, also in release builds. A failed check
// prints one line naming file, line, the full signature of the operation and the failed
// condition on standard error, then aborts the process.
#ifndef TOOLBOX_CONTRACTCHECK_H
#define TOOLBOX_CONTRACTCHECK_H

[[noreturn]] void wq_contract_failed(const char* condition, const char* file, unsigned line,
                                     const char* function);

#define WQ_CHECK(condition)                                                                \
    ((condition) ? static_cast<void>(0)                                                    \
                 : wq_contract_failed(#condition, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif
