// The items of one Ezu measurement file (reference data as a keyword text file), read
// in one pass: channel and sample counts, the time axis word, the unit word, the
// channel labels and the value matrix in either orientation, and how many values the
// value item holds. It judges nothing: each item says whether it was present and
// readable, and the caller decides what that means.
#ifndef FILEIO_FIL_EZUMEASUREMENTFILE_C_H
#define FILEIO_FIL_EZUMEASUREMENTFILE_C_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <string>
#include <vector>

class FIL_EzuMeasurementFile_c {
public:
    /// Labels are at most this many characters (records of labelWidth + 1 bytes).
    enum { labelWidth = 19 };

    /// Reads every item of the file; false when it cannot be opened. `failure` then says
    /// why, and it says why an item that is present could not be read.
    bool read(const std::string& fileName);

    /// Factor from a "UnitMeas" word to volts or tesla; false for a word outside the table.
    static bool unitFactor(const std::string& unit, double& factor);
    /// Parses a "TimeSteps" word start(step)stop; numbers that are missing or do not
    /// parse keep the values passed in.
    static void parseTimeSteps(const std::string& word, double& start, double& step, double& stop);

    /// Why the value item does not hold the NumberPositions= x NumberTimeSteps= values the
    /// counts ask for, naming both ("NumberTimeSteps= 2, but 'ValuesTransposed' holds 4
    /// sample rows of 3 values"); empty when it does or when it could not be measured.
    std::string countMismatch() const;

    /// Value of channel c at sample s, whichever orientation the file holds.
    float value(int c, int s) const { return transposed ? values[s][c] : values[c][s]; }

    bool hasPositions = false;   // "NumberPositions=" read
    int positions = 0;
    bool hasTimeSteps = false;   // "NumberTimeSteps=" read
    int timeSteps = 0;
    bool hasTimeAxis = false;    // "TimeSteps" read
    std::string timeAxis;
    bool hasUnit = false;        // "UnitMeas" present
    bool unitReadable = false;
    std::string unit;
    bool hasLabels = false;      // "Labels" present
    bool labelsComplete = false; // ... and all of its records read
    std::vector<std::string> labels;  // one per position ("" when not read); none when unreadable
    bool hasValues = false;      // a value matrix of positions x timeSteps was read
    bool transposed = false;     // it came from "ValuesTransposed"
    CON_Matrix_t<float> values;
    bool measured = false;       // the value item's extent was counted (the counts are not negative)
    FIL_IOEngine_c::ItemExtent extent;
    std::string failure;         // why the file or its counts or values could not be read
};

#endif
