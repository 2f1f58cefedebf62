// Element-wise arithmetic, matrix-vector product, transposition, row and column
// removal, diagonal products, column extraction, concatenation and the bracketed stream
// form of the dense matrix. Included at the end of CON_Matrix_t.h; the matrix product
// and the Cholesky inverse are in CON_MatrixProduct.h. Shape violations are contract
// failures that abort the process (condition text "0" unless stated).
#ifndef CONTAINER_CON_MATRIXARITHMETIC_H
#define CONTAINER_CON_MATRIXARITHMETIC_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/utilities/ContractCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

namespace con_detail {

/// dst[c * dstStride + r] = src(r, c) for an r x c source given by row pointers.
template <class T, class RowAt>
void transposeInto(unsigned rowsIn, unsigned colsIn, RowAt rowAt, T* dst, unsigned dstStride)
{
    // Tiles of 32 x 32 keep the rows read and the rows written together in cache, where plain
    // loops would touch a new destination row for each element. A 40 x 70 source has tiles
    // starting at rows 0 and 32 and columns 0, 32 and 64; the min cuts the last ones to 8 rows and
    // 6 columns. dst must not overlap the source.
    constexpr unsigned tile = 32;
    for (unsigned r0 = 0; r0 < rowsIn; r0 += tile) {
        const unsigned r1 = std::min(rowsIn, r0 + tile);
        for (unsigned c0 = 0; c0 < colsIn; c0 += tile) {
            const unsigned c1 = std::min(colsIn, c0 + tile);
            for (unsigned r = r0; r < r1; ++r) {
                const T* src = rowAt(r);
                // The cast makes the index a size_t product, so large matrices do not wrap at 32
                // bits. For a 2 x 3 source with stride 2, element (0, 2) goes to dst[4].
                for (unsigned c = c0; c < c1; ++c) dst[static_cast<size_t>(c) * dstStride + r] = src[c];
            }
        }
    }
}

}  // namespace con_detail

template <class T>
CON_Matrix_t<T> CON_Matrix_t<T>::operator*(const T& s) const
{
    CON_Matrix_t<T> result;
    // An empty matrix gives an empty result here, whereas the sum and the difference abort without
    // data.
    if (rows == 0 || columns == 0 || data == nullptr) return result;
    result.allocate(rows, columns);
    for (unsigned i = 0; i < rows; ++i) {
        // hashtable holds the offset of each row within data, so source rows need not lie one
        // after another. The result was just allocated and is addressed as packed rows.
        const T* a = data + hashtable.data[i];
        T* out = result.data + static_cast<size_t>(i) * columns;
        // For element types narrower than int the product is computed as int and cast back; with
        // bool, a nonzero product becomes true.
        for (unsigned j = 0; j < columns; ++j) out[j] = static_cast<T>(a[j] * s);
    }
    return result;
}

template <class T>
CON_Matrix_t<T>& CON_Matrix_t<T>::operator*=(const T& s)
{
    if (data == nullptr) return *this;
    for (unsigned i = 0; i < rows; ++i) {
        T* a = data + hashtable.data[i];
        for (unsigned j = 0; j < columns; ++j) a[j] = static_cast<T>(a[j] * s);
    }
    return *this;
}

template <class T>
CON_Matrix_t<T>& CON_Matrix_t<T>::operator+=(const CON_Matrix_t<T>& B)
{
    // Both operands need data, so adding two matrices without storage aborts as well.
    WQ_CHECK(rows == B.rows && columns == B.columns && data != nullptr && B.data != nullptr, "0");
    for (unsigned i = 0; i < rows; ++i) {
        T* a = data + hashtable.data[i];
        const T* b = B.data + B.hashtable.data[i];
        for (unsigned j = 0; j < columns; ++j) a[j] = static_cast<T>(a[j] + b[j]);
    }
    return *this;
}

template <class T>
CON_Matrix_t<T> CON_Matrix_t<T>::operator-(const CON_Matrix_t<T>& B) const
{
    WQ_CHECK(rows == B.rows && columns == B.columns && data != nullptr && B.data != nullptr, "0");
    CON_Matrix_t<T> result;
    result.allocate(rows, columns);
    for (unsigned i = 0; i < rows; ++i) {
        const T* a = data + hashtable.data[i];
        const T* b = B.data + B.hashtable.data[i];
        T* out = result.data + static_cast<size_t>(i) * columns;
        for (unsigned j = 0; j < columns; ++j) out[j] = static_cast<T>(a[j] - b[j]);
    }
    return result;
}

template <class T>
CON_Vector_t<T> CON_Matrix_t<T>::operator*(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(columns == v.length(), "0");
    CON_Vector_t<T> result;
    result.allocate(static_cast<int>(rows));
    const T* x = v.getdata();
    T* out = result.getdata();
    for (unsigned i = 0; i < rows; ++i) {
        const T* a = data + hashtable.data[i];
        // The sum is kept in T, so a float matrix adds up in float. Row (1, 2) times (3, 4) gives
        // 3 + 8 = 11; a matrix without columns gives zeros.
        T sum = T(0);
        for (unsigned j = 0; j < columns; ++j) sum = static_cast<T>(sum + a[j] * x[j]);
        out[i] = sum;
    }
    return result;
}

