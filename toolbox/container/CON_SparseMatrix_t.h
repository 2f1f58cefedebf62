// Row-wise sparse matrix: one sparse vector per row and a common column count. Entries
// are inserted in any order; validate() sorts and merges every row. Products (A A^T,
// dense A times sparse B^T), transposition, row scaling and the dense expansion require
// a valid matrix. All checks are contract failures, except allocation (Error code 2).
#ifndef CONTAINER_CON_SPARSEMATRIX_T_H
#define CONTAINER_CON_SPARSEMATRIX_T_H

#include "toolbox/utilities/Error.h"
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_SparseVector_t.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

template <class T>
class CON_SparseMatrix_t {
public:
    CON_SparseMatrix_t() : m_length(0), m_unsorted(true) {}
    /// rows empty rows of `columns` columns, each with room for `reserve` entries.
    CON_SparseMatrix_t(unsigned rows, unsigned columns, unsigned reserve);

    /// Number of columns.
    unsigned length() const { return m_length; }
    unsigned height() const { return static_cast<unsigned>(m_rows.size()); }
    bool isValid() const { return !m_unsorted; }

    /// rows empty rows of `columns` columns; marks the matrix unsorted. Out of memory
    /// clears the matrix and throws Error code 2.
    void allocate(unsigned rows, unsigned columns);
    /// No rows, no columns, unsorted.
    void clear();

    CON_SparseVector_t<T>& operator[](unsigned i)
    {
        WQ_CHECK(i < height(), "i<height()");
        return m_rows[i];
    }
    const CON_SparseVector_t<T>& operator[](unsigned i) const
    {
        WQ_CHECK(i < height(), "i<height()");
        return m_rows[i];
    }

    /// Appends to row `row` (a zero value is not stored); marks the matrix unsorted.
    void insert(unsigned row, unsigned column, const T& value);
    /// Validates the rows in order; stops at the first that fails (the matrix then stays
    /// unsorted). True when every row is valid.
    bool validate();

    /// M = the dense height x length() form (zero size: M left as it is).
    void full(CON_Matrix_t<T>& M) const;
    /// out = this^T, valid. out must be another object.
    void transpose(CON_SparseMatrix_t<T>& out) const;
    /// out = this * this^T (height x height, symmetric, valid); zero sums are not stored.
    /// Prints "jo \n" on standard output. out must be another object.
    void A_AT(CON_SparseMatrix_t<T>& out) const;
    /// R = A * B^T for dense A and valid sparse B with A.length() == B.length().
    static void A_BT(const CON_Matrix_t<T>& A, const CON_SparseMatrix_t<T>& B, CON_Matrix_t<T>& R);
    /// Row i times d[i] in place; stored entries that become zero stay stored.
    void multiplyLeftDiagonal(const CON_Vector_t<T>& d);

protected:
    unsigned m_length;
    std::vector<CON_SparseVector_t<T>> m_rows;
    bool m_unsorted;

private:
    /// Every row valid and of the matrix's length: what each row-pair product asserts.
    bool rowsAgree() const;
};

template <class T>
CON_SparseMatrix_t<T>::CON_SparseMatrix_t(unsigned rows, unsigned columns, unsigned reserve)
    : m_length(columns), m_rows(rows), m_unsorted(true)
{
    for (auto& row : m_rows) {
        row.m_length = columns;
        row.m_index.reserve(reserve);
        row.m_data.reserve(reserve);
    }
}

template <class T>
void CON_SparseMatrix_t<T>::allocate(unsigned rows, unsigned columns)
{
    m_length = columns;
    m_unsorted = true;
    m_rows.clear();
    m_rows.shrink_to_fit();
    try {
        m_rows.resize(rows);
    } catch (const std::bad_alloc&) {
        clear();
        throw Error("wqSparseMatrix::allocate()", "Allocation failed!", wq_error_array_alloc);
    } catch (const std::length_error&) {
        clear();
        throw Error("wqSparseMatrix::allocate()", "Allocation failed!", wq_error_array_alloc);
    }
    for (auto& row : m_rows) row.m_length = columns;
}

template <class T>
void CON_SparseMatrix_t<T>::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_length = 0;
    m_unsorted = true;
}

