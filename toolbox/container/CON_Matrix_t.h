// Dense row-major matrix: one block of rows x columns elements, each row reachable as a
// CON_Vector_t view, and a table of row offsets so that a reduced view can show rows of
// another matrix that are not adjacent. This file is the life cycle; arithmetic, file
// forms and keyword-file readers are declared with their own parts.
#ifndef CONTAINER_CON_MATRIX_T_H
#define CONTAINER_CON_MATRIX_T_H

#include "toolbox/container/CON_LargeBlock.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/container/CON_Vector_t.h"

#include <cstdint>

class UTI_ReplacedFiles_c;

template <class T>
class CON_Matrix_t : public CON_PersistentClass_t<CON_Matrix_t<T>> {
public:
    CON_Matrix_t()
        : rows(0), columns(0), size(0), datarows(nullptr), data(nullptr), ownmem(false),
          reset_ownmem(false)
    {
    }
    /// rows x columns, each element set to fill. One negative size throws Error code 3.
    CON_Matrix_t(long rows, long columns, T fill);
    CON_Matrix_t(const CON_Matrix_t<T>& other) : CON_Matrix_t() { copy(other); }
    /// Takes an owned or handed-over block without copying; views and adopted blocks are copied.
    CON_Matrix_t(CON_Matrix_t<T>&& other) noexcept;
    virtual ~CON_Matrix_t() { clear(); }

    CON_Matrix_t<T>& operator=(const CON_Matrix_t<T>& other)
    {
        copy(other);
        return *this;
    }
    CON_Matrix_t<T>& operator=(CON_Matrix_t<T>&& other);

    /// A zeroed own block of rows x columns; the block is reused for an unchanged shape.
    /// A size of 0 leaves the matrix as it is; exactly one negative size throws Error
    /// code 3; both negative is a contract violation.
    virtual void allocate(long rows, long columns);
    void allocate_or_clear(long r, long c)
    {
        if (r >= 1 && c >= 1) allocate(r, c);
        else clear();
    }
    void clear();

    /// Adopts the caller's block (not copied, not zeroed, never released by the matrix).
    void assign(int rows, int columns, T* storage);
    /// Becomes a view of the selected rows of full and `samples` columns from `offset`.
    /// An empty selection makes a deep copy of full. The view must not outlive full's block.
    virtual void assign_reduced(const CON_Matrix_t<T>& full, const CON_Vector_t<bool>& select,
                                unsigned offset, unsigned samples);

    CON_Vector_t<T>& operator[](int i)
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < rows);
        return datarows[i];
    }
    const CON_Vector_t<T>& operator[](int i) const
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < rows);
        return datarows[i];
    }

    unsigned height() const { return rows; }
    unsigned length() const { return columns; }
    /// Start of the block. Rows are contiguous only when is_compact().
    T* getdata() { return data; }
    const T* getdata() const { return data; }
    /// Raw storage of row i for inner loops (columns elements); valid until the next reshape.
    T* rowdata(int i)
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < rows);
        return data + hashtable.getdata()[i];
    }
    const T* rowdata(int i) const
    {
        WQ_CHECK(i >= 0 && static_cast<unsigned>(i) < rows);
        return data + hashtable.getdata()[i];
    }
    /// Elements of the block that data points to (the whole viewed block for a reduced view).
    unsigned size_of_data() const { return size; }
    bool exist() const { return data != nullptr; }
    bool owns_storage() const { return ownmem; }
    /// Rows lie one after another at data (own, adopted or handed-over full block).
    bool is_compact() const
    {
        return data != nullptr && static_cast<uint64_t>(rows) * columns == size &&
               (rows == 0 || hashtable[static_cast<int>(rows) - 1] == (rows - 1) * columns);
    }
    /// Turns an owning matrix into a hand-over source: the next copy takes its block.
    /// The source must then be discarded without being copied again.
    void mark_handover()
    {
        ownmem = false;
        reset_ownmem = true;
    }

    // Arithmetic, products, reshaping and the Cholesky inverse; defined in
    // CON_MatrixArithmetic.h and CON_MatrixProduct.h.
    /// Every element times s; an empty matrix gives an empty matrix.
    CON_Matrix_t<T> operator*(const T& s) const;
    CON_Matrix_t<T>& operator*=(const T& s);
    /// Element-wise sum in place; equal shapes, both with data.
    CON_Matrix_t<T>& operator+=(const CON_Matrix_t<T>& B);
    CON_Matrix_t<T> operator-(const CON_Matrix_t<T>& B) const;
    /// Matrix times vector: entry i summed from 0 in column order; columns == v.length().
    CON_Vector_t<T> operator*(const CON_Vector_t<T>& v) const;
    /// this * B through multiply; unequal inner sizes throw Error code 4.
    CON_Matrix_t<T> operator*(const CON_Matrix_t<T>& B) const;
    /// R = A * B, each entry summed in k order, factors 0 skipped and +-1 not multiplied.
    /// A.columns != B.rows throws Error code 4 ("Dimension mismatch!") and leaves R
    /// untouched. R must be another object than A and B; an empty product leaves R as it is.
    static void multiply(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B, CON_Matrix_t<T>& R);
    /// Transposes in place. A square matrix keeps its storage; an owned or partial block
    /// is replaced (earlier row references become invalid); an adopted full block is
    /// rewritten in place in the transposed layout.
    void transpose();
    void removecolumn(int index);
    void removerow(int index);
    /// out = this * diag(d); out must be another object.
    void multiplyrightdiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const;
    /// out = diag(d) * this; out must be another object.
    void multiplyleftdiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const;
    /// Copy of column j; an empty vector for j outside [0, columns).
    CON_Vector_t<T> column(int j) const;
    /// Horizontal concatenation [this B].
    CON_Matrix_t<T> operator|(const CON_Matrix_t<T>& B) const;
    /// Vertical concatenation [this; B].
    CON_Matrix_t<T> operator&(const CON_Matrix_t<T>& B) const;
    /// Replaces a symmetric positive definite matrix (diagonal and upper triangle read)
    /// by its inverse. False for an empty or non-square matrix (unchanged) and for a
    /// pivot that is not positive or not a number (then partly overwritten, see the file).
    bool invertCholesky();

    /// Writes a wqMatrix file, element type double only (container/CON_MatrixFile.cpp).
    /// False for a null name, an unwritable file, a failed write or close, or a row or
    /// column count that does not fit the header's 32-bit counts (nothing written then).
    bool save(const char* filename) const;
    /// As save(), as one file of set: it replaces the old file when the caller commits set
    /// (false, with set.failure(), when it cannot be made or written).
    bool save(const char* filename, UTI_ReplacedFiles_c& set) const;