template <class T>
CON_Matrix_t<T> CON_Matrix_t<T>::operator*(const CON_Matrix_t<T>& B) const
{
    CON_Matrix_t<T> result;
    multiply(*this, B, result);
    return result;
}

template <class T>
void CON_Matrix_t<T>::transpose()
{
    // A square matrix is transposed in place: each element below the diagonal changes places with
    // its mirror image, so the block and the row offsets stay as they are.
    if (rows == columns) {
        for (unsigned r = 1; r < rows; ++r) {
            T* low = data + hashtable.data[r];
            for (unsigned c = 0; c < r; ++c) std::swap(low[c], data[hashtable.data[c] + r]);
        }
        return;
    }
    // An empty shape such as 0 x 5 is left as it is and does not become 5 x 0.
    if (rows == 0 || columns == 0 || data == nullptr) return;
    const unsigned r0 = rows, c0 = columns;
    const unsigned* offsets = hashtable.data;
    const size_t count = static_cast<size_t>(r0) * c0;

    // A matrix that does not own its memory comes here too when size differs from rows * columns.
    // It then leaves that memory alone and owns the fresh block.
    if (ownmem || size != count) {
        // New columns x rows block, filled straight from the old rows; earlier row
        // references become invalid, as the old block goes.
        T* fresh = static_cast<T*>(std::malloc(sizeof(T) * count));
        WQ_CHECK(fresh != nullptr);
        const T* base = data;
        // Must run before release_storage, because it still reads the old values and the old row
        // offsets.
        con_detail::transposeInto<T>(r0, c0, [&](unsigned r) { return base + offsets[r]; }, fresh, r0);
        release_storage();
        data = fresh;
        rows = c0;
        columns = r0;
        size = static_cast<unsigned>(count);
        ownmem = true;
        // The row offsets depend on the shape, so this comes after data, rows and columns have
        // their new values.
        build_compact_rows();
        return;
    }

    // A full block this matrix does not own: the same memory is re-described as
    // columns x rows, so its owner sees the transposed layout.
    T* snapshot = static_cast<T*>(std::malloc(sizeof(T) * count));
    WQ_CHECK(snapshot != nullptr);
    for (unsigned r = 0; r < r0; ++r)
        std::memcpy(static_cast<void*>(snapshot + static_cast<size_t>(r) * c0), data + offsets[r], sizeof(T) * c0);
    const bool handover = reset_ownmem;
    T* block = data;
    assign(static_cast<int>(c0), static_cast<int>(r0), block);
    // A hand-over source stays one, so that its block still finds an owner.
    reset_ownmem = handover;
    con_detail::transposeInto<T>(r0, c0, [&](unsigned r) { return snapshot + static_cast<size_t>(r) * c0; },
                                 block, r0);
    std::free(snapshot);
}

template <class T>
void CON_Matrix_t<T>::removecolumn(int index)
{
    WQ_CHECK(index >= 0 && static_cast<unsigned>(index) < columns, "index >= 0 && index < columns");
    const unsigned j = static_cast<unsigned>(index);
    CON_Matrix_t<T> reduced(static_cast<long>(rows), static_cast<long>(columns) - 1, T(0));
    // With a single column nothing remains to copy, and the reduced matrix has no elements to
    // write to.
    if (columns > 1) {
        for (unsigned i = 0; i < rows; ++i) {
            const T* a = data + hashtable.data[i];
            T* out = reduced.data + static_cast<size_t>(i) * (columns - 1);
            std::memcpy(static_cast<void*>(out), a, sizeof(T) * j);
            // Closes the gap: with 4 columns and index 1, one element is copied before it and two
            // after it, giving columns 0, 2, 3. For the last column this length is zero.
            std::memcpy(static_cast<void*>(out + j), a + j + 1, sizeof(T) * (columns - 1 - j));
        }
    }
    copy(reduced);
}

template <class T>
void CON_Matrix_t<T>::removerow(int index)
{
    WQ_CHECK(index >= 0 && static_cast<unsigned>(index) < rows, "index >= 0 && index < rows");
    const unsigned skip = static_cast<unsigned>(index);
    CON_Matrix_t<T> reduced(static_cast<long>(rows) - 1, static_cast<long>(columns), T(0));
    if (rows > 1) {
        // i runs over the old rows and o over the new ones, advancing just for kept rows. Removing
        // row 1 of 3 sends rows 0 and 2 to 0 and 1.
        for (unsigned i = 0, o = 0; i < rows; ++i) {
            if (i == skip) continue;
            std::memcpy(static_cast<void*>(reduced.data + static_cast<size_t>(o++) * columns),
                        data + hashtable.data[i], sizeof(T) * columns);
        }
    }
    copy(reduced);
}

