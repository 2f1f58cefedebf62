/*
 * Finds a recurring label in one pass over a map from label to first position, and words the
 * message that names both channels.
 */
#include "toolbox/fileio/FIL_RepeatedLabel.h"

#include <map>

std::string FIL_RepeatedLabel::reason() const
{
    return "the channel label " + label + " occurs more than once (channels " + std::to_string(first) + " and " +
           std::to_string(second) + "): give every channel a label of its own";
}

FIL_RepeatedLabel FIL_findRepeatedLabel(const std::vector<std::string>& labels)
{
    std::map<std::string, int> firstOf;
    for (size_t k = 0; k < labels.size(); ++k) {
        if (labels[k].empty()) continue;
        // emplace keeps the earlier entry, so labels A, B, A fail at k = 2 and give channels 1 and
        // 3.
        const auto seen = firstOf.emplace(labels[k], static_cast<int>(k));
        if (!seen.second) return {labels[k], seen.first->second + 1, static_cast<int>(k) + 1};
    }
    return {};
}
