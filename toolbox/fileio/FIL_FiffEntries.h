// The entries of one FIFF block in chain order, for the readers of the reader's blocks.
// Internal to the FIFF reader; the chains themselves are built in FIL_FiffDirectory.cpp.
#ifndef FILEIO_FIL_FIFFENTRIES_H
#define FILEIO_FIL_FIFFENTRIES_H

#include "toolbox/fileio/FIL_Fiff_c.h"

/// Calls visit(directory index) for each entry of node (none for a null node) and stops
/// at the first false; true when every visit returned true.
template <class Visit>
bool forEntries(Tree* node, Visit visit)
{
    dir_chain* link = node ? node->dir : nullptr;
    for (long i = 0; node && i < node->nent && link; ++i, link = link->dir_next) {
        if (!visit(link->dir_index)) return false;
        if (link->chain_end) break;
    }
    return true;
}

#endif
