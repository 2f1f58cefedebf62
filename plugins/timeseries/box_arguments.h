// The partition sizes of gridnel and lagmira: a vector of at least one size, each
// truncated toward zero and checked in order.
#pragma once

#include "mex.h"

#include "plugins/timeseries/box_counting.h"
#include "plugins/timeseries/ts_arguments.h"

#include <vector>

inline std::vector<long> requirePartitionSizes(const mxArray* P) {
    const std::size_t sizes = mxGetNumberOfElements(P) == 0 ? 0 : ts_mex::vectorLength(P);
    if (sizes == 0) mexErrMsgTxt("At least one partition size must be given");
    std::vector<long> bins(sizes);
    const double* p = mxGetPr(P);
    for (std::size_t i = 0; i < sizes; ++i) {
        bool tooLarge = false;
        if (!binCount(p[i], &bins[i], &tooLarge))
            mexErrMsgTxt(tooLarge ? "Number of bins too large" : "Number of bins should be at least greater one");
    }
    return bins;
}