protected:
    virtual void copy(const CON_Matrix_t<T>& other);

    unsigned rows;
    unsigned columns;
    unsigned size;
    CON_Vector_t<T>* datarows;
    T* data;
    bool ownmem;
    bool reset_ownmem;
    CON_Vector_t<unsigned int> hashtable;

private:
    /// out = this scaled element-wise by d[row] (weightByRow) or d[column].
    template <bool weightByRow>
    void scaleByDiagonal(const CON_Vector_t<T>& d, CON_Matrix_t<T>& out) const;
    void release_storage();
    /// Row views of `columns` elements at base + offsets[r]; the row array is obtained here.
    void build_row_views(T* base, const unsigned* offsets);
    void build_compact_rows();
    void steal(CON_Matrix_t<T>& other);
};

template <> bool CON_Matrix_t<double>::save(const char* filename) const;
template <> bool CON_Matrix_t<double>::save(const char* filename, UTI_ReplacedFiles_c& set) const;

template <class T>
CON_Matrix_t<T>::CON_Matrix_t(long r, long c, T fill) : CON_Matrix_t()
{
    allocate(r, c);
    if (rows && columns && data && datarows) {
        for (unsigned i = 0; i < rows; ++i) {
            T* row = data + hashtable[static_cast<int>(i)];
            for (unsigned j = 0; j < columns; ++j) row[j] = fill;
        }
    }
}

template <class T>
CON_Matrix_t<T>::CON_Matrix_t(CON_Matrix_t<T>&& other) noexcept : CON_Matrix_t()
{
    if (other.ownmem && other.is_compact()) steal(other);
    else copy(other);
}

template <class T>
CON_Matrix_t<T>& CON_Matrix_t<T>::operator=(CON_Matrix_t<T>&& other)
{
    if (this == &other) return *this;
    if (other.ownmem && other.is_compact()) {
        release_storage();
        steal(other);
    } else {
        copy(other);
    }
    return *this;
}

template <class T>
void CON_Matrix_t<T>::steal(CON_Matrix_t<T>& other)
{
    rows = other.rows;
    columns = other.columns;
    size = other.size;
    datarows = other.datarows;
    data = other.data;
    ownmem = true;
    reset_ownmem = false;
    hashtable = std::move(other.hashtable);
    other.datarows = nullptr;
    other.data = nullptr;
    other.rows = other.columns = other.size = 0;
    other.ownmem = false;
    other.reset_ownmem = false;
}

template <class T>
void CON_Matrix_t<T>::release_storage()
{
    delete[] datarows;  // row views are destroyed last to first
    datarows = nullptr;
    if (ownmem && data) std::free(data);
    data = nullptr;
    rows = columns = size = 0;
    ownmem = false;
    reset_ownmem = false;
}

template <class T>
void CON_Matrix_t<T>::build_row_views(T* base, const unsigned* offsets)
{
    if (rows == 0) return;
    datarows = new (std::nothrow) CON_Vector_t<T>[rows];
    if (!datarows) {
        clear();
        WQ_CHECK(datarows != nullptr);
    }
    for (unsigned r = 0; r < rows; ++r) {
        CON_Vector_t<T>& row = datarows[r];
        row.data = base + offsets[r];
        row.size = columns;
        row.ownmem = false;
        row.reset_ownmem = false;
    }
}

template <class T>
void CON_Matrix_t<T>::build_compact_rows()
{
    hashtable.allocate(static_cast<int>(rows));
    unsigned* offsets = hashtable.getdata();
    for (unsigned r = 0; r < rows; ++r) offsets[r] = r * columns;
    build_row_views(data, offsets);
}

