// QORVEN: the kernel's file units (units 7 to 99 handed out from a table), sequential
// opens and closes, existence tests, blank-padded text helpers, terminal output in three
// line modes, twenty CPU stopwatches and a text progress bar.
#ifndef FEM_KERNEL_FEK_QORVEN_H
#define FEM_KERNEL_FEK_QORVEN_H

#include <cstdint>
#include <string>

extern "C" {

void qlbini_(int32_t* ntaszu, int32_t* nterzu, int32_t* nterro, char* text, int32_t* flag, int32_t textLength);
void qspara_();
/// The lowest free unit, now handed out; stops when none is left.
int32_t qfreeu_();
/// Opens a sequential file on unit: status N/O/S/U (new, old, scratch, unknown), form
/// F (formatted) or else unformatted. ierr = 1 (with a message) when the open fails.
void qfopse_(const int32_t* unit, const char* name, const char* status, const char* form, int32_t* ierr,
             int32_t nameLength, int32_t statusLength, int32_t formLength);
/// Closes an open unit of 7..99 (mode -1 deletes the file) and frees it.
void qfclos_(const int32_t* unit, const int32_t* mode);
/// Whether the named file exists (false for a blank name).
int32_t qfilda_(const char* name, int32_t nameLength);
int32_t qclen_(const char* text, int32_t textLength);
void qctolo_(char* text, int32_t textLength);
/// Writes the text on the terminal: mode 0 on a new line, 1 appended, 2 appended and
/// ending the line.
void qdtext_(const char* text, const int32_t* mode, int32_t textLength);
/// Stopwatch i (1..20): mode 0 starts it, mode 1 reads the CPU seconds since its start.
double qscput_(const int32_t* i, const int32_t* mode, int32_t* ierr);
/// Progress bar of 50 dots: i = 0 starts it, 0 < i < n advances it, i = n closes it.
void percen_(const int32_t* i, const int32_t* n);
}

namespace fek {

enum UnitState : int32_t { unitOpen = 0, unitHandedOut = 1, unitFree = 2, unitReserved = 3 };

/// The state of unit (1..1000) in the table.
int32_t unitState(int32_t unit);

/// Marks unit (1..1000) open (0) after a successful open, unless it is reserved (3).
void markUnitOpen(int32_t unit);
/// Sets the state of unit (1..1000) in the table.
void setUnitState(int32_t unit, int32_t state);
/// The file-size word of the table: the number of records of the file about to be created.
void setFileSizeWord(int32_t size);
int32_t fileSizeWord();
/// Writes " (QORVEN-<routine>:) F E H L E R: IOSTAT= " and the status (I3) on the
/// terminal unit of the table.
void reportQorvenOpenFailure(const std::string& routine, int error);

/// The Morvak readers' open of an input file: a unit from qfreeu_, opened for reading
/// only; a missing file is not created. Returns the unit, or 0 after writing qfopse_'s
/// message line when the open fails (the unit is then given back).
int32_t openInputUnit(const std::string& path);

/// Closes its unit when it goes out of scope (also when a failure leaves the reader).
class UnitCloser {
public:
    explicit UnitCloser(int32_t unit) : unit_(unit) {}
    ~UnitCloser();
    UnitCloser(const UnitCloser&) = delete;
    UnitCloser& operator=(const UnitCloser&) = delete;

private:
    int32_t unit_;
};

/// Back to the state of a new process: closes all units, clears the table, the library
/// text, the stopwatches and the progress bar (tests).
void resetQorven();

}  // namespace fek

#endif
