/*
 * Reads the keyed items of a grid text file through a FIL_IOEngine_c and turns each problem it
 * checks for into a thrown Error. Opening, reading a count and reading that many rows report
 * failure through refuse, so the code after them runs only on success. readSourcePositions chains
 * the reading steps: the count sizes the positions and patch numbers, and the unit found in the
 * file then scales the positions. The file must be opened first; no state is kept here between
 * calls.
 */
#include "dorvane_toolbox/grid/EzuGridFile.h"

#include <climits>
#include <cstring>

namespace EzuGridFile {

namespace {
// The grids keep up to 8 node numbers per element in int-indexed fields.
constexpr long maxRows = INT_MAX / 8;
}  // namespace

void refuse(const std::string& origin, const std::string& message) { throw Error(origin, message, wq_error_bsspm); }

void open(FIL_IOEngine_c& file, const std::string& origin, const std::string& name)
{
    if (!file.openToRead()) refuse(origin, "File <<" + name + ">> could not be opened.");
}

int readCount(FIL_IOEngine_c& file, const std::string& key, const std::string& origin, const std::string& message)
{
    int value = 0;
    if (!file.ReadItem(key, &value, Int)) refuse(origin, message);
    return value;
}

template <class T>
void readRows(FIL_IOEngine_c& file, const std::string& key, CON_Matrix_t<T>& rows, long count, long columns,
              AllocType type, const std::string& origin, const std::string& message)
{
    // The range is tested before ReadItem, so a bad count never reaches it: -1 is refused, and so
    // is 268435456, one above INT_MAX / 8 for a 32-bit int.
    if (count < 0 || count > maxRows || !file.ReadItem(key, rows, count, columns, type)) refuse(origin, message);
}

// The template body is in this source file, so each element type used elsewhere needs an
// instantiation here.
template void readRows(FIL_IOEngine_c&, const std::string&, CON_Matrix_t<float>&, long, long, AllocType,
                       const std::string&, const std::string&);
template void readRows(FIL_IOEngine_c&, const std::string&, CON_Matrix_t<unsigned int>&, long, long, AllocType,
                       const std::string&, const std::string&);

void checkNodeNumbers(const CON_Matrix_t<unsigned int>& elements, long nodes, const std::string& origin,
                      const std::string& element)
{
    for (unsigned e = 0; e < elements.height(); ++e)
        for (unsigned c = 0; c < elements.length(); ++c) {
            const unsigned v = elements[static_cast<int>(e)][static_cast<int>(c)];
            // Numbers are 0-based: with 4 nodes, 3 is the last one accepted and 4 is refused.
            if (static_cast<long>(v) >= nodes)
                refuse(origin, element + " " + std::to_string(e) + " names node " + std::to_string(v) +
                                   ", but there are only " + std::to_string(nodes) + " nodes.");
        }
}

float readUnitScale(FIL_IOEngine_c& file)
{
    float factor = 1.0f;
    char unit[FIL_maxTextItem + 1] = {};
    if (file.ReadItem("UnitPosition=", unit, String)) factor = std::strcmp(unit, "mm") == 0 ? 0.001f : 1.0f;
    // This key changes factor only for m or mm; otherwise the first key's result stands, so mm
    // there and cm here still gives 0.001.
    if (file.ReadItem("UnitPosition", unit, String)) {
        if (std::strcmp(unit, "m") == 0) factor = 1.0f;
        else if (std::strcmp(unit, "mm") == 0) factor = 0.001f;
    }
    return factor;
}

void scale(CON_Matrix_t<float>& values, float factor)
{
    for (unsigned r = 0; r < values.height(); ++r) {
        float* row = values.rowdata(static_cast<int>(r));
        for (unsigned c = 0; c < values.length(); ++c) row[c] = row[c] * factor;
    }
}

int readSourcePositions(FIL_IOEngine_c& file, CON_Matrix_t<float>& positions, CON_Vector_t<int>* patchNumbers)
{
    const std::string origin = "Reading source space";
    const int n = readCount(file, "NumberPositions=", origin, "Number of positions could not be read.");
    // readRows also refuses a negative n, so it has to come before the allocation by n below.
    readRows(file, "PositionsFixed", positions, n, 3, Float, origin, "Positions could not be read.");
    if (patchNumbers) {
        // n rows of positions were there, so n patch numbers are cheap to hold.
        patchNumbers->allocate(n);
        if (!file.ReadItem("PatchNumbers", *patchNumbers, n, Int)) patchNumbers->allocate(n);
        for (int i = 0; i < n; ++i)
            if ((*patchNumbers)[i] > n)
                refuse(origin, "Patch number " + std::to_string((*patchNumbers)[i]) + " of position " +
                                   std::to_string(i) + " is above the number of positions " + std::to_string(n) +
                                   ".");
    }
    scale(positions, readUnitScale(file));
    return n;
}

}  // namespace EzuGridFile
