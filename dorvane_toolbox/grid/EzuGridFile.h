// Reading steps shared by the Ezu head-model, boundary and source-space readers: each
// step reads one key of a keyword text file and throws Error (code 19, the reader's
// origin) with the reader's message when it cannot. Counts and node numbers from the
// file are checked before anything is sized or indexed by them.
#ifndef GRID_EZUGRIDFILE_H
#define GRID_EZUGRIDFILE_H

#include "toolbox/utilities/Error.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include <string>

namespace EzuGridFile {

[[noreturn]] void refuse(const std::string& origin, const std::string& message);

/// Opens the file for reading; "File <<name>> could not be opened." otherwise.
void open(FIL_IOEngine_c& file, const std::string& origin, const std::string& name);

/// The int after key; message when the key is missing or holds no int.
int readCount(FIL_IOEngine_c& file, const std::string& key, const std::string& origin, const std::string& message);

/// rows x columns values after key (inline or in a side file); message when the key is
/// missing, rows is negative or the values are short. Row counts that would overflow a
/// grid's element fields are refused alike.
template <class T>
void readRows(FIL_IOEngine_c& file, const std::string& key, CON_Matrix_t<T>& rows, long count, long columns,
              AllocType type, const std::string& origin, const std::string& message);

/// Every entry of elements must name one of nodes nodes (0-based): otherwise
/// "<element> e names node v, but there are only <nodes> nodes." (e and v 0-based).
void checkNodeNumbers(const CON_Matrix_t<unsigned int>& elements, long nodes, const std::string& origin,
                      const std::string& element);

/// Scale of the positions of a source-space file: 1 for metres, 0.001 for "mm", from
/// "UnitPosition=" and then "UnitPosition" (the latter wins with "m" or "mm").
float readUnitScale(FIL_IOEngine_c& file);

/// Multiplies every entry by scale in single precision.
void scale(CON_Matrix_t<float>& values, float scale);

/// The keys a source-space file begins with: the count n after "NumberPositions=", the
/// n x 3 positions after "PositionsFixed", the n patch numbers after "PatchNumbers" when
/// patchNumbers is given (all 0 when missing or unreadable; a number above n, which no
/// partition of n nodes needs, is refused), and the unit, by which the positions are
/// scaled to metres. Returns n.
int readSourcePositions(FIL_IOEngine_c& file, CON_Matrix_t<float>& positions, CON_Vector_t<int>* patchNumbers);

}  // namespace EzuGridFile

#endif
