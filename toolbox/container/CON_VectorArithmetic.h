// Arithmetic of the dense vector: fill, norm, dot and cross products, sums and
// differences, concatenation, block removal and the bracketed stream form. Included at
// the end of CON_Vector_t.h; the life cycle is there. Shape violations are contract
// failures that abort the process (condition text "0" unless stated).
#ifndef CONTAINER_CON_VECTORARITHMETIC_H
#define CONTAINER_CON_VECTORARITHMETIC_H

#include "toolbox/container/CON_Vector_t.h"
#include "toolbox/utilities/ContractCheck.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>

template <class T>
CON_Vector_t<T>& CON_Vector_t<T>::operator=(const T& value)
{
    for (unsigned i = 0; i < size; ++i) data[i] = value;
    return *this;
}

template <class T>
T CON_Vector_t<T>::norm() const
{
    if (size == 0 || data == nullptr) return T(0);
    T sum = T(0);
    for (unsigned i = 0; i < size; ++i) sum = static_cast<T>(sum + data[i] * data[i]);
    // Written as a negated test so that a sum that is not a number also gives 0.
    if (!(sum > T(0))) return T(0);
    return static_cast<T>(std::sqrt(static_cast<double>(sum)));
}

template <class T>
T CON_Vector_t<T>::operator*(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(size == v.size && data != nullptr && v.data != nullptr, "0");
    T sum = T(0);
    for (unsigned i = 0; i < size; ++i) sum = static_cast<T>(sum + data[i] * v.data[i]);
    return sum;
}

template <class T>
CON_Vector_t<T> CON_Vector_t<T>::operator/(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(size == 3 && v.size == 3 && data != nullptr && v.data != nullptr, "0");
    const T* a = data;
    const T* b = v.data;
    CON_Vector_t<T> result;
    result.allocate(3);
    result.data[0] = static_cast<T>(a[1] * b[2] - a[2] * b[1]);
    result.data[1] = static_cast<T>(a[2] * b[0] - a[0] * b[2]);
    result.data[2] = static_cast<T>(a[0] * b[1] - a[1] * b[0]);
    return result;
}

template <class T>
CON_Vector_t<T>& CON_Vector_t<T>::operator+=(const CON_Vector_t<T>& v)
{
    WQ_CHECK(size == v.size && data != nullptr && v.data != nullptr, "0");
    for (unsigned i = 0; i < size; ++i) data[i] = static_cast<T>(data[i] + v.data[i]);
    return *this;
}

template <class T>
CON_Vector_t<T> CON_Vector_t<T>::operator+(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(size == v.size && data != nullptr && v.data != nullptr, "0");
    CON_Vector_t<T> result;
    result.allocate(static_cast<int>(size));
    for (unsigned i = 0; i < size; ++i) result.data[i] = static_cast<T>(data[i] + v.data[i]);
    return result;
}

template <class T>
CON_Vector_t<T> CON_Vector_t<T>::operator-(const CON_Vector_t<T>& v) const
{
    WQ_CHECK(size == v.size && data != nullptr && v.data != nullptr, "0");
    CON_Vector_t<T> result;
    result.allocate(static_cast<int>(size));
    for (unsigned i = 0; i < size; ++i) result.data[i] = static_cast<T>(data[i] - v.data[i]);
    return result;
}

template <class T>
CON_Vector_t<T> CON_Vector_t<T>::operator|(const CON_Vector_t<T>& v) const
{
    const unsigned first = (size > 0 && data != nullptr) ? size : 0;
    const unsigned second = (v.size > 0 && v.data != nullptr) ? v.size : 0;
    // The result length is kept in 32 bits; a longer one would be silently truncated.
    WQ_CHECK(static_cast<unsigned long long>(first) + second <= 0x7fffffffULL);
    CON_Vector_t<T> result;
    result.allocate(static_cast<int>(first + second));
    if (first) std::memcpy(static_cast<void*>(result.data), data, sizeof(T) * first);
    if (second) std::memcpy(static_cast<void*>(result.data + first), v.data, sizeof(T) * second);
    return result;
}

template <class T>
void CON_Vector_t<T>::removeblock(int start, int count)
{
    WQ_CHECK(start >= 0 && count >= 0 && static_cast<long long>(start) + count <= static_cast<long long>(size),
             "false");
    const unsigned keep = size - static_cast<unsigned>(count);
    const unsigned head = static_cast<unsigned>(start);
    CON_Vector_t<T> result;
    result.allocate(static_cast<int>(keep));
    if (head) std::memcpy(static_cast<void*>(result.data), data, sizeof(T) * head);
    if (keep > head)
        std::memcpy(static_cast<void*>(result.data + head), data + head + count, sizeof(T) * (keep - head));
    // A row view gets storage of its own; the matrix's block is left alone.
    *this = std::move(result);
}

/// "[" elements separated by " " "]", in the stream's current format; no line end.
template <class T>
std::ostream& operator<<(std::ostream& os, const CON_Vector_t<T>& v)
{
    os << "[";
    if (v.length() > 0 && v.exist()) {
        const T* d = v.getdata();
        for (unsigned i = 0; i < v.length(); ++i) {
            if (i) os << " ";
            os << d[i];
        }
    }
    os << "]";
    return os;
}

#endif
