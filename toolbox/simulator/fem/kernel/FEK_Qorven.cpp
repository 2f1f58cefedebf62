/*
 * Tracks which file units are in use and gives Fortran-style routines for opening and closing
 * them, writing terminal text, timing and drawing a progress bar. A unit goes from free to handed
 * out in freeUnit, to open in qfopse_ or openInputUnit, and back to free in qfclos_. The table
 * holds only these states; connectUnit and disconnectUnit do the file work, so state and
 * connection must change together. File-level variables carry the state between calls, and
 * ensureTable fills the table at first use.
 */
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "toolbox/utilities/UTI_Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fek {

namespace {

// A zeroed entry equals unitOpen, so an unfilled table would show its units as open; code that
// reads it must run ensureTable first.
struct UnitTable {
    int32_t ifiken[highestUnit] = {};  // state of unit k in ifiken[k - 1]
    int32_t firstUnit = 0;
    int32_t lastUnit = 0;
    int32_t keyboard = 0;
    int32_t terminal = 0;
    int32_t error = 0;
    int32_t callerFlag = 0;
    int32_t fileSize = 0;  // the size of the file about to be created (qfsize_)
    bool initialised = false;
};

struct Parameters {
    int32_t firstUnit = 7, lastUnit = 99;
    int32_t keyboard = keyboardUnit, terminal = terminalUnit, error = terminalUnit;
    char separator = '/';
    int32_t sizes[3] = {4, 8, 4};  // used only by direct-access files of the older program
    int32_t directWord = 1;
};

struct Stopwatch {
    float start = 0.0f;
    float lastReading = 0.0f;
    bool started = false;
};

UnitTable table;
Parameters parameters;
std::string libraryText(80, ' ');
Stopwatch stopwatches[20];
int dotsWritten = 0;
bool libraryCalled = false;  // qlbini_ ran once

// The table is set up on first use, so that a reader called before qlbini_ still
// finds its units.
void ensureTable()
{
    if (table.initialised) return;
    qspara_();
    // freeUnit indexes ifiken up to lastUnit, so a limit beyond the array has to stop here, before
    // a read past its end.
    if (parameters.lastUnit > highestUnit) stopWithText("Bitte Feld IFIKEN in qorvenh vergroessern.");
    // With firstUnit 7, units 1 to 6 become reserved and the rest free, including those above
    // lastUnit, which freeUnit does not reach.
    for (int32_t unit = 1; unit <= highestUnit; ++unit)
        table.ifiken[unit - 1] = unit < parameters.firstUnit ? unitReserved : unitFree;
    table.firstUnit = parameters.firstUnit;
    table.lastUnit = parameters.lastUnit;
    table.keyboard = parameters.keyboard;
    table.terminal = parameters.terminal;
    table.error = parameters.error;
    table.initialised = true;
}

// Adds user and system CPU time; 0 when the times cannot be read. The microsecond sum may pass one
// million: 1 s 700000 us user plus 0 s 600000 us system gives 1 + 1.3 = 2.3 s.
float processSeconds()
{
    UTI_TimeValue_s user, system;
    if (!UTI_TimeSource_c::systemSource().processorTimes(user, system)) return 0.0f;
    return static_cast<float>(user.seconds + system.seconds) +
           static_cast<float>(user.microseconds + system.microseconds) * 1.0e-6f;
}

bool validUnit(int32_t unit) { return unit >= 1 && unit <= highestUnit; }

int32_t freeUnit()
{
    ensureTable();
    for (int32_t unit = table.firstUnit; unit <= table.lastUnit; ++unit) {
        if (table.ifiken[unit - 1] == unitFree) {
            // Marking the unit at once keeps a second call, made before the first unit is opened,
            // from getting the same number: the calls give 7, then 8.
            table.ifiken[unit - 1] = unitHandedOut;
            return unit;
        }
    }
    stopWithText(">> Keine freie FORTRAN-UNIT verfuegbar <<");
}

void reportOpenFailure(int error) { reportQorvenOpenFailure("QFOPSE", error); }

}  // namespace

void reportQorvenOpenFailure(const std::string& routine, int error)
{
    ensureTable();
    writeText(table.error, " (QORVEN-" + routine + ":) F E H L E R: IOSTAT= " + editI(error, 3));
}

