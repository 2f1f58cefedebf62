// The inverted A-matrix file: the complete model state that forward and inverse runs
// need (interfaces, nesting, deflation, electrodes or observation points, the
// electrode rows of the inverse and the factored isolated-problem matrix), in the
// writing machine's byte order, int32 and float32 fields. Numbers are stored in the
// units the state holds (tesdak_state.h) and read back unchanged.
#pragma once

namespace tesdak {

constexpr int kModelFileVersion = 10;
constexpr int kModelElectric = 0;
constexpr int kModelMagnetic = 1;
constexpr int kModelCombined = 2;

/// Writes the file from the current state, replacing it whole (replaced_file.h); 1 on
/// success, 0 after a message on failure (the old file stays).
int save_ama(const char* name, int mode);

/// Replaces the model state by the file's contents; 1 on success, 0 after a message
/// when the file cannot be read, is of another version or mode, is truncated or holds
/// inconsistent counts, indices or unterminated names.
int load_ama(const char* name, int mode);

/// The mode's name for messages ("an electric", ...); text holds at least 29 bytes.
void modename(char* text, int mode);

}  // namespace tesdak
