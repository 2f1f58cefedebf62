// Warnings of dorvane: mistakes a run goes on with (a unit that looks wrong, channels left
// out, a fit that stopped early), told on standard error. Standard output, the log of the
// run, is not touched; the results are not changed.
#ifndef UIF_DATAFILES_UIF_WARNINGS_H
#define UIF_DATAFILES_UIF_WARNINGS_H

#include <string>
#include <vector>

/// "dorvane: warning: " + text + a line end on standard error, after standard output is
/// flushed so that both keep their order on one terminal.
void uif_warn(const std::string& text);

/// The first `shown` names joined by ", ", followed by ", ..." when there are more.
std::string uif_firstNames(const std::vector<std::string>& names, size_t shown);

/// "(x, y, z) mm" of a position in metres, one decimal.
std::string uif_millimetres(const double position[3]);

#endif