void markUnitOpen(int32_t unit)
{
    ensureTable();
    // A reserved unit stays reserved, so that a later qfclos_ does not turn it into a free one.
    if (validUnit(unit) && table.ifiken[unit - 1] != unitReserved) table.ifiken[unit - 1] = unitOpen;
}

void setUnitState(int32_t unit, int32_t state)
{
    ensureTable();
    if (validUnit(unit)) table.ifiken[unit - 1] = state;
}

void setFileSizeWord(int32_t size)
{
    ensureTable();
    table.fileSize = size;
}

int32_t fileSizeWord()
{
    ensureTable();
    return table.fileSize;
}

int32_t unitState(int32_t unit)
{
    ensureTable();
    // A number outside the table reads as reserved, so a caller does not take it for a free unit.
    return validUnit(unit) ? table.ifiken[unit - 1] : unitReserved;
}

int32_t openInputUnit(const std::string& path)
{
    const int32_t unit = freeUnit();
    const int error = connectUnit(unit, path, OpenStatus::Old, true, OpenAccess::ReadOnly);
    if (error != 0) {
        reportOpenFailure(error);
        // Freed directly, because qfclos_ passes over a unit that was only handed out.
        table.ifiken[unit - 1] = unitFree;
        return 0;
    }
    table.ifiken[unit - 1] = unitOpen;
    return unit;
}

// Mode 0 keeps the file. Unit 0 from a failed openInputUnit has no effect, since qfclos_ returns
// for numbers below the first unit.
UnitCloser::~UnitCloser()
{
    const int32_t keep = 0;
    qfclos_(&unit_, &keep);
}

void resetQorven()
{
    resetUnits();
    table = UnitTable();
    parameters = Parameters();
    libraryText.assign(80, ' ');
    for (Stopwatch& s : stopwatches) s = Stopwatch();
    dotsWritten = 0;
    libraryCalled = false;
}

}  // namespace fek

using namespace fek;

