// The fatal-error report: one framed message on standard error, then the end of the
// process with status fatalErrorCode. Used where a file layer reaches a state it
// cannot recover from; recoverable failures are return values or Error.
#ifndef UTILITIES_UTI_DEBUGFUNCS_C_H
#define UTILITIES_UTI_DEBUGFUNCS_C_H

#include <string>

class UTI_DebugFuncs_c {
public:
    /// Exit status of a fatal error.
    static int fatalErrorCode;

    /// Writes "\aFatal error" with the non-empty pieces (function, file, line >= 0,
    /// message) and exits with fatalErrorCode, running the normal exit handlers.
    [[noreturn]] static void fatalError(const std::string& function, const std::string& message,
                                        const std::string& file, int line);
};

#endif