template <class T>
template <bool weightByRow>
void CON_Matrix_t<T>::scaleByDiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const
{
    // out is allocated before the source is read, so it has to be a different matrix.
    WQ_CHECK(&out != this);
    out.allocate(rows, columns);
    if (out.rows != rows || out.columns != columns || rows == 0) return;
    const T* w = d.getdata();
    for (unsigned i = 0; i < rows; ++i) {
        const T* a = data + hashtable.data[i];
        // out comes from the caller, so its rows are found through its own offsets and not taken
        // as packed.
        T* o = out.data + out.hashtable.data[i];
        // By row, d multiplies from the left; by column, from the right. Row 0 = (1, 2) with d =
        // (10, 20) gives (10, 20) from the left and (10, 40) from the right.
        for (unsigned j = 0; j < columns; ++j) o[j] = static_cast<T>(a[j] * w[weightByRow ? i : j]);
    }
}

template <class T>
void CON_Matrix_t<T>::multiplyrightdiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const
{
    // scaleByDiagonal does not check the length of d, so both callers do it before any weight is
    // read.
    WQ_CHECK(columns == d.length(), "0");
    scaleByDiagonal<false>(d, out);
}

template <class T>
void CON_Matrix_t<T>::multiplyleftdiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const
{
    WQ_CHECK(d.length() == rows, "0");
    scaleByDiagonal<true>(d, out);
}

template <class T>
CON_Vector_t<T> CON_Matrix_t<T>::column(int j) const
{
    CON_Vector_t<T> result;
    // An index out of range gives an empty vector, unlike removecolumn, which aborts. The sign is
    // tested first because a negative j would turn into a large unsigned value.
    if (j < 0 || static_cast<unsigned>(j) >= columns) return result;
    result.allocate(static_cast<int>(rows));
    T* out = result.getdata();
    for (unsigned i = 0; i < rows; ++i) out[i] = data[hashtable.data[i] + static_cast<unsigned>(j)];
    return result;
}

template <class T>
CON_Matrix_t<T> CON_Matrix_t<T>::operator|(const CON_Matrix_t<T>& B) const
{
    const bool emptyA = rows == 0 || columns == 0 || data == nullptr || datarows == nullptr;
    const bool emptyB = B.rows == 0 || B.columns == 0 || B.data == nullptr || B.datarows == nullptr;
    CON_Matrix_t<T> result;
    if (emptyA && emptyB) return result;
    // Reached when at least one side has elements. An empty other side is not skipped: it must
    // still have the same number of rows and its own data.
    WQ_CHECK(rows == B.rows && data != nullptr && B.data != nullptr, "0");
    const long wide = static_cast<long>(columns) + B.columns;
    result.allocate(rows, wide);
    const unsigned width = static_cast<unsigned>(wide);
    for (unsigned i = 0; i < rows; ++i) {
        T* out = result.data + static_cast<size_t>(i) * width;
        std::memcpy(static_cast<void*>(out), data + hashtable.data[i], sizeof(T) * columns);
        // The row of B follows directly: joining 2 x 3 and 2 x 2 gives rows of 5, with B starting
        // at element 3.
        std::memcpy(static_cast<void*>(out + columns), B.data + B.hashtable.data[i], sizeof(T) * B.columns);
    }
    return result;
}

template <class T>
CON_Matrix_t<T> CON_Matrix_t<T>::operator&(const CON_Matrix_t<T>& B) const
{
    const bool emptyA = rows == 0 || columns == 0 || data == nullptr || datarows == nullptr;
    const bool emptyB = B.rows == 0 || B.columns == 0 || B.data == nullptr || B.datarows == nullptr;
    CON_Matrix_t<T> result;
    if (emptyA && emptyB) return result;
    WQ_CHECK(columns == B.columns && data != nullptr && B.data != nullptr, "0");
    result.allocate(static_cast<long>(rows) + B.rows, columns);
    for (unsigned i = 0; i < rows; ++i)
        std::memcpy(static_cast<void*>(result.data + static_cast<size_t>(i) * columns),
                    data + hashtable.data[i], sizeof(T) * columns);
    // The rows of B go below those of this matrix: with 2 x 3 on top, row 0 of B starts at element
    // 2 * 3 = 6.
    for (unsigned i = 0; i < B.rows; ++i)
        std::memcpy(static_cast<void*>(result.data + static_cast<size_t>(rows + i) * columns),
                    B.data + B.hashtable.data[i], sizeof(T) * columns);
    return result;
}

/// "[" rows separated by "; ", elements by " ", "]", in the stream's current format;
/// an empty matrix prints "[]". No line end.
template <class T>
std::ostream& operator<<(std::ostream& os, const CON_Matrix_t<T>& m)
{
    os << "[";
    if (m.height() > 0 && m.length() > 0 && m.exist()) {
        for (unsigned i = 0; i < m.height(); ++i) {
            // Separators come before each item except the first, so none trails: a 2 x 2 matrix
            // prints as "[1 2; 3 4]". Elements of type char print as characters, not numbers.
            if (i) os << "; ";
            const T* row = m.rowdata(static_cast<int>(i));
            for (unsigned j = 0; j < m.length(); ++j) {
                if (j) os << " ";
                os << row[j];
            }
        }
    }
    os << "]";
    return os;
}

#endif
