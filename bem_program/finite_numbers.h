// Finite numbers in and out of the BEM program: the message with which a reader refuses a
// number that is not finite (naming the file and the line, or the place in a binary file),
// and the test of a result matrix before it is written. Readers decide what follows.
#pragma once

namespace tesdak {

/// "\n Error reading <name>: the number in line <line> is not finite\n\n\a\a" on standard
/// error; lines are counted from 1.
void report_not_finite_line(const char* name, long line);

/// "\n Error reading <name>: <where> is not finite\n\n\a\a" on standard error, for binary
/// files (where: "vertex 5", "row 2, column 3").
void report_not_finite_at(const char* name, const char* where);

/// 1 when every entry of rows 1..rows, columns 1..columns of the 1-based matrix m is
/// finite (with nan_allowed, NaN counts as well: deviations that cannot be computed);
/// otherwise 0 and *row, *column the first entry that is not.
int finite_matrix(float** m, int rows, int columns, int nan_allowed, int* row, int* column);

}  // namespace tesdak