template <class T>
void CON_SparseMatrix_t<T>::insert(unsigned row, unsigned column, const T& value)
{
    WQ_CHECK(row < height() && column < length(), "row < height() && column < length()");
    m_rows[row].insert(column, value);
    m_unsorted = true;
}

template <class T>
bool CON_SparseMatrix_t<T>::validate()
{
    if (!m_unsorted) return true;
    for (auto& row : m_rows)
        if (!row.validate()) return false;
    m_unsorted = false;
    return true;
}

template <class T>
bool CON_SparseMatrix_t<T>::rowsAgree() const
{
    for (const auto& row : m_rows)
        if (!row.isValid() || row.m_length != m_length) return false;
    return true;
}

template <class T>
void CON_SparseMatrix_t<T>::full(CON_Matrix_t<T>& M) const
{
    WQ_CHECK(isValid(), "isValid()");
    M.allocate(static_cast<long>(height()), static_cast<long>(m_length));
    if (M.height() != height() || M.length() != m_length) return;
    for (unsigned i = 0; i < height(); ++i) {
        const CON_SparseVector_t<T>& row = m_rows[i];
        WQ_CHECK(row.isValid(), "isValid()");
        T* out = M.rowdata(static_cast<int>(i));
        // Only the first length() columns of a row are shown.
        for (size_t k = 0; k < row.m_index.size(); ++k)
            if (row.m_index[k] < m_length) out[row.m_index[k]] = row.m_data[k];
    }
}

template <class T>
void CON_SparseMatrix_t<T>::transpose(CON_SparseMatrix_t<T>& out) const
{
    WQ_CHECK(isValid(), "isValid()");
    WQ_CHECK(&out != this);
    out.allocate(m_length, height());
    // Count first so every output row is sized once; rows are visited in increasing
    // order, so each output row comes out sorted.
    std::vector<unsigned> counts(m_length, 0);
    for (const auto& row : m_rows)
        for (size_t k = 0; k < row.m_index.size(); ++k)
            if (row.m_index[k] < m_length && row.m_data[k] != T(0)) ++counts[row.m_index[k]];
    for (unsigned c = 0; c < m_length; ++c) {
        out.m_rows[c].m_index.reserve(counts[c]);
        out.m_rows[c].m_data.reserve(counts[c]);
    }
    for (unsigned r = 0; r < height(); ++r) {
        const auto& row = m_rows[r];
        for (size_t k = 0; k < row.m_index.size(); ++k) out.insert(row.m_index[k], r, row.m_data[k]);
    }
    out.validate();
}

