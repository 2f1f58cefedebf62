// Sparse vector: the non-zero entries of a long vector as parallel position and value
// arrays, appended unsorted by insert and put in order by validate. Products and the
// expansion to a dense vector require a valid vector. The row-wise sparse matrix built
// from these rows is in CON_SparseMatrix_t.h.
#ifndef CONTAINER_CON_SPARSEVECTOR_T_H
#define CONTAINER_CON_SPARSEVECTOR_T_H

#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/ContractCheck.h"

#include <cstdint>
#include <vector>

template <class T> class CON_SparseMatrix_t;

template <class T>
class CON_SparseVector_t {
    template <class U> friend class CON_SparseMatrix_t;

public:
    CON_SparseVector_t() : m_length(0), m_unsorted(true) {}

    /// Dimension: valid positions are 0 .. length() - 1.
    unsigned length() const { return m_length; }
    bool isValid() const { return !m_unsorted; }
    /// Number of stored entries.
    unsigned nonZeros() const { return static_cast<unsigned>(m_index.size()); }

    T getNonZeroEntry(unsigned i) const
    {
        WQ_CHECK(i < m_data.size(), "i < m_data.size()");
        return m_data[i];
    }
    unsigned getNonZeroIndex(unsigned i) const
    {
        WQ_CHECK(i < m_index.size(), "i < m_index.size()");
        return m_index[i];
    }

    /// Appends (index, value) unless value equals zero (a NaN is stored); grows the
    /// length to index + 1 when needed. Neither sorts nor merges; marks the vector unsorted.
    void insert(unsigned index, const T& value);
    /// Sorts by position (stable), keeps the last inserted of equal positions and marks
    /// the vector valid. False, leaving it sorted but unsorted-marked, when the largest
    /// position is not below the length.
    bool validate();

    /// Dot product of two valid vectors of one length; matching products are added in
    /// decreasing position, from 0.
    T operator*(const CON_SparseVector_t<T>& v) const;
    /// Dot product with a dense vector of the same length, in stored order, from 0.
    T operator*(const CON_Vector_t<T>& v) const;
    /// v becomes the dense form: length() zeros, then the stored entries.
    void full(CON_Vector_t<T>& v) const;

protected:
    unsigned m_length;
    std::vector<unsigned> m_index;
    std::vector<T> m_data;
    bool m_unsorted;
};

template <class T>
void CON_SparseVector_t<T>::insert(unsigned index, const T& value)
{
    if (index >= m_length) m_length = index + 1;
    if (value != T(0)) {
        m_index.push_back(index);
        m_data.push_back(value);
        m_unsorted = true;
    }
}

template <class T>
bool CON_SparseVector_t<T>::validate()
{
    if (!m_unsorted) return true;
    const size_t count = m_index.size();
    // Insertion sort: linear for rows that arrive in order; an entry moves only past
    // strictly larger positions, so equal positions keep their insertion order.
    for (size_t i = 1; i < count; ++i) {
        const unsigned key = m_index[i];
        if (m_index[i - 1] <= key) continue;
        const T value = m_data[i];
        size_t j = i;
        while (j > 0 && m_index[j - 1] > key) {
            m_index[j] = m_index[j - 1];
            m_data[j] = m_data[j - 1];
            --j;
        }
        m_index[j] = key;
        m_data[j] = value;
    }
    // Of a run of equal positions only the last inserted entry remains.
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && m_index[i + 1] == m_index[i]) continue;
        m_index[out] = m_index[i];
        m_data[out] = m_data[i];
        ++out;
    }
    m_index.resize(out);
    m_data.resize(out);
    // The signed comparison is the stored rule; the unsigned one also refuses a length
    // that wrapped to a small value, which would let products index past the end.
    if (out > 0 && (static_cast<int32_t>(m_index[out - 1]) >= static_cast<int32_t>(m_length) ||
                    m_index[out - 1] >= m_length))
        return false;
    m_unsorted = false;
    return true;
}

template <class T>
T CON_SparseVector_t<T>::operator*(const CON_SparseVector_t<T>& v) const
{
    WQ_CHECK(isValid() && v.isValid() && length() == v.length(),
             "isValid() && v.isValid() && length() == v.length()");
    T sum = T(0);
    size_t i = m_index.size();
    size_t k = v.m_index.size();
    while (i > 0 && k > 0) {
        while (i > 0 && v.m_index[k - 1] < m_index[i - 1]) --i;
        if (i > 0 && m_index[i - 1] == v.m_index[k - 1]) {
            sum = static_cast<T>(sum + m_data[i - 1] * v.m_data[k - 1]);
            --i;
        }
        --k;
    }
    return sum;
}

template <class T>
T CON_SparseVector_t<T>::operator*(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(isValid() && length() == v.length(), "isValid() && length() == v.length()");
    const T* x = v.getdata();
    T sum = T(0);
    for (size_t k = 0; k < m_index.size(); ++k) sum = static_cast<T>(sum + m_data[k] * x[m_index[k]]);
    return sum;
}

template <class T>
void CON_SparseVector_t<T>::full(CON_Vector_t<T>& v) const
{
    WQ_CHECK(isValid(), "isValid()");
    v.allocate(static_cast<int>(m_length));
    T* x = v.getdata();
    for (size_t k = 0; k < m_index.size(); ++k) x[m_index[k]] = m_data[k];
}

#endif
