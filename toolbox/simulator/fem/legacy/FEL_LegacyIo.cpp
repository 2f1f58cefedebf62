// Shared pieces of the legacy readers and writers.
#include "FEL_LegacyIo.h"

#include "FEK_Qorven.h"
#include "FEK_Text.h"
#include "FEK_Units.h"

#include <cstdio>
#include <unistd.h>

namespace fel {

void say(const std::string& line) { fek::writeText(fek::terminalUnit, line); }

std::string argumentText(const char* text, int32_t length) { return fek::meaningfulText(text, length); }

int32_t openOnFreeUnit(const std::string& name, bool formatted)
{
    const int32_t unit = qfreeu_();
    int32_t ierr = 0;
    const char* form = formatted ? "FORMATTED" : "UNFORMATTED";
    qfopse_(&unit, name.data(), "UNKNOWN", form, &ierr, static_cast<int32_t>(name.size()), 7,
            static_cast<int32_t>(std::char_traits<char>::length(form)));
    if (ierr != 0) {
        fek::setUnitState(unit, fek::unitFree);
        return 0;
    }
    return unit;
}

void closeWritten(int32_t unit)
{
    if (std::FILE* file = fek::unitFile(unit)) {
        std::fflush(file);
        const off_t end = ftello(file);
        if (end >= 0 && ftruncate(fileno(file), end) != 0) std::clearerr(file);
    }
    const int32_t keep = 0;
    qfclos_(&unit, &keep);
}

std::string editD(double value, int w, int d)
{
    std::string text = fek::editE(value, w, d);
    const size_t e = text.rfind('E');
    if (e != std::string::npos) text[e] = 'D';
    return text;
}

std::string rule(int w) { return std::string(static_cast<size_t>(w), '='); }

bool writeRecord(int32_t unit, const std::vector<unsigned char>& bytes)
{
    return fek::writeUnformattedRecord(unit, bytes.data(), bytes.size());
}

}  // namespace fel
