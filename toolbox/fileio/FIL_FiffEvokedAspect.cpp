// FIFF evoked-set tags: the first and last sample numbers and the label of an evoked
// block, and the number of averages, the kind, the label and the epoch count of its
// aspect. The epochs themselves are read in FIL_FiffEpochs.cpp.
#include "toolbox/fileio/FIL_Fiff_c.h"

#include "toolbox/fileio/FIL_FiffConstants.h"
#include "toolbox/fileio/FIL_FiffEntries.h"

using namespace FIL_FiffConstants;

bool FIL_Fiff_c::readSetRange(Tree* block, evoked_dataset& set, EvokedProgress& progress)
{
    // A set without its own sample numbers keeps those of the set before it.
    const bool ok = forEntries(block, [&](long index) {
        Tag t;
        const int kind = kindAt(index);
        if (kind != FIFF_FIRST_SAMPLE && kind != FIFF_LAST_SAMPLE && kind != FIFF_COMMENT) return true;
        if (!readEntry(index, t)) return false;
        if (kind == FIFF_FIRST_SAMPLE) progress.first = intOf(t);
        else if (kind == FIFF_LAST_SAMPLE) progress.last = intOf(t);
        else if (t.type == FIFFT_STRING) set.str = m_tag_str;
        return !m_failed;
    });
    if (!ok) return false;
    set.first = progress.first;
    set.last = progress.last;
    set.samples = progress.last + 1 - progress.first;
    return true;
}

bool FIL_Fiff_c::readAspect(Tree* aspect, evoked_dataset& set, EvokedAspect& read)
{
    return forEntries(aspect, [&](long index) {
        Tag t;
        const int kind = kindAt(index);
        if (kind == FIFF_EPOCH) ++read.epochs;
        if (kind != FIFF_NAVE && kind != FIFF_COMMENT && kind != FIFF_ASPECT_KIND) return true;
        if (!readEntry(index, t)) return false;
        if (kind == FIFF_NAVE) read.nave = intOf(t);
        else if (kind == FIFF_ASPECT_KIND) read.kind = intOf(t);
        else if (t.type == FIFFT_STRING) set.str = m_tag_str;
        return !m_failed;
    });
}