extern "C" {

// ensureTable copies the unit numbers once, so a later call resets the parameters but not a table
// already built.
void qspara_()
{
    parameters = Parameters();
}

// The first call stores the caller's text and flag; later calls get these back whatever they pass
// in. A first flag of 0 becomes 2 and replaces the text by a default, which later calls then
// receive too.
void qlbini_(int32_t* ntaszu, int32_t* nterzu, int32_t* nterro, char* text, int32_t* flag, int32_t textLength)
{
    runKernelRoutine([&] {
        if (!libraryCalled) {
            libraryCalled = true;
            ensureTable();
            if (*flag == 0) {
                *flag = 2;
                storePadded(text, textLength, "$q");
            }
            libraryText = std::string(text, static_cast<size_t>(std::min(textLength, 80)));
            libraryText.resize(80, ' ');
            table.callerFlag = *flag;
        } else {
            storePadded(text, textLength, libraryText);
            *flag = table.callerFlag;
        }
        *ntaszu = table.keyboard;
        *nterzu = table.terminal;
        *nterro = table.error;
    });
}

int32_t qfreeu_()
{
    int32_t unit = 0;
    runKernelRoutine([&] { unit = freeUnit(); });
    return unit;
}

void qfopse_(const int32_t* unit, const char* name, const char* status, const char* form, int32_t* ierr,
             int32_t nameLength, int32_t statusLength, int32_t formLength)
{
    ensureTable();
    const char s = statusLength > 0 ? status[0] : ' ';
    OpenStatus openStatus;
    int error = 0;
    // Only the first letter counts, in either case. Another letter or an empty status sets EINVAL,
    // which skips the connect below.
    switch (s) {
    case 'N': case 'n': openStatus = OpenStatus::New; break;
    case 'O': case 'o': openStatus = OpenStatus::Old; break;
    case 'S': case 's': openStatus = OpenStatus::Scratch; break;
    case 'U': case 'u': openStatus = OpenStatus::Unknown; break;
    default: error = EINVAL; openStatus = OpenStatus::Old; break;
    }
    const bool formatted = formLength > 0 && (form[0] == 'F' || form[0] == 'f');
    const std::string path = meaningfulText(name, nameLength);
    if (error == 0) error = connectUnit(*unit, path, openStatus, formatted, OpenAccess::ReadWrite);
    // The unit's state is left as it was, so after a failure the caller still holds the number.
    if (error != 0) {
        reportOpenFailure(error);
        *ierr = 1;
        return;
    }
    markUnitOpen(*unit);
    if (path.compare(0, 4, "/dev") != 0) std::rewind(unitFile(*unit));
    *ierr = 0;
}

void qfclos_(const int32_t* unit, const int32_t* mode)
{
    ensureTable();
    const int32_t u = *unit;
    if (u < table.firstUnit || u > table.lastUnit) return;
    int32_t& state = table.ifiken[u - 1];
    if (state != unitOpen && state != unitReserved) return;
    disconnectUnit(u, *mode == -1);
    // A reserved unit within the range is disconnected too but keeps its state, so freeUnit does
    // not hand it out afterwards.
    if (state != unitReserved) state = unitFree;
}

int32_t qfilda_(const char* name, int32_t nameLength)
{
    const std::string path = meaningfulText(name, nameLength);
    if (path.empty()) return 0;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? 1 : 0;
}

int32_t qclen_(const char* text, int32_t textLength)
{
    return meaningfulLength(text, textLength);
}

void qctolo_(char* text, int32_t textLength)
{
    const int32_t n = meaningfulLength(text, textLength);
    // Only ASCII A to Z change, whatever the locale; other bytes, such as umlauts, stay as they
    // are.
    for (int32_t i = 0; i < n; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

void qdtext_(const char* text, const int32_t* mode, int32_t textLength)
{
    ensureTable();
    if (*mode < 0 || *mode > 2) return;
    int32_t n = std::min(meaningfulLength(text, textLength), 80);
    const std::string shown = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string(" ");
    // Ending the current line first puts mode 0 text on a new line, which then stays open for
    // modes 1 and 2 to append to.
    if (*mode == 0) writeText(table.terminal, "", true);
    writeText(table.terminal, shown, *mode == 2);
    // Appended text has no line end, so a buffered stream could hold it back; the flush lets
    // progress dots appear as they are written.
    if (std::FILE* f = unitFile(table.terminal)) std::fflush(f);
}

// ierr stays 1 for a number outside 1..20, another mode or a watch not yet started. Reading does
// not stop the watch, so further readings count from the same start.
double qscput_(const int32_t* i, const int32_t* mode, int32_t* ierr)
{
    *ierr = 1;
    if (*i < 1 || *i > 20) return 0.0;
    Stopwatch& s = stopwatches[*i - 1];
    if (*mode == 0) {
        s.start = processSeconds();
        s.started = true;
        *ierr = 0;
        return 0.0;
    }
    if (*mode == 1 && s.started) {
        s.lastReading = processSeconds();
        *ierr = 0;
        return static_cast<double>(s.lastReading - s.start);
    }
    return 0.0;
}

void percen_(const int32_t* i, const int32_t* n)
{
    const int32_t append = 1, endLine = 2;
    auto show = [](const char* text, int32_t mode) {
        qdtext_(text, &mode, static_cast<int32_t>(std::strlen(text)));
    };
    if (*i == 0) {
        writeText(terminalUnit, " Completed percentage of this task indicated by dots");
        writeText(terminalUnit, " 0---10---20---30---40---50---60---70---80---90--100");
        show(" >", append);
        dotsWritten = 0;
    } else if (*i > 0 && *i < *n) {
        // 64-bit product: 50 * i overflows 32 bits for tasks of more than 42 million items.
        const int64_t target = int64_t(50) * *i / *n;
        // Only the dots still missing are written. With n = 200 the first comes at i = 4 (200 /
        // 200), and i = 101 has target 25; with n = 10, i = 3 already has target 15.
        for (; dotsWritten < target; ++dotsWritten) show(".", append);
    } else if (*i > 0 && *i == *n) {
        // Fills up to fifty even if the caller skipped steps.
        for (; dotsWritten < 50; ++dotsWritten) show(".", append);
        show("<", append);
        show(" OK", endLine);
    }
}

}  // extern "C"
