/*
 * Builds the text of a fatal error from whichever pieces are known, then hands it with the exit
 * status to UTI_fatalExit. Building is separate from ending, so the text can be had without
 * leaving the process.
 */
#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include "toolbox/utilities/UTI_FatalExit.h"

#include <sstream>

int UTI_DebugFuncs_c::fatalErrorCode = 1;

std::string UTI_DebugFuncs_c::fatalReport(const std::string& function, const std::string& message,
                                          const std::string& file, int line, const char* messageIndent)
{
    static const char* const indent = "            ";  // 12 spaces
    std::ostringstream err;
    err << "\aFatal error";
    if (!function.empty()) err << " in " << function;
    if (!file.empty()) {
        if (!function.empty()) err << std::endl << indent;
        else err << ' ';
        err << "in file '" << file << '\'';
    }
    if (line >= 0) {
        if (!function.empty() || !file.empty()) err << std::endl << indent;
        else err << ' ';
        err << "at line " << line;
    }
    if (!message.empty()) err << ':' << std::endl << messageIndent << message << std::endl;
    else err << '.' << std::endl;
    return err.str();
}

void UTI_DebugFuncs_c::fatalError(const std::string& function, const std::string& message,
                                  const std::string& file, int line, const char* messageIndent)
{
    UTI_fatalExit(fatalErrorCode, fatalReport(function, message, file, line, messageIndent));
}
