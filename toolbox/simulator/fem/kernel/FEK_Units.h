// The connections behind the kernel's file units: unit numbers 1 to 1000 mapped onto C
// files. Unit 5 is standard input and unit 6 standard output until a caller connects
// them elsewhere. Formatted units read and write lines (records); unformatted units
// read and write gfortran's sequential records (4-byte little-endian length markers
// before and after each record, longer records split into subrecords).
#ifndef FEM_KERNEL_FEK_UNITS_H
#define FEM_KERNEL_FEK_UNITS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fek {

constexpr int32_t highestUnit = 1000;
constexpr int32_t keyboardUnit = 5;
constexpr int32_t terminalUnit = 6;

enum class OpenStatus { New, Old, Scratch, Unknown };
enum class OpenAccess {
    ReadWrite,  // read and write where the file allows it, else read only
    ReadOnly    // input files: never created, never written
};

/// Connects unit to the file at path (ignored for Scratch). Returns 0 or the errno of
/// the failed open; a directory is refused with EISDIR. An open unit is closed first.
int connectUnit(int32_t unit, const std::string& path, OpenStatus status, bool formatted, OpenAccess access);
/// Closes the unit's file (removing it when deleteFile); units 5 and 6 return to the
/// standard streams. Nothing happens for a unit without a file.
void disconnectUnit(int32_t unit, bool deleteFile);
/// The unit's C file, nullptr when it has none.
std::FILE* unitFile(int32_t unit);

/// Reads the next formatted record without its line end ("\n" or "\r\n"); false at the
/// end of the file or on a unit without a file.
bool readRecord(int32_t unit, std::string& record);
/// Writes text to a formatted unit; endRecord ends the line.
void writeText(int32_t unit, std::string_view text, bool endRecord = true);
/// One line on the terminal unit.
void say(const std::string& line);

/// Writes one unformatted sequential record; false when the unit has no file or the
/// write fails.
bool writeUnformattedRecord(int32_t unit, const void* data, size_t size);
enum class RecordRead { Record, EndOfFile, Corrupt };
/// Reads the next unformatted sequential record into data.
RecordRead readUnformattedRecord(int32_t unit, std::vector<unsigned char>& data);

/// Closes every file opened through connectUnit and restores units 5 and 6 (tests).
void resetUnits();

}  // namespace fek

#endif
