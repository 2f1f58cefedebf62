// One row per procedure of dorvane: the file options it requires, the default-type
// notices it prints, the origins and description of records 300 and 301, and the call
// of its driver on uif2 with the option variables.
#ifndef UIF_UIF_PROCEDURETABLE_H
#define UIF_UIF_PROCEDURETABLE_H

#include "application/uif/UIF_ProcedureWords.h"

#include <vector>

enum class FileOptionId { r, h, g, t, l, s, o, p };

enum class NoticeId {
    forward,
    forwardDeafult,
    sensor,
    linearInverse,
    inverter,
    searchVolume,
    searchVolumeDeafult,
    optimizer,
    criteria,
    initialGuess,
    sources
};

struct ProcedureRow {
    std::vector<FileOptionId> required;  // tested in this order
    std::vector<NoticeId> notices;       // printed in this order, each when its type was not given
    const char* origin301;
    const char* origin300;
    const char* description300;
    bool (*runDriver)();
};

/// Rows in the order of inverseproceduretype_e.
const ProcedureRow& procedureRow(int number);

/// Calls the row's driver. An Error, an exhausted allocation or a system resource that
/// could not be had (std::system_error) that leaves the driver is reported on standard
/// output (the last also on standard error) and counts as a failed procedure, so the run
/// still ends with its record instead of an abort.
bool runProcedureDriver(const ProcedureRow& row);

bool fileOptionPresent(FileOptionId id);
/// Prints the notice when its flag is false.
void printNotice(NoticeId id);

#endif
