/*
 * Reads the items of a keyword text file into public fields and helps the caller interpret them.
 * The counts come first because they give the shape of the label and value blocks; without usable
 * counts read stops early but still returns true, leaving the later fields at their defaults.
 * countMismatch works on the state that read left behind, while unitFactor and parseTimeSteps are
 * static and only convert words passed to them.
 */
#include "toolbox/fileio/FIL_EzuMeasurementFile_c.h"

#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <cstdio>
#include <cstring>

bool FIL_EzuMeasurementFile_c::read(const std::string& fileName)
{
    *this = FIL_EzuMeasurementFile_c();
    FIL_IOEngine_c file(fileName);
    if (!file.openToRead()) {
        failure = file.failure();
        return false;
    }
    hasPositions = file.ReadItem("NumberPositions=", &positions, Int);
    if (!hasPositions) failure = file.failure();
    hasTimeSteps = file.ReadItem("NumberTimeSteps=", &timeSteps, Int);
    // The first reason is kept: a later failure is stored only while the text is still empty.
    if (!hasTimeSteps && failure.empty()) failure = file.failure();
    char text[FIL_maxTextItem + 1] = {};
    if (file.ReadItem("TimeSteps", text, String)) {
        hasTimeAxis = true;
        timeAxis = text;
    }
    // Searching before reading separates a unit that is absent from one that is present but
    // unreadable.
    hasUnit = file.SearchItem("UnitMeas");
    if (hasUnit && file.ReadItem("UnitMeas", text, String)) {
        unitReadable = true;
        unit = text;
    }
    if (!hasPositions || positions < 0) return true;

    hasLabels = file.SearchItem("Labels");
    if (hasLabels) {
        // A label block that ends early leaves the labels after its end empty.
        CON_Matrix_t<char> records;
        labelsComplete = file.ReadItem("Labels", records, positions, labelWidth + 1, String);
        for (unsigned k = 0; k < records.height(); ++k) {
            const char* record = records.rowdata(static_cast<int>(k));
            // The length is bounded by the record size, so a record without a terminating zero is
            // not read past its end.
            labels.emplace_back(record, strnlen(record, labelWidth + 1));
        }
    }
    if (!hasTimeSteps || timeSteps < 0) return true;
    transposed = file.SearchItem("ValuesTransposed");
    const char* const key = transposed ? "ValuesTransposed" : "Values";
    // The extent is measured apart from the read below, so countMismatch can still explain a
    // matrix that could not be read.
    measured = file.MeasureItem(key, sizeof(float), extent);
    hasValues = transposed ? file.ReadItem(key, values, timeSteps, positions, Float)
                           : file.ReadItem(key, values, positions, timeSteps, Float);
    if (!hasValues && failure.empty()) failure = file.failure();
    return true;
}

namespace {

std::string counted(long long n, const std::string& one, const std::string& many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string FIL_EzuMeasurementFile_c::countMismatch() const
{
    // Widening before the multiplication avoids int overflow: 100000 x 50000 is 5000000000. Both
    // counts are non-negative once read has set measured.
    const uint64_t wanted = static_cast<uint64_t>(positions) * static_cast<uint64_t>(timeSteps);
    if (!measured || extent.values == wanted) return "";
    const std::string key = transposed ? "'ValuesTransposed'" : "'Values'";
    const std::string counts = "NumberPositions= " + std::to_string(positions) + " x NumberTimeSteps= " +
                               std::to_string(timeSteps) + " is " + counted(static_cast<long long>(wanted), "value", "values");
    const std::string must = ": the counts must match the values given";
    const long long given = static_cast<long long>(extent.values);
    if (extent.inBody)
        return counts + ", but the binary file of " + key + " holds " + std::to_string(given) + " (of 4 bytes)" + must;
    // A row per sample (ValuesTransposed) or per channel (Values), each of the other count.
    const long rows = transposed ? timeSteps : positions, columns = transposed ? positions : timeSteps;
    const std::string rowCount = transposed ? "NumberTimeSteps= " : "NumberPositions= ";
    const std::string columnCount = transposed ? "NumberPositions= " : "NumberTimeSteps= ";
    const std::string held = key + " holds " +
                             counted(extent.rows, transposed ? "sample row" : "channel row",
                                     transposed ? "sample rows" : "channel rows") +
                             " of " + counted(extent.valuesPerRow, "value", "values");
    // If the row length fits, the row count is blamed; if the number of rows fits, the next line
    // blames the column count. With 3 positions and 2 time steps, 'Values' holding 3 rows of 5
    // values reports NumberTimeSteps= 2.
    if (extent.valuesPerRow == columns && extent.rows != rows) return rowCount + std::to_string(rows) + ", but " + held + must;
    if (extent.valuesPerRow >= 0 && extent.rows == rows) return columnCount + std::to_string(columns) + ", but " + held + must;
    return counts + ", but " + key + " holds " + std::to_string(given) + " on " + counted(extent.rows, "line", "lines") +
           must;
}

bool FIL_EzuMeasurementFile_c::unitFactor(const std::string& unit, double& factor)
{
    static const struct {
        const char* word;
        double factor;
    } table[] = {{"V", 1.0},       {"mV", 1e-3},        {"uV", 1e-6}, {"\x91V", 1e-6}, {"microV", 1e-6},
                 {"microVolt", 1e-6}, {"T", 1.0},        {"pT", 1e-12}, {"fT", 1e-15}};
    // The match is exact, including case, and factor stays untouched when no word fits.
    for (const auto& entry : table)
        if (unit == entry.word) {
            factor = entry.factor;
            return true;
        }
    return false;
}

void FIL_EzuMeasurementFile_c::parseTimeSteps(const std::string& word, double& start, double& step, double& stop)
{
    // sscanf stops at the first part that does not match: "-100(0.5)500" sets all three numbers,
    // "-100" only start.
    std::sscanf(word.c_str(), "%lf(%lf)%lf", &start, &step, &stop);
}
