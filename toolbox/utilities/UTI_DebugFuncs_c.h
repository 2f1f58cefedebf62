// The fatal-error report: one framed message on standard error, then the end of the
// process with status fatalErrorCode. Used where a file layer reaches a state it
// cannot recover from; recoverable failures are return values or Error. Every
// "\aFatal error" report of the toolbox is built here.
#ifndef UTILITIES_UTI_DEBUGFUNCS_C_H
#define UTILITIES_UTI_DEBUGFUNCS_C_H

#include <string>

class UTI_DebugFuncs_c {
public:
    /// Exit status of a fatal error.
    static int fatalErrorCode;

    /// "\aFatal error" with the non-empty pieces (function, file, line >= 0), then ":", a
    /// line end, messageIndent, the message and a line end; "." and a line end when the
    /// message is empty. The channel lists and beamformers indent with a tab.
    static std::string fatalReport(const std::string& function, const std::string& message,
                                   const std::string& file, int line, const char* messageIndent = "  ");

    /// Writes fatalReport(...) on standard error and exits with fatalErrorCode, running the
    /// normal exit handlers.
    [[noreturn]] static void fatalError(const std::string& function, const std::string& message,
                                        const std::string& file, int line, const char* messageIndent = "  ");
};

#endif
