// The outcome of one run of the BEM program: the result files that could not be written
// or were refused, and the exit status they make. A run goes on after such a failure (the
// other results are still written) and ends non-zero with a last line that names them.
#pragma once

namespace tesdak {

/// Records that the result file name was not written.
void note_unwritten(const char* name);

/// 0 when every result was written. Otherwise 1, after the last line
/// "\nThe run failed: <names> not written\n" on standard error.
int run_exit_status();

/// Forgets the recorded failures (for tests and fuzz targets that run several sessions
/// in one process).
void reset_run_outcome();

}  // namespace tesdak