template <class T>
void CON_SparseMatrix_t<T>::A_AT(CON_SparseMatrix_t<T>& out) const
{
    WQ_CHECK(isValid(), "isValid()");
    WQ_CHECK(rowsAgree(), "isValid() && v.isValid() && length() == v.length()");
    WQ_CHECK(&out != this);
    const unsigned h = height();
    out.allocate(h, h);
    std::fputs("jo \n", stdout);

    // Entry (r, c), c >= r, is the sum over the common positions p of row c times row r,
    // added in decreasing p. Column lists give, for each p, the rows c holding p in
    // increasing c; walking row r's positions downwards and scattering into one
    // accumulator per c adds every entry's terms in exactly that order.
    std::vector<unsigned> start(m_length + 1, 0);
    for (const auto& row : m_rows)
        for (unsigned p : row.m_index) ++start[p + 1];
    for (unsigned p = 0; p < m_length; ++p) start[p + 1] += start[p];
    std::vector<unsigned> listRow(start[m_length]);
    std::vector<T> listValue(start[m_length]);
    {
        std::vector<unsigned> fill(start.begin(), start.end() - 1);
        for (unsigned r = 0; r < h; ++r) {
            const auto& row = m_rows[r];
            for (size_t k = 0; k < row.m_index.size(); ++k) {
                const unsigned slot = fill[row.m_index[k]]++;
                listRow[slot] = r;
                listValue[slot] = row.m_data[k];
            }
        }
    }

    // The upper triangle (c >= r, non-zero sums only) goes to one contiguous list first,
    // so that every output row can be sized exactly before it is filled.
    std::vector<T> sum(h, T(0));
    std::vector<unsigned char> touched(h, 0);
    std::vector<unsigned> columns;
    std::vector<size_t> upperStart(size_t(h) + 1, 0);
    std::vector<unsigned> upperColumn;
    std::vector<T> upperValue;
    std::vector<unsigned> count(h, 0);
    for (unsigned r = 0; r < h; ++r) {
        const auto& row = m_rows[r];
        columns.clear();
        for (size_t k = row.m_index.size(); k-- > 0;) {
            const unsigned p = row.m_index[k];
            const T vr = row.m_data[k];
            // Rows above r in this column list are skipped: only c >= r is formed here.
            unsigned q = start[p + 1];
            while (q > start[p] && listRow[q - 1] >= r) --q;
            for (unsigned e = q; e < start[p + 1]; ++e) {
                const unsigned c = listRow[e];
                if (!touched[c]) {
                    touched[c] = 1;
                    columns.push_back(c);
                }
                sum[c] = static_cast<T>(sum[c] + listValue[e] * vr);
            }
        }
        std::sort(columns.begin(), columns.end());
        for (unsigned c : columns) {
            // A sum equal to zero is not stored, as insert() would not store it.
            if (sum[c] != T(0)) {
                upperColumn.push_back(c);
                upperValue.push_back(sum[c]);
                ++count[r];
                if (c != r) ++count[c];
            }
            sum[c] = T(0);
            touched[c] = 0;
        }
        upperStart[r + 1] = upperColumn.size();
    }
    for (unsigned r = 0; r < h; ++r) {
        out.m_rows[r].m_index.reserve(count[r]);
        out.m_rows[r].m_data.reserve(count[r]);
    }
    // The order of insertion of the row-pair form: row r receives (r, c) for c >= r when
    // r's turn comes, after the mirrored (r, c') of every earlier c'; rows come out sorted.
    for (unsigned r = 0; r < h; ++r)
        for (size_t e = upperStart[r]; e < upperStart[r + 1]; ++e) {
            const unsigned c = upperColumn[e];
            const T value = upperValue[e];
            out.m_rows[r].m_index.push_back(c);
            out.m_rows[r].m_data.push_back(value);
            if (c != r) {
                out.m_rows[c].m_index.push_back(r);
                out.m_rows[c].m_data.push_back(value);
            }
        }
    for (auto& row : out.m_rows) row.m_unsorted = true;
    out.m_unsorted = true;
    out.validate();
}

template <class T>
void CON_SparseMatrix_t<T>::A_BT(const CON_Matrix_t<T>& A, const CON_SparseMatrix_t<T>& B, CON_Matrix_t<T>& R)
{
    WQ_CHECK(B.isValid() && A.length() == B.length(), "B.isValid() && A.length() == B.length()");
    R.allocate(static_cast<long>(A.height()), static_cast<long>(B.height()));
    if (A.height() == 0 || R.height() != A.height() || R.length() != B.height()) return;
    for (unsigned i = 0; i < B.height(); ++i) {
        const auto& b = B.m_rows[i];
        WQ_CHECK(b.isValid() && b.length() == A.length(), "isValid() && length() == v.length()");
    }
    for (unsigned r = 0; r < A.height(); ++r) {
        const T* a = A.rowdata(static_cast<int>(r));
        T* out = R.rowdata(static_cast<int>(r));
        for (unsigned i = 0; i < B.height(); ++i) {
            const auto& b = B.m_rows[i];
            T s = T(0);
            for (size_t k = 0; k < b.m_index.size(); ++k) s = static_cast<T>(s + b.m_data[k] * a[b.m_index[k]]);
            out[i] = s;
        }
    }
}

template <class T>
void CON_SparseMatrix_t<T>::multiplyLeftDiagonal(const CON_Vector_t<T>& d)
{
    WQ_CHECK(isValid() && d.length() == height(), "isValid() && v.length() == height()");
    const T* w = d.getdata();
    for (unsigned i = 0; i < height(); ++i)
        for (T& value : m_rows[i].m_data) value = static_cast<T>(value * w[i]);
}

#endif
