// Result files of the BEM program: the transfer matrix and the forward potentials as
// binary matrix files with a text tail (sample frequency and the rows of each
// interface), the source positions with their constraint lines and standard
// deviations as text, and the name helpers. Numbers are written in the units the state
// holds (tesdak_state.h): positions in the length unit, angles in radians, potentials in
// the data's unit, the transfer matrix per unit moment.
#pragma once

#include <cstddef>

#include "bem_program/tesdak_state.h"

namespace tesdak {

/// Appends to text (size bytes, zero-terminated, cut at size - 1) the geometry block
/// chosen by elname: the rows of interface 0, of every interface ("*") or of the last
/// one ("#"); nothing for an electrode file.
void add_geo_info(char* text, size_t size);

/// Writes the transfer matrix (rows x columns) with the header text (may be null), the
/// arbitrary sample frequency and the geometry block; an empty name writes nothing. A
/// failure is noted for the exit status, as for every writer here.
void write_trans(float** transfer, int rows, int columns, const char* name, const char* header);

/// Asks "Filename for forward <kind> data: " and writes the potentials (rows x samples)
/// with the per-sample mean of the measured data (shift) added back in place.
void write_forward(float** potentials, int rows, int samples, float frequency, const char* kind);

/// Asks for a file name and writes the positions and constraint lines of the sources;
/// with deviations (1-based, a row of x, y, z, theta, alfa per source) also the ".sd"
/// file, ended by the extra text when given. Positions and angles that are not finite,
/// and infinite deviations, are refused (NaN deviations are written as nan).
void write_pos(const source_rec* sources, float** deviations, int count, const char* extra);

/// Refuses a result: "\n Not finite: <quantity> at <where>; <name> is not written\n\n\a\a"
/// on standard error (where: "row 2, column 3", "source 1"), noted for the exit status.
void refuse_not_finite(const char* quantity, const char* where, const char* name);

/// Writes a result matrix (rows x columns, 1-based) with its tail as a binary matrix file
/// when every entry is finite (NaN accepted with nan_allowed: deviations that cannot be
/// computed); otherwise refuses it with refuse_not_finite at its first such entry. A
/// refused or failed file is noted for the run's exit status (run_outcome.h). 1 when
/// written.
int write_result_matrix(const char* name, float** m, int rows, int columns, const char* tail, const char* quantity,
                        int nan_allowed);

/// Appends printf-formatted text to a zero-terminated text of size bytes, cut to fit.
void append_text(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

/// destination (size bytes) = first followed by second, cut to fit.
void makename(char* destination, size_t size, const char* first, const char* second);

/// The program name that fatal messages carry (at most 79 characters).
void error_progname(const char* name);

}  // namespace tesdak
