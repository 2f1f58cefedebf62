// The check that every channel of a data file carries a label of its own: data rows are
// matched to sensors by label, so of two channels with one label only one could be the
// sensor's row, and which one would decide the result unseen. Used by the readers of
// measured data (the reference-data reader and the trial readers).
#ifndef FILEIO_FIL_REPEATEDLABEL_H
#define FILEIO_FIL_REPEATEDLABEL_H

#include <string>
#include <vector>

/// The first label that an earlier channel carries too, with both channels counted from 1.
struct FIL_RepeatedLabel {
    std::string label;
    int first = 0, second = 0;  ///< 0: no label repeats

    bool found() const { return second > 0; }
    /// "the channel label E01 occurs more than once (channels 1 and 2): give every channel a
    /// label of its own".
    std::string reason() const;
};

/// The first repeat among the labels of channels 1, 2, ... (labels[k] is channel k + 1's).
/// An empty label is no label: it never repeats.
FIL_RepeatedLabel FIL_findRepeatedLabel(const std::vector<std::string>& labels);

#endif
