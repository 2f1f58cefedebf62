// Contract check with the condition text chosen by the caller, for checks whose
// diagnostic names a condition other than the expression tested (or the bare "0").
// Always on; a failure prints file, line, signature and text, then aborts.
#ifndef CONTAINER_CON_REQUIRE_H
#define CONTAINER_CON_REQUIRE_H

#include "toolbox/utilities/ContractCheck.h"

#define CON_REQUIRE(condition, text)                                                       \
    ((condition) ? static_cast<void>(0)                                                    \
                 : wq_contract_failed(text, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#endif
