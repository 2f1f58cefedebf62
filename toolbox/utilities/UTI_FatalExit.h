// The one way the toolbox, the AMG library and the program layers end the process on a
// failure they cannot recover from: the report is written on standard error, then the
// process exits with the caller's status through exit(), so the exit handlers run (they
// remove the temporaries of replaced files that were not committed) and the C and C++
// streams are flushed. Contract violations abort instead (ContractCheck.h).
#ifndef UTILITIES_UTI_FATALEXIT_H
#define UTILITIES_UTI_FATALEXIT_H

#include <string>

/// Writes `report` byte for byte on standard error (nothing when empty), flushes it and
/// ends the process with `status`. Standard output is not flushed first: a caller whose
/// report must follow what it printed flushes it itself.
[[noreturn]] void UTI_fatalExit(int status, const std::string& report = std::string());

#endif
