// Readers of the Morvak file list, input file and tolerance file, and the banner.
#ifndef FEM_LEGACY_FEL_LEGACYINPUT_H
#define FEM_LEGACY_FEL_LEGACYINPUT_H

#include <cstdint>
#include <string_view>

extern "C" {
/// The file list named in file slot 1 into the file slots.
void reafil_();
/// The input file named in file slot 3 into the switches, then the derived values.
void reainp_();
/// The tolerance file named in file slot 4 into the numeric settings, then the checks.
void reatol_();
/// The program banner on standard output.
void version_();
}

namespace fel {

/// The readers' C++ forms: a failure leaves as fek::KernelFailure.
void readFileList();
void readInputFile();
void readToleranceFile();
void printBanner();

/// Columns of a value read as one integer field or one real field without implied
/// decimals; a malformed value is a read error.
int32_t integerValue(std::string_view field);
double realValue(std::string_view field);

}  // namespace fel

#endif
