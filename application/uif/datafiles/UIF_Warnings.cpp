/*
 * Prints warnings on standard error and formats name lists and positions as short texts.
 */
#include "application/uif/datafiles/UIF_Warnings.h"

#include <cstdio>

void uif_warn(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "dorvane: warning: %s\n", text.c_str());
}

std::string uif_firstNames(const std::vector<std::string>& names, size_t shown)
{
    std::string text;
    for (size_t k = 0; k < names.size() && k < shown; ++k) text += (k > 0 ? ", " : "") + names[k];
    // For the names a, b, c and shown = 2 the text is "a, b, ...".
    if (names.size() > shown) text += ", ...";
    return text;
}

std::string uif_millimetres(const double position[3])
{
    // snprintf cuts a text too long for the buffer.
    char text[128];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f) mm", 1000.0 * position[0], 1000.0 * position[1],
                  1000.0 * position[2]);
    return text;
}