template <class T>
void CON_Matrix_t<T>::allocate(long i, long j)
{
    WQ_CHECK(i >= 0 || j >= 0);
    const long r = i, c = j;
    if (r < 0 || c < 0) throw Error("CON_Matrix_t::allocate()", "Wrong index!", wq_error_array_index);
    if (r == 0 || c == 0) return;
    // The shape is kept in 32-bit fields; a larger block cannot be represented. Sizes come
    // from files too: storage that cannot be had is an ordinary failure, not a contract one.
    if (static_cast<unsigned long>(r) * static_cast<unsigned long>(c) > UINT32_MAX)
        throw Error("CON_Matrix_t::allocate()", "Memory could not be allocated.", wq_error_array_alloc);
    if (static_cast<unsigned long>(r) == rows && static_cast<unsigned long>(c) == columns && ownmem &&
        data && is_compact()) {
        std::memset(static_cast<void*>(data), 0, sizeof(T) * size);
        return;
    }
    release_storage();
    const size_t count = static_cast<size_t>(r) * static_cast<size_t>(c);
    data = static_cast<T*>(con_calloc(count, sizeof(T)));
    if (!data) {
        clear();
        throw Error("CON_Matrix_t::allocate()", "Memory could not be allocated.", wq_error_array_alloc);
    }
    rows = static_cast<unsigned>(r);
    columns = static_cast<unsigned>(c);
    size = static_cast<unsigned>(count);
    ownmem = true;
    build_compact_rows();
}

template <class T>
void CON_Matrix_t<T>::clear()
{
    release_storage();
}

template <class T>
void CON_Matrix_t<T>::copy(const CON_Matrix_t<T>& other)
{
    if (this == &other) return;
    const unsigned newRows = other.rows;
    const unsigned newColumns = other.columns;

    if (other.ownmem || !other.reset_ownmem) {
        // Deep copy into a compact own block of just the visible elements; built before
        // the old storage goes, so a source that views this matrix is read intact.
        const size_t count = static_cast<size_t>(newRows) * newColumns;
        T* fresh = nullptr;
        if (count > 0) {
            fresh = static_cast<T*>(con_malloc(sizeof(T) * count));
            if (!fresh) throw Error("CON_Matrix_t::copy()", "Memory could not be allocated.", wq_error_array_alloc);
            for (unsigned r = 0; r < newRows; ++r)
                std::memcpy(static_cast<void*>(fresh + static_cast<size_t>(r) * newColumns),
                            other.data + other.hashtable[static_cast<int>(r)], sizeof(T) * newColumns);
        }
        release_storage();
        data = fresh;
        rows = newRows;
        columns = newColumns;
        size = static_cast<unsigned>(count);
        ownmem = true;
        build_compact_rows();
        return;
    }

    // Hand-over: take the source's block and row layout without copying elements.
    CON_Vector_t<unsigned int> offsets(other.hashtable);
    T* block = other.data;
    const unsigned blockSize = other.size;
    release_storage();
    data = block;
    rows = newRows;
    columns = newColumns;
    size = blockSize;
    ownmem = true;
    hashtable = std::move(offsets);
    build_row_views(data, hashtable.getdata());
}

template <class T>
void CON_Matrix_t<T>::assign(int r, int c, T* storage)
{
    WQ_CHECK(r >= 0 && c >= 0);
    if (r == 0 || c == 0) return;
    release_storage();
    data = storage;
    rows = static_cast<unsigned>(r);
    columns = static_cast<unsigned>(c);
    size = rows * columns;
    ownmem = false;
    reset_ownmem = false;
    build_compact_rows();
}

template <class T>
void CON_Matrix_t<T>::assign_reduced(const CON_Matrix_t<T>& full, const CON_Vector_t<bool>& select,
                                     unsigned offset, unsigned samples)
{
    WQ_CHECK(&full != this);
    if (full.rows == 0 || full.columns == 0 || full.data == nullptr || full.datarows == nullptr) return;
    if (select.length() == 0 || !select.exist()) {
        clear();
        copy(full);
        return;
    }
    WQ_CHECK(select.length() == full.rows);
    WQ_CHECK(offset < full.columns);
    WQ_CHECK(samples >= 1);
    WQ_CHECK(samples <= full.columns - offset);

    release_storage();
    columns = samples;
    unsigned selected = 0;
    for (unsigned k = 0; k < full.rows; ++k)
        if (select[static_cast<int>(k)]) ++selected;
    if (selected == 0) return;

    rows = selected;
    size = full.size;
    data = full.data;
    hashtable.allocate(static_cast<int>(rows));
    unsigned* offsets = hashtable.getdata();
    unsigned j = 0;
    for (unsigned k = 0; k < full.rows; ++k)
        if (select[static_cast<int>(k)]) offsets[j++] = full.hashtable[static_cast<int>(k)] + offset;
    build_row_views(data, offsets);
    ownmem = false;
    reset_ownmem = false;
}

#include "toolbox/container/CON_MatrixArithmetic.h"
#include "toolbox/container/CON_MatrixProduct.h"

#endif
