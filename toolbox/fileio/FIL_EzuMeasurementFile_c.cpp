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
    if (!hasTimeSteps && failure.empty()) failure = file.failure();
    char text[FIL_maxTextItem + 1] = {};
    if (file.ReadItem("TimeSteps", text, String)) {
        hasTimeAxis = true;
        timeAxis = text;
    }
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
            labels.emplace_back(record, strnlen(record, labelWidth + 1));
        }
    }
    if (!hasTimeSteps || timeSteps < 0) return true;
    transposed = file.SearchItem("ValuesTransposed");
    hasValues = transposed ? file.ReadItem("ValuesTransposed", values, timeSteps, positions, Float)
                           : file.ReadItem("Values", values, positions, timeSteps, Float);
    if (!hasValues && failure.empty()) failure = file.failure();
    return true;
}

bool FIL_EzuMeasurementFile_c::unitFactor(const std::string& unit, double& factor)
{
    static const struct {
        const char* word;
        double factor;
    } table[] = {{"V", 1.0},       {"mV", 1e-3},        {"uV", 1e-6}, {"\x91V", 1e-6}, {"microV", 1e-6},
                 {"microVolt", 1e-6}, {"T", 1.0},        {"pT", 1e-12}, {"fT", 1e-15}};
    for (const auto& entry : table)
        if (unit == entry.word) {
            factor = entry.factor;
            return true;
        }
    return false;
}

void FIL_EzuMeasurementFile_c::parseTimeSteps(const std::string& word, double& start, double& step, double& stop)
{
    std::sscanf(word.c_str(), "%lf(%lf)%lf", &start, &step, &stop);
}
